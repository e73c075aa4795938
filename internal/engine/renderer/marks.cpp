// The unit marks: status strips, rank chevrons, braces, oxygen rings, healing and oxygen motes,
// overclock sparks, and which shots strike uphill.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "base/lasting.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/fx/guard.h"
#include "internal/engine/fx/material.h"
#include "internal/engine/fx/stamps.h"
#include "internal/engine/renderer/units.h"

namespace corv::renderer {

namespace {

// The integer nearest to v, halves away from zero.
int nearest(double v) { return static_cast<int>(std::round(v)); }

// Steps along the longer axis, one point per pixel with both ends included, so the line has no
// gaps. From (1,0) to (5,6) there are 7 points, the second at (2,1). The max(1, n) keeps a
// single-point line from dividing zero by zero.
void addLine(std::vector<std::array<int, 2>>& pts, int x0, int y0, int x1, int y1) {
  const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / std::max(1, n);
    pts.push_back({x0 + nearest(t * (x1 - x0)), y0 + nearest(t * (y1 - y0))});
  }
}

void fillBlock(Image& img, int x, int y, int w, int h, Pixel p) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) img.Set(i, j, p);
}

constexpr Pixel kGlyphOutline{14, 10, 12, 255};
constexpr Pixel kChevronOutline{24, 18, 8, 255};
constexpr Pixel kChevronGold{255, 214, 110, 255};

// Status bits of a unit's timed effects that still run.
int statusBits(const std::vector<ability::Effect>& effects) {
  // Bits are combined with OR, so several running effects of one type count once.
  int bits = 0;
  for (const auto& e : effects) {
    if (!(e.Remaining > 0)) continue;
    switch (e.Type) {
      case ability::AbilityType::Slow:
        bits |= 1;
        break;
      case ability::AbilityType::MarkTarget:
        bits |= 2;
        break;
      case ability::AbilityType::Overclock:
        bits |= 4;
        break;
      default:
        break;
    }
  }
  return bits;
}

// Whether a stagger of period p with offset c passes a whole step between clock − dt and clock.
bool ticks(double clock, double dt, double p, double c) {
  // With p = 0.3 and c = 0, a frame from 0.29 to 0.31 ticks. A frame spanning several steps still
  // ticks once, and dt = 0 does not tick.
  return std::floor((clock - dt) / p + c) != std::floor(clock / p + c);
}

}  // namespace

// Points lie on a 7 by 7 grid, 0 to 6 each way; statusImage relies on that range to fit its
// 16-pixel cell. Any bit other than 1 or 2 gets the bolt.
statusGlyph glyphFor(int bit) {
  statusGlyph g;
  switch (bit) {
    case 1:  // webbed: an asterisk
      addLine(g.pts, 0, 3, 6, 3);
      addLine(g.pts, 1, 0, 5, 6);
      addLine(g.pts, 5, 0, 1, 6);
      g.c = {236, 228, 255, 255};
      break;
    case 2:  // marked: a target
      addLine(g.pts, 2, 0, 4, 0);
      addLine(g.pts, 2, 6, 4, 6);
      addLine(g.pts, 0, 2, 0, 4);
      addLine(g.pts, 6, 2, 6, 4);
      for (auto p : {std::array<int, 2>{1, 1}, {5, 1}, {1, 5}, {5, 5}, {3, 3}}) g.pts.push_back(p);
      g.c = {255, 72, 60, 255};
      break;
    default:  // overclocked: a bolt
      addLine(g.pts, 5, 0, 2, 3);
      addLine(g.pts, 2, 3, 4, 3);
      addLine(g.pts, 4, 3, 1, 6);
      g.c = {255, 200, 70, 255};
      break;
  }
  return g;
}

