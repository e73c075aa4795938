// The recipes against a scripted generator: draw i gives the 63-bit value v(i), whose uniform
// number and 0..63 integer both tell i, so the fields of what a recipe queued show which draw
// each came from and the count shows how many it made.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <numbers>
#include <tuple>

#include "internal/engine/fx/burst.h"
#include "internal/engine/fx/effects.h"

namespace corv::fx {
namespace {

constexpr double kTau = 2 * std::numbers::pi;

// Draw i: a uniform number of about (i mod 60 + 1)/64 and the integer draw (v >> 32) & 63 = i mod 64.
int64_t v(int64_t i) { return (((i % 60) + 1) << 57) | ((i & 63) << 32); }
double u(int64_t i) { return static_cast<double>(v(i)) * 0x1p-63; }
float rfAt(int64_t i, double a, double b) { return static_cast<float>(a + (b - a) * u(i)); }

// Serves the values of `head` first, then v(i); counts every draw.
class scripted final : public Rand {
 public:
  int64_t Int63() override {
    int64_t out;
    if (!head.empty()) {
      out = head.front();
      head.pop_front();
    } else {
      out = v(drawn);
    }
    ++drawn;
    return out;
  }
  std::deque<int64_t> head;
  int64_t drawn = 0;
};

struct recorded {
  scripted* gen = nullptr;  // owned by fx; set while fx is made
  Effects fx;
  static std::unique_ptr<scripted> make(scripted*& out) {
    auto g = std::make_unique<scripted>();
    out = g.get();
    return g;
  }
  recorded() : fx(make(gen)) { SetReduceFlashing(false); }
  int air() const {
    return static_cast<int>(
        std::count_if(fx.pending.begin(), fx.pending.end(), [](const Particle& p) { return !p.Ground; }));
  }
  int ground() const { return static_cast<int>(fx.pending.size()) - air(); }
};

// count indices start, start + stride, ...
std::vector<int> every(int start, int stride, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(start + stride * i);
  return out;
}
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr RGB kC{10, 200, 30};
constexpr RGB kD{200, 20, 130};
const Race kRiv = Race::Rivuziva, kRir = Race::RirudiViruzezo, kVav = Race::Vavuzoviv;

struct Row {
  const char* name;
  std::function<void(Effects&)> call;
  int draws, air, ground, lines, flashes;
  std::vector<int>
      seeds;  // the draw index of each queued particle's seed, in queue order; empty: not checked
  std::function<void(const recorded&)> fields = nullptr;
};

TEST(Recipes, DrawsAndWhatTheyQueue) {
  const Row rows[] = {
      {"Sparks", [](Effects& e) { e.Sparks(4, 50, 60, 100, kC); }, 20, 4, 0, 0, 0, {},
       [](const recorded& r) {
         const Particle& p = r.fx.pending[1];  // draws 5..9
         const double sp = (0.35 + 0.65 * u(6)) * 100;
         EXPECT_FLOAT_EQ(p.VX, static_cast<float>(std::cos(kTau * u(5)) * sp));
         EXPECT_FLOAT_EQ(p.VY, static_cast<float>(0.6 * std::sin(kTau * u(5)) * sp));
         EXPECT_EQ(p.Z, rfAt(7, 2, 8));
         EXPECT_EQ(p.VZ, rfAt(8, 40, 160));
         EXPECT_EQ(p.Life, rfAt(9, 0.18, 0.45));
         EXPECT_EQ(p.X, 50);
         EXPECT_EQ(p.End, kC);
         EXPECT_EQ(p.Start, (RGB{255, 250, 235}));
         EXPECT_EQ(p.Gravity, -520);
         EXPECT_EQ(p.Shape, ShapeStreak);
         EXPECT_EQ(p.Blend, BlendAdd);
       }},
      {"Sparks none", [](Effects& e) { e.Sparks(0, 0, 0, 100, kC); e.Sparks(-3, 0, 0, 100, kC); }, 0, 0, 0, 0, 0, {}},
      {"Flame", [](Effects& e) { e.Flame(100, 100, 30); }, 27, 3, 0, 0, 0, every(8, 9, 3),
       [](const recorded& r) {
         const Particle& p = r.fx.pending[0];
         EXPECT_EQ(p.X, static_cast<float>(100 + rfAt(0, -10.5, 10.5)));
         EXPECT_EQ(p.Y, static_cast<float>(100 + rfAt(1, -6, 6)));
         EXPECT_EQ(p.Z, rfAt(2, 0, 6));
         EXPECT_EQ(p.Life, rfAt(6, 0.35, 0.7));
         EXPECT_FLOAT_EQ(p.Size0, rfAt(7, 0.18, 0.3) * 30);
         EXPECT_FLOAT_EQ(p.Size1, 1.8f);
         EXPECT_EQ(p.Wind, 0.6f);
       }},
      {"Smoke", [](Effects& e) { e.Smoke(0, 0, 20, 0.5, {255, 255, 255}); }, 8, 1, 0, 0, 0, {7},
       [](const recorded& r) {
         const Particle& p = r.fx.pending[0];
         EXPECT_EQ(p.End, (RGB{127, 127, 127}));
         EXPECT_EQ(p.Z, 6);
         EXPECT_FLOAT_EQ(p.Size1, rfAt(6, 0.9, 1.3) * 20);
         EXPECT_EQ(p.Alpha0, 0.5f);
       }},
      // 10 puffs of 7 draws after the flash, then 3 smokes of 8.
      {"Fireball", [](Effects& e) { e.Fireball(0, 0, 20, kD); }, 94, 13, 0, 0, 1,
       join(every(6, 7, 10), every(77, 8, 3)),
       [](const recorded& r) {
         EXPECT_EQ(r.fx.flashes[0].l.Radius, 56);
         EXPECT_EQ(r.fx.flashes[0].life, 0.35);
         EXPECT_EQ(r.fx.pending[10].Start, kD);  // the first smoke
       }},
      {"Mist", [](Effects& e) { e.Mist(0, 0, 20, 0.3, kC); }, 42, 6, 0, 0, 0, every(6, 7, 6)},
      {"Shards", [](Effects& e) { e.Shards(3, 0, 0, 10, 4, 90, kC); }, 21, 3, 0, 0, 0, every(6, 7, 3),
       [](const recorded& r) {
         const Particle& p = r.fx.pending[0];
         EXPECT_EQ(p.Z, static_cast<float>(10 + rfAt(2, 2, 8)));
         EXPECT_EQ(p.Spin, rfAt(5, -14, 14));
         EXPECT_EQ(p.Life, 1.4f);
       }},
      {"Shards none", [](Effects& e) { e.Shards(0, 0, 0, 10, 4, 90, kC); }, 0, 0, 0, 0, 0, {}},
      // Blob (2 draws), 5 satellites (5 each), 8 droplets (6 each).
      {"GooSplat", [](Effects& e) { e.GooSplat(0, 0, 20, kC, kD); }, 75, 8, 6, 0, 0,
       join(join({1}, every(6, 5, 5)), every(32, 6, 8)),
       [](const recorded& r) {
         const auto& q = r.fx.pending;
         EXPECT_EQ(q[0].Start, kC);
         EXPECT_EQ(q[0].Size0, 11);
         EXPECT_EQ(q[2].Start, kC);  // satellite 1
         EXPECT_EQ(q[3].Start, kD);  // satellite 2: every third satellite takes the second colour
         EXPECT_EQ(q[4].Start, kC);
         EXPECT_EQ(q[6].Start, kC);  // droplet 0
         EXPECT_EQ(q[7].Start, kD);  // droplet 1
         EXPECT_EQ(q[7].Land, LandStain);
       }},
      // 5 strands of 4 draws plus the line's seed, then 9 motes of 7.
      {"SilkBurst", [](Effects& e) { e.SilkBurst(0, 0, 32); }, 88, 9, 0, 5, 0, {},
       [](const recorded& r) {
         for (int i = 0; i < 5; ++i) EXPECT_EQ(r.fx.lines[i].Seed, v(5 * i + 4)) << i;
         EXPECT_EQ(r.fx.lines[1].Life, static_cast<double>(rfAt(7, 0.6, 1.2)));
         EXPECT_EQ(r.fx.lines[1].Sag, static_cast<double>(rfAt(8, -6, 10)));
         EXPECT_EQ(r.fx.pending[0].Size1, rfAt(25 + 6, 3, 6));
       }},
      {"Shimmer", [](Effects& e) { e.Shimmer(3, 0, 0, 64, 0); }, 6, 3, 0, 0, 0, {},
       [](const recorded& r) { EXPECT_FLOAT_EQ(r.fx.pending[2].X, static_cast<float>(64 * u(4))); }},
      {"Shimmer none", [](Effects& e) { e.Shimmer(-1, 0, 0, 64, 0); }, 0, 0, 0, 0, 0, {}},
      {"Scorch", [](Effects& e) { e.Scorch(0, 0, 10); }, 2, 0, 1, 0, 0, {1}},
      {"Glint", [](Effects& e) { e.Glint(0, 0, 5, 0.5, kC); }, 0, 1, 0, 0, 0, {}},
      {"Arc", [](Effects& e) { e.Arc(0, 0, 50, 0, 0.3, kC); }, 1, 0, 0, 1, 0, {},
       [](const recorded& r) {
         EXPECT_EQ(r.fx.lines[0].Seed, v(0));
         EXPECT_EQ(r.fx.lines[0].Jag, 0.16);
         EXPECT_EQ(r.fx.lines[0].Branches, 2);
       }},
      {"Beam", [](Effects& e) { e.Beam(0, 0, 50, 0, kC, 2); }, 1, 0, 0, 1, 0, {},
       [](const recorded& r) { EXPECT_EQ(r.fx.lines[0].Life, 0.09); }},
      {"Hit Rivuziva", [](Effects& e) { e.Hit(kRiv, 0, 0, 30); }, 20, 5, 0, 0, 0, {},
       [](const recorded& r) { EXPECT_EQ(r.fx.pending[0].End, MaterialFor(kRiv).Core); }},
      {"Hit Rirudi Viruzezo small", [](Effects& e) { e.Hit(kRir, 0, 0, 8); }, 35, 6, 0, 0, 0,
       join(every(6, 7, 5), {0}),  // the glint has no seed
       [](const recorded& r) { EXPECT_EQ(r.fx.pending[0].Size0, 2); }},
      {"Hit Rirudi Viruzezo", [](Effects& e) { e.Hit(kRir, 0, 0, 40); }, 42, 7, 0, 0, 0, join(every(6, 7, 6), {0}),
       [](const recorded& r) { EXPECT_EQ(r.fx.pending[0].Start, MaterialFor(kRir).Fluid); }},
      {"Hit Vavuzoviv", [](Effects& e) { e.Hit(kVav, 0, 0, 30); }, 25, 6, 0, 0, 0, {},
       [](const recorded& r) { EXPECT_EQ(r.fx.pending[0].End, MaterialFor(kVav).Ember); }},
      {"Hit race 7", [](Effects& e) { e.Hit(static_cast<Race>(7), 0, 0, 30); }, 25, 6, 0, 0, 0, {},
       [](const recorded& r) { EXPECT_EQ(r.fx.pending[0].End, MaterialFor(kVav).Ember); }},
      // Sparks 18×5, shards 10×7, silk 4×5 + 8×7, goo 2 + 5×5 + 8×6.
      {"Death Rivuziva", [](Effects& e) { e.Death(kRiv, 0, 100, 24, 0); }, 311, 44, 6, 4, 1, {},
       [](const recorded& r) { EXPECT_EQ(r.fx.flashes[0].l.Color, rgb(MaterialFor(kRiv).Core)); }},
      // Goo 2 + 6×5 + 10×6, mist 7×7, shards 7×7.
      {"Death Rirudi Viruzezo", [](Effects& e) { e.Death(kRir, 0, 100, 24, 0); }, 190, 24, 7, 0, 1, {}},
      // Arcs 3×(3 + seed), sparks 26×5, fireball 9×7 + 3×8, shards 9×7, scorch 2.
      {"Death Vavuzoviv", [](Effects& e) { e.Death(kVav, 0, 100, 24, 10); }, 294, 47, 1, 3, 2, {},
       [](const recorded& r) {
         EXPECT_EQ(r.fx.flashes[0].l.Color, rgb(MaterialFor(kVav).Hot));
         EXPECT_EQ(r.fx.flashes[0].l.Y, 90);
         EXPECT_EQ(r.fx.flashes[1].l.Y, 95);  // the fireball sits half the lift up
         const Line& arc = r.fx.lines[1];  // draws 4..6, seed 7
         const double len = (0.8 + 0.8 * u(5)) * 24;
         EXPECT_DOUBLE_EQ(arc.X1, std::cos(kTau * u(4)) * len);
         EXPECT_DOUBLE_EQ(arc.Life, 0.25 + 0.2 * u(6));
         EXPECT_EQ(arc.Seed, v(7));
       }},
      {"Death race 7", [](Effects& e) { e.Death(static_cast<Race>(7), 0, 100, 24, 10); }, 294, 47, 1, 3, 2, {}},
      // Chance, two offsets, a flame of 2×9, the smoke roll (0.34 < 0.35) and a smoke.
      {"Burning Rivuziva", [](Effects& e) { e.Burning(kRiv, 0, 0, 64, 1); }, 30, 3, 0, 0, 0,
       join(every(11, 9, 2), {29})},
      // Chance, offsets, the goo roll, a splat of 2 + 4×5 + 7×6, the smoke roll and a smoke.
      {"Burning Rirudi Viruzezo", [](Effects& e) { e.Burning(kRir, 0, 0, 64, 1); }, 77, 8, 5, 0, 0, {}},
      // Chance, offsets, a flame of 2×9, the smoke roll, a smoke, the spark roll (0.48 ≥ 0.05).
      {"Burning Vavuzoviv", [](Effects& e) { e.Burning(kVav, 0, 0, 64, 1); }, 31, 3, 0, 0, 0, {}},
      {"Burning at 0.35", [](Effects& e) { e.Burning(kVav, 0, 0, 64, 0.35); e.Burning(kRiv, 0, 0, 64, 0.1); }, 0,
       0, 0, 0, 0, {}},
      {"Burning NaN damage",
       [](Effects& e) { e.Burning(kRiv, 0, 0, 64, std::numeric_limits<double>::quiet_NaN()); }, 0, 0, 0, 0, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorded r;
    row.call(r.fx);
    EXPECT_EQ(r.gen->drawn, row.draws);
    EXPECT_EQ(r.air(), row.air);
    EXPECT_EQ(r.ground(), row.ground);
    EXPECT_EQ(static_cast<int>(r.fx.lines.size()), row.lines);
    EXPECT_EQ(static_cast<int>(r.fx.flashes.size()), row.flashes);
    if (!row.seeds.empty()) {
      ASSERT_EQ(row.seeds.size(), r.fx.pending.size());
      for (size_t i = 0; i < row.seeds.size(); ++i) EXPECT_EQ(r.fx.pending[i].Seed, row.seeds[i] & 63) << i;
    }
    if (row.fields) row.fields(r);
  }
}

TEST(Recipes, RefusedTailStillDraws) {
  recorded r;
  Particle filler;
  filler.Life = 1;
  std::vector<Particle> full(3995, filler);
  r.fx.Emit(full);
  r.fx.Sparks(10, 0, 0, 100, kC);
  EXPECT_EQ(r.gen->drawn, 50);
  EXPECT_EQ(r.fx.pending.size(), 4000u);
  // A goo splat on a full store: the blob and satellites stay, the droplets go; the draws as ever.
  r.fx.GooSplat(0, 0, 20, kC, kD);
  EXPECT_EQ(r.gen->drawn, 50 + 75);
  EXPECT_EQ(r.ground(), 6);
  // Silk strands on a full line list still draw their seeds.
  recorded lines;
  for (size_t i = 0; i < kMaxLines; ++i) lines.fx.Beam(0, 0, 1, 1, kC, 1);
  lines.fx.SilkBurst(0, 0, 32);
  EXPECT_EQ(lines.gen->drawn, static_cast<int64_t>(kMaxLines) + 88);
  EXPECT_EQ(lines.fx.lines.size(), kMaxLines);
}

bool sameParticles(const std::vector<Particle>& a, const std::vector<Particle>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tie(a[i].X, a[i].Y, a[i].Z, a[i].VX, a[i].VY, a[i].VZ, a[i].Life, a[i].Size0, a[i].Size1,
                 a[i].Alpha0, a[i].Seed, a[i].Spin, a[i].Ground, a[i].Shape, a[i].Blend) !=
            std::tie(b[i].X, b[i].Y, b[i].Z, b[i].VX, b[i].VY, b[i].VZ, b[i].Life, b[i].Size0, b[i].Size1,
                     b[i].Alpha0, b[i].Seed, b[i].Spin, b[i].Ground, b[i].Shape, b[i].Blend) ||
        a[i].Start != b[i].Start || a[i].End != b[i].End)
      return false;
  return true;
}

TEST(Recipes, SmallDeathUsesTwelvePixels) {
  for (Race race : {kRiv, kRir, kVav}) {
    recorded small, twelve;
    small.fx.Death(race, 40, 50, 5, 3);
    twelve.fx.Death(race, 40, 50, 12, 3);
    EXPECT_EQ(small.gen->drawn, twelve.gen->drawn);
    EXPECT_TRUE(sameParticles(small.fx.pending, twelve.fx.pending));
    ASSERT_EQ(small.fx.flashes.size(), twelve.fx.flashes.size());
    EXPECT_EQ(small.fx.flashes[0].l.Radius, twelve.fx.flashes[0].l.Radius);
  }
}

TEST(Recipes, BurningChanceAtFullDamage) {
  // The first draw decides: 0.75 still burns, just above it does not.
  recorded at;
  at.gen->head = {int64_t{3} << 61};  // 0.75
  at.fx.Burning(kRiv, 0, 0, 64, 1);
  EXPECT_GT(at.gen->drawn, 1);
  EXPECT_FALSE(at.fx.pending.empty());
  recorded above;
  above.gen->head = {(int64_t{3} << 61) + (int64_t{1} << 20)};
  above.fx.Burning(kRiv, 0, 0, 64, 1);
  EXPECT_EQ(above.gen->drawn, 1);
  EXPECT_TRUE(above.fx.pending.empty());
}

TEST(Recipes, MaterialsAndOtherRaces) {
  EXPECT_EQ(MaterialFor(kRiv).Core, (RGB{255, 122, 26}));
  EXPECT_EQ(MaterialFor(kRir).Goo, (RGB{190, 22, 40}));
  EXPECT_EQ(MaterialFor(kVav).Haze, (RGB{34, 32, 34}));
  EXPECT_EQ(MaterialFor(static_cast<Race>(7)), MaterialFor(kVav));
  EXPECT_EQ(MaterialFor(static_cast<Race>(-1)), MaterialFor(kVav));
  EXPECT_NE(MaterialFor(kRiv), MaterialFor(kRir));
}

TEST(Recipes, AbsurdSizesQueueNothingBroken) {
  recorded r;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  r.fx.Flame(0, 0, nan);
  r.fx.GooSplat(0, 0, inf, kC, kD);
  r.fx.Fireball(0, 0, nan, kC);
  for (const Particle& p : r.fx.pending) EXPECT_TRUE(std::isfinite(p.Size0));
  EXPECT_LE(r.fx.pending.size(), kMaxAirborne + 4001);
}

TEST(Bursts, ChainOfAStructure) {
  burstQueue q;
  q.structure(kRiv, 500, 400, 128);
  ASSERT_EQ(q.pending.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(q.pending[i].in, 0.12 * i);
    EXPECT_EQ(q.pending[i].final, i == 5);
    EXPECT_DOUBLE_EQ(q.pending[i].size, 0.45 * 128);
  }
  EXPECT_DOUBLE_EQ(q.pending[5].in, 0.6);
  const double d = 2 * 0.15 * 128;  // burst 5: distance (5 mod 3) × 0.15 × size at 12 radians
  EXPECT_DOUBLE_EQ(q.pending[5].x, 500 + std::cos(12.0) * d);
  EXPECT_DOUBLE_EQ(q.pending[5].y, 400 + 0.7 * std::sin(12.0) * d);

  burstQueue small;
  small.structure(kVav, 500, 400, 39);
  ASSERT_EQ(small.pending.size(), 3u);
  recorded r;
  small.update(r.fx, 1.0 / 60);
  EXPECT_EQ(small.pending.size(), 2u);
  // The first burst is a plain death at the centre: the same as calling it directly.
  recorded direct;
  direct.fx.Death(kVav, 500, 400, 0.45 * 39, 0);
  EXPECT_TRUE(sameParticles(r.fx.pending, direct.fx.pending));
  EXPECT_EQ(r.gen->drawn, direct.gen->drawn);
}

TEST(Bursts, LargeStepFiresAllInOrder) {
  for (Race race : {kRiv, kRir, kVav}) {
    burstQueue q;
    q.structure(race, 300, 200, 100);
    const std::vector<scheduledBurst> chain = q.pending;
    recorded r;
    q.update(r.fx, 5);
    EXPECT_TRUE(q.pending.empty());
    recorded direct;
    for (const scheduledBurst& b : chain) structureBurst(direct.fx, b.race, b.final, b.x, b.y, b.size);
    EXPECT_EQ(r.gen->drawn, direct.gen->drawn);
    EXPECT_TRUE(sameParticles(r.fx.pending, direct.fx.pending));
    EXPECT_EQ(r.fx.lines.size(), direct.fx.lines.size());
    // Nothing fires early: after 0.13 s only the two bursts due by then (of five).
    burstQueue half;
    half.structure(race, 300, 200, 100);
    recorded h;
    half.update(h.fx, 0.13);
    ASSERT_EQ(half.pending.size(), 3u);
    EXPECT_DOUBLE_EQ(half.pending[0].in, 0.24 - 0.13);
  }
}

TEST(Bursts, FinalBurstAddsTheFinish) {
  // The final burst of each race is its death plus more draws and more queued.
  for (Race race : {kRiv, kRir, kVav}) {
    recorded plain, last;
    structureBurst(plain.fx, race, false, 0, 0, 40);
    structureBurst(last.fx, race, true, 0, 0, 40);
    recorded death;
    death.fx.Death(race, 0, 0, 40, 0);
    EXPECT_EQ(plain.gen->drawn, death.gen->drawn);
    EXPECT_GT(last.gen->drawn, plain.gen->drawn);
    EXPECT_GT(last.fx.pending.size(), plain.fx.pending.size());
  }
  // Vavuzoviv: a fireball of 1.4 size (its flash) and a scorch of 1.6 size.
  recorded v;
  structureBurst(v.fx, kVav, true, 0, 0, 40);
  ASSERT_EQ(v.fx.flashes.size(), 3u);
  EXPECT_DOUBLE_EQ(v.fx.flashes[2].l.Radius, 2.8 * 56);
  EXPECT_EQ(v.fx.pending.back().Size0, 64);
  EXPECT_TRUE(v.fx.pending.back().Ground);
}

}  // namespace
}  // namespace corv::fx
