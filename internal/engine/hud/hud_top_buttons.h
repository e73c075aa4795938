// The Menu and help buttons beside the resource tab.
#pragma once

#include <memory>
#include <utility>

#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_shared.h"

namespace corv::hud {

// The two buttons beside the resource tab.
enum TopButton : int {
  TopMenu = 0,
  TopHelp = 1,
};

class topButtons {
 public:
  explicit topButtons(hudShared& sh);

  // The button at the point; the Menu button wins where both rectangles hold it.
  std::pair<TopButton, bool> at(double x, double y) const;
  // Once per frame, the one under the cursor lit.
  void sync(double curX, double curY);

  const draw::panel& panel() const { return *panel_; }
  void invalidate() { panel_->invalidate(); }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
};

}  // namespace corv::hud
