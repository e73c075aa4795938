/*
 * Keeps the drawn pieces of every living building in step with the simulation. Each Sync measures
 * the time passed, removes the views of structures that are gone, then creates or updates the
 * rest: body, shadow, ring, glow, bracket, bars and, for a finished web trap, its platform. All
 * these pieces are stored under the building's wire ID, and remove takes them down together.
 * Painted frames are shared between buildings of one type and owner. A map for the whole process
 * tells which building type an entity shows; it has its own lock, while calls to one renderer must
 * not overlap.
 */
#include "internal/engine/renderer/buildings.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <shared_mutex>

#include "base/lasting.h"
#include "grevel/render/sprite.h"
#include "internal/engine/fx/guard.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/fx/material.h"
#include "internal/engine/fx/stamps.h"

namespace corv::renderer {

namespace gr = grevel::render;
namespace ge = grevel::entities;
using building::BuildingType;

namespace {

// Added to a wire ID to form the key of the building's glow. Wire IDs use only the low 16 bits, so
// this bit is free.
constexpr uint64_t kGlowBit = uint64_t{1} << 63;
// A building under construction is repainted only when it passes one of 24 steps, not on every
// frame.
constexpr int kSteps = 24;

// int(v) for a size in pixels; NaN and negatives give 0, huge values stop at 1 << 20.
int sizeOf(double v) { return fx::clampTrunc(v, 0, 1 << 20); }

std::shared_mutex& typesMutex() {
  static auto& mu = base::Lasting<std::shared_mutex>();
  return mu;
}
// The keys are bare addresses that keep no entity alive. An entry must therefore be dropped before
// its entity is freed.
std::unordered_map<const ge::Entity*, BuildingType>& typesMap() {
  static auto& m = base::Lasting<std::unordered_map<const ge::Entity*, BuildingType>>();
  return m;
}

void setEntityType(const ge::Entity* e, BuildingType t) {
  std::unique_lock lock(typesMutex());
  typesMap()[e] = t;
}
void dropEntityType(const ge::Entity* e) {
  std::unique_lock lock(typesMutex());
  typesMap().erase(e);
}

}  // namespace

Color buildingFallbackColour(BuildingType t) {
  switch (t) {
    case BuildingType::EggSac:
      return {255, 100, 200, 255};
    case BuildingType::BoneMarrow:
      return {200, 50, 50, 255};
    case BuildingType::Foundry:
      return {150, 150, 180, 255};
    default:
      return {150, 150, 150, 255};
  }
}

// The pointer is only compared, never followed, so asking about an entity that has already been
// removed is harmless and gives nothing.
std::optional<BuildingType> entityBuildingType(const ge::Entity* e) {
  std::shared_lock lock(typesMutex());
  auto& m = typesMap();
  if (auto it = m.find(e); it != m.end()) return it->second;
  return std::nullopt;
}

size_t entityBuildingTypeCount() {
  std::shared_lock lock(typesMutex());
  return typesMap().size();
}

Image barImage(int w, int h, Pixel background, Pixel fill, int fillW) {
  w = std::clamp(w, 0, 1 << 14);
  h = std::clamp(h, 0, 1 << 14);
  fillW = std::clamp(fillW, 0, w);
  Image img(w, h);
  // The fill is laid over the background once, so a translucent fill colour shows the background
  // through it.
  const Pixel both = over(fill, background);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, x < fillW ? both : background);
  return img;
}

// ---- the web platform ----------------------------------------------------------------------------

