/*
 * Pins the ability tables and effect maths to exact numbers: which unit types have an active,
 * aura, on-hit effect, chain or recoil, how effects on one unit combine, and how venom turns time
 * into whole damage points. Several tests also sweep one id below and one above the valid range,
 * so lookups must answer unknown types with nothing. The replication test builds real units,
 * because that function reads and changes the killer's state.
 */
#include "internal/domain/ability/ability.h"

#include <vector>

#include <gtest/gtest.h>

namespace corv::ability {
namespace {

using unit::UnitType;

UnitType U(int i) { return static_cast<UnitType>(i); }

TEST(Actives, TableAndTargeting) {
  struct Case {
    UnitType t;
    AbilityType type;
    std::string_view name, hotkey;
    bool needsTarget;
  } cases[] = {
      {UnitType::TrapDoor, AbilityType::WebSnare, "Web Snare", "E", true},
      {UnitType::Spinnerette, AbilityType::SpinCanopy, "Spin Canopy", "F", true},
      {UnitType::BroodMother, AbilityType::SpawnBrood, "Spawn Brood", "R", false},
      {UnitType::BCell, AbilityType::AntibodySurge, "Antibody Surge", "E", false},
      {UnitType::Dendritic, AbilityType::MarkTarget, "Mark Target", "R", true},
      {UnitType::Wrenchling, AbilityType::Repair, "Repair", "E", true},
      {UnitType::Overclocked, AbilityType::Overclock, "Overclock", "R", false},
  };
  for (const auto& c : cases) {
    auto a = ActiveFor(c.t);
    // Stops the test on an empty optional, since the lines after it dereference it.
    ASSERT_TRUE(a.has_value()) << unit::String(c.t);
    EXPECT_EQ(a->Type, c.type) << unit::String(c.t);
    EXPECT_EQ(a->Name, c.name);
    EXPECT_EQ(a->Hotkey, c.hotkey);
    EXPECT_EQ(a->NeedsTarget(), c.needsTarget) << c.name;
    EXPECT_GT(a->Cooldown, 0) << c.name;
    EXPECT_FALSE(a->Blurb.empty()) << c.name;
  }
  int with = 0;
  // Each has_value() adds 0 or 1. The seven rows above already hold an active, so a total of 7
  // means no other type does, the two out-of-range ids included.
  for (int i = -1; i <= unit::NumUnitTypes; ++i) with += ActiveFor(U(i)).has_value();
  EXPECT_EQ(with, 7);

  Active brood = *ActiveFor(UnitType::BroodMother);
  EXPECT_EQ(brood.Cost, (resource::Cost{70, 35}));
  EXPECT_EQ(ActiveFor(UnitType::Spinnerette)->Cost, (resource::Cost{0, 25}));
  EXPECT_EQ(
      ActiveFor(UnitType::Spinnerette)->Blurb,
      "strings a web overhead: your units beneath are hidden from anyone not under it, and enemy flyers "
      "over it are slowed");
  EXPECT_EQ(ActiveFor(UnitType::TrapDoor)->CastRange, 240);
  EXPECT_EQ(ActiveFor(UnitType::BCell)->Radius, 150);
}

TEST(Auras, OnlyTheBCell) {
  auto aura = AuraFor(UnitType::BCell);
  ASSERT_TRUE(aura.has_value());
  EXPECT_EQ(aura->Radius, 56);
  EXPECT_EQ(aura->Heal, 8);
  EXPECT_EQ(aura->Damage, 6);
  EXPECT_EQ(aura->Interval, 2);
  for (int i = -1; i <= unit::NumUnitTypes; ++i) {
    // The B-Cell was just shown to have an aura, so its id must be 16; inserting a type before it
    // in the enum breaks this number.
    EXPECT_EQ(HasAura(U(i)), i == 16) << i;
    EXPECT_EQ(AuraFor(U(i)).has_value(), i == 16) << i;
  }
}

// The meaning of Power depends on the effect: 0.2 for a slow is the fraction of speed lost, 8 for
// venom is damage per second. Remaining is in seconds.
TEST(OnHitEffects, SpinnerettesSlowFangboisPoison) {
  auto slow = OnHit(UnitType::Spinnerette);
  ASSERT_TRUE(slow.has_value());
  EXPECT_EQ(slow->Type, AbilityType::Slow);
  EXPECT_EQ(slow->Remaining, 2);
  EXPECT_EQ(slow->Power, 0.2);
  auto venom = OnHit(UnitType::Fangboi);
  ASSERT_TRUE(venom.has_value());
  EXPECT_EQ(venom->Type, AbilityType::Venom);
  EXPECT_EQ(venom->Remaining, 3);
  EXPECT_EQ(venom->Power, 8);
  EXPECT_FALSE(OnHit(UnitType::Widow).has_value());
  EXPECT_FALSE(OnHit(U(40)).has_value());
}

TEST(EffectReaders, SlowMarkAndHaste) {
  using E = std::vector<Effect>;
  const Effect slow2{AbilityType::Slow, 1, 0.2}, slow85{AbilityType::Slow, 1, 0.85};
  const Effect mark3{AbilityType::MarkTarget, 1, 0.3}, mark1{AbilityType::MarkTarget, 1, 0.1};
  const Effect haste7{AbilityType::Overclock, 1, 0.7}, haste2{AbilityType::Overclock, 1, 0.2};
  const Effect venom{AbilityType::Venom, 1, 8};
  // With no effect of their kind present the readers return 1, 0 and 1. Marks follow the
  // strongest-only rule too, so 0.1 and 0.3 give 0.3 and not 0.4, while overclocks of 0.7 and 0.2
  // give 1.9.
  struct Case {
    E effects;
    double slow, vulnerability, haste;
  } cases[] = {
      {E{}, 1, 0, 1},
      {E{slow2, slow85}, 1 - 0.85, 0, 1},  // the strongest slow counts, not the sum
      {E{slow85, slow2}, 1 - 0.85, 0, 1},
      {E{mark1, mark3, venom}, 1, 0.3, 1},
      {E{haste7}, 1, 0, 1.7},
      {E{haste7, haste2, slow2}, 0.8, 0, 1 + 0.7 + 0.2},  // overclocks add up
      {E{venom}, 1, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(SlowFactor(c.effects), c.slow);
    EXPECT_DOUBLE_EQ(Vulnerability(c.effects), c.vulnerability);
    EXPECT_DOUBLE_EQ(HasteFactor(c.effects), c.haste);
  }
}

TEST(EffectDrain, VenomDealsWholePointsAndCarriesTheRest) {
  Effect venom{AbilityType::Venom, 3, 8};
  // Each step earns 8 x 0.05 = 0.4 points. Two steps bank 0.8 and deal nothing; the third reaches
  // 1.2, pays out 1 and keeps 0.2.
  EXPECT_EQ(venom.Drain(0.05), 0);
  EXPECT_NEAR(venom.accrued, 0.4, 1e-12);
  EXPECT_EQ(venom.Drain(0.05), 0);
  EXPECT_NEAR(venom.accrued, 0.8, 1e-12);
  EXPECT_EQ(venom.Drain(0.05), 1);
  EXPECT_NEAR(venom.accrued, 0.2, 1e-12);
  EXPECT_NEAR(venom.Remaining, 2.85, 1e-12);

  // Over its whole life a venom deals Power x duration, no more: the last step is cut short.
  Effect full{AbilityType::Venom, 3, 8};
  int total = 0;
  // A hundred steps cover 5 s, well past the 3 s life, so the later ones must add nothing to the 8
  // x 3 = 24 points.
  for (int i = 0; i < 100; ++i) total += full.Drain(0.05);
  EXPECT_EQ(total, 24);
  EXPECT_EQ(full.Remaining, 0);
  EXPECT_EQ(full.Drain(0.05), 0);

  // A slow only runs down. The first step leaves 0.02 s, less than the next step takes, so
  // Remaining must stop at exactly 0 rather than go negative.
  Effect slow{AbilityType::Slow, 0.07, 0.2};
  EXPECT_EQ(slow.Drain(0.05), 0);
  EXPECT_EQ(slow.Drain(0.05), 0);
  EXPECT_EQ(slow.Remaining, 0);
  EXPECT_EQ(slow.accrued, 0);
}

TEST(Markers, ChainAndRecoil) {
  // One id has a chain and one has recoil. The Zapper must be 23, since its profile is
  // dereferenced right after the loop.
  for (int i = -1; i <= unit::NumUnitTypes; ++i) {
    EXPECT_EQ(ChainFor(U(i)).has_value(), i == 23) << i;
    EXPECT_EQ(Recoil(U(i)), i == 26) << i;
  }
  ChainProfile zap = *ChainFor(UnitType::Zapper);
  EXPECT_EQ(zap.Jumps, 1);
  EXPECT_EQ(zap.Reach, 48);
  EXPECT_EQ(zap.Share, 0.5);
}

TEST(GreyGooReplication, OnceAndOnlyOnOrganicKills) {
  struct Case {
    UnitType killer;
    bool killerReplicated;
    UnitType victim;
    bool victimAlive;
    bool wantCopy;
  } cases[] = {
      {UnitType::GreyGoo, false, UnitType::Spiderling, false, true},
      {UnitType::GreyGoo, false, UnitType::TCell, false, true},
      {UnitType::GreyGoo, false, UnitType::Goliath, false, true},
      {UnitType::GreyGoo, false, UnitType::Clanker, false, false},  // machines do not feed it
      {UnitType::GreyGoo, false, UnitType::Spiderling, true, false},
      {UnitType::GreyGoo, true, UnitType::Spiderling, false, false},
      {UnitType::Buzzer, false, UnitType::Spiderling, false, false},
  };
  for (const auto& c : cases) {
    // Killer and victim differ in id, owner and position, so the checks on the copy show which of
    // the two each value came from.
    unit::Unit killer = unit::New(5, c.killer, 2, 10, 10);
    killer.Replicated = c.killerReplicated;
    unit::Unit victim = unit::New(6, c.victim, 1, 300, 400);
    if (!c.victimAlive) victim.TakeDamage(victim.HP);
    auto copy = HandleGreyGooReplication(killer, victim);
    EXPECT_EQ(copy.has_value(), c.wantCopy) << unit::String(c.killer) << " on " << unit::String(c.victim);
    // A successful copy also flags the killer, and a refused one leaves its flag as it was.
    EXPECT_EQ(killer.Replicated, c.killerReplicated || c.wantCopy) << unit::String(c.victim);
    if (!copy) continue;
    // The copy has no id of its own yet: 0 is neither the killer's 5 nor the victim's 6.
    EXPECT_EQ(copy->ID, 0u);
    EXPECT_EQ(copy->Type, UnitType::GreyGoo);
    EXPECT_EQ(copy->OwnerID, 2);
    EXPECT_EQ(copy->X, 300);
    EXPECT_EQ(copy->Y, 400);
    EXPECT_TRUE(copy->Replicated);
    EXPECT_TRUE(copy->Alive);
    EXPECT_EQ(copy->HP, unit::StatsFor(UnitType::GreyGoo).MaxHP);
  }

  // A copy never copies itself.
  unit::Unit killer = unit::New(5, UnitType::GreyGoo, 2, 0, 0);
  unit::Unit victim = unit::New(6, UnitType::Mite, 1, 0, 0);
  victim.TakeDamage(100);
  auto copy = HandleGreyGooReplication(killer, victim);
  ASSERT_TRUE(copy.has_value());
  // Replicated blocks both calls: the copy is born with it and the killer got it from the first
  // call.
  EXPECT_FALSE(HandleGreyGooReplication(*copy, victim).has_value());
  EXPECT_FALSE(HandleGreyGooReplication(killer, victim).has_value());
}

}  // namespace
}  // namespace corv::ability
