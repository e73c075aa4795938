/*
 * Turns attacks, blasts and orders into particles, lights, sprites and sounds. HandleEvents picks
 * a style from the attacker and passes it to fire, which shows contact, beam and arc weapons at
 * once but hands bolts and shells to launch. Later calls of Update move those shots through
 * advanceImpacts until impact plays the hit and, for splash weapons, a Blast. Update also sums the
 * frame clock that dates recent targets, and retires rings and markers by undrawing them before it
 * drops them. Ring pictures are built once per whole radius and colour, then shared by later
 * blasts.
 */
#include "internal/engine/renderer/fx_combat.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/lasting.h"
#include "grevel/render/line.h"
#include "grevel/render/sequence.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/fx/material.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/feedback.h"
#include "internal/engine/renderer/units.h"

namespace corv::renderer {

namespace gr = grevel::render;
using unit::Race;

// ---- weapon styles --------------------------------------------------------------------------------

beamStyle styleForRace(Race race) {
  beamStyle s;
  s.race = race;
  // Contact is only the starting kind: styleForAttacker and styleForStructure overwrite it and
  // keep the colour, thickness and sound chosen here.
  s.kind = weaponContact;
  switch (race) {
    case Race::Rivuziva:
      s.core = {220, 105, 22, 220};
      s.thickness = 1;
      s.sfx = audio::SFXAttackBite;
      break;
    case Race::RirudiViruzezo:
      s.core = {207, 184, 77, 220};
      s.thickness = 3;
      s.sfx = audio::SFXAttackBite;
      break;
    // Also catches values outside the enum, so a style leaves here with its colour, thickness and
    // sound set.
    default:
      s.core = {85, 218, 230, 230};
      s.thickness = 2;
      s.sfx = audio::SFXAttackLaser;
      break;
  }
  return s;
}

// The order of the tests decides the kind. Range comes first, so a slow weapon under 20 range is
// still contact; slowness comes before race, so a slow ranged Vavuzoviv unit lobs and does not
// beam.
beamStyle styleForAttacker(unit::UnitType t) {
  const unit::Stats st = unit::StatsFor(t);
  beamStyle s = styleForRace(st.Race);
  if (st.AttackRange < 20) {
    s.kind = weaponContact;
  } else if (st.Attack > 0 && st.Cooldown >= 1) {
    s.kind = weaponLob;
  } else if (st.Race == Race::Vavuzoviv) {
    s.kind = t == unit::UnitType::Zapper ? weaponArc : weaponBeam;
  } else {
    s.kind = weaponBolt;
  }
  return s;
}

// Race is tested before cooldown here, the reverse of styleForAttacker: a Vavuzoviv structure arcs
// however slow it is.
beamStyle styleForStructure(building::BuildingType t) {
  const building::BuildingStats st = building::StatsFor(t);
  beamStyle s = styleForRace(st.Race);
  if (st.Race == Race::Vavuzoviv) {
    s.kind = weaponArc;
  } else if (st.Cooldown >= 1) {
    s.kind = weaponLob;
  } else {
    s.kind = weaponBolt;
  }
  return s;
}

Color flashColor(Pixel c) {
  // Zero alpha has to leave early, since the next step divides by it.
  if (c.a == 0) return {0, 0, 0, 0};
  // Integer division truncates: 105 at alpha 220 gives 105 * 255 / 220 = 121. The cap matters when
  // a channel exceeds its alpha, where the quotient would pass 255 and wrap in the byte.
  const auto un = [&](uint8_t v) { return static_cast<uint8_t>(std::min(255, v * 255 / c.a)); };
  return {un(c.r), un(c.g), un(c.b), 150};
}

// ---- blast rings ------------------------------------------------------------------------------------

namespace {

// The largest ring drawn: a canvas beyond this would cost more memory than any screen shows.
constexpr int kMaxRing = 4096;

// The comparison has to cover all the fields: two colours that differ in a field left out would
// count as one key and share the first one's frames.
struct ringKey {
  int radius;
  Pixel c;
  bool operator<(const ringKey& o) const {
    return std::tie(radius, c.r, c.g, c.b, c.a) < std::tie(o.radius, o.c.r, o.c.g, o.c.b, o.c.a);
  }
};

// Guards ringCache; ringFrames and ringCacheSize take it before they touch the map.
std::mutex& ringMutex() {
  static auto& mu = base::Lasting<std::mutex>();
  return mu;
}
std::map<ringKey, ringFrameSet>& ringCache() {
  static auto& m = draw::built<std::map<ringKey, ringFrameSet>>("ringCache");
  return m;
}

// The colour of frame i: alpha (1 − i/6) of c's, each channel scaled with it in integers.
Pixel withAlpha(Pixel c, int i) {
  // With alpha 200, frame 1 gets 5/6 of it, 166.67, cut to 166; a red of 120 then becomes 166 *
  // 120 / 200 = 99. Scaling the channels by the truncated alpha keeps the pixel premultiplied.
  const int a = static_cast<int>((1.0 - i / 6.0) * c.a);
  if (c.a == 0 || a == 0) return {0, 0, 0, 0};
  const auto ch = [&](uint8_t v) { return static_cast<uint8_t>(a * v / c.a); };
  return {ch(c.r), ch(c.g), ch(c.b), static_cast<uint8_t>(a)};
}

// Draws six rings that grow from 0.35 r to r while the line thins from 3 pixels to 1 (3, 2, 2, 1,
// 1, 1 after truncation). All share one canvas size, so the animation stays centred without moving
// the sprite.
ringFrameSet buildRings(Pixel c, double r) {
  // The canvas follows the whole part of r, while the ring radii below keep its fraction: 30.2
  // gives a 60 pixel canvas and a last ring of radius 30.2.
  const int side = 2 * static_cast<int>(r);
  ringFrameSet out;
  for (int i = 0; i < 6; ++i) {
    const double ri = (0.35 + 0.65 * i / 5.0) * r;
    const int64_t thick = static_cast<int64_t>(std::max(1.0, 3.0 - 2.0 * i / 5.0));
    // The circle is drawn as a mask, then its pixels take the premultiplied colour exactly.
    Image mask(side, side);
    // Shifts the circle so that its centre falls on the canvas centre: for r = 30.2, frame 0 has
    // radius 10.57 and an offset of 30 - 10.57 = 19.43.
    const double off = side / 2.0 - ri;
    gr::DrawCircle(mask, {255, 255, 255, 255}, ri, thick, {off, off});
    const Pixel px = withAlpha(c, i);
    auto img = std::make_shared<Image>(side, side);
    for (int y = 0; y < side; ++y) {
      const uint8_t* m = mask.Row(y);
      uint8_t* d = img->Row(y);
      for (int x = 0; x < side; ++x)
        if (m[4 * x + 3] != 0) {
          d[4 * x] = px.r;
          d[4 * x + 1] = px.g;
          d[4 * x + 2] = px.b;
          d[4 * x + 3] = px.a;
        }
    }
    out[static_cast<size_t>(i)] = gr::NewSprite(0, 0, std::move(img));
  }
  return out;
}

}  // namespace

// The cached frames keep the fraction of the radius that first asked for them: after a request for
// 30.2, one for 30.9 gets the same sprites. The result copies pointers, not pictures, so callers
// must not draw into them.
ringFrameSet ringFrames(Pixel c, double r) {
  // Written as a negated test so that NaN becomes 0 too; converting NaN to int for the key would
  // be undefined.
  if (!(r > 0)) r = 0;
  if (r > kMaxRing) r = kMaxRing;
  const ringKey key{static_cast<int>(r), c};
  // Held through the build as well, so two threads asking for the same new ring cannot both build
  // it; other callers wait meanwhile.
  std::scoped_lock lock(ringMutex());
  auto& m = ringCache();
  if (auto it = m.find(key); it != m.end()) return it->second;
  ringFrameSet frames = buildRings(c, r);
  m.emplace(key, frames);
  return frames;
}

size_t ringCacheSize() {
  std::scoped_lock lock(ringMutex());
  return ringCache().size();
}

// ---- command markers -----------------------------------------------------------------------------

namespace {

// A diamond whose size covers its square, so the heap culls it only when all of it is out of view.
class diamondComposite final : public gr::CompositeR {
 public:
  diamondComposite(std::vector<gr::RenderablePtr> rs, int side) : CompositeR(std::move(rs)), side_(side) {}
  // Reports the whole square plus three pixels, so a marker with h = 22 claims 47 by 47.
  grevel::intgeom::Point2 GetDims() const override { return {side_ + 3, side_ + 3}; }

