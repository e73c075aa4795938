/*
 * Tests the unit summaries and the watch that compares one frame with the next. The fixture holds
 * a real world and one watch; each test changes the world, calls sync with a chosen time step and
 * checks the lines and flags that come back. Most of them call sync once before the change under
 * test, because the first call reports nothing. The watch keeps its state between calls, so the
 * order of the steps within a test matters.
 */
#include "internal/scenes/game/notices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corv::game {
namespace {

using building::BuildingType;
using unit::UnitType;
using Lines = std::vector<std::string>;

// A small world with the local player (0) and a rival (1).
struct notices : ::testing::Test {
  void SetUp() override {
    w = world::NewSized(3000, 3000);
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
  }
  uint64_t unitOf(UnitType t, int owner = 0) { return w->SpawnUnit(t, owner, 100, 100)->ID; }
  // Leaves the building as it was spawned, for the tests that need to see it complete later.
  uint64_t siteOf(BuildingType t, double x, double y, int owner = 0) {
    return w->SpawnBuilding(t, owner, x, y)->ID;
  }
  uint64_t finished(BuildingType t, double x, double y, int owner = 0) {
    building::Building* b = w->SpawnBuilding(t, owner, x, y);
    w->CompleteBuilding(b);
    return b->ID;
  }
  // Marks the unit dead but leaves it in the world, which is one of the two ways a loss can show;
  // RemoveUnit is the other.
  void kill(uint64_t id) { w->Units.at(id).Alive = false; }

  std::unique_ptr<world::World> w;
  ownedWatch watch;
};

TEST(Summarise, NamesOneTypeCountsOneTypeOrCountsUnits) {
  struct Case {
    std::vector<UnitType> types;
    const char* verb;
    const char* want;
  };
  const Case cases[] = {
      {{UnitType::Wrenchling}, "ready", "Wrenchling ready"},
      {{UnitType::Mite, UnitType::Mite, UnitType::Mite}, "lost", "3 Mites lost"},
      {{UnitType::Spiderling, UnitType::Mite, UnitType::Spiderling, UnitType::Mite},
       "ready",
       "4 units ready"},
      {{UnitType::Platelet, UnitType::Phagocyte}, "lost", "2 units lost"},
  };
  // The mixed cases show that the count covers all units and not the types: two Spiderlings and
  // two Mites make "4 units ready".
  for (const Case& c : cases) EXPECT_EQ(summarise(c.types, c.verb), c.want);
}

TEST_F(notices, TheFirstSyncOnlyTakesStock) {
  unitOf(UnitType::Mite);
  unitOf(UnitType::Spiderling);
  siteOf(BuildingType::SilkMill, 600, 600);
  finished(BuildingType::EggSac, 1000, 1000);
  const ownedNews first = watch.sync(*w, 0, 0.016);
  EXPECT_TRUE(first.lines.empty());
  // The flags matter as much as the lines here, since the discarded first result must not leave
  // one set.
  EXPECT_FALSE(first.unitReady || first.unitLost || first.placed || first.destroyed);

  // A unit made afterwards is announced in the frame it is first seen.
  unitOf(UnitType::Mite);
  // The ready batch has not spoken yet, so its wait is already used up and the line comes without
  // delay.
  const ownedNews next = watch.sync(*w, 0, 0.016);
  EXPECT_EQ(next.lines, Lines{"Mite ready"});
  EXPECT_TRUE(next.unitReady);
}

// The steps of 0.5 and 2.0 are exact in binary, so the wait reaches exactly 0 when it should. The
// first line sets it to 2; four steps of 0.5 then bring it to 0, and the two Spiderlings made
// meanwhile share one line.
TEST_F(notices, UnitBatchesSpeakOnceEveryTwoSeconds) {
  watch.sync(*w, 0, 0.016);
  // (seconds since the previous frame, units made this frame, units killed this frame, lines wanted)
  struct Frame {
    double dt;
    std::vector<UnitType> made;
    int kills;
    Lines want;
    bool lostFlag;
  };
  // Units still living, newest last; the kills take from the end, so the frames must have made at
  // least as many units as they kill.
  std::vector<uint64_t> alive;
  const std::vector<Frame> frames = {
      {0.5, {UnitType::Spiderling}, 0, {"Spiderling ready"}, false},
      {0.5, {UnitType::Spiderling}, 0, {}, false},
      {0.5, {UnitType::Spiderling}, 0, {}, false},
      {0.5, {}, 0, {}, false},                       // 1.5 s into the window
      {0.5, {}, 0, {"2 Spiderlings ready"}, false},  // 2 s after the first line
      {0.5, {}, 2, {"2 Spiderlings lost"}, true},    // the lost batch has its own window
      {0.5, {}, 1, {}, true},                        // held back, but the flag is set now
      {2.0, {}, 0, {"Spiderling lost"}, false},
  };
  int n = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE("frame " + std::to_string(n++));
    for (UnitType t : f.made) alive.push_back(unitOf(t));
    for (int k = 0; k < f.kills; ++k) {
      kill(alive.back());
      alive.pop_back();
    }
    const ownedNews news = watch.sync(*w, 0, f.dt);
    EXPECT_EQ(news.lines, f.want);
    // The flag follows the units made in this very frame, even when the batch holds its line back.
    EXPECT_EQ(news.unitReady, !f.made.empty());
    EXPECT_EQ(news.unitLost, f.lostFlag);
  }
}