// Each set bit takes a 16-pixel cell with one pixel between cells, packed from the left in bit
// order: bits 5 gives two glyphs in 33 pixels. With no bits the picture is 1 pixel wide and stays
// unpainted.
Image statusImage(int bits) {
  std::vector<statusGlyph> glyphs;
  for (int bit : {1, 2, 4})
    if (bits & bit) glyphs.push_back(glyphFor(bit));
  const int n = static_cast<int>(glyphs.size());
  Image img(std::max(1, 17 * n - 1), 16);
  // All outlines go down before any colour: grid points are 2 pixels apart but outline blocks are
  // 4 wide, so a later outline would cover its neighbour's fill.
  for (int i = 0; i < n; ++i)
    for (const auto& p : glyphs[static_cast<size_t>(i)].pts)
      fillBlock(img, 17 * i + 2 * p[0], 2 * p[1], 4, 4, kGlyphOutline);
  for (int i = 0; i < n; ++i) {
    const statusGlyph& g = glyphs[static_cast<size_t>(i)];
    for (const auto& p : g.pts) fillBlock(img, 17 * i + 2 * p[0] + 1, 2 * p[1] + 1, 2, 2, g.c);
  }
  return img;
}

// Each chevron peaks at column 4 and falls one row per column to both sides, two pixels thick. The
// size leaves exactly one pixel for the outline all round: one chevron is 9 by 7, two are 9 by 10.
Image chevronImage(int n) {
  n = std::clamp(n, 0, 64);
  Image img(9, 3 * n + 4);
  std::vector<std::array<int, 2>> pts;
  for (int j = 0; j < n; ++j)
    for (int k = 0; k <= 3; ++k)
      for (auto p : {std::array<int, 2>{4 - k, 3 * j + k + 1},
                     {4 - k, 3 * j + k + 2},
                     {4 + k, 3 * j + k + 1},
                     {4 + k, 3 * j + k + 2}})
        pts.push_back(p);
  // The dark blocks overlap neighbouring points, so the gold has to follow in a second pass.
  for (const auto& p : pts) fillBlock(img, p[0] - 1, p[1] - 1, 3, 3, kChevronOutline);
  for (const auto& p : pts) img.Set(p[0], p[1], kChevronGold);
  return img;
}

// Four legs run from the centre toward points near the corners. The clamp keeps the picture at
// least 12 by 8, whatever size is asked for.
Image braceImage(int w, int h) {
  const int W = std::clamp(w, 12, 4096), H = std::clamp(h, 8, 4096);
  Image img(W, H);
  const double cx = W / 2.0, cy = H / 2.0;
  const double ends[4][2] = {
      {0.1 * W, 0.16 * H}, {0.9 * W, 0.16 * H}, {0.1 * W, 0.84 * H}, {0.9 * W, 0.84 * H}};
  const fx::stamp* shadow = fx::stampFor(fx::ShapeSoft, 0, 2.6f);
  const fx::stamp* leg = fx::stampFor(fx::ShapeSoft, 0, 1.5f);
  const fx::stamp* shine = fx::stampFor(fx::ShapeSoft, 0, 1.0f);
  for (const auto& e : ends) {
    const double vx = e[0] - cx, vy = e[1] - cy;
    const int L = static_cast<int>(std::hypot(vx, vy));
    // Dividing by m makes j a fraction of the leg, so j = L lands exactly on its end.
    const int m = std::max(1, L);
    auto at = [&](int j, double& x, double& y) {
      x = cx + static_cast<double>(j) / m * vx;
      y = cy + static_cast<double>(j) / m * vy;
    };
    double x = 0, y = 0;
    // Starting at a third of the length leaves the middle open. The whole shadow is laid before
    // the leg, because its overlapping stamps would otherwise darken parts of the leg already
    // painted.
    for (int j = L / 3; j <= L; ++j) {
      at(j, x, y);
      fx::blendStamp(img, *shadow, fx::BlendOver, x, y + 0.5, 10, 8, 6, 0.8f);
    }
    for (int j = L / 3; j <= L; ++j) {
      at(j, x, y);
      fx::blendStamp(img, *leg, fx::BlendOver, x, y, 200, 160, 64, 1.0f);
      fx::blendStamp(img, *shine, fx::BlendOver, x - 0.4, y - 0.7, 255, 232, 150, 0.7f);
    }
    fx::stampBlob(img, fx::BlendOver, 3, e[0], e[1], 2.6, 200, 208, 218, 1.0f);
  }
  return img;
}