 private:
  int side_;
};

}  // namespace

// Joins the top, right, bottom and left corners of a square of side 2h, so the diamond's centre is
// at (h, h) and callers must subtract h to centre it. The lines take straight colour, hence the
// unpremultiply.
std::shared_ptr<gr::CompositeR> newMarkerRing(int h, Pixel c) {
  const Color col = gr::Unpremultiply(c);
  const double H = h;
  std::vector<gr::RenderablePtr> lines{
      gr::NewThickLine(H, 0, 2 * H, H, col, 1), gr::NewThickLine(2 * H, H, H, 2 * H, col, 1),
      gr::NewThickLine(H, 2 * H, 0, H, col, 1), gr::NewThickLine(0, H, H, 0, col, 1)};
  return std::make_shared<diamondComposite>(std::move(lines), 2 * h);
}

// Replaces the ring when the step changes and does nothing otherwise, so Update can call it each
// frame without rebuilding the lines.
void commandMarker::restep(int s) {
  if (s == step) return;
  step = s;
  // The draw stack was given the old ring, so it must be undrawn before the pointer is replaced,
  // or the larger diamond would stay on screen under the new one.
  if (ring) ring->Undraw();
  const int h = markerRadius(s);
  ring = newMarkerRing(h, c);
  ring->SetPos(x - h, y - h);
  if (stack) (void)stack->Draw(ring, {1, 30});
}

void commandMarker::undraw() {
  if (ring) ring->Undraw();
  ring.reset();
}

std::unique_ptr<commandMarker> newCommandMarker(command::CommandType t, bool rejected, double x, double y,
                                                std::shared_ptr<gr::DrawStack> stack) {
  auto m = std::make_unique<commandMarker>();
  m->x = x;
  m->y = y;
  m->c = markerColor(t, rejected);
  // Step -1 differs from 0, so the restep below builds the first ring. Position, colour and stack
  // must be set before that call, because it uses them all.
  m->step = -1;
  m->stack = std::move(stack);
  m->restep(0);
  return m;
}

// ---- the renderer -----------------------------------------------------------------------------------

FXRenderer::FXRenderer(std::shared_ptr<grevel::scene::Context> ctx) : ctx_(std::move(ctx)) {
  // Falls back to the main stack both without a context and when the context has no stack of its
  // own.
  stack_ = ctx_ && ctx_->DrawStack ? ctx_->DrawStack : gr::MainDrawStack();
  fx_ = fx::EffectsFor(ctx_);
}

// Each list is compacted in place: survivors move down to index keep, in order, and the resize
// drops the tail. The order of the three passes matters, as the shots can add new rings.
void FXRenderer::Update(double dt) {
  if (!(dt > 0) || dt > 0.25) dt = 1.0 / 60;  // NaN too: a stalled or broken frame counts as one
  // Sums the corrected dt, so the ages of recent targets are measured in frame time and stand
  // still while no frames run.
  clock_ += dt;
  size_t keep = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    timedFX& t = active_[i];
    t.remaining -= dt;
    if (t.remaining <= 0) {
      if (t.renderable) t.renderable->Undraw();
      continue;
    }
    // The index test avoids moving an element onto itself.
    if (keep != i) active_[keep] = std::move(t);
    ++keep;
  }
  active_.resize(keep);

