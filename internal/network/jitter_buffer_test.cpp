#include "internal/network/jitter_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace corv::network {
namespace {

using state::CombatEvent;
using state::StatePayload;
using state::UnitDelta;

constexpr uint8_t kAll = 0xFF;

// Events as (attacker, target) pairs, for comparison.
std::vector<std::pair<int, int>> duels(const std::vector<CombatEvent>& events) {
  std::vector<std::pair<int, int>> out;
  for (const auto& e : events) out.emplace_back(e.AttackerID, e.TargetID);
  return out;
}

UnitDelta moved(uint16_t id, double x, double y) { return UnitDelta{id, 0x01, 0, x, y, 0}; }
UnitDelta full(uint16_t id, uint16_t type, double x, double y, int hp) {
  return UnitDelta{id, kAll, type, x, y, hp};
}

StatePayload stateAt(uint32_t tick, std::vector<UnitDelta> units = {}, std::vector<CombatEvent> events = {}) {
  StatePayload p;
  p.TickNum = tick;
  p.UnitDeltas = std::move(units);
  p.CombatEvents = std::move(events);
  return p;
}

std::optional<InterpolatedUnit> find(const std::vector<InterpolatedUnit>& units, uint16_t id) {
  for (const auto& u : units) {
    if (u.UnitID == id) return u;
  }
  return std::nullopt;
}

TEST(JitterBufferTest, EmptyBuffer) {
  JitterBuffer b(4);
  EXPECT_EQ(b.LatestTick(), 0u);
  EXPECT_TRUE(b.Interpolate(3).empty());
  EXPECT_TRUE(b.GetEvents(0, 100).empty());
}

TEST(JitterBufferTest, RepeatedTickChangesNothingNotEvenTheRunningState) {
  JitterBuffer b(4);
  b.Insert(stateAt(5, {full(1, 3, 10, 20, 40)}, {{1, 2}}));
  b.Insert(stateAt(5, {full(1, 7, 99, 99, 1), full(2, 3, 0, 0, 9)}, {{8, 9}}));
  // The next tick copies the running state: had the repeat been merged, unit 1 would be at 99.
  b.Insert(stateAt(6));
  EXPECT_EQ(b.Interpolate(6), (std::vector<InterpolatedUnit>{{1, 3, 10, 20, 40, kAll}}));
  EXPECT_EQ(duels(b.GetEvents(0, 10)), (std::vector<std::pair<int, int>>{{1, 2}}));
}

TEST(JitterBufferTest, MasksChooseTheFieldsAndAccumulate) {
  struct Case {
    const char* name;
    UnitDelta delta;
    InterpolatedUnit want;
  };
  // Every case starts from unit 1 made with type 3 at (10, 20) with 40 HP and mask 1|2|8.
  const Case cases[] = {
      {"HP alone", {1, 0x02, 9, 77, 77, 25}, {1, 3, 10, 20, 25, 0x0B}},
      {"position alone", {1, 0x01, 9, 77, 78, 25}, {1, 3, 77, 78, 40, 0x0B}},
      {"type alone", {1, 0x08, 9, 77, 78, 25}, {1, 9, 10, 20, 40, 0x0B}},
      {"other bits only carried", {1, 0x10, 9, 77, 78, 25}, {1, 3, 10, 20, 40, 0x1B}},
  };
  for (const auto& c : cases) {
    JitterBuffer b(1);  // one snapshot, returned as stored
    b.Insert(stateAt(1, {UnitDelta{1, 0x0B, 3, 10, 20, 40}}));
    b.Insert(stateAt(2, {c.delta}));
    EXPECT_EQ(b.Interpolate(2), (std::vector<InterpolatedUnit>{c.want})) << c.name;
  }
}

TEST(JitterBufferTest, AFifthSnapshotPushesOutTheOldest) {
  JitterBuffer b(4);
  for (uint32_t t = 1; t <= 5; ++t) {
    b.Insert(stateAt(t, {moved(1, 10.0 * t, 0)}, {{static_cast<uint16_t>(t), 0}}));
  }
  EXPECT_EQ(b.LatestTick(), 5u);
  EXPECT_EQ(duels(b.GetEvents(0, 100)), (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  // The clock before the oldest buffered tick holds at tick 2.
  EXPECT_EQ(find(b.Interpolate(0), 1)->X, 20);

  // A payload older than all four is merged into the running state, then its snapshot is the one dropped.
  b.Insert(stateAt(1, {moved(1, 500, 0)}, {{99, 0}}));
  EXPECT_EQ(duels(b.GetEvents(0, 100)), (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  b.Insert(stateAt(6));
  EXPECT_EQ(find(b.Interpolate(6), 1)->X, 500);
}

TEST(JitterBufferTest, OutOfOrderPayloadsAreBufferedInTickOrder) {
  JitterBuffer b(4);
  b.Insert(stateAt(3, {}, {{3, 0}}));
  b.Insert(stateAt(1, {}, {{1, 0}}));
  b.Insert(stateAt(2, {}, {{2, 0}}));
  EXPECT_EQ(b.LatestTick(), 3u);
  EXPECT_EQ(duels(b.GetEvents(0, 3)), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(duels(b.GetEvents(1, 2)), (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_TRUE(b.GetEvents(3, 3).empty());
}

TEST(JitterBufferTest, OneSnapshotIsReturnedAsStoredForAnyClock) {
  JitterBuffer b(4);
  b.Insert(stateAt(7, {full(4, 2, 30, 40, 50)}));
  const std::vector<InterpolatedUnit> want{{4, 2, 30, 40, 50, kAll}};
  for (double x : {-100.0, 0.0, 7.0, 7.5, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(b.Interpolate(x), want) << x;
  }
}

// Ticks 10, 11, 12 with unit 1 moving 100 → 104 → 112 while its HP falls 50 → 45 → 40.
class InterpolateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b.Insert(stateAt(10, {full(1, 3, 100, 200, 50)}));
    b.Insert(stateAt(11, {UnitDelta{1, 0x03, 0, 104, 200, 45}}));
    b.Insert(stateAt(12, {UnitDelta{1, 0x03, 0, 112, 200, 40}}));
  }
  JitterBuffer b{4};
};

TEST_F(InterpolateTest, PositionsBlendWhileTypeAndHPComeFromTheOlderSnapshot) {
  struct Case {
    double clock;
    double wantX;
    int wantHP;
  };
  const Case cases[] = {
      {10.5, 102, 50},  // halfway between 10 and 11
      {11, 104, 50},    // a middle snapshot: the pair that ends there, t = 1
      {11.25, 106, 45},
      {12, 112, 45},                                        // the newest: the last pair at t = 1
      {13, 120, 45},                                        // past the newest: extrapolated from the last two
      {9, 100, 50},                                         // before the oldest: the oldest as stored
      {std::numeric_limits<double>::quiet_NaN(), 112, 40},  // not a number: the newest as stored
  };
  for (const auto& c : cases) {
    auto units = b.Interpolate(c.clock);
    ASSERT_EQ(units.size(), 1u) << c.clock;
    EXPECT_DOUBLE_EQ(units[0].X, c.wantX) << c.clock;
    EXPECT_EQ(units[0].Y, 200) << c.clock;
    EXPECT_EQ(units[0].HP, c.wantHP) << c.clock;
    EXPECT_EQ(units[0].Type, 3) << c.clock;
  }
}

TEST(JitterBufferTest, UnitsInOnlyOneSnapshotOfThePairShowAsStored) {
  JitterBuffer b(4);
  // Unit 1 leaves the list (a full payload without it); unit 2 comes into it.
  b.InsertFull(stateAt(10, {full(1, 0, 100, 100, 10)}));
  b.InsertFull(stateAt(11, {full(2, 0, 500, 500, 20)}));
  auto units = b.Interpolate(10.5);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0], (InterpolatedUnit{1, 0, 100, 100, 10, kAll}));
  EXPECT_EQ(units[1], (InterpolatedUnit{2, 0, 500, 500, 20, kAll}));
  // Once the older snapshot is no longer one of the pair, the unit that left is gone.
  b.InsertFull(stateAt(12, {full(2, 0, 510, 500, 20)}));
  units = b.Interpolate(11.5);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].UnitID, 2);
  EXPECT_DOUBLE_EQ(units[0].X, 505);
}

TEST(JitterBufferTest, ForgetGoneDropsUnitsTheWorldNoLongerHolds) {
  JitterBuffer b(4);
  b.Insert(stateAt(1, {full(1, 0, 0, 0, 10), full(2, 0, 0, 0, 10), full(3, 0, 0, 0, 10)}));
  b.Insert(stateAt(2, {moved(2, 5, 0)}));
  // The world at tick 1 holds only unit 1; unit 2 was mentioned after that tick (a unit born later with the
  // same low bits, or news the reader has not seen yet) and so stays; unit 3 is gone.
  b.ForgetGone(1, {1});
  EXPECT_EQ(b.KnownUnits(), 2u);
  b.Insert(stateAt(3));
  // Between ticks 2 and 3 unit 3 still shows at its last state, as a unit that left the list does.
  EXPECT_EQ(b.Interpolate(2.5).size(), 3u);
  b.Insert(stateAt(4));
  auto units = b.Interpolate(3.5);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].UnitID, 1);
  EXPECT_EQ(units[1].UnitID, 2);
  // The world at tick 4 holds neither: both go, and a long run of empty payloads keeps the state empty.
  b.ForgetGone(4, {});
  for (uint32_t t = 5; t < 20; ++t) b.Insert(stateAt(t));
  EXPECT_EQ(b.KnownUnits(), 0u);
  EXPECT_TRUE(b.Interpolate(19).empty());
}

}  // namespace
}  // namespace corv::network
