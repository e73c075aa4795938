// The three renderables that draw a scene's effects store on the world stack, and the registry
// that gives every renderer of a scene the same store.
#pragma once

#include <memory>

#include "grevel/render/renderable.h"
#include "grevel/scene/scene.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/fx/effects.h"

namespace corv::fx {

// One pass of a store: ground on layer 5, air on layer 23, light on layer 24 of stack 1. Its
// size and position are such that the draw heap's culling never drops it; the heap draws it
// within the world's row bands.
class effectsLayer final : public grevel::render::Layered<grevel::render::Renderable>,
                           public draw::bandDrawn {
 public:
  effectsLayer(std::shared_ptr<Effects> fx, effectsPass pass) : fx_(std::move(fx)), pass_(pass) {}

  void Draw(Image& target, double xOff, double yOff) override { fx_->drawPass(target, xOff, yOff, pass_); }
  void prepareBands(Image& target, double xOff, double yOff) override {
    fx_->preparePass(target, xOff, yOff, pass_);
  }
  void drawBand(Image& target, const Box& band) const override { fx_->drawBand(target, band, pass_); }
  grevel::intgeom::Point2 GetDims() const override { return {4194304, 4194304}; }
  double X() const override { return -2097152; }
  double Y() const override { return -2097152; }

  const std::shared_ptr<Effects>& store() const { return fx_; }
  effectsPass pass() const { return pass_; }

 private:
  std::shared_ptr<Effects> fx_;
  effectsPass pass_;
};

// The store of the scene whose context this is: the registered one, or a new one whose three
// passes join the scene's draw stack (the engine's main stack when the context has none) and
// which is forgotten once the scene's context is done. Stores are keyed by the context's shared
// ownership, never its address, so a next scene whose context lands at the same address gets a
// store of its own. With no context: a fresh store, neither registered nor drawn. clock is the
// clock of a store made here (null: the steady clock); review runs that must repeat exactly pass
// a fake one before any renderer asks for the store.
std::shared_ptr<Effects> EffectsFor(const std::shared_ptr<grevel::scene::Context>& ctx,
                                    Effects::Clock clock = nullptr);

// How many scenes have a registered store; for tests.
size_t registeredStores();

}  // namespace corv::fx
