// The combat effects of a match: what the player sees and hears of every attack and ability.
//
// Each attack shows in its attacker's weapon style: bites and claws land at once, beams and
// arcs flash across, bolts and lobbed shells fly for a fraction of a second with a glowing head
// and a trail, and every hit ends in the target faction's impact, with splash debris and a blast
// ring for shells and splash weapons and a pale spray for shots fired uphill. Abilities add
// expanding blast rings. The renderer also turns attacking units towards their targets (the unit
// renderer's attack notes) and keeps the command markers of the order feedback.
//
// One renderer per match scene, all calls from the scene's frame handler, one at a time, outside
// the world read: Update, SetGlancing, HandleEvents, Blast for each ability cast, ShowCommand for
// each order feedback. It has no lock of its own. Particles, lines and flashes reach the draw loop
// through the effects store; rings and markers through the draw stack. The ring frames are
// cached for the whole process under a mutex of their own.
//
// Colours here are premultiplied pixels, as the game's colour tables are written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "grevel/entities/entity.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/sprite.h"
#include "grevel/scene/scene.h"
#include "grevel/timing/timing.h"
#include "internal/domain/building/building.h"
#include "internal/domain/command/command.h"
#include "internal/domain/state/state.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::renderer {

// ---- weapon styles -----------------------------------------------------------------------------

enum weaponKind : uint8_t {
  weaponContact = 0,
  weaponBeam = 1,
  weaponArc = 2,
  weaponBolt = 3,
  weaponLob = 4,
};

struct beamStyle {
  Pixel core;                               // flashes and blast rings
  unit::Race race = unit::Race::Vavuzoviv;  // the effects' palette and impacts
  weaponKind kind = weaponContact;
  int thickness = 0;  // beam width minus one
  audio::SFX sfx = audio::SFXAttackLaser;
  friend bool operator==(const beamStyle&, const beamStyle&) = default;
};

// The faction's contact style: Rivuziva, Rirudi Viruzezo, or Vavuzoviv for any other value.
beamStyle styleForRace(unit::Race race);
// A unit type's weapon: contact under 20 range, lobbed shells for slow ranged weapons, the
// Vavuzoviv beams (arcs for the Zapper), bolts for the rest.
beamStyle styleForAttacker(unit::UnitType t);
// A defence's weapon: arcs for the Vavuzoviv, else shells for slow weapons, else bolts.
beamStyle styleForStructure(building::BuildingType t);

// ---- colours of light ---------------------------------------------------------------------------

// The pale spray of a shot fired uphill.
inline constexpr fx::RGB glanceColour{196, 206, 222};
// The light of a premultiplied colour: its premultiplication undone, at alpha 150; a fully
// transparent colour gives (0, 0, 0, 0), which lights nothing.
Color flashColor(Pixel c);

// ---- blast rings --------------------------------------------------------------------------------

// The six frames of a blast ring of radius r in colour c, each centred on one canvas of the
// largest ring's size: built at the first request for (int(r), c) and cached for the process.
using ringFrameSet = std::array<std::shared_ptr<grevel::render::Sprite>, 6>;
ringFrameSet ringFrames(Pixel c, double r);
// Ring frames built so far; for tests.
size_t ringCacheSize();

// ---- records ------------------------------------------------------------------------------------

struct timedFX {
  grevel::render::RenderablePtr renderable;
  double remaining = 0;  // seconds
};

struct shot {
  beamStyle style;
  double x0 = 0, y0 = 0;  // launch point
  double x1 = 0, y1 = 0;  // target point
  double t = 0;           // seconds flown
  double dur = 0;         // flight time
  double arc = 0;         // peak height, 0 for a straight bolt
  double size = 0;        // head size
  double tsize = 0;       // target width
  double splash = 0;
  double trailTimer = 0;
  bool glance = false;
};