// Covers both ways of losing a unit in one frame. The watch keeps its units in an unordered map,
// so the order of the two losses is not fixed; a count of mixed types reads the same either way.
TEST_F(notices, UnitsOfTwoTypesLostInOneWindowAreCounted) {
  const uint64_t a = unitOf(UnitType::Mite);
  const uint64_t b = unitOf(UnitType::Spiderling);
  const uint64_t rival = unitOf(UnitType::Spiderling, 1);
  watch.sync(*w, 0, 0.016);
  kill(a);
  w->RemoveUnit(b);  // gone from the world altogether
  kill(rival);       // none of the watch's business
  const ownedNews news = watch.sync(*w, 0, 0.016);
  EXPECT_EQ(news.lines, Lines{"2 units lost"});
  EXPECT_TRUE(news.unitLost);
  EXPECT_FALSE(news.unitReady);
  // A step of 5 s outlasts the 2 s wait, so a loss wrongly kept in the batch would be spoken here.
  EXPECT_TRUE(watch.sync(*w, 0, 5).lines.empty()) << "each loss is told once";
}

// Runs one watch through the life of several structures, each step building on the state the last
// one left.
TEST_F(notices, StructuresArePlacedCompletedPoweredAndDestroyed) {
  const uint64_t foundry = finished(BuildingType::Foundry, 400, 400);
  const uint64_t line = finished(BuildingType::AssemblyLine, 600, 400);
  w->SettleFields();
  watch.sync(*w, 0, 0.016);
  // The later steps wait for this building to lose its power and regain it, so the test stops here
  // if it has none to begin with.
  ASSERT_TRUE(w->Powered(w->Buildings.at(line)));

  struct Step {
    const char* what;
    std::function<void()> change;
    Lines want;
    bool placed;
    bool destroyed;
  };
  // The steps capture these by reference because the list is built before the buildings exist; the
  // ids are filled in as the steps run.
  uint64_t bank = 0;
  uint64_t rig = 0;
  const std::vector<Step> steps = {
      {"a site is placed", [&] { rig = siteOf(BuildingType::DrillRig, 1500, 1500); }, {}, true, false},
      {"nothing changes", [] {}, {}, false, false},
      {"the site completes",
       [&] { w->Buildings.at(rig).BuiltPercent = 1; },
       {"Drill Rig complete"},
       false,
       false},
      {"and says so once", [] {}, {}, false, false},
      {"the field goes",
       [&] {
         // One sync sees both effects. Power is compared in the pass over the world and losses in
         // the pass after it, which fixes the order of the two lines.
         w->Buildings.at(foundry).Alive = false;
         w->SettleFields();
       },
       {"Assembly Line has no power", "Foundry destroyed"},
       false,
       true},
      {"the field returns",
       [&] {
         // The new building is first seen already complete, so it sets the placed flag but gives
         // no "complete" line.
         bank = finished(BuildingType::BatteryBank, 400, 400);
         w->SettleFields();
       },
       {"Assembly Line powered"},
       true,
       false},
      {"removed from the world in any way",
       [&] { w->Buildings.erase(rig); },
       {"Drill Rig destroyed"},
       false,
       true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    const ownedNews news = watch.sync(*w, 0, 0.016);
    EXPECT_EQ(news.lines, s.want);
    EXPECT_EQ(news.placed, s.placed);
    EXPECT_EQ(news.destroyed, s.destroyed);
    EXPECT_FALSE(news.unitReady || news.unitLost);
  }
  (void)bank;
}

// The second sync sees the building go from incomplete to complete while unpowered; the third sees
// no change, so the missing power is not reported later either.
TEST_F(notices, AStructureThatCompletesWithoutPowerOnlyCompletes) {
  const uint64_t site = siteOf(BuildingType::AssemblyLine, 2000, 2000);  // far from any field
  watch.sync(*w, 0, 0.016);
  w->CompleteBuilding(&w->Buildings.at(site));
  EXPECT_EQ(watch.sync(*w, 0, 0.016).lines, Lines{"Assembly Line complete"});
  EXPECT_TRUE(watch.sync(*w, 0, 0.016).lines.empty());
}

}  // namespace
}  // namespace corv::game
