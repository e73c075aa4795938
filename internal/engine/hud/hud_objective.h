// The objective tab hanging from the top edge: the current objective, or in its place the prompt of
// the armed command-card slot.
#pragma once

#include <memory>
#include <string>

#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_shared.h"

namespace corv::hud {

class objectiveTab {
 public:
  explicit objectiveTab(hudShared& sh);

  void set(const std::string& text) { text_ = text; }
  // Once per frame: the prompt when there is one, else the objective; hidden when both are empty.
  void sync(const std::string& prompt);

  const std::string& text() const { return text_; }
  const draw::panel& panel() const { return *panel_; }
  void invalidate() { panel_->invalidate(); }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
  std::string text_;
};

}  // namespace corv::hud
