/*
 * Keeps a set of retained drawing objects in step with the units: body, shadow, glow, selection
 * bracket, health bar and rank, held in maps keyed by the low 16 bits of the unit's ID. A sync
 * advances the clock once, marks the IDs present, forgets the views left unmarked, then has
 * syncUnit move, turn and animate each remaining unit. SyncInterpolated first matches these short
 * IDs to full world units, while Sync starts from the world units themselves. Both need their
 * scratch tables zeroed again before they return. Attack notes arrive through a locked map that
 * syncUnit empties unit by unit.
 */
#include "internal/engine/renderer/units.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/lasting.h"
#include "grevel/render/line.h"
#include "grevel/render/sprite.h"
#include "grevel/task/pool.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/fx/guard.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/fx/material.h"

namespace corv::renderer {

namespace gr = grevel::render;
namespace ge = grevel::entities;

namespace {

// Marks a wireIndex_ slot claimed by two units. A slot of 0 means unclaimed, so neither value can
// stand for a real unit there.
constexpr uint64_t kClash = std::numeric_limits<uint64_t>::max();
// Added to a unit's ID to form its glow key. Short IDs stay below 65536, so the bit never overlaps
// them; setting and dropping a glow must both use it.
constexpr uint64_t kGlowBit = uint64_t{1} << 62;

// int(v) for a size in pixels; NaN and negatives give 0, huge values stop at 1 << 20.
int sizeOf(double v) { return fx::clampTrunc(v, 0, 1 << 20); }

// The column of a phase: int(4 phase) mod 4 + 1.
int walkColumn(double phase) {
  // Converting NaN or infinity to an int is undefined, so such a phase shows the first walk frame.
  if (!std::isfinite(phase)) return 1;
  // A phase of 1.6 gives floor(6.4) = 6, then 6 mod 4 = 2, so column 3. The phase must not be
  // negative: -0.25 would give column 0, the standing frame.
  return static_cast<int>(std::fmod(std::floor(4 * phase), 4.0)) + 1;
}

std::mutex& notesMutex() {
  static auto& mu = base::Lasting<std::mutex>();
  return mu;
}
// The returned map may only be read or changed while notesMutex is held.
std::unordered_map<uint64_t, attackNote>& notes() {
  static auto& m = draw::built<std::unordered_map<uint64_t, attackNote>>("attackNotes");
  return m;
}

}  // namespace

// Called only so that the map gets made; the reference is not needed.
void prepareAttackNotes() { (void)notes(); }

// Grows a unit's box to its drawn size around the same centre. Both sides take the width's factor,
// so the shape is kept: a 20 × 20 box drawn 30 wide moves 5 left and 5 up and becomes 30 × 30. A
// width of 0 or less keeps the box, as there is nothing to divide by.
Rect visualRect(double x, double y, double w, double h) {
  const double s = w > 0 ? unit::DrawnWidth(w) / w : 1;
  const double vw = s * w, vh = s * h;
  return {x - (vw - w) / 2, y - (vh - h) / 2, vw, vh};
}

// A second attack before the next sync replaces the first, so only the latest target counts. The
// id must be the short one syncUnit looks up, or the note is never taken.
void noteAttack(uint64_t id, double x, double y) {
  std::scoped_lock lock(notesMutex());
  notes()[id] = {x, y, true};
}

// Hands the note over and erases it in one locked step, so one attack starts the animation once.
attackNote takeAttack(uint64_t id) {
  std::scoped_lock lock(notesMutex());
  auto& m = notes();
  auto it = m.find(id);
  if (it == m.end() || !it->second.fresh) return {};
  attackNote n = it->second;
  m.erase(it);
  return n;
}

namespace {

// A composite whose size is that of the box it brackets, so the heap's culling keeps it while any
// of the box is in view.
class bracketComposite final : public gr::CompositeR {
 public:
  bracketComposite(std::vector<gr::RenderablePtr> rs, int w, int h)
      : CompositeR(std::move(rs)), w_(w), h_(h) {}
  // The right and lower lines lie on w and h themselves, so the reported size has to be larger
  // than the box.
  grevel::intgeom::Point2 GetDims() const override { return {w_ + 3, h_ + 3}; }

