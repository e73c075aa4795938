// The one tooltip of the HUD: whatever it is shown for (a command-card slot, a control group, a
// unit tile, a stat, a button, the minimap or a resource column), it is sized, wrapped and painted
// here over a framed background that is painted once per size.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_shared.h"
#include "internal/engine/hud/tooltip_text.h"
#include "internal/engine/ui/rail.h"

namespace corv::hud {

// The text form of a tooltip record for panel keys: every field, so any change repaints.
std::string tipText(const tooltip& t);

class tooltipPanel {
 public:
  explicit tooltipPanel(hudShared& sh);

  // The tooltip of a command-card slot.
  tooltip forAction(const ui::RailAction& a) const;

  struct size {
    int w = 0;
    int h = 0;
    std::vector<std::vector<std::string>> wrapped;  // one list of lines per entry of lines
  };
  size sizeOf(const tooltip& t) const;
  // The picture of t at its size, its lines as sizeOf wrapped them.
  void paint(Image& dst, const std::vector<std::vector<std::string>>& wrapped, const tooltip& t);
  // The framed background of w × h, painted once per size and layout.
  ImagePtr frame(int w, int h);

  // Shows t where place puts a tooltip of its size. An empty key: the key is the record and its
  // size.
  void show(const tooltip& t, std::string key, const std::function<std::pair<int, int>(int, int)>& place);
  void hide() { panel_->hide(); }
  void invalidate();

  const draw::panel& panel() const { return *panel_; }
  const std::map<std::pair<int, int>, ImagePtr>& frames() const { return frames_; }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
  std::map<std::pair<int, int>, ImagePtr> frames_;  // (width, height) → framed background
};

}  // namespace corv::hud
