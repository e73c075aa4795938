// The control-group strip above the selection screen: ten slots in keyboard order 1 … 9, 0, each
// with its member count, the one that is the selection marked.
#pragma once

#include <array>
#include <memory>

#include "internal/domain/player/player.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_shared.h"

namespace corv::hud {

// One control group as the strip shows it: its member count, and whether it is not empty and
// equals the current selection.
struct groupState {
  int count = 0;
  bool active = false;
  friend bool operator==(const groupState&, const groupState&) = default;
};

class groupStrip {
 public:
  explicit groupStrip(hudShared& sh);

  // The player's groups and selection; inside the caller's world read.
  void set(const player::Player& p);
  // The slot at the point.
  bool at(double x, double y, int& group) const;
  // Once per frame, with the slot under the cursor (-1 for none) lit.
  void sync(int hovered);

  const groupState& group(int g) const { return groups_[static_cast<size_t>(g)]; }
  const draw::panel& panel() const { return *panel_; }
  void invalidate() { panel_->invalidate(); }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
  std::array<groupState, 10> groups_{};
};

}  // namespace corv::hud