 private:
  int w_, h_;
};

}  // namespace

std::shared_ptr<gr::CompositeR> newSelectionBracket(int w, int h, Pixel colour) {
  w = std::clamp(w, 0, 1 << 14);
  h = std::clamp(h, 0, 1 << 14);
  // Each arm is a third of the shorter side but at least 3 pixels: a 60 × 30 box gets arms of 10,
  // a 6 × 6 box arms of 3, which meet in the middle.
  const int a = std::max(3, std::min(w, h) / 3);
  // The lines premultiply what they are given: hand them the colour that premultiplies back to
  // the stored one.
  const Color c = gr::Unpremultiply(colour);
  const double W = w, H = h, A = a;
  // Two arms per corner, in the order top left, top right, bottom left, bottom right.
  const double segs[8][4] = {{0, 0, A, 0},     {0, 0, 0, A}, {W - A, 0, W, 0}, {W, 0, W, A},
                             {0, H - A, 0, H}, {0, H, A, H}, {W - A, H, W, H}, {W, H - A, W, H}};
  std::vector<gr::RenderablePtr> lines;
  for (const auto& s : segs) lines.push_back(gr::NewThickLine(s[0], s[1], s[2], s[3], c, 1));
  return std::make_shared<bracketComposite>(std::move(lines), w, h);
}

// Colours the plain rectangle that stands in for a type without art. A type not listed gets full
// transparency and so shows nothing.
Color unitFallbackColour(unit::UnitType t) {
  switch (t) {
    case unit::UnitType::Mite:
      return {100, 180, 255, 255};
    case unit::UnitType::Spiderling:
      return {139, 105, 20, 255};
    case unit::UnitType::Platelet:
      return {204, 0, 0, 255};
    case unit::UnitType::Phagocyte:
      return {255, 100, 100, 255};
    case unit::UnitType::Wrenchling:
      return {180, 180, 200, 255};
    case unit::UnitType::Clanker:
      return {120, 120, 140, 255};
    default:
      return {0, 0, 0, 0};
  }
}

// The results are dropped because unitArtFor keeps them; a later request finds the art built.
void prewarmUnitArt() {
  for (unit::Race r : {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv})
    for (unit::UnitType t : unit::TypesForRace(r)) (void)unitArtFor(t);
}

// ---- the renderer -------------------------------------------------------------------------------

UnitRenderer::UnitRenderer(std::shared_ptr<grevel::scene::Context> ctx, bool prewarm)
    : now(steadySeconds), frameNow(steadySeconds), ctx_(std::move(ctx)) {
  stack_ = ctx_ && ctx_->DrawStack ? ctx_->DrawStack : gr::MainDrawStack();
  fx_ = fx::EffectsFor(ctx_);
  // One slot for each possible 16-bit ID. Both tables must be all zero between syncs, and a sync
  // clears just the slots it used instead of sweeping all 65536.
  presentScratch_.assign(65536, 0);
  wireIndex_.assign(65536, 0);
  // The task captures nothing of the renderer, so the renderer may be destroyed while it still
  // runs.
  if (prewarm) grevel::task::Go([] { prewarmUnitArt(); });
}

UnitRenderer::~UnitRenderer() = default;

void UnitRenderer::drawOn(const gr::RenderablePtr& r, int64_t layer) { (void)stack_->Draw(r, {1, layer}); }

// Until the first call hoveredUnit reports no unit, so a pointer position nobody has set cannot
// pick one.
void UnitRenderer::SetHover(double x, double y) {
  callGuard g(*this);
  hoverX_ = x;
  hoverY_ = y;
  hoverSet_ = true;
}

void UnitRenderer::SetCloakView(std::optional<CloakView> view) {
  callGuard g(*this);
  cloak_ = std::move(view);
}

// Without a view, or for an ID the view does not list, the unit is drawn normally. Keys are short
// IDs, as BuildCloakView makes them.
int UnitRenderer::cloakOf(uint64_t id) const {
  if (!cloak_) return CloakNormal;
  auto it = cloak_->find(id);
  return it == cloak_->end() ? CloakNormal : it->second;
}

// Returns the seconds since the last sync, held between 0 and 0.1, with 1/60 for the first. After
// a pause of 2 seconds the animations therefore move on by 0.1 instead of jumping.
double UnitRenderer::tick() {
  const double t = frameNow();
  double dt = 1.0 / 60;
  if (lastSync_) {
    dt = t - *lastSync_;
    // Written as a negation so that NaN becomes 0 too, along with a clock that ran backwards.
    if (!(dt > 0)) dt = 0;
    dt = std::min(dt, 0.1);
  }
  lastSync_ = t;
  clock_ += dt;
  frameDT_ = dt;
  return dt;
}

BankPtr UnitRenderer::bankFor(unit::UnitType t, int owner) {
  // The owner is part of the key because the pictures are painted in that player's colour.
  const std::pair<int, int> key{static_cast<int>(t), owner};
  if (auto it = banks_.find(key); it != banks_.end()) return it->second;
  BankPtr bank;
  if (UnitArtPtr art = unitArtFor(t)) bank = paintBank(art, owner);
  banks_.emplace(key, bank);  // none for a type without art, so its art is asked once
  return bank;
}

BankPtr UnitRenderer::paintBank(const UnitArtPtr& artPtr, int owner) {
  const unitArt& art = *artPtr;
  auto bank = std::make_shared<unitBank>();
  bank->art = artPtr;
  const Color colour = PlayerColor(owner);
  // Maps a source picture to the first cell painted from it. Portrait art shows a few pictures in
  // 56 cells, so later cells take over the painted result and its runs instead of repeating the
  // work.
  std::unordered_map<const Image*, std::pair<int, int>> done;
  for (int f = 0; f < Facings; ++f)
    for (int c = 0; c < Frames; ++c) {
      const ImagePtr& src = art.frames[f][c];
      auto& out = bank->frames[f][c];
      auto& runs = bank->prepared[f][c];
      if (!src) continue;
      if (auto it = done.find(src.get()); it != done.end()) {
        out = bank->frames[it->second.first][it->second.second];
        runs = bank->prepared[it->second.first][it->second.second];
        continue;
      }
      const AlphaPtr& mask = art.team[f][c];
      auto painted = std::make_shared<const Image>(mask ? teamBody(teamPaint(*src, *mask, colour), colour)
                                                        : teamBody(*src, colour));
      out = painted;
      // The runs belong to this very picture, so the two must always be handed on as a pair.
      runs = draw::prepareSpriteRuns(painted);
      done.emplace(src.get(), std::pair{f, c});
    }
  return bank;
}

depthBody newDepthBody(const std::shared_ptr<grevel::scene::Context>& ctx, gr::DrawStack& stack, bool art,
                       Rect r, Color fallback, int64_t layer) {
  // Turns a negative size into the same rectangle with a positive one: x 10 with width -4 becomes
  // x 6 with width 4.
  if (r.w < 0) r = {r.x + r.w, r.y, -r.w, r.h};
  if (r.h < 0) r = {r.x, r.y + r.h, r.w, -r.h};
  depthBody d;
  gr::RenderablePtr renderable;
  if (art) {
    d.body = draw::newDepthSprite();
    renderable = d.body;
  }
  // dropDepthBody repeats this test to choose how to undo the work, so the two conditions must
  // stay the same.
  if (ctx && ctx->CallerMap && ctx->Handler) {
    std::vector<ge::Option> opts{ge::WithRect({{r.x, r.y}, {r.x + r.w, r.y + r.h}})};
    if (renderable)
      opts.push_back(ge::WithRenderable(renderable));
    else
      opts.push_back(ge::WithColor(fallback));
    opts.push_back(ge::WithDrawLayers(std::vector<int64_t>{1, layer}));
    // An entity in a scene without a collision tree has to be told to stay out of collision.
    if (!ctx->CollisionTree) opts.push_back(ge::WithoutCollision(true));
    d.ent = ge::New(ctx, opts);
  } else {
    // Without a scene's bookkeeping: the same rectangle and renderable, drawn here.
    d.ent = std::make_shared<ge::Entity>();
    d.ent->Rect = {{r.x, r.y}, {r.x + r.w, r.y + r.h}};
    if (!renderable) renderable = gr::NewColorBox(sizeOf(r.w), sizeOf(r.h), fallback);
    renderable->SetPos(r.x, r.y);
    d.ent->Renderable = renderable;
    (void)stack.Draw(renderable, {1, layer});
  }
  if (art) {
    d.shadow = draw::newShadowSprite();
    (void)stack.Draw(d.shadow, {1, 10});
  }
  return d;
}

// Takes down what newDepthBody put up. The shadow was drawn on the stack separately from the
// entity, so it needs its own removal.
void dropDepthBody(const std::shared_ptr<grevel::scene::Context>& ctx, const EntityPtr& ent,
                   const std::shared_ptr<draw::shadowSprite>& shadow) {
  if (ent) {
    if (ctx && ctx->CallerMap && ctx->Handler)
      ent->Destroy();
    else if (ent->Renderable)
      ent->Renderable->Undraw();
  }
  if (shadow) shadow->Undraw();
}

unitView& UnitRenderer::newView(uint64_t id, unit::UnitType t, int owner, double x, double y, double w,
                                double h) {
  unitView v;
  v.typ = t;
  v.owner = owner;
  // This may be none. The view then has no body or shadow sprite, and syncUnit moves only its
  // coloured rectangle.
  v.bank = bankFor(t, owner);
  // Flyers go above ground units, and both above the shadows on layer 10; health bars use 25 and
  // selection brackets 30.
  const int64_t layer = unit::StatsFor(t).Flying ? 22 : 20;
  depthBody d =
      newDepthBody(ctx_, *stack_, v.bank != nullptr, visualRect(x, y, w, h), unitFallbackColour(t), layer);
  v.ent = std::move(d.ent);
  v.body = std::move(d.body);
  v.shadow = std::move(d.shadow);
  // These two maps mirror views_ by ID, and forget must erase from all three.
  ents_[id] = v.ent;
  types_[id] = t;
  return views_.insert_or_assign(id, std::move(v)).first->second;
}

// Creates or updates one unit's view and returns the rectangle its body covers on the map. The
// caller passes the short ID and the step from tick; an owner below 0 means unknown.
Rect UnitRenderer::syncUnit(uint64_t id, unit::UnitType t, int owner, bool selected, double x, double y,
                            double dt) {
  auto it = views_.find(id);
  // A view made for another known owner, or for another type, starts afresh.
  if (it != views_.end() && ((owner >= 0 && it->second.owner != owner) || it->second.typ != t)) {
    // Read before forget destroys the view. If only the type changed and the owner is unknown, the
    // new view keeps the old owner.
    const int keep = it->second.owner;
    forget(id);
    it = views_.end();
    if (owner < 0) owner = keep;
  }
  const unit::Stats st = unit::StatsFor(t);
  const double w = st.Width, h = st.Height;
  unitView& v = it != views_.end() ? it->second : newView(id, t, owner, x, y, w, h);

  // Without art there is nothing to turn or animate, so the rectangle just follows the unit's box.
  if (!v.bank) {
    const Rect r = visualRect(x, y, w, h);
    if (v.ent) v.ent->SetPos({r.x, r.y});
    v.bx = r.x;
    v.by = r.y;
    v.bw = r.w;
    syncSelection(id, selected, r);
    return r;
  }
  const unitArt& art = *v.bank->art;

  const double cx = x + w / 2, cy = y + h / 2;
  double dx = cx - v.lastX, dy = cy - v.lastY;
  double dist = std::hypot(dx, dy);
  // A new view has no earlier position to measure from, so its first sync counts as standing
  // still. Otherwise it would seem to have walked in from wherever lastX and lastY started.
  if (!v.placed) {
    dx = dy = dist = 0;
    v.placed = true;
  }
  v.lastX = cx;
  v.lastY = cy;

  // Steps up to 0.05 pixels are jitter and steps of 60 or more are jumps; neither turns the unit
  // nor moves its legs.
  const bool moving = dist > 0.05 && dist < 60;
  if (moving) {
    v.want = facingFor(dx, dy);
    // Tying the phase to distance keeps the feet from sliding: with a stride of 13.44, a step of
    // 3.36 adds 0.25, which is one walk column. The floor of 1 keeps a stride of 0 from dividing
    // by zero.
    v.phase += dist / std::max(art.stride, 1.0);
  }
  // Comes after the movement so that a unit attacking on the move turns to its target. A target
  // within 1 pixel of the centre gives no usable direction and leaves the facing as it was.
  if (const attackNote n = takeAttack(id); n.fresh) {
    v.attackT = 0;
    const double ax = n.x - cx, ay = n.y - cy;
    if (ax * ax + ay * ay > 1) v.want = facingFor(ax, ay);
  }
  // Turns by one facing at a time, at least 0.05 seconds apart, the shorter way round. From 1 to 7
  // the difference is 6, more than 4, so it steps back through 0; an exact half turn of 4 goes
  // clockwise.
  v.turnT += dt;
  if (v.facing != v.want && v.turnT >= 0.05) {
    v.turnT = 0;
    const int d = ((v.want - v.facing) % 8 + 8) % 8;
    v.facing = d > 4 ? (v.facing + 7) % 8 : (v.facing + 1) % 8;
  }

  int col = 0;
  // The attack outranks walking: column 5 for the first 0.1 seconds, then 6 until 0.3. The column
  // is chosen before the time advances, so even the longest step of 0.1 shows column 5 once.
  if (v.attackT >= 0 && v.attackT < 0.3) {
    col = v.attackT >= 0.1 ? 6 : 5;
    v.attackT += dt;
  } else if (art.flying) {
    // Flyers run the cycle by time as well as by distance, so their wings keep moving while they
    // hover.
    v.phase += 1.6 * dt;
    col = walkColumn(v.phase);
  } else {
    col = moving ? walkColumn(v.phase) : 0;
  }
  if (v.attackT >= 0.3) v.attackT = -1;

  double px = cx - art.gx, py = cy - art.gy;
  if (art.flying) {
    // The height swings 2 pixels either side of the lift. The ID shifts the swing so that
    // neighbouring flyers do not rise and fall together.
    const double bob = 2 * std::sin(2.3 * clock_ + static_cast<double>(id % 17)) + art.lift;
    if (ctx_ && ctx_->Window) {
      const auto vp = ctx_->Window->Viewport();
      const auto b = ctx_->Window->Bounds();
      // Shifts a flyer outward by 2% of its distance from the middle of the window, so 300 pixels
      // to the right adds 6. This makes it seem nearer than the ground.
      px += 0.02 * (cx - vp.X() - b.X() / 2.0);
      py += 0.02 * (cy - vp.Y() - b.Y() / 2.0);
    }
    py -= bob;
  }

  const int f = std::clamp(v.facing, 0, Facings - 1);
  // The painted frame goes 4 pixels up and left of the point the glow uses below. The last
  // argument is the ground position cy, so lift and bobbing do not affect it.
  v.body->Place(v.bank->frames[f][col], px - 4, py - 4, cy);
  v.body->SetPrepared(v.bank->prepared[f][col]);
  const int mode = cloakOf(id);
  // The opacity swings between 0.34 and 0.50, shifted by the ID so that cloaked units do not pulse
  // together.
  v.body->SetOpacity(mode == CloakTranslucent ? 0.42 + 0.08 * std::sin(5 * clock_ + static_cast<double>(id))
                                              : 1);
  // Uses the plain ground point without lift, bobbing or window shift, so a flyer's shadow stays
  // on the ground beneath it.
  v.shadow->Place(art.shadows[f][col], cx - art.gx, cy - art.gy);
  // A translucent unit, or a frame without a light map, must drop its glow, or the one from an
  // earlier frame would stay lit.
  if (const ImagePtr& glow = art.glow[f][col]; glow && mode != CloakTranslucent)
    fx_->SetGlow(id | kGlowBit, glow, px, py, 1);
  else
    fx_->DropGlow(id | kGlowBit);

  // These bounds come from one standing frame, so the box, bracket and bar do not change size as
  // the animation plays.
  const double bw = art.body.x1 - art.body.x0, bh = art.body.y1 - art.body.y0;
  const Rect r{px + art.body.x0, py + art.body.y0, bw, bh};
  // Only the rectangle is set, because the body sprite has already been placed at its own point.
  v.ent->Rect = {{r.x, r.y}, {r.x + std::fabs(bw), r.y + std::fabs(bh)}};
  v.bx = r.x;
  v.by = r.y;
  v.bw = r.w;
  syncSelection(id, selected, r);
  return r;
}

void UnitRenderer::syncSelection(uint64_t id, bool selected, const Rect& r) {
  auto it = selBoxes_.find(id);
  if (!selected) {
    if (it != selBoxes_.end()) {
      it->second->Undraw();
      selBoxes_.erase(it);
    }
    return;
  }
  if (it == selBoxes_.end()) {
    // Made once per selection, 2 pixels larger than the box on each side, and afterwards only
    // moved.
    auto b = newSelectionBracket(sizeOf(r.w) + 4, sizeOf(r.h) + 4, selectionStored());
    drawOn(b, 30);
    it = selBoxes_.emplace(id, std::move(b)).first;
  }
  it->second->SetPos(r.x - 2, r.y - 2);
}

// Returns the unit whose centre is nearest among those whose drawn box holds the pointer, or 0 for
// none. On a tie the earlier unit in the list wins.
uint64_t UnitRenderer::hoveredUnit(std::span<const network::InterpolatedUnit> units) const {
  if (!hoverSet_) return 0;
  uint64_t best = 0;
  double bestD = std::numeric_limits<double>::infinity();
  for (const auto& u : units) {
    const unit::Stats st = unit::StatsFor(static_cast<unit::UnitType>(u.Type));
    const Rect r = visualRect(u.X, u.Y, st.Width, st.Height);
    if (!(hoverX_ >= r.x && hoverX_ <= r.x + r.w && hoverY_ >= r.y && hoverY_ <= r.y + r.h)) continue;
    const double d = std::hypot(hoverX_ - (r.x + r.w / 2), hoverY_ - (r.y + r.h / 2));
    if (d < bestD) {
      bestD = d;
      best = u.UnitID;
    }
  }
  return best;
}

void UnitRenderer::syncHPBar(uint64_t id, int owner, int hp, int maxHP, bool selected, bool hovered,
                             const unitView& v, double t) {
  // Compares with the last health seen before that is overwritten. A unit seen for the first time
  // has no earlier value and does not count as hurt.
  if (auto it = lastHP_.find(id); it != lastHP_.end() && hp < it->second) lastHurt_[id] = t;
  lastHP_[id] = hp;
  std::optional<double> hurt;
  if (auto it = lastHurt_.find(id); it != lastHurt_.end()) hurt = it->second;

  auto bar = hpBars_.find(id);
  if (!(hp > 0 && hpBarVisible(selected, hovered, hurt, t))) {
    if (bar != hpBars_.end()) {
      bar->second.spr->Undraw();
      hpBars_.erase(bar);
    }
    return;
  }
  // The bar takes 80% of the body's width but at least 14 pixels: 40 gives 32, and 10 gives 14.
  const int W = std::max(14, sizeOf(0.8 * v.bw));
  const double x = v.bx + (v.bw - W) / 2, y = v.by - 8;
  if (bar == hpBars_.end()) {
    hpBar b;
    b.spr = draw::newSwapSprite(nullptr, x, y);
    b.width = W;
    drawOn(b.spr, 25);
    bar = hpBars_.emplace(id, std::move(b)).first;
  }
  hpBar& b = bar->second;
  if (hp != b.hp || owner != b.owner) {
    // A new picture each time: the draw loop may be drawing the one shown now.
    auto img = std::make_shared<Image>(b.width, 5);
    // A maximum of 0 or less shows an empty bar instead of dividing by it.
    paintHPBar(*img, PlayerColor(owner), maxHP > 0 ? static_cast<double>(hp) / maxHP : 0);
    b.spr->Set(std::move(img), x, y);
    b.hp = hp;
    b.owner = owner;
  } else {
    b.spr->SetPos(x, y);
  }
}

void UnitRenderer::SyncInterpolated(std::span<const network::InterpolatedUnit> units,
                                    const Selection& selected,
                                    const std::map<uint64_t, unit::Unit>& worldUnits) {
  callGuard g(*this);
  const double dt = tick();

  // The frame's wire IDs, resolved once: each living unit claims its low 16 bits (a dead one only
  // when no living one does); two claimants of one kind leave the bits unresolved.
  for (const auto& [id, u] : worldUnits) {
    // IDs 5 and 65541 share slot 5, for example. With both alive the slot becomes kClash; with one
    // alive, that one holds it.
    uint64_t& slot = wireIndex_[wireID(id)];
    if (slot == 0) {
      slot = id;
    } else if (slot != kClash) {
      auto other = worldUnits.find(slot);
      const bool otherAlive = other != worldUnits.end() && other->second.Alive;
      if (u.Alive && !otherAlive)
        slot = id;
      else if (u.Alive == otherAlive)
        slot = kClash;
    }
  }
  // Gives none for an unclaimed or disputed short ID. The unit is still drawn then, with its
  // remembered owner and its type's usual maximum health.
  auto resolve = [&](uint64_t wire) -> const unit::Unit* {
    const uint64_t full = wireIndex_[wire & 0xFFFF];
    if (full == 0 || full == kClash) return nullptr;
    auto it = worldUnits.find(full);
    return it == worldUnits.end() ? nullptr : &it->second;
  };

  for (const auto& u : units) presentScratch_[u.UnitID] = 1;
  // The IDs are gathered first because forget erases from views_, which must not happen while it
  // is being walked.
  scratchIDs_.clear();
  for (const auto& [id, v] : views_)
    if (id > 0xFFFF || !presentScratch_[id]) scratchIDs_.push_back(id);
  for (uint64_t id : scratchIDs_) forget(id);
  for (const auto& u : units) presentScratch_[u.UnitID] = 0;

  const uint64_t hovered = hoveredUnit(units);
  const double t = now();
  for (const auto& u : units) {
    const uint64_t id = u.UnitID;
    // A hidden unit loses everything drawn for it; skipping it would leave its last picture
    // standing on the map.
    if (cloakOf(id) == CloakHidden) {
      forget(id);
      continue;
    }
    const auto type = static_cast<unit::UnitType>(u.Type);
    const unit::Unit* wu = resolve(id);
    int owner = -1;
    if (wu)
      owner = wu->OwnerID;
    else if (auto o = owners_.find(id); o != owners_.end())
      owner = o->second;
    const int maxHP = wu ? wu->MaxHP : unit::StatsFor(type).MaxHP;
    bool sel = false;
    // The selection is keyed by the full ID, with the short one used only when no world unit was
    // found.
    if (auto s = selected.find(wu ? wu->ID : id); s != selected.end()) sel = s->second;

    syncUnit(id, type, owner, sel, u.X, u.Y, dt);
    // Remembered after the view is synced: a view made afresh forgets what was kept of the old one.
    unitView& v = views_.at(id);
    owners_[id] = owner >= 0 ? owner : v.owner;
    v.worldID = wu ? wu->ID : 0;
    syncHPBar(id, owner, u.HP, maxHP, sel, hovered == id, v, t);
    // Experience is known only from the world unit, so an unresolved unit's rank is left as it
    // was.
    if (wu) syncRank(id, static_cast<int>(unit::RankFor(type, wu->XP)), v.bx, v.by, v.bw);
  }

  // Has to come after the last use of resolve, which reads this table, and clears it for the next
  // sync.
  for (const auto& [id, u] : worldUnits) wireIndex_[wireID(id)] = 0;
}

void UnitRenderer::Sync(const std::map<uint64_t, unit::Unit>& units, const Selection& selected) {
  callGuard g(*this);
  const double dt = tick();
  // Dead units are not marked, so their views are forgotten below.
  for (const auto& [id, u] : units)
    if (u.Alive) presentScratch_[wireID(id)] = 1;
  scratchIDs_.clear();
  for (const auto& [id, v] : views_)
    if (id > 0xFFFF || !presentScratch_[id]) scratchIDs_.push_back(id);
  for (uint64_t id : scratchIDs_) forget(id);
  for (const auto& [id, u] : units) presentScratch_[wireID(id)] = 0;

  for (const auto& [full, u] : units) {
    if (!u.Alive) continue;
    const uint64_t id = wireID(full);
    if (cloakOf(id) == CloakHidden) {
      forget(id);
      continue;
    }
    bool sel = false;
    if (auto s = selected.find(full); s != selected.end()) sel = s->second;
    syncUnit(id, u.Type, u.OwnerID, sel, u.X, u.Y, dt);
    // Kept so that forget can find the unit's aura, which is stored under the full ID.
    views_.at(id).worldID = full;
  }
}

// Removes everything kept or drawn under a short ID, and does nothing for an unknown one. Each
// object is taken off the draw stack before its map entry goes; erasing alone would lose the
// handle needed to undraw it.
void UnitRenderer::forget(uint64_t id) {
  auto undrawFrom = [id](auto& m) {
    if (auto it = m.find(id); it != m.end()) {
      it->second->Undraw();
      m.erase(it);
    }
  };
  uint64_t worldID = 0;
  bool had = false;
  if (auto it = views_.find(id); it != views_.end()) {
    had = true;
    unitView& v = it->second;
    // Read before the view is erased, since the aura lookup further down needs it.
    worldID = v.worldID;
    dropDepthBody(ctx_, v.ent, v.shadow);
    views_.erase(it);
  }
  // Hidden units come through here on every sync, so the glow is dropped only if there was a view
  // that could have set one.
  if (had) fx_->DropGlow(id | kGlowBit);
  undrawFrom(selBoxes_);
  if (auto it = hpBars_.find(id); it != hpBars_.end()) {
    it->second.spr->Undraw();
    hpBars_.erase(it);
  }
  undrawFrom(ranks_);
  undrawFrom(statuses_);
  if (worldID != 0) {
    if (auto it = auras_.find(worldID); it != auras_.end()) {
      it->second->Undraw();
      auras_.erase(it);
    }
  }
  // Without this, a unit coming back with less health than before would count as freshly hurt.
  lastHP_.erase(id);
  lastHurt_.erase(id);
  owners_.erase(id);
  types_.erase(id);
  ents_.erase(id);
}

// Lists only the units that are not drawn normally. Without a world there is no view at all, which
// cloakOf treats as every unit being normal.
std::optional<CloakView> UnitRenderer::BuildCloakView(const world::World* w, int viewer) {
  if (!w) return std::nullopt;
  CloakView view;
  // Looked up, never made: a viewer without a grid sees no cell.
  const fog::Grid* grid = w->Fog ? w->Fog->Lookup(viewer) : nullptr;
  for (const auto& [id, u] : w->Units) {
    if (!u.Alive) continue;
    if (u.OwnerID != viewer) {
      const auto [cx, cy] = u.Center();
      // With fog on, a viewer without a grid has every other player's units hidden; without fog
      // only VisibleTo decides.
      const bool unseen = w->Fog && (!grid || !grid->IsVisible(cx, cy));
      if (unseen || !w->VisibleTo(viewer, u)) view[wireID(id)] = CloakHidden;
    } else if (u.Cloaked && u.Revealed <= 0) {
      view[wireID(id)] = CloakTranslucent;
    }
  }
  return view;
}

}  // namespace corv::renderer
