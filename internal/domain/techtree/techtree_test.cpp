/*
 * Checks the tech-tree lookups against literal type numbers, so a shifted table row or a
 * renumbered enum shows up as a failure. Small helpers cast plain integers to types, which also
 * lets the cases pass values outside the enums. Most tests fill a table of cases and then loop
 * over it, adding the case's index, name or number to the failure message. Two further loops walk
 * the whole unit and building tables and hold for any entries that stay within their faction.
 */
#include "internal/domain/techtree/techtree.h"

#include <vector>

#include <gtest/gtest.h>

namespace corv::techtree {
namespace {

using building::BuildingType;
using unit::Race;
using unit::UnitType;

UnitType U(int i) { return static_cast<UnitType>(i); }
BuildingType B(int i) { return static_cast<BuildingType>(i); }

// Keeps order and duplicates: two zeros mean two headquarters of the same type, and -1 yields
// Impossible.
std::vector<BuildingType> Bs(std::initializer_list<int> ints) {
  std::vector<BuildingType> out;
  for (int i : ints) out.push_back(B(i));
  return out;
}

// Covers ordinary rows, rows that need two headquarters, and values just outside the tables. Unit
// 33 and unit -1 require nothing, while buildings 24 and -3 require Impossible, here written as
// -1.
TEST(TechReqs, UnitAndBuildingRequirements) {
  struct Case {
    TechReqs got;
    std::vector<BuildingType> wantBuildings;
    int wantHQs;
  } cases[] = {
      {GetTechReqs(UnitType::Mite), Bs({0}), 0},
      {GetTechReqs(UnitType::Spinnerette), Bs({1}), 0},
      {GetTechReqs(UnitType::Neutrophil), Bs({9}), 0},
      {GetTechReqs(UnitType::Dendritic), Bs({10}), 0},
      {GetTechReqs(UnitType::Goliath), Bs({6}), 2},
      {GetTechReqs(UnitType::Erythrocyte), Bs({15}), 2},
      {GetTechReqs(UnitType::Selfwright), Bs({22}), 2},
      {GetTechReqs(U(33)), {}, 0},
      {GetTechReqs(U(-1)), {}, 0},
      {BuildReqs(BuildingType::EggSac), {}, 0},
      {BuildReqs(BuildingType::Foundry), {}, 0},
      {BuildReqs(BuildingType::SilkExtractor), Bs({0}), 0},
      {BuildReqs(BuildingType::SpitterNest), Bs({2}), 0},
      {BuildReqs(BuildingType::LymphNode), Bs({10}), 0},
      {BuildReqs(BuildingType::Antenna), Bs({18}), 0},
      {BuildReqs(B(24)), Bs({-1}), 0},
      {BuildReqs(B(-3)), Bs({-1}), 0},
  };
  // The rows have no names, so this index is what identifies a failing one.
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.Buildings, c.wantBuildings) << "case " << i;
    EXPECT_EQ(c.got.HQs, c.wantHQs) << "case " << i;
    ++i;
  }

  // Each call hands out a list of its own.
  TechReqs first = GetTechReqs(UnitType::Goliath);
  // If the calls shared storage, emptying this list would empty the next result too.
  first.Buildings.clear();
  EXPECT_EQ(GetTechReqs(UnitType::Goliath).Buildings, Bs({6}));

  // Requirements stay within the faction: a unit's is its race's, and so is a building's.
  for (int u = 0; u < unit::NumUnitTypes; ++u) {
    for (BuildingType b : GetTechReqs(U(u)).Buildings) {
      EXPECT_EQ(building::StatsFor(b).Race, unit::RaceFor(U(u))) << u;
    }
  }
  for (int b = 0; b < building::NumBuildingTypes; ++b) {
    // A headquarters has an empty list, so this inner loop does nothing for it.
    for (BuildingType need : BuildReqs(B(b)).Buildings) {
      EXPECT_EQ(building::StatsFor(need).Race, building::StatsFor(B(b)).Race) << b;
    }
  }
}

