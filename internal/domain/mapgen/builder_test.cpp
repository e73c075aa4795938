// The generator and the building operations of the maps: walls, clumps, base deposits and the
// slot symmetries.
#include "internal/domain/mapgen/builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <set>

namespace corv::mapgen {
namespace {

TEST(Random, OutputsArePinned) {
  // Every side of an online match must draw these same numbers from the same seed; a change here
  // changes every map.
  base::Random zero = base::Random::Map(0);
  EXPECT_EQ(zero.Next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(zero.Next(), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(zero.Next(), 0x06C45D188009454Full);
  // A negative seed is its two's-complement bits.
  base::Random minus = base::Random::Map(-1);
  base::Random same = base::Random::Map(static_cast<int64_t>(0xFFFFFFFFFFFFFFFFull));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(minus.Next(), same.Next());
}

TEST(Random, DrawsStayInRangeAndCoverIt) {
  base::Random r = base::Random::Map(20261214);
  std::array<int, 3> below3{};
  double lo = 1, hi = 0;
  for (int i = 0; i < 30000; ++i) {
    const int64_t v = r.Int63();
    ASSERT_GE(v, 0);
    const double f = r.Float64();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
    const int64_t b = r.Below(3);
    ASSERT_GE(b, 0);
    ASSERT_LT(b, 3);
    ++below3[b];
  }
  EXPECT_LT(lo, 0.001);
  EXPECT_GT(hi, 0.999);
  for (int n : below3) EXPECT_NEAR(n, 10000, 400);
  EXPECT_EQ(r.Below(0), 0);
  EXPECT_EQ(r.Below(1), 0);
}

TEST(Transforms, MoveTheSidesOfAMap) {
  const Vec2 p{100, 250};
  EXPECT_EQ(identity()(p), p);
  EXPECT_EQ(rot180(5760, 4320)(p), (Vec2{5660, 4070}));
  struct Case {
    int k;
    Vec2 want;
  };
  for (const Case& c : {Case{0, {100, 250}}, Case{1, {6150, 100}}, Case{2, {6300, 6150}},
                        Case{3, {250, 6300}}, Case{4, {100, 250}}}) {
    EXPECT_EQ(quarterTurns(c.k, 6400)(p), c.want) << "k=" << c.k;
  }
}

// Whether b lies within the jitter of the polyline point a + (d × t) and has a wall's radius.
void ExpectWallDisc(const world::Blocker& b, Vec2 want, double size) {
  EXPECT_LE(std::abs(b.X - want[0]), 0.175 * size) << b.X;
  EXPECT_LE(std::abs(b.Y - want[1]), 0.175 * size) << b.Y;
  EXPECT_GE(b.R, 0.85 * size);
  EXPECT_LT(b.R, 1.15 * size);
}

TEST(Wall, PlacesDiscsAlongEachSegmentOnceAtEveryJoint) {
  struct Case {
    const char* what;
    std::vector<Vec2> points;
    std::vector<Vec2> centres;  // the discs before jitter
  };
  const std::vector<Case> cases = {
      {"no points", {}, {}},
      {"one point", {{10, 10}}, {}},
      {"a short segment: both ends", {{0, 0}, {30, 40}}, {{0, 0}, {30, 40}}},
      {"two short segments share the joint", {{0, 0}, {30, 40}, {60, 0}}, {{0, 0}, {30, 40}, {60, 0}}},
      {"a zero-length segment", {{5, 5}, {5, 5}}, {{5, 5}, {5, 5}}},
      // 160 ÷ 52.25 = 3.06: three steps of 53.33.
      {"three steps", {{0, 0}, {160, 0}}, {{0, 0}, {160.0 / 3, 0}, {320.0 / 3, 0}, {160, 0}}},
      // 200 ÷ 52.25 = 3.83: three steps of 66.67.
      {"a step count is truncated",
       {{0, 100}, {0, 300}},
       {{0, 100}, {0, 100 + 200.0 / 3}, {0, 100 + 400.0 / 3}, {0, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    builder b(7);
    const auto discs = b.wall(c.points, kWallSize);
    ASSERT_EQ(discs.size(), c.centres.size());
    for (size_t i = 0; i < discs.size(); ++i) ExpectWallDisc(discs[i], c.centres[i], kWallSize);
  }
}

TEST(Wall, DrawsThreeValuesPerDisc) {
  // Radius, x jitter, y jitter, in that order, from the builder's own generator.
  builder b(99);
  const auto discs = b.wall({{1000, 1000}, {1000, 1030}}, kWallSize);
  base::Random r = base::Random::Map(99);
  ASSERT_EQ(discs.size(), 2u);
  for (size_t i = 0; i < discs.size(); ++i) {
    const double e = r.Float64(), f = r.Float64(), g = r.Float64();
    EXPECT_DOUBLE_EQ(discs[i].R, (0.85 + 0.3 * e) * kWallSize);
    EXPECT_NEAR(discs[i].X - 1000, (f - 0.5) * kWallSize * 0.35, 1e-9);
    EXPECT_NEAR(discs[i].Y - (i == 0 ? 1000 : 1030), (g - 0.5) * kWallSize * 0.35, 1e-9);
  }
  EXPECT_EQ(b.rng.Next(), r.Next());  // nothing more was drawn
}

TEST(Blob, IsACentreAndFiveToSevenSatellites) {
  std::set<size_t> counts;
  for (int64_t seed = 0; seed < 60; ++seed) {
    builder b(seed);
    const auto discs = b.blob(2000, 1500, 200);
    ASSERT_GE(discs.size(), 6u);
    ASSERT_LE(discs.size(), 8u);
    counts.insert(discs.size());
    EXPECT_EQ(discs[0].X, 2000);
    EXPECT_EQ(discs[0].Y, 1500);
    EXPECT_EQ(discs[0].R, 160);
    const size_t m = discs.size() - 1;
    for (size_t i = 1; i < discs.size(); ++i) {
      const double dist = std::hypot(discs[i].X - 2000, discs[i].Y - 1500);
      EXPECT_GE(dist, 70 - 1e-9);
      EXPECT_LT(dist, 120);
      EXPECT_GE(discs[i].R, 90);
      EXPECT_LT(discs[i].R, 130);
      // Satellite i sits between i and i + 0.6 steps of a full turn ÷ m.
      double theta = std::atan2(discs[i].Y - 1500, discs[i].X - 2000);
      const double base = (i - 1) * 2 * std::numbers::pi / m;
      while (theta < base - 1e-9) theta += 2 * std::numbers::pi;
      EXPECT_LE(theta - base, 0.6 + 1e-9);
    }
  }
  EXPECT_EQ(counts, (std::set<size_t>{6, 7, 8}));
}

TEST(BaseDeposits, FaceAwayFromTheReferencePoint) {
  // Base (1000, 1000), reference straight above it: the arc is centred on +y.
  const auto d = baseDeposits(1500, 2500, 7, {1000, 0}, {1000, 1000});
  ASSERT_EQ(d.size(), 9u);
  const double theta0 = std::numbers::pi / 2;
  for (int i = 0; i < 7; ++i) {
    const double theta = theta0 - 1.25 + i * 2.5 / 6;
    EXPECT_EQ(d[i].Type, resource::ResourceType::Energy);
    EXPECT_EQ(d[i].Amount, 1500);
    EXPECT_NEAR(d[i].X, 1000 + 250 * std::cos(theta), 1e-9);
    EXPECT_NEAR(d[i].Y, 1000 + 250 * std::sin(theta), 1e-9);
  }
  EXPECT_NEAR(d[3].X, 1000, 1e-9);  // the middle one straight out
  EXPECT_NEAR(d[3].Y, 1250, 1e-9);
  for (int i : {7, 8}) {
    EXPECT_EQ(d[i].Type, resource::ResourceType::Biomass);
    EXPECT_EQ(d[i].Amount, 2500);
    EXPECT_NEAR(std::hypot(d[i].X - 1000, d[i].Y - 1000), 270, 1e-9);
  }
  EXPECT_NEAR(d[7].X, 1000 + 270 * std::cos(theta0 - 1.8), 1e-9);
  EXPECT_NEAR(d[8].X, 1000 + 270 * std::cos(theta0 + 1.8), 1e-9);

  // Six deposits span the same arc, ends included.
  const auto six = baseDeposits(1200, 2000, 6, {0, 500}, {1000, 500});
  ASSERT_EQ(six.size(), 8u);
  EXPECT_NEAR(std::atan2(six[0].Y - 500, six[0].X - 1000), -1.25, 1e-12);
  EXPECT_NEAR(std::atan2(six[5].Y - 500, six[5].X - 1000), 1.25, 1e-12);
}

TEST(BaseDeposits, ASingleEnergyDepositGoesStraightOut) {
  // The arc formula divides by the count less one; one deposit has no arc and must not land on
  // a point that is not a number.
  const auto d = baseDeposits(900, 800, 1, {0, 0}, {300, 400});
  ASSERT_EQ(d.size(), 3u);
  EXPECT_NEAR(d[0].X, 450, 1e-9);
  EXPECT_NEAR(d[0].Y, 600, 1e-9);
}

TEST(Place, CopiesOneSideToEverySlot) {
  sideLayout s;
  s.start = {100, 200};
  s.sites = {{300, 400}};
  s.walls = {{{0, 0}, {10, 0}}};
  s.blobs = {{500, 500, 100}};
  s.chokes = {{50, 60, 70, true}};
  s.plateau = {{0, 0}, {200, 0}, {200, 300}};
  s.deposits = {{resource::ResourceType::Biomass, 20, 30, 400}};
  builder b(3);
  b.place({identity(), rot180(1000, 800)}, s);
  const Map& m = b.m;
  EXPECT_EQ(m.Starts, (std::vector<Vec2>{{100, 200}, {900, 600}}));
  EXPECT_EQ(m.BaseSites, (std::vector<Vec2>{{100, 200}, {300, 400}, {900, 600}, {700, 400}}));
  ASSERT_EQ(m.Blockers.size() % 2, 0u);
  const size_t side = m.Blockers.size() / 2;
  for (size_t i = 0; i < side; ++i) {
    EXPECT_EQ(m.Blockers[side + i].X, 1000 - m.Blockers[i].X);
    EXPECT_EQ(m.Blockers[side + i].Y, 800 - m.Blockers[i].Y);
    EXPECT_EQ(m.Blockers[side + i].R, m.Blockers[i].R);
  }
  EXPECT_EQ(m.Chokes, (std::vector<Choke>{{50, 60, 70, true, 0}, {950, 740, 70, true, 1}}));
  ASSERT_EQ(m.Plateaus.size(), 2u);
  EXPECT_EQ(m.Plateaus[1].Outline, (std::vector<Vec2>{{1000, 800}, {800, 800}, {800, 500}}));
  EXPECT_EQ(m.Deposits, (std::vector<Deposit>{{resource::ResourceType::Biomass, 20, 30, 400},
                                              {resource::ResourceType::Biomass, 980, 770, 400}}));

  // Walls draw before clumps: the first two blockers are the wall's.
  builder w(3);
  const auto wall = w.wall(s.walls[0], kWallSize);
  const auto clump = w.blob(500, 500, 100);
  ASSERT_EQ(side, wall.size() + clump.size());
  EXPECT_EQ(m.Blockers[0], wall[0]);
  EXPECT_EQ(m.Blockers[side - 1], clump.back());

  // A side without a plateau gives none.
  builder flat(3);
  s.plateau.clear();
  flat.place({identity(), rot180(1000, 800)}, s);
  EXPECT_TRUE(flat.m.Plateaus.empty());
}

}  // namespace
}  // namespace corv::mapgen
