// The Menu and help buttons: two plates in one panel, the hovered one lit.

#include "internal/engine/hud/hud_top_buttons.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "internal/engine/hudart/plate.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

topButtons::topButtons(hudShared& sh) : sh_(sh), panel_(sh.newPanel(10)) {}

// With no button at the point the first value is still TopMenu, a mere filler, so callers must
// look at the bool before they use it.
std::pair<TopButton, bool> topButtons::at(double x, double y) const {
  if (holds(sh_.layout.menuBtn, x, y)) return {TopMenu, true};
  if (holds(sh_.layout.helpBtn, x, y)) return {TopHelp, true};
  return {TopMenu, false};
}

void topButtons::sync(double curX, double curY) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const auto [b, ok] = at(curX, curY);
  const Rect& m = l.menuBtn;
  const Rect& h = l.helpBtn;
  // The smallest rectangle around both buttons, taken with min and max so that it holds whichever
  // button lies to the left or higher up.
  const Rect area = hudart::MakeRect(std::min(m.Min.X, h.Min.X), std::min(m.Min.Y, h.Min.Y),
                                     std::max(m.Max.X, h.Max.X), std::max(m.Max.Y, h.Max.Y));
  // Holds what changes the picture between frames: the hovered button and the area. ok has to be
  // in it, because hovering Menu and hovering nothing both give b = 0 and differ only in "true" or
  // "false".
  const std::string key = fmt::format("{} {} {} {} {} {}", static_cast<int>(b), ok, area.Min.X, area.Min.Y,
                                      area.Max.X, area.Max.Y);
  panel_->show(
      key, area.Min.X, area.Min.Y, area.Max.X - area.Min.X, area.Max.Y - area.Min.Y, [&](Image& dst) {
        const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(16));
        const struct {
          TopButton id;
          Rect r;
          const char* label;
        } buttons[] = {{TopMenu, m, "Menu"}, {TopHelp, h, "?"}};
        for (const auto& btn : buttons) {
          const bool hovered = ok && b == btn.id;
          const int bw = btn.r.Max.X - btn.r.Min.X, bh = btn.r.Max.Y - btn.r.Min.Y;
          const auto plate =
              hudart::PlateSeeded(bw, bh, hovered ? hudart::CellHover : hudart::CellNormal, 7, theme);
          // The layout's rectangles are in screen pixels and dst begins at the area's corner,
          // hence the subtraction. With Menu at x 10 to 90 and help at 100 to 130, the help plate
          // goes to x 90 and its label is centred on 105.
          hudart::Blit(dst, plate.get(), btn.r.Min.X - area.Min.X, btn.r.Min.Y - area.Min.Y);
          hudart::TextCentre(dst, face, btn.r.Min.X + bw / 2 - area.Min.X,
                             btn.r.Min.Y + bh / 2 + l.px(6) - area.Min.Y, btn.label,
                             hovered ? theme.Value : theme.Text);
        }
      });
}

}  // namespace corv::hud
