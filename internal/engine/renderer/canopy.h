// The canopy renderer: each silk canopy spun over the battlefield drawn as a painted web disc, a
// pale noisy sheet crossed by 18 radial threads and 6 scalloped rings. Other players' canopies
// are nearly opaque, the viewer's own sheer; in its last 3 seconds a canopy fades out in four
// steps.
//
// Threads: Sync runs on the scene's frame handler; the draw loop sees only the sprites' published
// frames and runs. The painter is pure.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "grevel/render/drawstack.h"
#include "grevel/scene/scene.h"
#include "internal/domain/world/types.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/renderer/teamcolour.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::renderer {

// The anti-aliased coverage of a line at distance d of half width hw: clamp(hw + 0.5 − d, 0, 1).
double lineCoverage(double d, double hw);
// A 2r × 2r canopy picture, its alpha scaled by f.
Image canopyImage(int r, bool dense, double f);
// The fade step of a canopy with left seconds to go: 4, down to 1 over its last 3 seconds.
int canopyFade(double left);

struct canopyKey {
  int r = 0;
  bool dense = false;
  int fade = 4;
  friend auto operator<=>(const canopyKey&, const canopyKey&) = default;
};

struct canopyPicture {
  ImagePtr img;
  draw::RunsPtr runs;
};

class CanopyRenderer {
 public:
  // Draws on the context's draw stack (the engine's main stack without one).
  explicit CanopyRenderer(std::shared_ptr<grevel::scene::Context> ctx = nullptr);
  CanopyRenderer(const CanopyRenderer&) = delete;
  CanopyRenderer& operator=(const CanopyRenderer&) = delete;

  // One sprite per canopy, in list order; the viewer's own canopies are sheer.
  void Sync(std::span<const world::Canopy> canopies, int viewer);

  const std::vector<std::shared_ptr<draw::depthSprite>>& sprites() const { return sprites_; }
  const std::map<canopyKey, canopyPicture>& pictures() const { return imgs_; }

 private:
  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::map<canopyKey, canopyPicture> imgs_;
  std::vector<std::shared_ptr<draw::depthSprite>> sprites_;
};

}  // namespace corv::renderer
