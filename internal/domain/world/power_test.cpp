/*
 * These tests place structures at chosen distances and ask whether power fields and web platforms
 * reach them. Most expected values sit on or just beyond a rim, so they pin the inclusive distance
 * test and the owner match. Fields and platforms are read after spreadCreep or a full Tick has
 * run, not straight after a structure is placed. The production test goes through Tick to tie the
 * fields to the progress of a training queue.
 */
#include <gtest/gtest.h>

#include <set>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;

}  // namespace

// Walks the whole enum, so a newly added building type that needs power fails here until it is
// listed in needy.
TEST(Power, WhichStructuresNeedItAndWhichRaiseIt) {
  const std::set<BuildingType> needy = {BuildingType::AssemblyLine, BuildingType::RAndDBay,
                                        BuildingType::Firewall, BuildingType::ServerRack,
                                        BuildingType::Antenna};
  for (int i = 0; i < building::NumBuildingTypes; ++i) {
    const auto t = static_cast<BuildingType>(i);
    EXPECT_EQ(needsPower(t), needy.contains(t)) << building::String(t);
    EXPECT_EQ(powerSource(t), t == BuildingType::Foundry || t == BuildingType::BatteryBank)
        << building::String(t);
  }
  // Both values lie just outside the enum. needsPower must reject them before it looks up their
  // stats.
  EXPECT_FALSE(needsPower(static_cast<BuildingType>(-1)));
  EXPECT_FALSE(needsPower(static_cast<BuildingType>(building::NumBuildingTypes)));
}

TEST(Power, FieldsReachTheirRimForTheirOwnerOnly) {
  auto w = NewSized(3000, 2000);
  finishedAt(*w, BuildingType::Foundry, 2, 500, 500);
  finishedAt(*w, BuildingType::BatteryBank, 2, 2000, 500);
  // This one is not finished, so it adds nothing to the two fields counted below, even for its own
  // owner.
  buildingAt(*w, BuildingType::BatteryBank, 3, 1032, 1532);
  WorldTestAccess(*w).spreadCreep(0);
  ASSERT_EQ(w->PowerFields().size(), 2u);
  EXPECT_EQ(w->PowerFields()[0].R, 380);

  struct Case {
    int owner;
    double x, y;
    bool powered;
  };
  // With a radius of 380 around (500, 500), x = 880 is exactly on the rim and counts, while
  // 880.001 does not. The point (1250, 500) is 750 from both sources, so it falls in the gap
  // between them.
  const Case cases[] = {
      {2, 500, 500, true},   {2, 880, 500, true},  {2, 880.001, 500, false}, {2, 2000, 880, true},
      {2, 2000, 881, false}, {3, 500, 500, false}, {3, 1032, 1532, false},  // a site raises no field
      {2, 1250, 500, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorldTestAccess(*w).poweredAt(c.owner, c.x, c.y), c.powered)
        << c.owner << " at " << c.x << ", " << c.y;
  }

  // Powered asks at the structure's centre, and only for the types that need power.
  building::Building* in = buildingAt(*w, BuildingType::AssemblyLine, 2, 880, 500);
  // About 990 from the Foundry and 1063 from the Battery Bank, far outside both fields.
  building::Building* out = buildingAt(*w, BuildingType::AssemblyLine, 2, 1200, 1200);
  building::Building* rig = buildingAt(*w, BuildingType::DrillRig, 2, 2500, 1500);
  // It stands 200 from player 2's Foundry, well within 380, so the owner is what decides.
  building::Building* rival = buildingAt(*w, BuildingType::AssemblyLine, 3, 500, 700);
  EXPECT_TRUE(w->Powered(*in));
  EXPECT_FALSE(w->Powered(*out));
  EXPECT_TRUE(w->Powered(*rig)) << "the Drill Rig works anywhere";
  EXPECT_FALSE(w->Powered(*rival)) << "another player's field does not help";
}