// Paints a dashed circle of radius 200 about the centre of the picture. The circle is split into
// 40 parts of pi/20, each painted for its first 60 percent. Opacity peaks at 150 on the radius and
// falls to zero 1.6 pixels to either side, with colours premultiplied by it.
Image oxygenRingImage() {
  constexpr int kSide = 405;
  constexpr double kMid = 202.5, kRadius = 200, kDash = 0.6 * std::numbers::pi / 20;
  Image img(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double dx = x + 0.5 - kMid, dy = y + 0.5 - kMid;
      const double d = std::fabs(std::hypot(dx, dy) - kRadius);
      if (d > 1.6) continue;
      // Adding pi moves the angle into 0 to 2 pi; a negative one would give a negative remainder
      // and pass the dash test everywhere.
      const double a = std::atan2(dy, dx) + std::numbers::pi;
      if (std::fmod(a, std::numbers::pi / 20) > kDash) continue;
      const int k = static_cast<int>(150 * (1 - d / 1.6));
      img.Set(x, y,
              {static_cast<uint8_t>(k * 255 / 255), static_cast<uint8_t>(k * 96 / 255),
               static_cast<uint8_t>(k * 110 / 255), static_cast<uint8_t>(k)});
    }
  return img;
}

// Both pictures are built on the first call, whatever the rank, and shared from then on. Null
// means no chevron, which syncRank takes as the order to remove the sprite.
ImagePtr rankChevron(int rank) {
  static const ImagePtr& one = (draw::noteBuilt("rankChevrons 1"),
                                base::Lasting<ImagePtr>(std::make_shared<const Image>(chevronImage(1))));
  static const ImagePtr& two = (draw::noteBuilt("rankChevrons 2"),
                                base::Lasting<ImagePtr>(std::make_shared<const Image>(chevronImage(2))));
  if (rank == 1) return one;
  if (rank == 2) return two;
  return nullptr;
}

ImagePtr statusStrip(int bits) {
  // Slot 0 stays null; the seven combinations of the three bits are painted together on the first
  // call.
  static const auto& strips = []() -> const std::array<ImagePtr, 8>& {
    draw::noteBuilt("statusStrips");
    auto& s = base::Lasting<std::array<ImagePtr, 8>>();
    for (int b = 1; b < 8; ++b) s[static_cast<size_t>(b)] = std::make_shared<const Image>(statusImage(b));
    return s;
  }();
  if (bits <= 0 || bits >= 8) return nullptr;
  return strips[static_cast<size_t>(bits)];
}

// The prepared ring is built once and shared by every aura sprite, so changing the painter's side
// also changes the offset syncAuras derives from it.
const draw::RunsPtr& oxygenRingRuns() {
  static const draw::RunsPtr& runs =
      (draw::noteBuilt("oxygenRing"), base::Lasting<draw::RunsPtr>(draw::prepareSpriteRuns(
                                          std::make_shared<const Image>(oxygenRingImage()))));
  return runs;
}

// ---- per frame ----------------------------------------------------------------------------------

