// The unit renderer: one view per drawn unit of a match on the world stack, with its marks.
//
// Each view is an animated, team-coloured body sorted by its foot line (layer 20, flyers 22), a
// ground shadow (layer 10), a kept light glow in the scene's effects, a selection bracket (layer
// 30), a hit-point bar (layer 25) and the marks: rank chevrons and a status strip beside the bar
// (layer 25), braces under braced units (layer 11), dashed oxygen rings around selected
// Erythrocytes (layer 30), and healing, oxygen and overclock particles.
//
// A match frame, inside the world read: BuildCloakView and SetCloakView, SetHover,
// SyncInterpolated, then SyncBraces and SyncStatus. The map editor and the replay viewer call
// Sync with the world's units instead.
//
// Threads: every call but the art prewarm runs on the scene's frame handler, one at a time (the
// match scene serialises its handlers under one lock); the renderer has no lock of its own, and
// debug builds stop on two calls that overlap. The draw loop sees only what is published whole:
// sprite frames, opacities, prepared runs and positions, each swapped in by one atomic store.
//
// IDs: interpolated units and combat events carry the low 16 bits of an entity's ID, which no two
// living entities share. Views, the entity and type maps and the attack notes are keyed by that
// wire ID widened to 64 bits; the world's units are found by resolving it once a frame.
#pragma once

#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "grevel/entities/entity.h"
#include "grevel/render/drawstack.h"
#include "internal/domain/state/state.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/renderer/clock.h"
#include "internal/engine/renderer/oxygen.h"
#include "internal/engine/renderer/teamcolour.h"
#include "internal/engine/renderer/unitart.h"
#include "internal/network/jitter_buffer.h"

namespace corv::renderer {

using grevel::entities::EntityPtr;

// How the viewer sees a unit this frame.
enum CloakDraw : int {
  CloakNormal = 0,
  CloakTranslucent = 1,  // the viewer's own cloaked unit
  CloakHidden = 2,
};
// Wire ID to how the unit draws; an ID missing from the map draws normally.
using CloakView = std::unordered_map<uint64_t, int>;
// The local player's selection: world unit ID to selected.
using Selection = std::unordered_map<uint64_t, bool>;

// The low 16 bits of an entity ID, as the wire carries it.
inline uint64_t wireID(uint64_t id) { return id & 0xFFFF; }

// The drawn rectangle of a unit whose footprint is (x, y, w, h): the footprint scaled to the
// unit's drawn width about its centre.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};
Rect visualRect(double x, double y, double w, double h);

// The drawn body of a unit or building: its entity over the rectangle, a depth sprite when the
// view has art (else a plain box of the fallback colour), and with art the sprite's shadow on
// world layer 10. With the scene's bookkeeping (a context with a caller map and a handler) the
// entity is registered there, drawn on world layer `layer`; without it the entity is made here
// and its renderable drawn on the stack at that layer. A rectangle of negative size is flipped.
struct depthBody {
  EntityPtr ent;
  std::shared_ptr<draw::depthSprite> body;     // only with art
  std::shared_ptr<draw::shadowSprite> shadow;  // only with art
};
depthBody newDepthBody(const std::shared_ptr<grevel::scene::Context>& ctx, grevel::render::DrawStack& stack,
                       bool art, Rect r, Color fallback, int64_t layer);
// Takes a body made by newDepthBody off the screen: the entity destroyed with the scene's
// bookkeeping, else its renderable undrawn; the shadow undrawn. Absent parts are skipped.
void dropDepthBody(const std::shared_ptr<grevel::scene::Context>& ctx, const EntityPtr& ent,
                   const std::shared_ptr<draw::shadowSprite>& shadow);

// ---- attack notes: the combat effects tell the unit renderer which way a unit shot ----------------

// Records that unit id (a wire ID) attacked towards (x, y).
void noteAttack(uint64_t id, double x, double y);
struct attackNote {
  double x = 0, y = 0;
  bool fresh = false;
};
// Takes the unit's fresh note, if any: {x, y, true}, or {0, 0, false}.
attackNote takeAttack(uint64_t id);
// Makes the notes' table, empty (the program's start-up calls it).
void prepareAttackNotes();

// ---- the bracket -------------------------------------------------------------------------------------

// The corner brackets of a w × h box in the premultiplied colour: two arms of max(3, min(w, h) / 3)
// pixels at each corner, as a composite of eight lines; its size covers the box, so it is culled
// only when the whole box is out of view.
std::shared_ptr<grevel::render::CompositeR> newSelectionBracket(int w, int h, Pixel colour);

// ---- records ------------------------------------------------------------------------------------

struct unitBank {
  UnitArtPtr art;
  cellGrid<ImagePtr> frames;  // team-painted, padded by 4 pixels each side
  cellGrid<draw::RunsPtr> prepared;
};
using BankPtr = std::shared_ptr<const unitBank>;

struct unitView {
  EntityPtr ent;
  std::shared_ptr<draw::depthSprite> body;     // only with a bank
  std::shared_ptr<draw::shadowSprite> shadow;  // only with a bank
  BankPtr bank;
  unit::UnitType typ = unit::UnitType::Mite;
  int owner = -1;
  int facing = 1;
  int want = 1;
  double turnT = 0;
  double phase = 0;
  double lastX = 0, lastY = 0;
  bool placed = false;
  double attackT = -1;
  double bx = 0, by = 0, bw = 0;  // the drawn body rectangle of the last frame
  uint64_t worldID = 0;           // the world unit this frame, 0 when the world has none
};

struct hpBar {
  std::shared_ptr<draw::swapSprite> spr;
  int hp = -1;
  int owner = -1;
  int width = 0;
};

// The three status glyphs on a 7 × 7 grid.
struct statusGlyph {
  std::vector<std::array<int, 2>> pts;
  Pixel c;
};
statusGlyph glyphFor(int bit);
// The strip of the glyphs of bits 1, 2, 4 that are set, 17 pixels apart, 16 high.
Image statusImage(int bits);
// n gold chevrons, 9 × (3n + 4).
Image chevronImage(int n);
// Four splayed stabiliser legs, at least 12 × 8.
Image braceImage(int w, int h);
// The dashed 405 × 405 circle of radius 200 around a selected Erythrocyte.
Image oxygenRingImage();

// The shared mark pictures, made once.
ImagePtr rankChevron(int rank);  // none for rank 0
ImagePtr statusStrip(int bits);  // none for 0
const draw::RunsPtr& oxygenRingRuns();

class UnitRenderer {
 public:
  // A renderer drawing on the context's draw stack with the context's effects store (a context
  // without a draw stack draws on the engine's main stack; no context, no entities' bookkeeping).
  // Starts warming every unit type's art on the engine's pool.
  explicit UnitRenderer(std::shared_ptr<grevel::scene::Context> ctx, bool prewarm = true);
  ~UnitRenderer();
  UnitRenderer(const UnitRenderer&) = delete;
  UnitRenderer& operator=(const UnitRenderer&) = delete;