platformArtSet paintPlatformArt() {
  // The rim reaches 139 pixels from the centre at its widest and the threads hang less than 15
  // below it, so the whole web fits within the 156 on each side.
  constexpr int N = 312;
  constexpr double C = 156;
  constexpr double twoPi = 2 * std::numbers::pi;
  auto pic = std::make_shared<Image>(N, N);
  const fx::stamp* one = fx::stampFor(fx::ShapeSoft, 0, 1);
  const fx::stamp* two = fx::stampFor(fx::ShapeSoft, 0, 2);
  auto dab = [&](const fx::stamp* st, double x, double y, int r, int g, int b, double a) {
    fx::blendStamp(*pic, *st, fx::BlendOver, x, y, static_cast<float>(r), static_cast<float>(g),
                   static_cast<float>(b), static_cast<float>(a));
  };
  // Radial threads.
  for (int i = 0; i < 14; ++i) {
    // The turn of 0.1 is repeated in the rings below, so that they meet these threads where they
    // do not sag.
    const double ang = i * twoPi / 14 + 0.1;
    // Steps of 0.8 pixel make the dabs overlap into a line. Opacity falls from about 0.5 near the
    // centre to 0.2 at the rim.
    for (double r = 6; r < 140; r += 0.8)
      dab(one, C + r * std::cos(ang), C + r * std::sin(ang), 150, 140, 172, (1 - 0.6 * r / 140) * 0.5);
  }
  // Rings, sagging inward between two radials.
  for (double a = 18; a < 140; a += 17)
    for (double t = 0; t < twoPi; t += 0.6 / a) {
      // u counts radial threads, and its fraction is the place between two of them. The sag is 0
      // on a thread and 1 halfway, where the ring is drawn 4 pixels closer to the centre. The
      // angle step 0.6 / a keeps the dabs at most 0.6 pixel apart along any ring.
      const double u = t / (twoPi / 14);
      const double sag = std::sin((u - std::floor(u)) * std::numbers::pi);
      const double r = a - 4 * sag;
      dab(one, C + r * std::cos(t + 0.1), C + r * std::sin(t + 0.1), 140, 130, 164,
          0.4 * (1 - 0.5 * r / 140));
    }
  // The rim and its highlight.
  for (double t = 0; t < twoPi; t += 1.0 / 280) {
    // Nine waves around the circle move the rim in and out by up to 2 pixels.
    const double w = 2 * std::sin(9 * t);
    dab(two, C + (137 + w) * std::cos(t), C + (137 + w) * std::sin(t), 150, 136, 176, 0.75);
    dab(one, C + (136 + w) * std::cos(t), C + (135 + w) * std::sin(t), 196, 186, 220, 0.5);
  }
  // Anchor threads hanging from the rim.
  for (int i = 0; i < 10; ++i) {
    const double ang = i * twoPi / 10 + 0.3;
    const double rx = C + 137 * std::cos(ang), ry = C + 137 * std::sin(ang);
    for (double s = 0; s < 15; s += 0.7) dab(one, rx + 0.3 * s, ry + s, 150, 140, 172, 0.45);
  }
  // A faint core.
  dab(fx::stampFor(fx::ShapeSoft, 0, 133), C, C, 150, 130, 190, 0.12);

  // The shadow is the web's own alpha, halved and then softened by two blurs.
  auto mask = std::make_shared<Alpha>(N, N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) mask->Set(x, y, static_cast<uint8_t>(pic->At(x, y).a >> 1));
  boxBlurAlpha(*mask, 2);
  boxBlurAlpha(*mask, 2);
  platformArtSet s;
  s.web = pic;
  s.shadow = mask;
  s.runs = draw::prepareSpriteRuns(s.web);
  return s;
}

// Painted on the first call, with the lock held so that two threads do not both paint it. Later
// calls copy only the set, whose pictures are shared.
platformArtSet platformArt() {
  static auto& mu = base::Lasting<std::mutex>();
  static auto& kept = base::Lasting<std::optional<platformArtSet>>();
  std::scoped_lock lock(mu);
  if (!kept) kept = paintPlatformArt();
  return *kept;
}

// ---- the renderer --------------------------------------------------------------------------------

// Debug builds stop when two calls into one renderer overlap: the scene must serialise them.
struct buildingCallGuard {
#ifndef NDEBUG
  explicit buildingCallGuard(const BuildingRenderer& r) : flag(r.inCall_) {
    // The exchange reads the old value and sets the flag in one step, so an overlap is caught
    // between threads too.
    const bool was = flag.exchange(true);
    assert(!was && "two calls into one building renderer overlap");
    (void)was;
  }
  ~buildingCallGuard() { flag.store(false); }
  std::atomic<bool>& flag;
#else
  explicit buildingCallGuard(const BuildingRenderer&) {}
#endif
};