  // Runs after the rings have aged, so a blast started by a landing shot keeps its full 0.34
  // seconds, and impact can append to active_ while nothing iterates over it.
  advanceImpacts(dt);

  keep = 0;
  for (size_t i = 0; i < markers_.size(); ++i) {
    commandMarker& m = *markers_[i];
    m.elapsed += dt;
    if (m.elapsed >= 0.45) {
      m.undraw();
      continue;
    }
    m.restep(markerStep(m.elapsed));
    if (keep != i) markers_[keep] = std::move(markers_[i]);
    ++keep;
  }
  markers_.resize(keep);

  // Targets older than two seconds can no longer tell a death from a vanishing.
  if (clock_ - pruned_ >= 0.5) {
    // Sweeping at most every half second of frame time spares a walk over the map each frame; an
    // entry may therefore outlive its two seconds a little.
    pruned_ = clock_;
    std::erase_if(recentTargets_, [&](const auto& kv) { return clock_ - kv.second > 2; });
  }
}

void FXRenderer::SetGlancing(std::vector<bool> flags) { glancing_ = std::move(flags); }

// Reduces id to its wire ID, the key the events use. Because Update discards targets older than
// two seconds, a longer window cannot be relied on.
bool FXRenderer::TargetedWithin(uint64_t id, double seconds) const {
  auto it = recentTargets_.find(wireID(id));
  return it != recentTargets_.end() && clock_ - it->second <= seconds;
}

