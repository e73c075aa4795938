/*
 * Gives panels their screen pieces on one draw stack, derives the theme from the race, and caches
 * dimmed icons by picture identity.
 */
#include "internal/engine/hud/hud_shared.h"

#include <utility>

#include "internal/engine/hudart/cell.h"

namespace corv::hud {

hudShared::hudShared(std::shared_ptr<grevel::render::DrawStack> s, hudLayout l, unit::Race r, hud::icons i)
    : stack(std::move(s)), layout(l), race(r), theme(hudart::ThemeFor(r)), icons(std::move(i)) {}

std::unique_ptr<draw::panel> hudShared::newPanel(int64_t layer) const { return draw::newPanel(layer, stack); }

std::shared_ptr<draw::swapSprite> hudShared::newSprite(int64_t layer) const {
  auto s = draw::newSwapSprite(nullptr, 0, 0);
  // With no stack the sprite is still returned, only put on none.
  if (stack) (void)stack->Draw(s, {2, layer});
  return s;
}

ImagePtr hudShared::dimmed(const ImagePtr& icon) {
  if (!icon) return nullptr;
  if (auto it = dimCache.find(icon); it != dimCache.end()) return it->second;
  auto d = std::make_shared<const Image>(hudart::Dim(*icon));
  // The key holds the icon alive, so its address cannot pass to another picture and find the wrong
  // copy.
  dimCache.emplace(icon, d);
  return d;
}

hudart::FontFace bold(const hudLayout& l, double n) { return hudart::Face(hudart::WeightBold, l.font(n)); }
hudart::FontFace medium(const hudLayout& l, double n) {
  return hudart::Face(hudart::WeightMedium, l.font(n));
}

}  // namespace corv::hud
