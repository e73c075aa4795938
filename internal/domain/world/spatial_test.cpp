#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using unit::UnitType;

TEST(TargetIndex, NearestBreaksTiesTowardTheLowerIDAndPadsTheRadius) {
  auto w = NewSized(2000, 2000);
  auto* me = w->SpawnUnit(UnitType::Spiderling, 0, 490, 490);  // centre (500, 500)
  // Two enemies at exactly the same distance, in different cells, the higher ID inserted first
  // by cell order (it lies in the upper cell).
  auto* low = w->SpawnUnit(UnitType::Spiderling, 1, 590, 490);   // centre (600, 500)
  auto* high = w->SpawnUnit(UnitType::Spiderling, 1, 490, 390);  // centre (500, 400)
  ASSERT_LT(low->ID, high->ID);
  ++w->TickNum;
  const targetIndex& idx = WorldTestAccess::targetsIndex(*w);
  const auto [x, y] = me->Center();
  const unit::CombatTarget* got = idx.nearest(0, nullptr, x, y, 200);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->GetID(), low->ID);
  // accept can refuse the best; the next best is then taken.
  got = idx.nearest(
      0, [&](const unit::CombatTarget& t) { return t.GetID() != low->ID; }, x, y, 200);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->GetID(), high->ID);
  // A centre 30 beyond the radius still counts; 33 beyond does not.
  EXPECT_NE(idx.nearest(0, nullptr, x, y, 70), nullptr);
  EXPECT_EQ(idx.nearest(0, nullptr, x, y, 67), nullptr);
  // Own units are excluded.
  EXPECT_EQ(idx.nearest(1, nullptr, 600, 500, 70), me);
}

TEST(TargetIndex, BuiltOncePerStepWithTheLivingOnly) {
  auto w = NewSized(2000, 2000);
  auto* a = w->SpawnUnit(UnitType::Spiderling, 0, 100, 100);
  auto* b = w->SpawnUnit(UnitType::Spiderling, 1, 120, 100);
  auto* dead = w->SpawnUnit(UnitType::Spiderling, 1, 200, 200);
  dead->Alive = false;
  ++w->TickNum;
  const targetIndex& idx = WorldTestAccess::targetsIndex(*w);
  // Made after the index was built: not found until the next step.
  auto* late = w->SpawnUnit(UnitType::Spiderling, 1, 110, 110);
  // Killed after the index was built: skipped by searches, still offered to unit walks.
  b->Alive = false;
  std::vector<uint64_t> within;
  idx.forEachWithin([&](const unit::CombatTarget& t, double) { within.push_back(t.GetID()); }, 110, 110, 100);
  EXPECT_EQ(within, std::vector<uint64_t>{a->ID});
  std::vector<uint64_t> walked;
  idx.forEachUnitWithin(
      [&](const unit::Unit& u) {
        walked.push_back(u.ID);
        return true;
      },
      110, 110, 100);
  EXPECT_EQ(walked, (std::vector<uint64_t>{a->ID, b->ID}));
  EXPECT_EQ(&WorldTestAccess::targetsIndex(*w), &idx);
  EXPECT_EQ(idx.nearest(0, nullptr, 110, 110, 100), nullptr);
  // The next step's index has the newcomer; forEachWithin lists by ascending ID with distances.
  ++w->TickNum;
  std::vector<std::pair<uint64_t, double>> seen;
  WorldTestAccess::targetsIndex(*w).forEachWithin(
      [&](const unit::CombatTarget& t, double d) { seen.emplace_back(t.GetID(), d); }, 110, 110, 100);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, a->ID);
  EXPECT_EQ(seen[1].first, late->ID);
  EXPECT_DOUBLE_EQ(seen[1].second, std::hypot(10.0, 10.0));
  // A unit walk stops as soon as its callback says so.
  int calls = 0;
  WorldTestAccess::targetsIndex(*w).forEachUnitWithin([&](const unit::Unit&) { return ++calls < 1; }, 110,
                                                      110, 100);
  EXPECT_EQ(calls, 1);
}

// Positions far outside the world or not finite, and sizes and reaches far beyond any unit's, land
// in the ring of cells around the world: every query ends after visiting at most every cell once,
// and no value reaches a conversion an int cannot hold (UBSan checks the latter).
TEST(TargetIndex, OutlandishPositionsAndReachesStayInsideTheArray) {
  auto w = NewSized(2000, 2000);
  auto* near = unitAt(*w, UnitType::Spiderling, 1, 500, 500);
  const double nan = std::nan(""), inf = INFINITY;
  const double odd[] = {4e17, -4e17, 1e300, -1e300, nan, inf, -inf};
  std::vector<uint64_t> strays;
  for (double v : odd) {
    auto* u = w->SpawnUnit(UnitType::Spiderling, 1, 0, 0);
    u->X = v;
    u->Y = -v;
    strays.push_back(u->ID);
  }
  auto* giant = unitAt(*w, UnitType::Spiderling, 1, 1500, 1500);
  giant->Width = 1e8;
  giant->Sight = 1e8;
  ++w->TickNum;
  const targetIndex& idx = WorldTestAccess::targetsIndex(*w);
  EXPECT_EQ(idx.maxHalfWidth, 5e7);
  for (double x : {500.0, 4e17, -1e300, nan, inf}) {
    for (double r : {10.0, 1e8, 1e300, nan, inf}) {
      SCOPED_TRACE(testing::Message() << "query at " << x << " radius " << r);
      idx.nearest(0, nullptr, x, x, r);
      idx.forEachWithin([](const unit::CombatTarget&, double) {}, x, x, r);
      int walked = 0;
      idx.forEachUnitWithin([&](const unit::Unit&) { return ++walked > 0; }, x, x, r);
      EXPECT_LE(walked, static_cast<int>(w->Units.size()));
    }
  }
  // A reach of 1e8 around a unit inside the world finds every finite neighbour, the strays too.
  std::vector<uint64_t> found;
  idx.forEachWithin([&](const unit::CombatTarget& t, double) { found.push_back(t.GetID()); }, 500, 500, 1e8);
  EXPECT_EQ(found, (std::vector<uint64_t>{near->ID, giant->ID}));
  // The cell numbers saturate at the ring; NaN takes the first ring cell.
  EXPECT_EQ(targetIndex::cellOf(4e17, 15), 16);
  EXPECT_EQ(targetIndex::cellOf(-1e300, 15), -1);
  EXPECT_EQ(targetIndex::cellOf(nan, 15), -1);
  EXPECT_EQ(targetIndex::cellOf(INFINITY, 15), 16);
  EXPECT_EQ(targetIndex::cellOf(1999, 15), 15);
  EXPECT_EQ(targetIndex::cellOf(-5, 15), -1);
}

}  // namespace
}  // namespace corv::world