// Fields must be refreshed before production advances within a step: the first tick after the
// Foundry dies already adds no training time.
TEST(Power, ProductionStopsTheStepAfterItsFoundryFalls) {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(2) = resource::PlayerResources{10000, 10000, 0, 200};
  building::Building* foundry = finishedAt(*w, BuildingType::Foundry, 2, 400, 400);
  // The line is 300 from the Foundry, inside its radius of 380.
  building::Building* line = finishedAt(*w, BuildingType::AssemblyLine, 2, 700, 400);
  ASSERT_TRUE(w->QueueUnit(2, line->ID, UnitType::Clanker));
  const production::Producer& p = w->Producers.at(line->ID);
  w->Tick(kStepSeconds);
  EXPECT_NEAR(p.Queue.front().TimeElapsed, kStepSeconds, 1e-12);

  foundry->HP = 0;
  foundry->Alive = false;
  w->Tick(kStepSeconds);
  EXPECT_NEAR(p.Queue.front().TimeElapsed, kStepSeconds, 1e-12) << "its field is gone";
  EXPECT_TRUE(w->PowerFields().empty());
  EXPECT_FALSE(w->Powered(*line));

  // A new Battery Bank in reach brings it back.
  finishedAt(*w, BuildingType::BatteryBank, 2, 700, 700);
  // The bank is 300 from the line. The total is two steps, not three, because the step spent
  // without power is not made up.
  w->Tick(kStepSeconds);
  EXPECT_NEAR(p.Queue.front().TimeElapsed, 2 * kStepSeconds, 1e-12);
}

TEST(Platforms, LiftOnlyTheirOwnersGroundUnitsAndTheWebTrap) {
  auto w = NewSized(3000, 2000);
  EXPECT_FALSE(WorldTestAccess(*w).onPlatform(*unitAt(*w, UnitType::Spiderling, 0, 100, 100)))
      << "no platforms";
  building::Building* trap = finishedAt(*w, BuildingType::WebTrap, 0, 1000, 1000);
  building::Building* rivalSite = buildingAt(*w, BuildingType::WebTrap, 1, 2000, 1000);
  WorldTestAccess(*w).spreadCreep(0);
  ASSERT_EQ(WorldTestAccess(*w).platforms.size(), 1u) << "a site carries no platform";
  EXPECT_EQ(WorldTestAccess(*w).platforms[0].R, 140);
  EXPECT_TRUE(WorldTestAccess(*w).onPlatform(*trap));
  EXPECT_FALSE(WorldTestAccess(*w).onPlatform(*rivalSite));

  struct Case {
    const char* what;
    UnitType type;
    int owner;
    double x, y;
    bool lifted;
  };
  // The trap sits at (1000, 1000) with radius 140, so y = 1140 is on the rim and still lifted. The
  // last three cases stand well inside and fail on flight, owner or race instead.
  const Case cases[] = {
      {"own ground unit", UnitType::Spiderling, 0, 1100, 1000, true},
      {"on the rim", UnitType::Spiderling, 0, 1000, 1140, true},
      {"just off it", UnitType::Spiderling, 0, 1000, 1140.01, false},
      {"an own flyer", UnitType::Spinnerette, 0, 1100, 1000, false},
      {"a rival's ground unit", UnitType::Spiderling, 1, 1100, 1000, false},
      {"another faction", UnitType::Clanker, 0, 1100, 1000, false},
  };
  for (const Case& c : cases) {
    unit::Unit* u = unitAt(*w, c.type, c.owner, c.x, c.y);
    EXPECT_EQ(WorldTestAccess(*w).onPlatform(*u), c.lifted) << c.what;
    // Removed so that the next case does not share the platform with this unit.
    w->RemoveUnit(u->ID);
  }
  // Other structures on it are not lifted.
  building::Building* mill = w->SpawnBuilding(BuildingType::SilkMill, 0, 1000 - 48, 1070);
  EXPECT_FALSE(WorldTestAccess(*w).onPlatform(*mill));
}

}  // namespace corv::world
