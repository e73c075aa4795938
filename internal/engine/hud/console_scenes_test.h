// What the goldens and the review pictures of the resource tab, the command card and the
// tooltips show.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/engine/hud/hud.h"

namespace corv::hud::conscenes {

inline std::string raceName(unit::Race r) {
  switch (r) {
    case unit::Race::Rivuziva:
      return "rivuziva";
    case unit::Race::RirudiViruzezo:
      return "rirudi";
    default:
      return "vavuzoviv";
  }
}

// The tab in a quiet economy eleven minutes in, and blocked at its limit an hour and a quarter in.
inline std::vector<std::pair<std::string, resourceView>> tabs() {
  resourceView normal{1250, 480, 915, 240, 37, 46, false, 671};
  resourceView blocked{85, 3120, 0, 1410, 78, 78, true, 4503};
  return {{"normal", normal}, {"blocked", blocked}};
}

}  // namespace corv::hud::conscenes