void UnitRenderer::syncRank(uint64_t id, int rank, double bx, double by, double bw) {
  const ImagePtr pic = rankChevron(rank);
  auto it = ranks_.find(id);
  if (!pic) {
    if (it != ranks_.end()) {
      it->second->Undraw();
      ranks_.erase(it);
    }
    return;
  }
  // W is the width of a strip centred over the body, at least 14. The chevron ends one pixel left
  // of it: bw = 40 gives W = 32 and a right edge at bx + 3.
  const int W = std::max(14, fx::clampTrunc(0.8 * bw, 0, 1 << 20));
  const double x = bx + (bw - W) / 2 - pic->width - 1;
  // Centres the picture on a band 5 high starting at by - 8, so one and two chevrons share the
  // middle line by - 5.5.
  const double y = by - 8 - (pic->height - 5) / 2.0;
  if (it != ranks_.end()) {
    it->second->Set(pic, x, y);
    return;
  }
  auto s = draw::newSwapSprite(pic, x, y);
  drawOn(s, 25);
  ranks_.emplace(id, std::move(s));
}

// Mirrors syncRank on the other side of the strip: a null picture removes the mark, an existing
// sprite takes the new picture and place together, and otherwise one is created.
void UnitRenderer::syncStatusMark(uint64_t id, int bits, double bx, double by, double bw) {
  auto it = statuses_.find(id);
  const ImagePtr pic = statusStrip(bits);
  if (!pic) {
    if (it != statuses_.end()) {
      it->second->Undraw();
      statuses_.erase(it);
    }
    return;
  }
  const int W = std::max(14, fx::clampTrunc(0.8 * bw, 0, 1 << 20));
  // One pixel right of the same centred strip: bw = 40 puts the mark at bx + 37. Its height of 16
  // is centred on the chevrons' middle line.
  const double x = bx + (bw + W) / 2 + 1;
  const double y = by - 8 - (16 - 5) / 2.0;
  if (it != statuses_.end()) {
    it->second->Set(pic, x, y);
    return;
  }
  auto s = draw::newSwapSprite(pic, x, y);
  drawOn(s, 25);
  statuses_.emplace(id, std::move(s));
}

void UnitRenderer::mote(double x, double y, double w, fx::RGB c) {
  if (!fx_) return;
  float dx = 0, vz = 0;
  {
    // The two draws belong together: no other producer's draw may fall between them.
    std::scoped_lock lock(fx_->mu);
    dx = fx_->Uniform(static_cast<float>(-0.25 * w), static_cast<float>(0.25 * w));
    vz = fx_->Uniform(14, 20);
  }
  fx::Particle glow;
  glow.X = static_cast<float>(x + dx);
  glow.Y = static_cast<float>(y + 8);
  glow.VZ = vz;
  glow.Drag = 0.3f;
  glow.Life = 2;
  glow.FadeIn = 0.15f;
  glow.Blend = fx::BlendAdd;
  glow.Shape = fx::ShapeSoft;
  // Copied before sizes and colours are set, so the bright core shares the glow's start, speed,
  // drag and life and the two rise as one.
  fx::Particle core = glow;
  glow.Size0 = 5;
  glow.Size1 = 3;
  glow.Start = glow.End = c;
  glow.Alpha0 = 0.8f;
  glow.Alpha1 = 0;
  glow.Light = 0.4f;
  core.Size0 = 2.4f;
  core.Size1 = 1.6f;
  core.Start = {255, 255, 245};
  core.End = c;
  core.Alpha0 = 1;
  core.Alpha1 = 0.25f;
  core.Light = 0;
  const fx::Particle both[2] = {glow, core};
  fx_->Emit(both);
}

