// Fighting on the faction's own ground: hits made uphill and defences that need power.
#include <gtest/gtest.h>

#include <memory>

#include "internal/domain/combat/strike.h"
#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;

TEST(UphillPenalty, AGroundHitFromBelowLosesThirtyPercentOfItsAttack) {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  // The square spans 800 to 1200 on both axes, so the centre at x 830 stands on it while 760 and
  // 700 stay below. SetPlateaus hands the outlines to the fog at once, so no step has to run
  // before heights are asked for.
  w->SetPlateaus({Plateau{{{800, 800}, {1200, 800}, {1200, 1200}, {800, 1200}}}});
  unit::Unit* below = unitAt(*w, UnitType::Clanker, 0, 760, 1000);
  unit::Unit* above = unitAt(*w, UnitType::Clanker, 1, 830, 1000);
  unit::Unit* onFlat = unitAt(*w, UnitType::Clanker, 1, 700, 1000);
  // Another Clanker of the same make is the yardstick for what a reduced attack does.
  unit::Unit* yardstick = unitAt(*w, UnitType::Clanker, 1, 300, 300);
  ASSERT_TRUE(w->Uphill(*below, *above));
  ASSERT_FALSE(w->Uphill(*below, *onFlat));

  WorldTestAccess(*w).strike(*below, *above);
  // This strike bypasses the world, so height plays no part in it; the cast drops the fraction of
  // the reduced attack and the floor keeps it at 1 or more.
  combat::Strike(std::max(1, static_cast<int>(0.7 * below->Attack)), below->Damage, *yardstick);
  EXPECT_EQ(above->MaxHP - above->HP, yardstick->MaxHP - yardstick->HP);

  // Each target takes exactly one hit, which makes the total losses comparable.
  WorldTestAccess(*w).strike(*below, *onFlat);
  EXPECT_GT(onFlat->MaxHP - onFlat->HP, above->MaxHP - above->HP) << "no penalty on level ground";
}

TEST(PoweredDefences, AFirewallHoldsFireUntilPowerReachesIt) {
  auto w = NewSized(3000, 3000);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  building::Building* wall = finishedAt(*w, BuildingType::Firewall, 0, 1000, 1000);
  unit::Unit* enemy = unitAt(*w, UnitType::Clanker, 1, 1080, 1000);
  command::Command hold;
  hold.Type = command::CommandType::HoldPosition;
  // Holding position is meant to keep the Clanker 80 from the wall, centre to centre, so that
  // power is the only thing that changes between the two halves.
  w->Commands[enemy->ID] = hold;
  w->AttackStates[enemy->ID].CooldownLeft = 1e9;  // the Clanker holds its own fire

  for (int i = 0; i < 20; ++i) w->Tick(kStepSeconds);
  ASSERT_FALSE(w->Powered(*wall));
  EXPECT_EQ(enemy->HP, enemy->MaxHP) << "an unpowered Firewall never fires";

  // Finished at once, 120 from the wall's centre.
  finishedAt(*w, BuildingType::BatteryBank, 0, 1000, 880);
  for (int i = 0; i < 20; ++i) w->Tick(kStepSeconds);
  EXPECT_TRUE(w->Powered(*wall));
  EXPECT_LT(enemy->HP, enemy->MaxHP) << "with power in reach it fires";
}

}  // namespace
}  // namespace corv::world
