// A scene for the combat-feedback tests: a context of its own with the game's draw stacks, an
// effects renderer whose sounds are recorded, and entities standing for units and structures.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "grevel/render/drawstack.h"
#include "grevel/task/context.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/fx_combat.h"

namespace corv::renderer::combatscene {

namespace gr = grevel::render;

struct Scene {
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  std::unique_ptr<FXRenderer> fxr;
  std::vector<audio::SFX> played;

  Scene() {
    auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = stop;
    ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
    fxr = std::make_unique<FXRenderer>(ctx);
    fxr->play = [this](audio::SFX s) { played.push_back(s); };
  }
  ~Scene() {
    fxr.reset();
    cancel();
  }

  fx::Effects& store() { return *fxr->effects(); }
  size_t pending() {
    std::scoped_lock lock(store().mu);
    return store().pending.size();
  }
  size_t flashes() {
    std::scoped_lock lock(store().mu);
    return store().flashes.size();
  }
};

// An entity whose rectangle is (x, y, w, h).
inline grevel::entities::EntityPtr entityAt(double x, double y, double w, double h) {
  auto e = std::make_shared<grevel::entities::Entity>();
  e->Rect = grevel::floatgeom::Rect2{{x, y}, {x + w, y + h}};
  return e;
}

}  // namespace corv::renderer::combatscene