  void SetHover(double x, double y);
  void SetCloakView(std::optional<CloakView> view);
  // The match frame.
  void SyncInterpolated(std::span<const network::InterpolatedUnit> units, const Selection& selected,
                        const std::map<uint64_t, unit::Unit>& worldUnits);
  // The editor's and the replay viewer's frame.
  void Sync(const std::map<uint64_t, unit::Unit>& units, const Selection& selected);
  // Braced units' legs; units is the world's unit map.
  void SyncBraces(const std::map<uint64_t, unit::Unit>& units);
  // Status strips, particles and oxygen rings; nothing without a world.
  void SyncStatus(const world::World* w, const Selection& selected);
  // One flag per combat event: whether the shot strikes uphill.
  std::vector<bool> GlancingShots(const world::World* w, std::span<const state::CombatEvent> events,
                                  std::vector<bool> reuse = {}) const;

  const std::unordered_map<uint64_t, EntityPtr>& GetEntities() const { return ents_; }
  const std::unordered_map<uint64_t, unit::UnitType>& UnitTypes() const { return types_; }

  static std::optional<CloakView> BuildCloakView(const world::World* w, int viewer);

  // ---- clocks, for tests and tools ----
  Clock now;       // stamps hurt times
  Clock frameNow;  // times the frame steps

  // ---- read-outs for tests ----
  const std::map<uint64_t, unitView>& views() const { return views_; }
  const std::unordered_map<uint64_t, hpBar>& bars() const { return hpBars_; }
  const std::unordered_map<uint64_t, std::shared_ptr<grevel::render::CompositeR>>& brackets() const {
    return selBoxes_;
  }
  const std::unordered_map<uint64_t, std::shared_ptr<draw::swapSprite>>& rankMarks() const { return ranks_; }
  const std::unordered_map<uint64_t, std::shared_ptr<draw::swapSprite>>& statusMarks() const {
    return statuses_;
  }
  const std::unordered_map<uint64_t, std::shared_ptr<draw::runsSprite>>& auraMarks() const { return auras_; }
  const std::unordered_map<uint64_t, std::shared_ptr<draw::swapSprite>>& braceMarks() const {
    return braces_;
  }
  const std::vector<oxygenSource>& oxygen() const { return oxygen_; }
  double clock() const { return clock_; }
  double frameDT() const { return frameDT_; }
  const std::shared_ptr<fx::Effects>& effects() const { return fx_; }
  BankPtr bankFor(unit::UnitType t, int owner);
  // The 56 team-painted frames and their runs; frames sharing a source picture share the result.
  static BankPtr paintBank(const UnitArtPtr& art, int owner);

