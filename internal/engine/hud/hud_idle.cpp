// The idle-worker button.

#include "internal/engine/hud/hud_idle.h"

#include <fmt/format.h>

#include <string>

#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/ui/rail.h"

namespace corv::hud {

namespace gr = grevel::render;

// Paints a square button with the race's worker icon and a badge counting idle workers, and tests
// whether a point is on it. Both take their place from the shared layout, so the clickable area
// follows the picture when the layout changes. With a count of zero the cell, icon and badge all
// turn to their muted look.
idleButton::idleButton(hudShared& sh) : sh_(sh), panel_(sh.newPanel(10)) {}

bool idleButton::at(double x, double y) const {
  const hudLayout& l = sh_.layout;
  return holds(hudart::MakeRect(l.idleX, l.idleY, l.idleX + l.idleSize, l.idleY + l.idleSize), x, y);
}

void idleButton::show(int count) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int S = l.idleSize;
  // Size is part of the key because the cell, icon and badge are all scaled from it.
  panel_->show(fmt::format("{} {}", count, S), l.idleX, l.idleY, S, S, [&](Image& dst) {
    const auto cell = hudart::Cell(S, count > 0 ? hudart::CellNormal : hudart::CellDisabled, theme);
    hudart::Blit(dst, cell.get(), 0, 0);
    const int inset = hudart::CellWell(S);
    ImagePtr icon = sh_.icons.unit(ui::LoadoutFor(sh_.race).Worker, S - 2 * inset);
    if (icon) {
      if (count == 0) icon = sh_.dimmed(icon);
      hudart::Blit(dst, icon.get(), inset, inset);
    }
    const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(14));
    const std::string t = std::to_string(count);
    // The badge grows with the digits: px(8) is the space beside the text, about px(4) on each
    // side.
    const int bw = l.px(8) + hudart::Measure(face, t), bh = l.px(17);
    draw::rect(dst, S - bw - l.px(2), S - bh - l.px(2), bw, bh, gr::Color{0, 0, 0, 255});
    draw::rect(dst, S - bw - l.px(1), S - bh - l.px(1), bw - 2, bh - 2,
               count > 0 ? toColor(theme.AccentRGBA()) : gr::Color{40, 40, 44, 255});
    hudart::Text(dst, face, S - bw + l.px(2), S - l.px(6), t,
                 count > 0 ? hudart::RGBA{10, 10, 12, 255} : theme.Muted);
  });
}

}  // namespace corv::hud