void FXRenderer::HandleEvents(std::span<const state::CombatEvent> events, const EntityMap& units,
                              const EntityMap& buildings, const TypeMap& types) {
  // Takes the flags before anything else, so they are used up even by a frame with no events and
  // cannot leak onto the next frame's attacks.
  std::vector<bool> flags = std::move(glancing_);
  glancing_.clear();
  // Units win over buildings; a null entry counts as missing and lets the search go on.
  const auto find = [&](uint64_t id) -> const grevel::entities::Entity* {
    if (auto it = units.find(id); it != units.end() && it->second) return it->second.get();
    if (auto it = buildings.find(id); it != buildings.end() && it->second) return it->second.get();
    return nullptr;
  };
  for (size_t i = 0; i < events.size(); ++i) {
    const uint64_t aid = events[i].AttackerID, tid = events[i].TargetID;
    // Recorded before the entities are looked up, so a target that is not on screen still counts
    // as attacked in TargetedWithin.
    recentTargets_[tid] = clock_;
    const grevel::entities::Entity* a = find(aid);
    const grevel::entities::Entity* t = find(tid);
    // Skipping leaves i running, which keeps each flag with the event at its own position.
    if (a == nullptr || t == nullptr) continue;

    const double tx = t->X() + t->W() / 2, ty = t->Y() + t->H() / 2;
    // The fallback when the attacker is neither a typed unit nor a known building: a Vavuzoviv
    // beam without splash.
    beamStyle style = styleForRace(Race::Vavuzoviv);
    style.kind = weaponBeam;
    double splash = 0;
    if (auto it = types.find(aid); it != types.end()) {
      style = styleForAttacker(it->second);
      splash = unit::StatsFor(it->second).SplashRadius;
      // Only typed units leave a note to turn by; structures do not. Their splash also stays 0, so
      // their shells burst without a blast ring.
      noteAttack(aid, tx, ty);
    } else if (auto bt = entityBuildingType(a)) {
      style = styleForStructure(*bt);
    }
    if (play) play(style.sfx);
    const double lx = a->X() + a->W() / 2, ly = a->Y() + 0.45 * a->H();
    fire(style, lx, ly, tx, ty, t->W(), splash, i < flags.size() && flags[i]);
  }
}

void FXRenderer::fire(const beamStyle& style, double x0, double y0, double x1, double y1, double w,
                      double splash, bool glancing) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double d = std::hypot(dx, dy);
  double mx = x0, my = y0;
  // Moves the start towards the target by 10 pixels, or by 0.3 of the distance when that is less:
  // 6 pixels at a distance of 20. At one pixel or less the start stays put, which avoids dividing
  // by zero.
  if (d > 1) {
    const double k = std::min(10.0, 0.3 * d) / d;
    mx = x0 + dx * k;
    my = y0 + dy * k;
  }
  const fx::Material mat = fx::MaterialFor(style.race);
  fx::Effects& e = *fx_;
  switch (style.kind) {
    case weaponContact: {
      // At least 1, so two entities on one point do not divide by zero. The hit lands a quarter of
      // the target's width short of its centre, on the attacker's side: x 95 for a 20 wide target
      // at 100 struck from the left.
      const double q = std::max(d, 1.0);
      e.Hit(style.race, x1 - dx / q * 0.25 * w, y1 - dy / q * 0.25 * w, w);
      if (style.race == Race::RirudiViruzezo) e.GooSplat(x1, y1 + 0.25 * w, 6, mat.Goo, mat.Fluid);
      Flash(style.core, x1 - w / 2, y1 - w / 2, w, w);
      break;
    }
    case weaponBeam:
      e.Beam(mx, my, x1, y1, mat.Core, style.thickness + 1);
      e.Glint(mx, my, 4, 0.6, mat.Core);
      e.Hit(style.race, x1, y1, w);
      Flash(style.core, x1 - w / 2, y1 - w / 2, w, w);
      break;
    case weaponArc:
      e.Arc(mx, my, x1, y1, 0.16, mat.Core);
      e.Hit(style.race, x1, y1, w);
      Flash(style.core, x1 - w / 2, y1 - w / 2, w, w);
      break;
    case weaponBolt:
      // Flying shots carry the flag and return, so their glance spray waits for impact instead of
      // showing at launch.
      launch(style, mx, my, x1, y1, w, splash, 0, 3.5).glance = glancing;
      return;
    case weaponLob:
      // The peak is 60 at distance 100 and reaches its limit of 120 at 300. It is at least 30 for
      // a lob, and a positive arc is what makes launch fly slower and impact throw debris.
      launch(style, mx, my, x1, y1, w, splash, std::min(120.0, 0.3 * d + 30), 5.5).glance = glancing;
      return;
  }
  if (glancing) glance(x1, y1, w);
}

