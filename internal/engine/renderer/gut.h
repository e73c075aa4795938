// The gut renderer: over each digesting unit a translucent reddish sac holding a small picture of
// its prey, swaying gently, the prey losing its colours toward a yellowish tint in six stages.
//
// Bound to the unit renderer: a gut shows only over a unit that renderer draws a body for. Gather
// runs on the scene's frame handler inside the world read, after the unit renderer's sync, and
// copies what the guts need; Show paints and places them after the read, in the same frame. The
// draw loop sees only the sprites' published frames. The painter is pure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "internal/domain/unit/unit.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/renderer/clock.h"
#include "internal/engine/renderer/units.h"

namespace corv::renderer {

// An s × s gut picture of the prey type at digestion x (0..1).
Image gutImage(unit::UnitType prey, int s, double x);
// The side of the gut picture over a unit drawn w wide: int(0.8 w), 10 below 11.
int gutSize(double w);
// The stage 0..5 of a digested fraction.
int gutStage(double digested);

class GutRenderer {
 public:
  // Draws on the context's draw stack (the engine's main stack without one) over the bodies of
  // the unit renderer, which must outlive it.
  GutRenderer(std::shared_ptr<grevel::scene::Context> ctx, const UnitRenderer& ur, Clock clock = nullptr);
  GutRenderer(const GutRenderer&) = delete;
  GutRenderer& operator=(const GutRenderer&) = delete;

  // Gather then Show, at once.
  void Sync(const std::map<uint64_t, unit::Unit>& units);
  // Inside the world read: which units show a gut, where and at which picture; nothing is
  // painted or drawn.
  void Gather(const std::map<uint64_t, unit::Unit>& units);
  // After the read: paints the pictures not seen before and places the sprites of the last
  // Gather.
  void Show();

  const std::map<uint64_t, std::shared_ptr<draw::swapSprite>>& sprites() const { return sprites_; }
  size_t pictureCount() const { return imgs_.size(); }

 private:
  std::shared_ptr<grevel::render::DrawStack> stack_;
  const UnitRenderer& ur_;
  Clock clock_;
  double start_ = 0;
  std::map<std::tuple<int, int, int>, ImagePtr> imgs_;
  std::map<uint64_t, std::shared_ptr<draw::swapSprite>> sprites_;
  std::vector<uint64_t> scratch_;
  // What the last Gather saw of each gut it shows, in ID order.
  struct seenGut {
    uint64_t id = 0;
    double x = 0, y = 0, w = 0, h = 0;  // the unit's visual rectangle
    std::tuple<int, int, int> key;      // prey type, side, stage
    unit::UnitType prey{};
  };
  std::vector<seenGut> seen_;
};

}  // namespace corv::renderer