// A shrinking diamond where an order was given (see feedback.h).
struct commandMarker {
  double x = 0, y = 0;
  Pixel c;
  double elapsed = 0;
  int step = -1;
  std::shared_ptr<grevel::render::CompositeR> ring;
  std::shared_ptr<grevel::render::DrawStack> stack;

  void restep(int s);
  void undraw();
};
std::unique_ptr<commandMarker> newCommandMarker(command::CommandType t, bool rejected, double x, double y,
                                                std::shared_ptr<grevel::render::DrawStack> stack);

// ---- the renderer -------------------------------------------------------------------------------

class FXRenderer {
 public:
  using EntityMap = std::unordered_map<uint64_t, grevel::entities::EntityPtr>;
  using TypeMap = std::unordered_map<uint64_t, unit::UnitType>;

  // A renderer on the context's draw stack (the engine's main stack without one) with the
  // context's effects store.
  explicit FXRenderer(std::shared_ptr<grevel::scene::Context> ctx);

  // Advances rings, shots and markers by dt seconds of frame time; a dt that is not positive or
  // exceeds 0.25 s counts as 1/60.
  void Update(double dt);
  // One flag per combat event of the next HandleEvents: whether it strikes uphill.
  void SetGlancing(std::vector<bool> flags);
  // Shows the frame's attacks. The maps are the unit and building renderers' entity maps and
  // the unit renderer's type map, keyed by wire ID.
  void HandleEvents(std::span<const state::CombatEvent> events, const EntityMap& units,
                    const EntityMap& buildings, const TypeMap& types);
  // An expanding ring of radius r with a flash; nothing for r <= 0.
  void Blast(Pixel c, double x, double y, double r);
  // A light flash over a rectangle.
  void Flash(Pixel c, double x, double y, double w, double h);
  // A marker for an order given at (x, y).
  void ShowCommand(command::CommandType t, bool rejected, double x, double y);
  // A unit's death burst (the race's death effect).
  void UnitDeath(unit::Race race, double x, double y, double size, double lift);

  // Whether a combat event aimed at wire ID id arrived within the last `seconds` of frame time,
  // whether or not it showed: deaths on a mirror are told from vanishings by it.
  bool TargetedWithin(uint64_t id, double seconds) const;

  // ---- seams for tests, tools and benchmarks ----
  std::function<void(audio::SFX)> play = audio::PlaySFX;  // the sound of a shown attack
  grevel::timing::Clock ringClock = grevel::timing::Now;  // the blast rings' frame clock

  // ---- read-outs ----
  const std::shared_ptr<fx::Effects>& effects() const { return fx_; }
  const std::vector<std::unique_ptr<shot>>& shots() const { return shots_; }
  const std::vector<timedFX>& active() const { return active_; }
  const std::vector<std::unique_ptr<commandMarker>>& markers() const { return markers_; }
  const std::vector<bool>& glancing() const { return glancing_; }
  double clock() const { return clock_; }

  // ---- internals, open for tests ----
  void fire(const beamStyle& style, double x0, double y0, double x1, double y1, double w, double splash,
            bool glance);
  shot& launch(const beamStyle& style, double x0, double y0, double x1, double y1, double tsize,
               double splash, double arc, double size);
  void advanceImpacts(double dt);
  void impact(const shot& s);
  void glance(double x, double y, double w);

 private:
  std::shared_ptr<grevel::scene::Context> ctx_;
  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::shared_ptr<fx::Effects> fx_;
  std::vector<timedFX> active_;
  std::vector<std::unique_ptr<commandMarker>> markers_;
  std::vector<std::unique_ptr<shot>> shots_;
  std::vector<bool> glancing_;
  double clock_ = 0;  // frame time summed by Update
  double pruned_ = 0;
  std::unordered_map<uint64_t, double> recentTargets_;  // wire ID to the clock of its last event
};

inline std::unique_ptr<FXRenderer> NewFXRenderer(std::shared_ptr<grevel::scene::Context> ctx) {
  return std::make_unique<FXRenderer>(std::move(ctx));
}

}  // namespace corv::renderer