BuildingRenderer::BuildingRenderer(std::shared_ptr<grevel::scene::Context> ctx)
    : frameNow(steadySeconds), ctx_(std::move(ctx)) {
  stack_ = ctx_ && ctx_->DrawStack ? ctx_->DrawStack : gr::MainDrawStack();
  fx_ = fx::EffectsFor(ctx_);
}

BuildingRenderer::~BuildingRenderer() {
  // The type map outlives the renderer: an entry left behind would name a structure for whatever
  // entity is later made at the same address.
  for (const auto& [id, v] : views_) dropEntityType(v.ent.get());
}

// Every piece goes on layer 1 and differs by the second number: platform shadow 6, ring 10, web
// 12, bars 25, bracket 30.
void BuildingRenderer::drawOn(const gr::RenderablePtr& r, int64_t layer) {
  (void)stack_->Draw(r, {1, layer});
}

// Seconds since the last Sync, with 1/60 for the first. The negated test also turns NaN into 0, as
// it does a clock that went back. The cap means a pause of 3 seconds moves the animation by only
// 0.1.
double BuildingRenderer::tick() {
  const double t = frameNow();
  double dt = 1.0 / 60;
  if (lastSync_) {
    dt = t - *lastSync_;
    if (!(dt > 0)) dt = 0;
    dt = std::min(dt, 0.1);
  }
  lastSync_ = t;
  frameDT_ = dt;
  return dt;
}

// Frames are painted in the owner's colour, so the key needs the owner as well as the type. A bank
// always has at least one frame, which syncOne relies on when it takes n - 1.
BuildingBankPtr BuildingRenderer::bankFor(BuildingType t, int owner) {
  const std::pair<int, int> key{static_cast<int>(t), owner};
  if (auto it = banks_.find(key); it != banks_.end()) return it->second;
  BuildingBankPtr bank;
  if (BuildingArtPtr art = buildingArtFor(t); art && !art->frames.empty()) {
    auto b = std::make_shared<buildingBank>();
    b->art = art;
    const Color colour = PlayerColor(owner);
    for (const ImagePtr& f : art->frames) {
      // A missing frame keeps its place as null, so that frames, runs, shadows and glow share one
      // index.
      ImagePtr painted = f ? std::make_shared<const Image>(teamBody(*f, colour)) : nullptr;
      b->frames.push_back(painted);
      b->runs.push_back(draw::prepareSpriteRuns(painted));
    }
    bank = b;
  }
  banks_.emplace(key, bank);  // none for a type without art, so its art is asked once
  return bank;
}

void BuildingRenderer::Sync(const std::map<uint64_t, building::Building>& buildings,
                            const Selection& selected) {
  buildingCallGuard g(*this);
  const double dt = tick();
  bursts_.update(*fx_, dt);

  // Views whose structure is gone, by wire ID.
  std::map<uint64_t, const building::Building*> live;
  // Dead buildings are left out, so their views are removed below just like those of buildings no
  // longer in the map. If two IDs share their low 16 bits, the later one in map order wins.
  for (const auto& [full, b] : buildings)
    if (b.Alive) live[wireID(full)] = &b;
  // The IDs are collected first because remove erases from views_, which must not happen while it
  // is being walked.
  scratch_.clear();
  for (const auto& [id, v] : views_)
    if (!live.contains(id)) scratch_.push_back(id);
  for (uint64_t id : scratch_) {
    const buildingView& v = views_.at(id);
    // A finished building (-1) or one without art (-2) breaks apart, as does a site past step 8,
    // that is from 9/24 or 37.5% on. An earlier site just vanishes. This comes before remove,
    // which destroys v.
    if (v.built < 0 || v.built > 8) bursts_.structure(building::StatsFor(v.typ).Race, v.cx, v.cy, v.size);
    remove(id);
  }

  for (const auto& [id, b] : live) {
    bool sel = false;
    // The selection is looked up by the building's full ID, while the views use the wire ID.
    if (auto s = selected.find(b->ID); s != selected.end()) sel = s->second;
    syncOne(id, *b, sel, dt);
    syncPlatform(id, *b);
  }
}

