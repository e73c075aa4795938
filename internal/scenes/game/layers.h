// What the match frame draws, behind one interface. A frameLayer is one renderer as the frame
// drives it: it follows the cursor and the input handler before the world read, syncs inside the
// frame's one world read, and settles after it; each phase takes the frame's input (frameInput)
// and a layer overrides only the phases it takes part in. The scene keeps its layers in one list
// in frame order: a new overlay is one more layer and one more line in that list.
//
// A layer copies what it needs in the read and paints after it, in settle: the read holds the
// match's world, and the server's next step waits for it. The painting is still this frame's.
//
// The combat effects are a layer of their own (effectsLayer) that the frame syncs at the end of
// its read, after the HUD, and settles after the other layers: they feed on what the unit and
// building renderers drew.
//
// Everything here runs on the frame handler, inside the input handler's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "internal/domain/world/types.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/input/handler.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/canopy.h"
#include "internal/engine/renderer/deaths.h"
#include "internal/engine/renderer/feedback.h"
#include "internal/engine/renderer/fog.h"
#include "internal/engine/renderer/fx_combat.h"
#include "internal/engine/renderer/gut.h"
#include "internal/engine/renderer/nodes.h"
#include "internal/engine/renderer/terrain.h"
#include "internal/engine/renderer/units.h"
#include "internal/scenes/game/match.h"

namespace corv::game {

// What one frame knows before its world read; every layer reads it and none changes it.
struct frameInput {
  const match* mt = nullptr;        // the match: its world read and the local player's seat
  int me = 0;                       // the local player's ID
  double dt = 0;                    // the frame's time in seconds
  int vx = 0, vy = 0;               // the viewport's top-left
  int sw = 1920, sh = 1080;         // the screen size
  double cursorX = 0, cursorY = 0;  // the cursor's world point

  // What the input handler has armed or is dragging.
  std::optional<ui::RailAction> ability;
  building::BuildingType buildType{};
  bool buildArmed = false;
  input::Handler::DragRect drag;

  renderer::Selection selected;                   // the local selection, for the renderers
  std::vector<network::InterpolatedUnit> interp;  // the client's units at its render clock
  std::vector<state::CombatEvent> events;         // the combat events it released this frame

  // For the HUD: the selected IDs, the command card's actions, the armed slot over them (-1:
  // none) and the mouse's screen point.
  std::vector<uint64_t> selIDs;
  std::vector<ui::RailAction> rail;
  int armedSlot = -1;
  double mouseX = 0, mouseY = 0;
};

class frameLayer {
 public:
  virtual ~frameLayer() = default;
  // Before the world read.
  virtual void follow(const frameInput&) {}
  // Inside the frame's world read.
  virtual void sync(const world::World&, const frameInput&) {}
  // After the read, once the HUD, the help and the menu are laid out.
  virtual void settle(const frameInput&) {}
};

using frameLayers = std::vector<std::unique_ptr<frameLayer>>;

// ---- the cursor's overlays ----

// The ability ring at the cursor while an ability is armed.
class abilityRingLayer final : public frameLayer {
 public:
  explicit abilityRingLayer(std::shared_ptr<grevel::scene::Context> ctx);
  void follow(const frameInput& in) override;

 private:
  std::unique_ptr<renderer::AbilityCursor> ring_;
  bool shown_ = false;
};

// The placement ghost of an armed building, tinted by whether the local player may place it there.
class placementGhostLayer final : public frameLayer {
 public:
  explicit placementGhostLayer(std::shared_ptr<grevel::scene::Context> ctx);
  void follow(const frameInput& in) override;

 private:
  std::unique_ptr<renderer::GhostRenderer> ghost_;
};

// The box being dragged, on the screen stack.
class dragBoxLayer final : public frameLayer {
 public:
  explicit dragBoxLayer(std::shared_ptr<grevel::render::DrawStack> stack);
  void follow(const frameInput& in) override;

 private:
  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::shared_ptr<draw::BoxFill> box_;
  bool shown_ = false;
};

// ---- the world's renderers ----

class unitLayer final : public frameLayer {
 public:
  explicit unitLayer(std::unique_ptr<renderer::UnitRenderer> r) : r_(std::move(r)) {}
  void sync(const world::World& w, const frameInput& in) override;
  renderer::UnitRenderer& renderer() { return *r_; }

