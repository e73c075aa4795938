// Fighting on the faction's own ground: hits made uphill and defences that need power.
#include <gtest/gtest.h>

#include <memory>

#include "internal/domain/combat/strike.h"
#include "internal/domain/world/test_spawn.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;

constexpr double kDt = 0.05;

building::Building* structureAt(World& w, BuildingType t, int owner, double cx, double cy) {
  const building::BuildingStats s = building::StatsFor(t);
  building::Building* b = w.SpawnBuilding(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
  w.CompleteBuilding(b);
  return b;
}

TEST(UphillPenalty, AGroundHitFromBelowLosesThirtyPercentOfItsAttack) {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  w->SetPlateaus({Plateau{{{800, 800}, {1200, 800}, {1200, 1200}, {800, 1200}}}});
  unit::Unit* below = unitAt(*w, UnitType::Clanker, 0, 760, 1000);
  unit::Unit* above = unitAt(*w, UnitType::Clanker, 1, 830, 1000);
  unit::Unit* onFlat = unitAt(*w, UnitType::Clanker, 1, 700, 1000);
  // Another Clanker of the same make is the yardstick for what a reduced attack does.
  unit::Unit* yardstick = unitAt(*w, UnitType::Clanker, 1, 300, 300);
  ASSERT_TRUE(w->uphill(*below, *above));
  ASSERT_FALSE(w->uphill(*below, *onFlat));

  w->strike(*below, *above);
  combat::Strike(std::max(1, static_cast<int>(0.7 * below->Attack)), below->Damage, *yardstick);
  EXPECT_EQ(above->MaxHP - above->HP, yardstick->MaxHP - yardstick->HP);

  w->strike(*below, *onFlat);
  EXPECT_GT(onFlat->MaxHP - onFlat->HP, above->MaxHP - above->HP) << "no penalty on level ground";
}

TEST(PoweredDefences, AFirewallHoldsFireUntilPowerReachesIt) {
  auto w = NewSized(3000, 3000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  building::Building* wall = structureAt(*w, BuildingType::Firewall, 0, 1000, 1000);
  unit::Unit* enemy = unitAt(*w, UnitType::Clanker, 1, 1080, 1000);
  command::Command hold;
  hold.Type = command::CommandType::HoldPosition;
  w->Commands[enemy->ID] = hold;
  w->AttackStates[enemy->ID].CooldownLeft = 1e9;  // the Clanker holds its own fire

  for (int i = 0; i < 20; ++i) w->Tick(kDt);
  ASSERT_FALSE(w->Powered(*wall));
  EXPECT_EQ(enemy->HP, enemy->MaxHP) << "an unpowered Firewall never fires";

  structureAt(*w, BuildingType::BatteryBank, 0, 1000, 880);
  for (int i = 0; i < 20; ++i) w->Tick(kDt);
  EXPECT_TRUE(w->Powered(*wall));
  EXPECT_LT(enemy->HP, enemy->MaxHP) << "with power in reach it fires";
}

}  // namespace
}  // namespace corv::world