buildingView& BuildingRenderer::newView(uint64_t id, const building::Building& b) {
  buildingView v;
  v.typ = b.Type;
  v.owner = b.OwnerID;
  v.cx = b.X + b.Width / 2;
  v.cy = b.Y + b.Height / 2;
  v.size = std::max(b.Width, b.Height);
  // -2 means no construction step has been shown yet. It stays so for a building without art,
  // since syncOne sets it only when there is a bank.
  v.built = -2;
  v.bank = bankFor(b.Type, b.OwnerID);
  // The box is 26% larger than the footprint and centred on it: a width of 100 gives 126, starting
  // 13 to the left.
  const double vw = 1.26 * b.Width, vh = 1.26 * b.Height;
  const Rect r{b.X - (vw - b.Width) / 2, b.Y - (vh - b.Height) / 2, vw, vh};
  depthBody d = newDepthBody(ctx_, *stack_, v.bank != nullptr, r, buildingFallbackColour(b.Type), 20);
  v.ent = std::move(d.ent);
  v.body = std::move(d.body);
  v.shadow = std::move(d.shadow);
  setEntityType(v.ent.get(), b.Type);
  // A 100 × 60 building gets a ring of 110 × 33, its centre 7.2 below the building's. The minimum
  // of 12 keeps the ring visible under very flat buildings.
  const int rw = fx::clampTrunc(1.1 * b.Width, 0, 1 << 14);
  const int rh = std::max(12, fx::clampTrunc(0.55 * b.Height, 0, 1 << 14));
  auto ring = teamRing(rw, rh, b.OwnerID);
  v.ring = draw::newSwapSprite(ring, v.cx - rw / 2.0, v.cy + 0.12 * b.Height - rh / 2.0);
  drawOn(v.ring, 10);
  ents_[id] = v.ent;
  return views_.insert_or_assign(id, std::move(v)).first->second;
}

