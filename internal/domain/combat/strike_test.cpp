#include "internal/domain/combat/strike.h"

#include <gtest/gtest.h>

#include "internal/domain/building/building.h"
#include "internal/domain/state/dirty.h"

namespace corv::combat {
namespace {

using unit::UnitType;

TEST(Strike, DamageAfterSizeFactorAndArmour) {
  struct Case {
    const char* name;
    UnitType attacker;
    UnitType target;
    int hpLost;
  };
  const Case cases[] = {
      // 8 normal against a Medium body with armour 1.
      {"Spiderling on Clanker", UnitType::Spiderling, UnitType::Clanker, 7},
      // int(10 × 0.25) - 3 is below 1: a positive attack always takes 1.
      {"T-Cell on Goliath", UnitType::TCell, UnitType::Goliath, 1},
      // 30 explosive on a Small body: int(15).
      {"Daddy Long Legs on Spiderling", UnitType::DaddyLongLegs, UnitType::Spiderling, 15},
      // Nothing to hit with: no damage, but the hit points are still marked as changed.
      {"Dendritic on Clanker", UnitType::Dendritic, UnitType::Clanker, 0},
  };
  for (const Case& c : cases) {
    const unit::Stats a = unit::StatsFor(c.attacker);
    unit::Unit t = unit::New(1, c.target, 1, 0, 0);
    t.DirtyMask = 0;
    EXPECT_FALSE(Strike(a.Attack, a.Damage, t)) << c.name;
    EXPECT_EQ(t.MaxHP - t.HP, c.hpLost) << c.name;
    EXPECT_EQ(t.DirtyMask, state::DirtyHP) << c.name;
  }
}

TEST(Strike, KillsAtZeroAndTreatsStructuresAsLargeWithArmourTwo) {
  unit::Unit mite = unit::New(1, UnitType::Mite, 1, 0, 0);
  mite.HP = 7;
  EXPECT_TRUE(Strike(8, unit::DamageType::Normal, mite));
  EXPECT_EQ(mite.HP, 0);
  EXPECT_FALSE(mite.Alive);

  building::Building b = building::New(2, building::BuildingType::SilkMill, 0, 0, 0);
  // 30 concussive on a Large structure: int(7.5) - 2.
  EXPECT_FALSE(Strike(30, unit::DamageType::Concussive, b));
  EXPECT_EQ(b.MaxHP - b.HP, 5);
  b.HP = 5;
  EXPECT_TRUE(Strike(30, unit::DamageType::Normal, b));
  EXPECT_FALSE(b.Alive);
}

TEST(SplashFraction, HalfInsideHalfTheRadiusAQuarterToTheEdge) {
  struct Case {
    double dist, radius, share;
  };
  const Case cases[] = {
      {0, 22, 0.5}, {11, 22, 0.5}, {11.001, 22, 0.25}, {22, 22, 0.25}, {22.001, 22, 0}, {0, 0, 0}, {0, -5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unit::SplashFraction(c.dist, c.radius), c.share) << c.dist << " of " << c.radius;
  }
}

}  // namespace
}  // namespace corv::combat
