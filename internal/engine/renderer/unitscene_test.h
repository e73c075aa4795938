// A scene for the unit renderer's tests: a context of its own with the game's draw stacks, fake
// clocks, and a small mite sheet in a scratch asset tree (every other type has no art there).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "grevel/collision/tree.h"
#include "grevel/event/bus.h"
#include "grevel/render/drawstack.h"
#include "grevel/task/context.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/fixture_test.h"
#include "internal/engine/renderer/units.h"

namespace corv::renderer::unitscene {

namespace gr = grevel::render;

// The mite sheet: 16-pixel cells, 7 frames by 8 facings, a half-resolution glow sheet, and a team
// mask over the upper half of each cell.
inline void writeMiteSheet(const fixture::AssetTree& tree) {
  const std::string base = "assets/sprites/units/mite";
  fixture::writePic(tree.path(base + ".png"), fixture::paintSheet(16, 7, 8));
  fixture::writePic(tree.path(base + "_glow.png"), fixture::paintGlowSheet(8, 7, 8));
  Image team(16 * 7, 16 * 8);
  for (int y = 0; y < team.height; ++y)
    for (int x = 0; x < team.width; ++x)
      if (y % 16 < 8) team.Set(x, y, {255, 255, 255, 255});
  fixture::writePic(tree.path(base + "_team.png"), team);
  fixture::writeText(
      tree.path(base + ".json"),
      R"({"cell": 16, "cols": 7, "rows": 8, "scale": 1, "groundX": 8, "groundY": 13, "lift": 0})");
}

struct Scene {
  fixture::AssetTree tree;
  std::unique_ptr<grevel::event::CallerMap> callers = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree collisionTree;
  grevel::collision::Tree mouseTree;
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  double wall = 100;  // the frame clock, seconds
  double hurtClock = 500;
  std::unique_ptr<UnitRenderer> r;

  explicit Scene(bool withMite = true) {
    if (withMite) writeMiteSheet(tree);
    auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = stop;
    ctx->CallerMap = callers.get();
    ctx->Handler = bus.get();
    ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
    ctx->CollisionTree = &collisionTree;
    ctx->MouseTree = &mouseTree;
    r = std::make_unique<UnitRenderer>(ctx, false);
    r->frameNow = [this] { return wall; };
    r->now = [this] { return hurtClock; };
  }
  ~Scene() {
    r.reset();
    cancel();
  }

  // Advances both clocks by dt seconds.
  void step(double dt) {
    wall += dt;
    hurtClock += dt;
  }

  // What the draw loop would draw now, over a w × h view at (vx, vy).
  Image frame(int w, int h, int vx, int vy, grevel::render::Pixel ground = {40, 44, 52, 255}) {
    Image img(w, h);
    img.Fill(ground);
    ctx->DrawStack->PreDraw();
    ctx->DrawStack->DrawToScreen(img, {vx, vy}, w, h);
    return img;
  }
};

// A living unit of the world's map.
inline unit::Unit worldUnit(uint64_t id, unit::UnitType t, int owner, double x, double y) {
  unit::Unit u = unit::New(id, t, owner, x, y);
  u.Alive = true;
  return u;
}

inline network::InterpolatedUnit interp(const unit::Unit& u) {
  return {static_cast<uint16_t>(u.ID & 0xFFFF), static_cast<uint16_t>(u.Type), u.X, u.Y, u.HP, 0};
}

}  // namespace corv::renderer::unitscene