void BuildingRenderer::syncOne(uint64_t id, const building::Building& b, bool selected, double dt) {
  auto it = views_.find(id);
  // The bank, the ring and the entity's type entry were made for one owner and one type, so a
  // captured or changed building gets a new view instead of an update.
  if (it != views_.end() && (it->second.owner != b.OwnerID || it->second.typ != b.Type)) {
    remove(id);
    it = views_.end();
  }
  buildingView& v = it != views_.end() ? it->second : newView(id, b);
  const building::BuildingStats st = building::StatsFor(b.Type);
  const fx::Race race = st.Race;
  const fx::RGB core = fx::MaterialFor(race).Core;
  const double vw = 1.26 * b.Width, vh = 1.26 * b.Height;
  Rect r{b.X - (vw - b.Width) / 2, b.Y - (vh - b.Height) / 2, vw, vh};
  const double cx = b.X + b.Width / 2, cy = b.Y + b.Height / 2;
  const bool finished = b.BuiltPercent >= 1;

  if (v.bank) {
    const buildingArt& art = *v.bank->art;
    const size_t n = v.bank->frames.size();
    // Six animation frames a second. A phase of 9.5 with 4 frames shows frame 9 mod 4 = 1; a phase
    // that is not finite shows frame 0.
    v.phase += 6 * dt;
    size_t index = 0;
    if (std::isfinite(v.phase) && v.phase > 0)
      index = static_cast<size_t>(std::fmod(std::floor(v.phase), double(n)));
    index = std::min(index, n - 1);
    ImagePtr frame = v.bank->frames[index];
    draw::RunsPtr runs = v.bank->runs[index];
    if (!finished) {
      // Held at 23, so an unfinished building never reaches the full picture: half built is step
      // 12, and 99% is step 23.
      const int step = std::clamp(fx::clampTrunc(kSteps * b.BuiltPercent, 0, kSteps - 1), 0, kSteps - 1);
      if (step != v.built || !v.buildFrame) {
        v.built = step;
        // The site is painted from frame 0 whatever the phase, so it stands still until it is
        // finished.
        const ImagePtr& f0 = v.bank->frames[0];
        v.buildFrame = f0 ? std::make_shared<const Image>(
                                constructionFrame(*f0, step / double(kSteps), core.R, core.G, core.B))
                          : nullptr;
        v.buildRuns = draw::prepareSpriteRuns(v.buildFrame);
      }
      frame = v.buildFrame;
      runs = v.buildRuns;
      if (fx_->U() < 0.2) {
        // The sparks start at the height reached so far: with a body 80 high at 25%, 20 above its
        // base.
        const double r2 = fx_->U();
        const double bh = art.body.y1 - art.body.y0;
        fx_->Sparks(2, cx + (r2 - 0.5) * 0.7 * b.Width,
                    (cy - art.gy) + art.body.y1 - bh * std::clamp(b.BuiltPercent, 0.0, 1.0), 60, core);
      }
    } else {
      // Marks the view as finished and frees the construction picture, which is not needed again.
      v.built = -1;
      v.buildFrame.reset();
      v.buildRuns.reset();
    }
    // Places the picture so that its ground point falls on the centre of the footprint.
    const double px = cx - art.gx, py = cy - art.gy;
    v.body->Place(frame, px - 4, py - 4, cy + 0.25 * b.Height);
    v.body->SetPrepared(runs);
    v.shadow->Place(index < art.shadows.size() ? art.shadows[index] : nullptr, px, py);
    const ImagePtr glow = index < art.glow.size() ? art.glow[index] : nullptr;
    // Only a finished building glows. In every other case the glow is dropped, so none is left
    // over from an earlier frame of the animation.
    if (glow && finished)
      fx_->SetGlow(id | kGlowBit, glow, px, py, 1);
    else
      fx_->DropGlow(id | kGlowBit);
    const double bw = art.body.x1 - art.body.x0, bh = art.body.y1 - art.body.y0;
    // From here on r is the opaque body instead of the enlarged box, so the entity's bounds, the
    // bracket and the bars fit what is visible. Without art it remains the box.
    r = {px + art.body.x0, py + art.body.y0, bw, bh};
    v.ent->Rect = {{r.x, r.y}, {r.x + std::fabs(bw), r.y + std::fabs(bh)}};
  }

  const double maxHP = st.MaxHP;
  // The strength is the share of hit points lost: 30 left of 120 gives 0.75. Testing maxHP first
  // avoids a division by zero.
  if (finished && maxHP > 0) fx_->Burning(race, cx, cy - 0.1 * b.Height, b.Width, 1 - b.HP / maxHP);

  // Bracket.
  if (auto s = selBoxes_.find(id); !selected) {
    if (s != selBoxes_.end()) {
      s->second->Undraw();
      selBoxes_.erase(s);
    }
  } else {
    if (s == selBoxes_.end()) {
      // The bracket is sized once, when the building is selected, 2 pixels larger on each side;
      // later calls only move it.
      auto box = newSelectionBracket(sizeOf(r.w) + 4, sizeOf(r.h) + 4, selectionStored());
      drawOn(box, 30);
      s = selBoxes_.emplace(id, std::move(box)).first;
    }
    s->second->SetPos(r.x - 2, r.y - 2);
  }

  // Hit-point bar: any damaged structure.
  const int W = sizeOf(0.8 * r.w);
  {
    const bool want = b.HP < maxHP;
    int fill = 0;
    // 30 of 120 hit points on a bar 80 wide fill 20 pixels. The clamp keeps negative hit points
    // from giving a negative width.
    if (want && maxHP > 0) fill = fx::clampTrunc(b.HP / maxHP * W, 0, W);
    syncBar(hpBars_, id, want, W, 4, fill, BuildingHPBack, BuildingHPFill, r.x + (r.w - W) / 2, r.y - 8);
  }
  // Construction bar.
  {
    const bool want = !finished && W > 0;
    // At least one pixel is filled, so a site that has just begun already shows some progress.
    const int fill = std::min(W, std::max(1, fx::clampTrunc(std::max(0.0, b.BuiltPercent) * W, 0, W)));
    syncBar(conBars_, id, want, W, 5, fill, ConstructionBack, ConstructionFill, r.x + 0.1 * r.w,
            cy + b.Height / 2 + 4);
  }
}