// The goliath needs building 6 and two headquarters, so its cases vary one condition at a time;
// building 16 is another faction's headquarters and still counts. The last case puts -1, the value
// of Impossible, in the player's list, and passes only because CanTrain refuses that requirement
// before searching the list.
TEST(TechReqs, CanTrainAndCanBuild) {
  const TechReqs goliath = GetTechReqs(UnitType::Goliath);
  struct Case {
    const char* name;
    bool got, want;
  } cases[] = {
      {"goliath, ganglion and one egg sac", CanTrain(goliath, Bs({6, 0})), false},
      {"goliath, ganglion and two egg sacs", CanTrain(goliath, Bs({0, 6, 0})), true},
      {"goliath, any headquarters counts", CanTrain(goliath, Bs({6, 0, 16})), true},
      {"goliath, two headquarters without a ganglion", CanTrain(goliath, Bs({0, 0})), false},
      {"spiderling with a silk mill", CanTrain(GetTechReqs(UnitType::Spiderling), Bs({1})), true},
      {"spiderling without", CanTrain(GetTechReqs(UnitType::Spiderling), Bs({0, 2})), false},
      {"unknown unit needs nothing", CanTrain(GetTechReqs(U(40)), {}), true},
      {"egg sac from nothing", CanBuild(BuildingType::EggSac, {}), true},
      {"venom gland after a silk mill", CanBuild(BuildingType::VenomGland, Bs({0, 1})), true},
      {"venom gland without", CanBuild(BuildingType::VenomGland, Bs({0})), false},
      {"unknown building never", CanBuild(B(24), Bs({0, 1, 2, 3, 4, 5, 6, 7, 8, 16})), false},
      {"not even beside a stray -1", CanBuild(B(24), Bs({-1, 0})), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Units 3, 12 and 24 need a lab, 17 and 29 a tier-2 building, and 30 is a capital. Units 40 and -1
// have no requirements, so Tier finds nothing to compare and gives 0.
TEST(TechTiers, Tier) {
  struct Case {
    int u, want;
  } cases[] = {
      {30, 2}, {3, 1}, {1, 0}, {40, 0}, {-1, 0}, {0, 0}, {10, 0}, {12, 1}, {24, 1}, {29, 2}, {17, 2}, {22, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Tier(U(c.u)), c.want) << c.u;
}

TEST(TechUnlocks, UnlockedBy) {
  // Turns either kind of list into plain integers, so one comparison style serves units and
  // buildings and a failure prints numbers.
  auto ints = [](const auto& list) {
    std::vector<int> out;
    for (auto v : list) out.push_back(static_cast<int>(v));
    return out;
  };
  // Expected lists are compared in order, so a change in menu order fails here even when the same
  // buildings are unlocked. Building 4 unlocks nothing because no table row names it, and 24 lies
  // outside the table.
  struct Case {
    int b;
    std::vector<int> units, buildings;
  } cases[] = {
      {1, {1, 2}, {2, 3}},
      {0, {0}, {4, 1, 5}},  // buildings come in build-menu order
      {16, {20}, {20, 17, 21}},
      {18, {23, 24, 25, 26}, {23, 22}},  // the Vavuzoviv menu puts the Antenna first
      {6, {7, 8, 9, 30}, {}},
      {15, {17, 18, 19, 31}, {}},
      {4, {}, {}},
      {24, {}, {}},
  };
  for (const auto& c : cases) {
    Unlocks got = UnlockedBy(B(c.b));
    EXPECT_EQ(ints(got.Units), c.units) << c.b;
    EXPECT_EQ(ints(got.Buildings), c.buildings) << c.b;
  }
}

TEST(TechUnlocks, HQOf) {
  EXPECT_EQ(HQOf(Race::Rivuziva), BuildingType::EggSac);
  EXPECT_EQ(HQOf(Race::RirudiViruzezo), BuildingType::BoneMarrow);
  EXPECT_EQ(HQOf(Race::Vavuzoviv), BuildingType::Foundry);
  // Values above and below the known races take the same fallback.
  EXPECT_EQ(HQOf(static_cast<Race>(5)), BuildingType::Foundry);
  EXPECT_EQ(HQOf(static_cast<Race>(-1)), BuildingType::Foundry);
}

// Like the headquarters, an unknown race's tier-2 building is the third faction's.
TEST(TechUnlocks, Tier2Of) {
  EXPECT_EQ(Tier2Of(Race::Rivuziva), BuildingType::NerveGanglion);
  EXPECT_EQ(Tier2Of(Race::RirudiViruzezo), BuildingType::Thymus);
  EXPECT_EQ(Tier2Of(Race::Vavuzoviv), BuildingType::ServerRack);
  EXPECT_EQ(Tier2Of(static_cast<Race>(5)), BuildingType::ServerRack);
  EXPECT_EQ(Tier2Of(static_cast<Race>(-1)), BuildingType::ServerRack);
}

}  // namespace
}  // namespace corv::techtree
