// What the HUD's panels share: the draw stack they go on, the layout they are placed by, the
// faction's look and icons, and the small painters every panel uses. The HUD owns the one
// hudShared of a match and hands it to each panel it makes; a panel reads it, and only the HUD
// changes the layout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "grevel/render/drawstack.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/hud/icons.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hudart/core.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/hudart/theme.h"

namespace corv::hud {

using Image = hudart::Image;
using ImagePtr = std::shared_ptr<const Image>;

struct hudShared {
  hudShared(std::shared_ptr<grevel::render::DrawStack> stack, hudLayout layout, unit::Race race,
            hud::icons icons);

  std::shared_ptr<grevel::render::DrawStack> stack;  // the pieces go on its screen stack
  hudLayout layout;
  unit::Race race;
  hudart::Theme theme;
  hud::icons icons;

  // A panel on the screen stack at layer, in the order of the calls within a layer.
  std::unique_ptr<draw::panel> newPanel(int64_t layer) const;
  // An empty sprite on the screen stack at layer.
  std::shared_ptr<draw::swapSprite> newSprite(int64_t layer) const;
  // The icon's dimmed copy, made once per picture; null for null.
  ImagePtr dimmed(const ImagePtr& icon);

  std::map<ImagePtr, ImagePtr> dimCache;  // icon picture → its dimmed copy
};

// ---- shared painting --------------------------------------------------------------------------

// The resource colours shared by the tab, the card, the tooltips and the salvage floats.
inline constexpr hudart::RGBA energyColour{120, 222, 255, 255};
inline constexpr hudart::RGBA biomassColour{150, 236, 104, 255};

// Blends the straight colour (r, g, b) at strength k × a / 255 over the pixel (x, y); nothing
// outside the picture.
void blendPx(Image& dst, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, double k);
// blendPx over the pixels x0 <= x < x1 of row y, with the same result pixel for pixel; a run of equal
// pixels (a cleared panel, a backdrop) is worked out once.
void blendRow(Image& dst, int x0, int x1, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, double k);
// The faction's emblem, size pixels square, painted once per faction and size and shared: draw it,
// never change it.
std::shared_ptr<const Image> emblemImage(int size, const hudart::Theme& t);

// A colour of the HUD's palette as the renderer takes it.
inline grevel::render::Color toColor(hudart::RGBA c) { return grevel::render::Color{c.R, c.G, c.B, c.A}; }
// The bold and medium faces at n layout units.
hudart::FontFace bold(const hudLayout& l, double n);
hudart::FontFace medium(const hudLayout& l, double n);
inline int rectW(const Rect& r) { return r.Max.X - r.Min.X; }
inline int rectH(const Rect& r) { return r.Max.Y - r.Min.Y; }

}  // namespace corv::hud
