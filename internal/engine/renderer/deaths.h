// The death watcher: every unit that dies bursts in its faction's death effect, and the local
// player's lost Vavuzoviv machines float the salvage they return (energy and biomass, in their
// colours), rising and fading over 1.6 s.
//
// Deaths are not reported as events: the watcher compares the living units of each frame with
// those of the last. A unit of the viewer that is gone or dead bursts. Another player's unit
// bursts only when the cell under its last centre is visible to the viewer now, so nothing that
// dies under the fog gives itself away. On a client's mirror (SetMirror), enemies also vanish
// when they walk into fog, cloak or hide; a vanished enemy is held up to 0.25 s and bursts when
// a combat event aimed at it arrived in the second before or during the hold (events trail the
// mirror by a few ticks), or, at the end of the hold, when its type can never hide in sight and
// every cell it could have walked to since is visible. Anything else is forgotten silently.
// Without a viewer (-1) every loss bursts.
//
// Sync runs once a frame on the match scene's frame handler, inside the world read; nothing else
// touches the watcher. Labels reach the draw loop through their depth sprites. Walks over the
// watcher's memory run in ascending ID order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "grevel/render/drawstack.h"
#include "grevel/scene/scene.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/hudart/core.h"
#include "internal/engine/renderer/clock.h"
#include "internal/engine/renderer/fx_combat.h"

namespace corv::renderer {

inline constexpr hudart::RGBA salvageEnergyColour{120, 222, 255, 255};
inline constexpr hudart::RGBA salvageBiomassColour{150, 236, 104, 255};

// The label of a salvage: "+energy" then "+biomass", each only when above 0, in bold 17 px.
Image salvageLabel(int energy, int biomass);

struct deathRecord {
  double x = 0, y = 0;  // centre
  double size = 0;      // width
  unit::UnitType typ = unit::UnitType::Mite;
  int owner = 0;
  double speed = 0;  // how far it could walk in a second
};

struct salvageFloat {
  std::shared_ptr<draw::depthSprite> sp;
  double x = 0, y = 0;  // the label's top-left corner when it appeared
  double born = 0;      // seconds on the watcher's clock
};

// An enemy that vanished from a mirror in sight, waiting to tell a death from a vanishing.
struct heldLoss {
  deathRecord rec;
  double since = 0;  // seconds on the watcher's clock
};

class DeathWatcher {
 public:
  // Labels are drawn on the context's draw stack (the engine's main stack without one).
  explicit DeathWatcher(std::shared_ptr<grevel::scene::Context> ctx = nullptr);

  // Once a frame inside the world read; nothing without a world or a renderer.
  void Sync(const world::World* w, FXRenderer* fxr);
  void SetViewer(int id) { viewer_ = id; }
  // Whether the world is a client's mirror of what the viewer sees (online).
  void SetMirror(bool on) { mirror_ = on; }

  Clock now;

  // ---- read-outs ----
  const std::map<uint64_t, deathRecord>& last() const { return last_; }
  const std::map<uint64_t, heldLoss>& held() const { return held_; }
  const std::vector<std::unique_ptr<salvageFloat>>& floats() const { return floats_; }

  // ---- internals, open for tests ----
  void floatLabel(std::shared_ptr<const Image> img, double t, double x, double y);
  void advance(double t);

 private:
  void burst(const world::World& w, FXRenderer& fxr, uint64_t id, const deathRecord& r, double t);
  bool visibleNow(const world::World& w, double x, double y) const;

  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::map<uint64_t, deathRecord> last_;
  std::map<uint64_t, heldLoss> held_;
  std::vector<std::unique_ptr<salvageFloat>> floats_;
  int viewer_ = -1;
  bool mirror_ = false;
  // What the living are digesting, gathered once a frame at the first loss of the viewer's: a
  // loss being digested floats no label.
  std::vector<std::pair<unit::UnitType, int>> guts_;
  bool gutsKnown_ = false;
};

inline std::unique_ptr<DeathWatcher> NewDeathWatcher(std::shared_ptr<grevel::scene::Context> ctx = nullptr) {
  return std::make_unique<DeathWatcher>(std::move(ctx));
}

}  // namespace corv::renderer