  // The step of one frame: seconds since the last (1/60 on the first, at most 0.1).
  double tick();
  uint64_t hoveredUnit(std::span<const network::InterpolatedUnit> units) const;

 private:
  unitView& newView(uint64_t id, unit::UnitType t, int owner, double x, double y, double w, double h);
  Rect syncUnit(uint64_t id, unit::UnitType t, int owner, bool selected, double x, double y, double dt);
  void syncSelection(uint64_t id, bool selected, const Rect& r);
  void syncHPBar(uint64_t id, int owner, int hp, int maxHP, bool selected, bool hovered, const unitView& v,
                 double t);
  void syncRank(uint64_t id, int rank, double bx, double by, double bw);
  void syncStatusMark(uint64_t id, int bits, double bx, double by, double bw);
  void syncAuras(const world::World& w, const Selection& selected);
  void mote(double x, double y, double w, fx::RGB c);
  void forget(uint64_t id);
  int cloakOf(uint64_t id) const;
  void drawOn(const grevel::render::RenderablePtr& r, int64_t layer);
  ImagePtr braceImageFor(int w, int h);

  std::shared_ptr<grevel::scene::Context> ctx_;
  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::shared_ptr<fx::Effects> fx_;
  std::map<uint64_t, unitView> views_;
  std::map<std::pair<int, int>, BankPtr> banks_;
  std::unordered_map<uint64_t, std::shared_ptr<grevel::render::CompositeR>> selBoxes_;
  std::unordered_map<uint64_t, hpBar> hpBars_;
  std::unordered_map<uint64_t, int> lastHP_;
  std::unordered_map<uint64_t, double> lastHurt_;
  std::unordered_map<uint64_t, int> owners_;
  std::unordered_map<uint64_t, unit::UnitType> types_;
  std::unordered_map<uint64_t, EntityPtr> ents_;
  std::optional<CloakView> cloak_;
  double clock_ = 0;
  std::optional<double> lastSync_;
  // marks
  std::unordered_map<uint64_t, std::shared_ptr<draw::swapSprite>> braces_;  // by world ID
  std::map<std::pair<int, int>, ImagePtr> braceImgs_;
  std::unordered_map<uint64_t, std::shared_ptr<draw::swapSprite>> ranks_;
  std::unordered_map<uint64_t, std::shared_ptr<draw::swapSprite>> statuses_;
  std::unordered_map<uint64_t, std::shared_ptr<draw::runsSprite>> auras_;  // by world ID
  std::vector<oxygenSource> oxygen_;
  double frameDT_ = 0;
  std::vector<uint8_t> presentScratch_;  // by wire ID
  std::vector<uint64_t> wireIndex_;      // wire ID to world ID, filled for one frame
  std::vector<uint64_t> scratchIDs_;
  double hoverX_ = 0, hoverY_ = 0;
  bool hoverSet_ = false;
  mutable std::atomic<bool> inCall_{false};
  friend struct callGuard;
};

// Debug builds stop when two calls into one renderer overlap: the scene must serialise them.
struct callGuard {
#ifndef NDEBUG
  explicit callGuard(const UnitRenderer& r) : flag(r.inCall_) {
    const bool was = flag.exchange(true);
    assert(!was && "two calls into one unit renderer overlap");
    (void)was;
  }
  ~callGuard() { flag.store(false); }
  std::atomic<bool>& flag;
#else
  explicit callGuard(const UnitRenderer&) {}
#endif
};

// A renderer for the scene, warming every unit type's art on the engine's pool.
inline std::unique_ptr<UnitRenderer> NewUnitRenderer(std::shared_ptr<grevel::scene::Context> ctx) {
  return std::make_unique<UnitRenderer>(std::move(ctx));
}

// Every unit type's art, race by race, so sheets are decoded before a type is first drawn.
void prewarmUnitArt();

// The box colour of a unit type without art; transparent for most.
Color unitFallbackColour(unit::UnitType t);

}  // namespace corv::renderer
