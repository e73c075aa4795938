/*
 * Checks the upgrade table and the rules that read a player's levels. The table tests pin names,
 * order, buildings, prices and times to literal values. The stat tests take a unit's base stats,
 * apply a set of levels and compare the whole result with an expected copy, so an effect on the
 * wrong unit fails as surely as a missing one. The last test covers the factors that are returned
 * as plain numbers and never touch the stats.
 */
#include "internal/domain/upgrade/upgrade.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace corv::upgrade {
namespace {

using building::BuildingType;
using unit::Race;
using unit::Stats;
using unit::UnitType;

// Builds types from plain numbers, also ones without an enumerator; the cast is well defined
// because the enum is based on int.
UpgradeType K(int i) { return static_cast<UpgradeType>(i); }

// Copies a span into a vector of numbers, since std::span has no equality operator to compare
// with.
std::vector<int> Ints(std::span<const UpgradeType> ks) {
  std::vector<int> out;
  for (UpgradeType k : ks) out.push_back(static_cast<int>(k));
  return out;
}

TEST(UpgradeTable, NamesAndLookups) {
  // 18 is the first number past the last type and -1 the last one before the first, so both ends
  // of the range check are tried.
  EXPECT_EQ(String(K(18)), "Unknown Upgrade");
  EXPECT_EQ(String(K(-1)), "Unknown Upgrade");
  EXPECT_EQ(String(K(11)), "Apoptosis");
  EXPECT_EQ(String(UpgradeType::OptimizedDrilling), "Optimized Drilling");
  EXPECT_FALSE(DefinitionFor(K(18)).has_value());
  EXPECT_FALSE(DefinitionFor(K(-1)).has_value());

  EXPECT_EQ(Ints(All()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(Ints(ResearchableAt(BuildingType::VenomGland)), (std::vector<int>{0, 1}));
  EXPECT_EQ(Ints(ResearchableAt(BuildingType::NerveGanglion)), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(Ints(ResearchableAt(BuildingType::ServerRack)), (std::vector<int>{15, 16, 17}));
  // A real building that no row names: its list exists but has a count of 0.
  EXPECT_TRUE(ResearchableAt(BuildingType::EggSac).empty());
  EXPECT_TRUE(ResearchableAt(static_cast<BuildingType>(24)).empty());
  EXPECT_TRUE(ResearchableAt(static_cast<BuildingType>(-1)).empty());

  // Every upgrade is researched at a building of its own faction, and every level is affordable in
  // principle: a positive time and a price in energy.
  for (UpgradeType k : All()) {
    // The optional can be dereferenced unchecked because All() yields only types that have a row.
    Definition d = *DefinitionFor(k);
    EXPECT_EQ(building::StatsFor(d.ResearchedAt).Race, d.Race) << String(k);
    // Holds the enum to blocks of six per faction, in the order of the Race values: Apoptosis is
    // 11, and 11 / 6 gives race 1.
    EXPECT_EQ(static_cast<int>(d.Race), static_cast<int>(k) / 6) << String(k);
    EXPECT_GT(d.Time, 0) << String(k);
    // Biomass is left out because some upgrades cost none, such as Silk Surge at 150/0.
    EXPECT_GT(d.Cost.Energy, 0) << String(k);
    EXPECT_GE(d.MaxLevel, 1) << String(k);
  }
}

TEST(UpgradeTable, PriceTimeAndRequirementPerLevel) {
  Definition chitin = *DefinitionFor(UpgradeType::ChitinPlating);  // 150/100, 60 s
  EXPECT_EQ(chitin.CostAt(0), (resource::Cost{150, 100}));
  EXPECT_EQ(chitin.CostAt(2), (resource::Cost{450, 300}));
  // Exact comparison of doubles works here, since the factors 1, 1.5 and 2 have no rounding error.
  EXPECT_EQ(chitin.TimeAt(0), 60);
  EXPECT_EQ(chitin.TimeAt(1), 90);
  EXPECT_EQ(chitin.TimeAt(2), 120);
  EXPECT_EQ(chitin.RequiresAt(0), std::nullopt);
  EXPECT_EQ(chitin.RequiresAt(1), BuildingType::NerveGanglion);

  // One upgrade of each other faction shows that the building follows the race; level 2 asks for
  // the same one as level 1 would.
  EXPECT_EQ(DefinitionFor(UpgradeType::MembraneHardening)->RequiresAt(2), BuildingType::Thymus);
  EXPECT_EQ(DefinitionFor(UpgradeType::HardenedAlloy)->RequiresAt(1), BuildingType::ServerRack);
  EXPECT_EQ(DefinitionFor(UpgradeType::HardenedAlloy)->RequiresAt(0), std::nullopt);
}

TEST(Levels, MissingMeansZero) {
  Levels none;
  EXPECT_EQ(level(none, UpgradeType::BarbedSilk), 0);
  // The pair is Level then Research, so this is level 2 with no progress.
  Levels some{{UpgradeType::BarbedSilk, {2, 0}}};
  EXPECT_EQ(level(some, UpgradeType::BarbedSilk), 2);
  EXPECT_EQ(level(some, UpgradeType::Neurotoxin), 0);
}

TEST(ApplyUpgrades, NoLevelsChangeNothing) {
  // Runs one step past both ends of the unit types, so numbers without a unit must also come out
  // unchanged.
  for (int i = -1; i <= unit::NumUnitTypes; ++i) {
    UnitType t = static_cast<UnitType>(i);
    Stats s = unit::StatsFor(t);
    ApplyUpgrades(Levels{}, s, t);
    EXPECT_EQ(s, unit::StatsFor(t)) << i;
  }
}

TEST(ApplyUpgrades, EachUpgradeReachesOnlyItsUnits) {
  struct Case {
    UpgradeType k;
    int lvl;
    // The expected change of one unit type's stats; types it leaves alone must come out unchanged.
    std::function<void(UnitType, Stats&)> want;
  } cases[] = {
      {UpgradeType::BarbedSilk, 3,
       [](UnitType t, Stats& s) {
         // Three levels at 3 attack each.
         if (t == UnitType::Spinnerette) s.Attack += 9;
       }},
      {UpgradeType::ChitinPlating, 2,
       [](UnitType, Stats& s) {
         // Tests the race instead of the type, because this bonus goes to every unit of the
         // faction.
         if (s.Race == Race::Rivuziva) s.MaxHP += 20;
       }},
      {UpgradeType::PheromoneAura, 1,
       [](UnitType t, Stats& s) {
         // Multiplies by the same factor as the code under test, so both sides round alike and can
         // be compared exactly.
         if (t == UnitType::BroodMother || t == UnitType::TickRider) s.Speed *= 1.15;
       }},
      {UpgradeType::MembraneHardening, 3,
       [](UnitType, Stats& s) {
         if (s.Race == Race::RirudiViruzezo) s.MaxHP += 45;
       }},
      {UpgradeType::RapidResponse, 1,
       [](UnitType t, Stats& s) {
         if (t == UnitType::Neutrophil) s.Speed *= 1.15;
       }},
      {UpgradeType::AntibodyPotency, 2,
       [](UnitType t, Stats& s) {
         if (t == UnitType::BCell) s.Attack += 6;
       }},
      {UpgradeType::CellularMemory, 1,
       [](UnitType t, Stats& s) {
         if (t == UnitType::Phagocyte || t == UnitType::TCell) s.AttackRange += 4;
       }},
      {UpgradeType::Apoptosis, 1,
       [](UnitType, Stats& s) {
         if (s.Race != Race::RirudiViruzezo) return;
         s.DeathDamage += 10;
         s.DeathRadius = 40;  // none of them has a death blast of its own
       }},
      {UpgradeType::HardenedAlloy, 3,
       [](UnitType t, Stats& s) {
         // Three levels at 25 hit points each, for this one unit and not the whole race.
         if (t == UnitType::Clanker) s.MaxHP += 75;
       }},
      {UpgradeType::TurboFirmware, 1,
       [](UnitType t, Stats& s) {
         if (t == UnitType::Buzzer) s.Speed *= 1.15;
       }},
      {UpgradeType::SwarmProtocols, 1,
       [](UnitType t, Stats& s) {
         if (t == UnitType::GreyGoo) s.Speed *= 1.2;
       }},
      // Upgrades that work elsewhere leave the stats alone.
      {UpgradeType::Neurotoxin, 2, [](UnitType, Stats&) {}},
      {UpgradeType::SilkSurge, 1, [](UnitType, Stats&) {}},
      {UpgradeType::Symbiosis, 1, [](UnitType, Stats&) {}},
      {UpgradeType::ArcConductors, 1, [](UnitType, Stats&) {}},
      {UpgradeType::NaniteRepair, 1, [](UnitType, Stats&) {}},
      // Level 0 is not researched.
      {UpgradeType::PheromoneAura, 0, [](UnitType, Stats&) {}},
  };
  for (const auto& c : cases) {
    // Holds a single upgrade, so a difference in the stats can come from no other.
    Levels levels{{c.k, {c.lvl, 0}}};
    for (int i = 0; i < unit::NumUnitTypes; ++i) {
      UnitType t = static_cast<UnitType>(i);
      Stats got = unit::StatsFor(t);
      ApplyUpgrades(levels, got, t);
      // Starts again from the base stats, because got has already been changed.
      Stats want = unit::StatsFor(t);
      c.want(t, want);
      EXPECT_EQ(got, want) << String(c.k) << " level " << c.lvl << " on " << unit::String(t);
    }
  }
}

TEST(ApplyUpgrades, ApoptosisKeepsALargerBlastAndStacksWithTheRest) {
  // Stats made by hand, because the case needs a blast radius above the 40 that Apoptosis
  // guarantees.
  Stats s;
  s.Race = Race::RirudiViruzezo;
  s.MaxHP = 100;
  s.DeathDamage = 5;
  s.DeathRadius = 60;
  Levels levels{{UpgradeType::Apoptosis, {1, 0}}, {UpgradeType::MembraneHardening, {1, 0}}};
  ApplyUpgrades(levels, s, UnitType::Macrophage);
  EXPECT_EQ(s.DeathRadius, 60);
  // The damage adds up, 5 + 10, while the radius above keeps the larger value.
  EXPECT_EQ(s.DeathDamage, 15);
  EXPECT_EQ(s.MaxHP, 115);

  // The race of the stats decides, not the levels held: Rivuziva levels do nothing to a Clanker.
  Stats clanker = unit::StatsFor(UnitType::Clanker);
  ApplyUpgrades(Levels{{UpgradeType::ChitinPlating, {3, 0}}}, clanker, UnitType::Clanker);
  EXPECT_EQ(clanker, unit::StatsFor(UnitType::Clanker));
}

TEST(UpgradeFactors, OnlyTheirUnitsAndRaces) {
  Levels all;
  for (UpgradeType k : All()) all[k] = {1, 0};
  // Level 2 shows that the venom bonus scales: 2.0 * 2 is the 4 expected below.
  all[UpgradeType::Neurotoxin] = {2, 0};
  const Levels none;
  struct Case {
    // Both are doubles, so the int from ChainJumpBonus needs its cast: braces reject a narrowing
    // conversion.
    double got, want;
  } cases[] = {
      {HarvestMultiplier(all, Race::Rivuziva), 1.5},
      {HarvestMultiplier(all, Race::RirudiViruzezo), 1.4},
      {HarvestMultiplier(all, Race::Vavuzoviv), 1.5},
      {HarvestMultiplier(all, static_cast<Race>(5)), 1},
      {HarvestMultiplier(none, Race::Rivuziva), 1},
      {HarvestMultiplier(Levels{{UpgradeType::SilkSurge, {1, 0}}}, Race::Vavuzoviv), 1},
      {VenomBonus(all, UnitType::Fangboi), 4},
      {VenomBonus(all, UnitType::Widow), 0},
      {VenomBonus(none, UnitType::Fangboi), 0},
      {LifestealFraction(all, UnitType::Tardigrade), 0.25},
      {LifestealFraction(all, UnitType::Goliath), 0},
      {LifestealFraction(none, UnitType::Tardigrade), 0},
      {static_cast<double>(ChainJumpBonus(all, UnitType::Zapper)), 1},
      {static_cast<double>(ChainJumpBonus(all, UnitType::Buzzer)), 0},
      {static_cast<double>(ChainJumpBonus(none, UnitType::Zapper)), 0},
      {RegenPerSecond(all, Race::Vavuzoviv), 1},
      {RegenPerSecond(all, Race::RirudiViruzezo), 0},
      {RegenPerSecond(none, Race::Vavuzoviv), 0},
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << "case " << i++;
}

}  // namespace
}  // namespace corv::upgrade
