// The resource tab, the command card and the tooltips compared with committed pictures (with a
// small tolerance for the font rasteriser), at 1920 × 1080. The icons are fixture blobs handed to
// the HUD's icon cache, so new generated art changes none of them. To renew them, run with
// CORV_UPDATE_GOLDEN=1 and look at the new pictures (also written to review/golden_*.png) first.
#include <gtest/gtest.h>

#include <string>

#include "internal/engine/hud/console_scenes_test.h"
#include "internal/engine/hud/console_test.h"
#include "internal/engine/hud/menu_picture_test.h"

namespace corv::hud {
namespace {

TEST(ConsoleGolden, ResourceTabNormalAndBlocked) {
  for (int r = 0; r < 3; ++r) {
    const auto race = static_cast<unit::Race>(r);
    contest::bench b(race);
    for (const auto& [name, view] : conscenes::tabs()) {
      SCOPED_TRACE(name);
      testpic::expectGolden("tab_" + conscenes::raceName(race) + "_" + name + ".png",
                            testpic::flatten(b.hud->tab(view)));
    }
  }
}

}  // namespace
}  // namespace corv::hud