void FXRenderer::glance(double x, double y, double w) { fx_->Sparks(3, x, y - 0.25 * w, 80, glanceColour); }

// The returned reference points at a heap object, so it survives growth and compaction of shots_,
// but ends when the shot lands.
shot& FXRenderer::launch(const beamStyle& style, double x0, double y0, double x1, double y1, double tsize,
                         double splash, double arc, double size) {
  const double d = std::hypot(x1 - x0, y1 - y0);
  // Straight shots cover 900 pixels a second and arcs 540, so 270 and 162 pixels both take 0.3
  // seconds. The 0.6 limit makes longer shots fly faster.
  double dur = arc > 0 ? std::min(0.6, d / 540) : std::min(0.6, d / 900);
  if (!(dur >= 0.05)) dur = 0.05;  // NaN too
  auto s = std::make_unique<shot>();
  s->style = style;
  s->x0 = x0;
  s->y0 = y0;
  s->x1 = x1;
  s->y1 = y1;
  s->dur = dur;
  s->arc = arc;
  s->size = size;
  s->tsize = tsize;
  s->splash = splash;
  shots_.push_back(std::move(s));
  fx_->Glint(x0, y0, 0.9 * size, 0.5, fx::MaterialFor(style.race).Core);
  return *shots_.back();
}

void FXRenderer::advanceImpacts(double dt) {
  size_t keep = 0;
  for (size_t i = 0; i < shots_.size(); ++i) {
    shot& s = *shots_[i];
    s.t += dt;
    // dur is at least 0.05 from launch, so the division is sound.
    const double p = std::min(1.0, s.t / s.dur);
    if (p >= 1) {
      // A landing shot queues no head or trail this frame. Impact adds nothing to shots_, so s and
      // the loop stay valid.
      impact(s);
      continue;
    }
    const fx::Material mat = fx::MaterialFor(s.style.race);
    const bool glob = s.style.race == Race::RirudiViruzezo;
    const float X = static_cast<float>(s.x0 + (s.x1 - s.x0) * p);
    const float Y = static_cast<float>(s.y0 + (s.y1 - s.y0) * p);
    // A parabola, zero at both ends and equal to arc halfway: an arc of 100 gives 75 at p = 0.25
    // and 100 at p = 0.5.
    const float Z = static_cast<float>(4 * s.arc * p * (1 - p));
    const float size = static_cast<float>(s.size);

    fx::Particle head;
    head.X = X;
    head.Y = Y;
    head.Z = Z;
    // Short, because a new head is queued every frame and the old ones must fade behind it.
    head.Life = 0.045f;
    if (glob) {
      head.Size0 = head.Size1 = 0.9f * size;
      head.Start = head.End = mat.Fluid;
      head.Alpha0 = head.Alpha1 = 1;
      head.Blend = fx::BlendOver;
      head.Shape = fx::ShapeBlob;
      head.Light = 0;
      head.Seed = fx_->Seed8();
    } else {
      head.Size0 = size;
      head.Size1 = 0.8f * size;
      head.Start = mat.Hot;
      head.End = mat.Core;
      head.Alpha0 = 1;
      head.Alpha1 = 0.8f;
      head.Blend = fx::BlendAdd;
      head.Shape = fx::ShapeSoft;
      head.Light = 0.9f;
    }
    fx_->Emit(std::span<const fx::Particle>(&head, 1));

    s.trailTimer -= dt;
    if (s.trailTimer <= 0) {
      // The timer starts at 0, so the first frame already puffs. It is reset rather than topped
      // up, giving at most one puff a frame: every frame at 60 a second, every third at 240.
      s.trailTimer = 0.012;
      fx::Particle tr;
      tr.X = X;
      tr.Y = Y;
      tr.Z = Z;
      tr.Life = 0.28f;
      tr.Size0 = 0.7f * size;
      tr.Size1 = 0.6f;
      tr.Start = mat.Core;
      tr.End = mat.Goo;
      tr.Alpha0 = 0.7f;
      tr.Alpha1 = 0;
      tr.Blend = fx::BlendAdd;
      tr.Shape = fx::ShapeSoft;
      tr.Light = 0.2f;
      if (s.style.race == Race::Rivuziva) tr.End = {120, 50, 160};
      // Globs override the glowing defaults above but keep the fade to Goo.
      if (glob) {
        tr.Start = mat.Fluid;
        tr.Alpha0 = 0.5f;
        tr.Blend = fx::BlendOver;
        tr.Light = 0;
      }
      fx_->Emit(std::span<const fx::Particle>(&tr, 1));
    }
    if (keep != i) shots_[keep] = std::move(shots_[i]);
    ++keep;
  }
  shots_.resize(keep);
}