// Creates the bar when it is first wanted, updates it while it is, and takes it off the screen
// when it no longer is. The caller passes the map, so both kinds of bar share this code.
void BuildingRenderer::syncBar(std::unordered_map<uint64_t, buildingBar>& bars, uint64_t id, bool want, int W,
                               int h, int fill, Pixel back, Pixel front, double x, double y) {
  auto it = bars.find(id);
  if (!want) {
    if (it != bars.end()) {
      it->second.spr->Undraw();
      bars.erase(it);
    }
    return;
  }
  if (it == bars.end()) {
    buildingBar bar;
    bar.spr = draw::newSwapSprite(nullptr, x, y);
    drawOn(bar.spr, 25);
    it = bars.emplace(id, std::move(bar)).first;
  }
  buildingBar& bar = it->second;
  // Height and colours need no comparison, because each map is always called with the same ones. A
  // bar that only moves keeps its picture.
  if (bar.fill != fill || bar.width != W) {
    // A new picture each time: the draw loop may be drawing the one shown now.
    bar.spr->Set(std::make_shared<const Image>(barImage(W, h, back, front, fill)), x, y);
    bar.fill = fill;
    bar.width = W;
  } else {
    bar.spr->SetPos(x, y);
  }
}

void BuildingRenderer::syncPlatform(uint64_t id, const building::Building& b) {
  const bool want = b.Alive && b.Type == BuildingType::WebTrap && b.BuiltPercent >= 1;
  auto it = platforms_.find(id);
  // Nothing to do when the platform is already as wanted. It is therefore placed once, when the
  // trap is finished, and not moved afterwards.
  if (want == (it != platforms_.end())) return;
  if (!want) {
    it->second.web->Undraw();
    it->second.shadow->Undraw();
    platforms_.erase(it);
    return;
  }
  const platformArtSet art = platformArt();
  const double cx = b.X + b.Width / 2, cy = b.Y + b.Height / 2;
  const double half = art.web->width / 2.0;
  platformView p;
  p.web = draw::newDepthSprite();
  // The web is centred on the building and raised 9 pixels, while its shadow lies 5.4 to the right
  // and 2.7 down, which makes the web seem to float.
  p.web->Place(art.web, cx - half, cy - half - 9, cy);
  p.web->SetPrepared(art.runs);
  p.shadow = draw::newShadowSprite();
  p.shadow->Place(art.shadow, cx - half + 5.4, cy - half + 2.7);
  drawOn(p.shadow, 6);
  drawOn(p.web, 12);
  platforms_.emplace(id, std::move(p));
  // Reached only when the platform has just been made, so the burst is not repeated on each Sync.
  fx_->SilkBurst(cx, cy, 60);
}

// Does nothing for an unknown ID. The type entry goes first, while the view still holds the entity
// and its address cannot be reused. Everything that needs v must come before views_.erase, which
// destroys it.
void BuildingRenderer::remove(uint64_t id) {
  auto it = views_.find(id);
  if (it == views_.end()) return;
  buildingView& v = it->second;
  if (v.ent) dropEntityType(v.ent.get());
  dropDepthBody(ctx_, v.ent, v.shadow);
  if (v.ring) v.ring->Undraw();
  // The glow belongs to the effects layer and not to the view, so it would stay on screen if it
  // were not dropped here.
  fx_->DropGlow(id | kGlowBit);
  if (auto p = platforms_.find(id); p != platforms_.end()) {
    p->second.web->Undraw();
    p->second.shadow->Undraw();
    platforms_.erase(p);
  }
  views_.erase(it);
  ents_.erase(id);
  if (auto s = selBoxes_.find(id); s != selBoxes_.end()) {
    s->second->Undraw();
    selBoxes_.erase(s);
  }
  for (auto* bars : {&hpBars_, &conBars_})
    if (auto b = bars->find(id); b != bars->end()) {
      b->second.spr->Undraw();
      bars->erase(b);
    }
}

}  // namespace corv::renderer
