/*
 * Builds a node's picture, ground point and optional glow from the first strip frame, or from a
 * single fallback picture, then derives the shadow and sprite runs from the toned result. Those
 * last two steps need the final image, and the shadow also needs the ground point, so they follow
 * both branches.
 */
#include "internal/engine/renderer/nodeart.h"

#include <cmath>

#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/unitart_internal.h"

namespace corv::renderer {

namespace {

// Node pictures are this wide when made from a strip.
constexpr double kNodeWidth = 69;
constexpr int kNodeFallbackSide = 60;

}  // namespace

NodeArtPtr loadNodeArt(const std::string& name) {
  auto art = std::make_shared<nodeArt>();
  BuildingArtPtr strip = loadBuildingSheet("assets/sprites/resources/" + name);
  if (strip && !strip->frames.empty() && strip->frames[0]->width > 0) {
    const Image& f0 = *strip->frames[0];
    // One factor scales picture, ground point and glow, which keeps them aligned: a frame 40 wide
    // gives k = 1.725, moving a ground point at x = 20 to 34.5.
    const double k = kNodeWidth / f0.width;
    int w = 0, h = 0;
    if (!draw::nearestPos(f0.width * k, w) || !draw::nearestPos(f0.height * k, h)) return nullptr;
    art->img = std::make_shared<const Image>(toneToLandmarkBand(draw::resample(f0, w, h)));
    art->gx = strip->gx * k;
    art->gy = strip->gy * k;
    if (const ImagePtr& g = strip->glow[0]) {
      // The cast truncates, so a tiny glow could reach zero; the floor of 1 keeps a valid size.
      const int gw = std::max(1, static_cast<int>(g->width * k));
      const int gh = std::max(1, static_cast<int>(g->height * k));
      art->glow = std::make_shared<const Image>(draw::resample(*g, gw, gh));
    }
  } else {
    ImagePtr pic = loadFallbackPicture("assets/images/resources/" + name + ".png");
    if (!pic) return nullptr;
    art->img = std::make_shared<const Image>(
        toneToLandmarkBand(draw::resample(*pic, kNodeFallbackSide, kNodeFallbackSide)));
    art->gx = art->gy = kNodeFallbackSide / 2.0;
  }
  art->shadow = std::make_shared<const Alpha>(castShadow(*art->img, art->gx, art->gy, 0));
  art->runs = draw::prepareSpriteRuns(art->img);
  return art;
}

}  // namespace corv::renderer
