#include <gtest/gtest.h>

#include <cmath>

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
  targetIndex& idx = w->targetsIndex();
  const auto [x, y] = me->Center();
  unit::CombatTarget* got = idx.nearest(0, nullptr, x, y, 200);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->GetID(), low->ID);
  // accept can refuse the best; the next best is then taken.
  got = idx.nearest(0, [&](const unit::CombatTarget& t) { return t.GetID() != low->ID; }, x, y, 200);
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
  targetIndex& idx = w->targetsIndex();
  // Made after the index was built: not found until the next step.
  auto* late = w->SpawnUnit(UnitType::Spiderling, 1, 110, 110);
  // Killed after the index was built: skipped by searches, still offered to unit walks.
  b->Alive = false;
  std::vector<uint64_t> within;
  idx.forEachWithin([&](unit::CombatTarget& t, double) { within.push_back(t.GetID()); }, 110, 110, 100);
  EXPECT_EQ(within, std::vector<uint64_t>{a->ID});
  std::vector<uint64_t> walked;
  idx.forEachUnitWithin(
      [&](const unit::Unit& u) {
        walked.push_back(u.ID);
        return true;
      },
      110, 110, 100);
  EXPECT_EQ(walked, (std::vector<uint64_t>{a->ID, b->ID}));
  EXPECT_EQ(&w->targetsIndex(), &idx);
  EXPECT_EQ(idx.nearest(0, nullptr, 110, 110, 100), nullptr);
  // The next step's index has the newcomer; forEachWithin lists by ascending ID with distances.
  ++w->TickNum;
  std::vector<std::pair<uint64_t, double>> seen;
  w->targetsIndex().forEachWithin([&](unit::CombatTarget& t, double d) { seen.emplace_back(t.GetID(), d); }, 110,
                                  110, 100);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, a->ID);
  EXPECT_EQ(seen[1].first, late->ID);
  EXPECT_DOUBLE_EQ(seen[1].second, std::hypot(10.0, 10.0));
  // A unit walk stops as soon as its callback says so.
  int calls = 0;
  w->targetsIndex().forEachUnitWithin([&](const unit::Unit&) { return ++calls < 1; }, 110, 110, 100);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace corv::world