// Places the marks from the bodies' positions in views_, so those must be current for this frame.
// Without a world the marks and auras stay as they are.
void UnitRenderer::SyncStatus(const world::World* w, const Selection& selected) {
  callGuard g(*this);
  if (!w) return;
  const double dt = frameDT_, clock = clock_;
  // Gathered once up front, since the oxygenated test in the loop below reads this list for each
  // unit.
  collectOxygenSources(*w, oxygen_);
  // Marks whose view is gone are removed here, because the loop below visits only existing views.
  for (auto it = statuses_.begin(); it != statuses_.end();) {
    if (views_.count(it->first) == 0) {
      it->second->Undraw();
      it = statuses_.erase(it);
    } else {
      ++it;
    }
  }
  const fx::RGB ember = fx::MaterialFor(unit::Race::Vavuzoviv).Ember;
  for (const auto& [id, v] : views_) {
    if (v.worldID == 0) continue;
    auto uit = w->Units.find(v.worldID);
    // A view without a living unit is passed over before its mark is touched, so it gets neither
    // motes nor sparks.
    if (uit == w->Units.end() || !uit->second.Alive) continue;
    const unit::Unit& u = uit->second;
    const int bits = statusBits(w->EffectsOn(v.worldID));
    syncStatusMark(id, bits, v.bx, v.by, v.bw);
    if (!fx_) continue;
    const double ex = v.bx + v.bw / 2;
    // A phase from 0 to 96/97 taken from the ID spreads the units' ticks over the period instead
    // of firing them all in one frame.
    const double c = static_cast<double>(id % 97) / 97;
    if ((bits & 4) && ticks(clock, dt, 0.3, c)) fx_->Sparks(2, ex, u.Center().second, 60, ember);
    if (ticks(clock, dt, 0.7, c)) {
      // Oxygen takes precedence: a unit that is both oxygenated and healing gives one pink mote
      // per tick, not two.
      if (oxygenated(u, oxygen_))
        mote(ex, v.by, v.bw, {255, 196, 210});
      else if (u.Alive && u.HP < u.MaxHP && u.Race == unit::Race::RirudiViruzezo && u.SinceHit >= 4)
        mote(ex, v.by, v.bw, {170, 255, 170});
    }
  }
  syncAuras(*w, selected);
}

void UnitRenderer::syncAuras(const world::World& w, const Selection& selected) {
  auto isSelected = [&](uint64_t id) {
    auto s = selected.find(id);
    return s != selected.end() && s->second;
  };
  // Views are keyed by wire ID, auras and the selection by world ID. Comparing worldID rejects a
  // view that stands for a different unit under the same wire ID.
  auto hasView = [&](uint64_t id) {
    auto v = views_.find(wireID(id));
    return v != views_.end() && v->second.worldID == id;
  };
  // An aura lasts only while its unit lives, is selected and has a view; the others go before new
  // ones are added.
  for (auto it = auras_.begin(); it != auras_.end();) {
    auto u = w.Units.find(it->first);
    if (u == w.Units.end() || !u->second.Alive || !isSelected(it->first) || !hasView(it->first)) {
      it->second->Undraw();
      it = auras_.erase(it);
    } else {
      ++it;
    }
  }
  const draw::RunsPtr& ring = oxygenRingRuns();
  // Half the picture's side, which puts the ring's centre on the unit's centre; 202.5 is the same
  // half for the 405-pixel ring.
  const double r = ring && ring->img ? ring->img->width / 2.0 : 202.5;
  for (const auto& [id, on] : selected) {
    if (!on) continue;
    auto u = w.Units.find(id);
    if (u == w.Units.end() || !u->second.Alive || u->second.Type != unit::UnitType::Erythrocyte ||
        !hasView(id))
      continue;
    const auto [cx, cy] = u->second.Center();
    if (auto a = auras_.find(id); a != auras_.end()) {
      a->second->SetPos(cx - r, cy - r);
      continue;
    }
    auto s = draw::newRunsSprite(ring, cx - r, cy - r);
    drawOn(s, 30);
    auras_.emplace(id, std::move(s));
  }
}

ImagePtr UnitRenderer::braceImageFor(int w, int h) {
  // One lookup serves both cases: a new size gets an empty slot that is filled at once, a known
  // size returns its shared picture.
  auto [it, fresh] = braceImgs_.try_emplace({w, h});
  if (fresh) it->second = std::make_shared<const Image>(braceImage(w, h));
  return it->second;
}