 private:
  std::unique_ptr<renderer::UnitRenderer> r_;
};

// The guts: which units digest what, copied in the read; new pictures painted after it.
class gutLayer final : public frameLayer {
 public:
  explicit gutLayer(std::unique_ptr<renderer::GutRenderer> r) : r_(std::move(r)) {}
  void follow(const frameInput& in) override;
  void sync(const world::World& w, const frameInput& in) override;
  void settle(const frameInput& in) override;

 private:
  std::unique_ptr<renderer::GutRenderer> r_;
  bool read_ = false;  // whether this frame's read ran
};

// The canopies: copied in the read, their pictures painted and placed after it.
class canopyLayer final : public frameLayer {
 public:
  explicit canopyLayer(std::unique_ptr<renderer::CanopyRenderer> r) : r_(std::move(r)) {}
  void follow(const frameInput& in) override;
  void sync(const world::World& w, const frameInput& in) override;
  void settle(const frameInput& in) override;

 private:
  std::unique_ptr<renderer::CanopyRenderer> r_;
  std::vector<world::Canopy> seen_;  // the read's copy, refilled each frame
  bool read_ = false;                // whether this frame's read ran
};

class nodeLayer final : public frameLayer {
 public:
  explicit nodeLayer(std::unique_ptr<renderer::NodeRenderer> r) : r_(std::move(r)) {}
  void sync(const world::World& w, const frameInput& in) override;

 private:
  std::unique_ptr<renderer::NodeRenderer> r_;
};

class buildingLayer final : public frameLayer {
 public:
  explicit buildingLayer(std::unique_ptr<renderer::BuildingRenderer> r) : r_(std::move(r)) {}
  void sync(const world::World& w, const frameInput& in) override;
  renderer::BuildingRenderer& renderer() { return *r_; }

 private:
  std::unique_ptr<renderer::BuildingRenderer> r_;
};

// The terrain: its creep and power overlays inside the read, culled to the view after it.
class terrainLayer final : public frameLayer {
 public:
  explicit terrainLayer(std::shared_ptr<renderer::TerrainRenderer> r) : r_(std::move(r)) {}
  void sync(const world::World& w, const frameInput& in) override;
  void settle(const frameInput& in) override;
  renderer::TerrainRenderer* renderer() { return r_.get(); }

 private:
  std::shared_ptr<renderer::TerrainRenderer> r_;
};

// The fog: it sees the world's fog manager for the read only.
class fogLayer final : public frameLayer {
 public:
  explicit fogLayer(std::unique_ptr<renderer::FogRenderer> r) : r_(std::move(r)) {}
  void sync(const world::World& w, const frameInput& in) override;

 private:
  std::unique_ptr<renderer::FogRenderer> r_;
};

// The selection's waypoints and rally lines.
class waypointLayer final : public frameLayer {
 public:
  explicit waypointLayer(std::shared_ptr<grevel::scene::Context> ctx);
  void sync(const world::World& w, const frameInput& in) override;

 private:
  std::unique_ptr<renderer::WaypointRenderer> r_;
};

// ---- the combat effects ----

// Deaths, glancing shots and ability casts found in the read; shots, blasts, markers and their
// pacing played after it. The unit and building renderers must outlive it.
class effectsLayer final : public frameLayer {
 public:
  effectsLayer(std::shared_ptr<fx::Effects> store, std::unique_ptr<renderer::FXRenderer> fxr,
               std::unique_ptr<renderer::DeathWatcher> deaths, renderer::UnitRenderer& units,
               renderer::BuildingRenderer& buildings);
  void follow(const frameInput& in) override;
  void sync(const world::World& w, const frameInput& in) override;
  void settle(const frameInput& in) override;

  std::shared_ptr<fx::Effects> store;
  std::unique_ptr<renderer::FXRenderer> fxr;
  std::unique_ptr<renderer::DeathWatcher> deaths;

 private:
  renderer::UnitRenderer& units_;
  renderer::BuildingRenderer& buildings_;
  // Per-match buffers, emptied and refilled each frame.
  std::vector<world::AbilityCast> casts_;
  std::vector<bool> glancing_;
  std::optional<uint32_t> castsTick_;  // the step whose casts were last taken
};

}  // namespace corv::game