void FXRenderer::impact(const shot& s) {
  fx::Effects& e = *fx_;
  const fx::Material mat = fx::MaterialFor(s.style.race);
  const double x = s.x1, y = s.y1, ts = s.tsize;
  e.Hit(s.style.race, x, y, ts);
  if (s.glance) glance(x, y, ts);
  if (ts > 0) Flash(s.style.core, x - ts / 2, y - ts / 2, ts, ts);
  if (s.style.race == Race::RirudiViruzezo) e.GooSplat(x, y + 0.3 * ts, s.size + 5, mat.Fluid, mat.Goo);
  // A shell throws debris even with no splash, by its arc; a straight bolt needs splash.
  if (s.splash > 0 || s.arc > 0) {
    // The floor of 14 sizes debris only. Blast gets the raw splash, so a shell with splash 0 has a
    // fireball of 9.8 and no ring.
    const double r = std::max(s.splash, 14.0);
    Blast(s.style.core, x, y, s.splash);
    switch (s.style.race) {
      case Race::Rivuziva:
        e.Sparks(12, x, y, 6 * r, mat.Core);
        e.GooSplat(x, y, 0.7 * r, mat.Goo, mat.Fluid);
        e.Mist(x, y, 0.8 * r, 0.35, mat.Haze);
        break;
      case Race::RirudiViruzezo:
        e.GooSplat(x, y, 0.9 * r, mat.Fluid, mat.Goo);
        e.Mist(x, y, r, 0.35, mat.Fluid);
        break;
      default:
        e.Fireball(x, y, 0.7 * r, mat.Haze);
        e.Sparks(14, x, y, 7 * r, mat.Ember);
        e.Scorch(x, y, 0.5 * r);
        break;
    }
  }
}

void FXRenderer::Blast(Pixel c, double x, double y, double r) {
  // The negated test also rejects NaN radii.
  if (!(r > 0) || !std::isfinite(x) || !std::isfinite(y)) return;
  const ringFrameSet frames = ringFrames(c, r);
  // Each blast gets sprites of its own over the cached pictures, which nothing draws into: copying
  // the pixels (six pictures of up to a few hundred pixels a side) cost several milliseconds a blast.
  std::vector<std::shared_ptr<gr::Modifiable>> copies;
  copies.reserve(frames.size());
  for (const auto& f : frames) copies.push_back(gr::NewSprite(0, 0, f->GetRGBA()));
  // Taken from the picture, as ringFrames truncates and caps the radius: for r = 30.9 the ring is
  // centred with 30.
  const double half = frames[0]->GetRGBA() ? frames[0]->GetRGBA()->width / 2.0 : 0;
  // At 300/17 frames a second, six frames last 6 * 17 / 300 = 0.34 seconds, the lifetime given to
  // active_ below. Change one and the ring is cut short or starts again.
  auto seq = gr::NewSequence(300.0 / 17.0, std::move(copies), ringClock);
  seq->SetPos(x - half, y - half);
  (void)stack_->Draw(seq, {1, 23});
  active_.push_back({seq, 0.34});
  fx::Light l;
  l.X = x;
  l.Y = y;
  l.Radius = 1.4 * r;
  l.Color = flashColor(c);
  l.Intensity = 0.9;
  fx_->Flash(l, 0.25);
}

// Takes the top-left corner, unlike Blast, which takes a centre. The light's radius follows the
// longer side: 18 for a 20 by 20 target.
void FXRenderer::Flash(Pixel c, double x, double y, double w, double h) {
  fx::Light l;
  l.X = x + w / 2;
  l.Y = y + h / 2;
  l.Radius = 0.9 * std::max(w, h);
  l.Color = flashColor(c);
  l.Intensity = 0.4;
  fx_->Flash(l, 0.144);
}

void FXRenderer::ShowCommand(command::CommandType t, bool rejected, double x, double y) {
  markers_.push_back(newCommandMarker(t, rejected, x, y, stack_));
}

void FXRenderer::UnitDeath(Race race, double x, double y, double size, double lift) {
  fx_->Death(race, x, y, size, lift);
}

}  // namespace corv::renderer
