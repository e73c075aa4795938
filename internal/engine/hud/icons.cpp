#include "internal/engine/hud/icons.h"

#include <algorithm>

#include "internal/engine/draw/resample.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::hud {

namespace {

using draw::Box;

constexpr int kOpaque = 24;

// The opaque bounds of a picture, empty when no pixel reaches the threshold (the renderer's
// bounds give the whole picture then).
Box opaqueBox(const grevel::render::Image& img) {
  const Box b = renderer::opaqueBounds(img, kOpaque);
  if (b != draw::BoundsOf(img)) return b;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* p = img.Row(y);
    for (int x = 0; x < img.width; ++x)
      if (p[4 * x + 3] >= kOpaque) return b;
  }
  return {};
}

}  // namespace

IconPtr icons::building(building::BuildingType b, int size) {
  const iconReq key{iconBuilding, static_cast<int>(b), size};
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  IconPtr icon;
  renderer::BuildingArtPtr art = renderer::buildingArtFor(b);
  if (art && !art->frames.empty()) icon = fitIcon(art->frames.front(), size);
  cache_.emplace(key, icon);
  return icon;
}

IconPtr fitIcon(const IconPtr& img, int size) {
  if (!img) return nullptr;
  std::vector<IconPtr> fitted = fitTogether({img}, size);
  return fitted.empty() ? nullptr : fitted.front();
}

std::vector<IconPtr> fitTogether(const std::vector<IconPtr>& imgs, int size) {
  Box u;
  for (const IconPtr& img : imgs) {
    if (!img) continue;
    const Box b = opaqueBox(*img);
    if (b.Empty()) continue;
    u = u.Empty()
            ? b
            : Box{std::min(u.x0, b.x0), std::min(u.y0, b.y0), std::max(u.x1, b.x1), std::max(u.y1, b.y1)};
  }
  if (u.Empty() || size < 2) return {};
  const int side = std::max(u.x1 - u.x0, u.y1 - u.y0);
  const int cx = (u.x0 + u.x1) / 2 - side / 2;
  const int cy = (u.y0 + u.y1) / 2 - side / 2;
  std::vector<IconPtr> out;
  for (const IconPtr& img : imgs) {
    if (!img) continue;
    grevel::render::Image square(side, side);
    hudart::Blit(square, img.get(), -cx, -cy);
    if (size >= side) {
      auto placed = std::make_shared<grevel::render::Image>(size, size);
      hudart::Blit(*placed, &square, (size - side) / 2, (size - side) / 2);
      out.push_back(std::move(placed));
    } else {
      out.push_back(std::make_shared<grevel::render::Image>(draw::resample(square, size, size)));
    }
  }
  return out;
}

}  // namespace corv::hud