// Keeps one brace sprite per living, braced unit that has a drawn body. Stale ones are removed
// first with the same test that admits new ones, so the two loops cannot disagree.
void UnitRenderer::SyncBraces(const std::map<uint64_t, unit::Unit>& units) {
  callGuard g(*this);
  auto drawn = [&](uint64_t id, const unit::Unit& u) {
    return u.Alive && u.Braced && ents_.count(wireID(id)) > 0;
  };
  for (auto it = braces_.begin(); it != braces_.end();) {
    auto u = units.find(it->first);
    if (u == units.end() || !drawn(it->first, u->second)) {
      it->second->Undraw();
      it = braces_.erase(it);
    } else {
      ++it;
    }
  }
  const fx::RGB ember = fx::MaterialFor(unit::Race::Vavuzoviv).Ember;
  for (const auto& [id, u] : units) {
    if (!drawn(id, u)) continue;
    const Rect vr = visualRect(u.X, u.Y, u.Width, u.Height);
    const auto [cx, cy] = u.Center();
    // A visual rectangle of 40 by 40 gives a 48 by 28 brace, its top left at cx - 24, cy - 10.8.
    const int w = fx::clampTrunc(1.2 * vr.w, 0, 4096), h = fx::clampTrunc(0.7 * vr.h, 0, 4096);
    const double x = cx - w / 2.0, y = cy - h / 2.0 + 0.08 * vr.h;
    // An existing brace is only moved: it keeps the picture chosen when it was created, and the
    // continue skips the burst below.
    if (auto b = braces_.find(id); b != braces_.end()) {
      b->second->SetPos(x, y);
      continue;
    }
    auto s = draw::newSwapSprite(braceImageFor(w, h), x, y);
    drawOn(s, 11);
    braces_.emplace(id, std::move(s));
    // Smoke and sparks mark the moment a brace appears, so they fire once per sprite rather than
    // every frame.
    if (fx_) {
      fx_->Smoke(cx, cy + 0.2 * vr.h, 0.5 * vr.w, 0.4, {150, 156, 164});
      fx_->Sparks(8, cx, cy + 0.2 * vr.h, 90, ember);
    }
  }
}

// Returns one flag per event, in event order. The caller can move an old vector in as reuse to
// spare an allocation; its contents are discarded. Without a world every flag is false.
std::vector<bool> UnitRenderer::GlancingShots(const world::World* w,
                                              std::span<const state::CombatEvent> events,
                                              std::vector<bool> reuse) const {
  callGuard g(*this);
  reuse.clear();
  if (!w) {
    reuse.assign(events.size(), false);
    return reuse;
  }
  // Attacker and target alternate, so event i resolves at 2i and 2i + 1. All IDs are resolved in
  // one call, and the order must match the reads below.
  std::vector<uint16_t> wire;
  wire.reserve(events.size() * 2);
  for (const auto& e : events) {
    wire.push_back(e.AttackerID);
    wire.push_back(e.TargetID);
  }
  const std::vector<uint64_t> ids = w->ResolveWireIDs(wire);
  for (size_t i = 0; i < events.size(); ++i) {
    bool up = false;
    auto a = w->Units.find(ids[2 * i]);
    if (ids[2 * i] != 0 && a != w->Units.end() && a->second.Alive) {
      const uint64_t t = ids[2 * i + 1];
      // The target is sought among living units first, then standing buildings. A zero ID, or a
      // target found in neither, leaves the shot not uphill.
      if (auto tu = w->Units.find(t); t != 0 && tu != w->Units.end() && tu->second.Alive)
        up = w->Uphill(a->second, tu->second);
      else if (auto tb = w->Buildings.find(t); t != 0 && tb != w->Buildings.end() && tb->second.IsAlive())
        up = w->Uphill(a->second, tb->second);
    }
    reuse.push_back(up);
  }
  return reuse;
}

}  // namespace corv::renderer
