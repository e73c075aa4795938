// The idle-worker button at the left of the console: the faction's worker with the count of idle
// workers, dimmed at none.
#pragma once

#include <memory>

#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_shared.h"

namespace corv::hud {

class idleButton {
 public:
  explicit idleButton(hudShared& sh);

  // The button with its count.
  void show(int count);
  bool at(double x, double y) const;

  const draw::panel& panel() const { return *panel_; }
  void invalidate() { panel_->invalidate(); }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
};

}  // namespace corv::hud
