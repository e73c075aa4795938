/*
 * Checks the fixed building tables against literal values, then the behaviour of one Building
 * record. Many cases give types as plain integers, so values beyond the table are as easy to write
 * as real ones. The table tests also check one look-up against another: a role must be on its
 * faction's menu, and a unit must have a single trainer. The record tests make a site with New and
 * drive it through BuildTick, TakeDamage and CanTarget, calling Clean first where the dirty bits
 * of one step matter.
 */
#include "internal/domain/building/building.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "internal/domain/state/dirty.h"

namespace corv::building {
namespace {

using unit::Race;
using unit::UnitType;

// The enum has int as its fixed underlying type, so casting -1, 24 or 100 is well defined and
// reaches the look-ups unchanged.
BuildingType B(int i) { return static_cast<BuildingType>(i); }
UnitType U(int i) { return static_cast<UnitType>(i); }

TEST(BuildingNames, String) {
  struct Case {
    int t;
    std::string_view want;
  } cases[] = {
      {0, "Egg Sac"},           {9, "Stem Cell Cluster"},  {18, "R&D Bay"},          {23, "Antenna"},
      {24, "Unknown Building"}, {100, "Unknown Building"}, {-1, "Unknown Building"},
  };
  for (const auto& c : cases) EXPECT_EQ(String(B(c.t)), c.want) << c.t;
}

// Types in [-1, 24] for which pred holds.
template <typename Pred>
std::vector<int> Which(Pred pred) {
  std::vector<int> out;
  // Both ends step one past the table, so a predicate that wrongly accepts an unknown type shows
  // up as an extra -1 or 24 in the list.
  for (int i = -1; i <= NumBuildingTypes; ++i) {
    if (pred(B(i))) out.push_back(i);
  }
  return out;
}

TEST(BuildingStatsTable, RowsAndPredicates) {
  EXPECT_EQ(StatsFor(B(24)), BuildingStats{});
  EXPECT_EQ(StatsFor(B(-1)), BuildingStats{});

  BuildingStats spitter = StatsFor(BuildingType::SpitterNest);
  EXPECT_EQ(spitter.Attack, 30);
  EXPECT_EQ(spitter.AttackRange, 125);
  EXPECT_EQ(spitter.Cooldown, 1.2);
  EXPECT_EQ(spitter.Damage, unit::DamageType::Explosive);
  EXPECT_TRUE(spitter.TargetsGround);
  EXPECT_TRUE(spitter.TargetsAir);
  BuildingStats marrow = StatsFor(BuildingType::BoneMarrow);
  EXPECT_EQ(marrow.MaxHP, 600);
  EXPECT_EQ(marrow.Width, 128);
  EXPECT_EQ(marrow.Height, 128);
  EXPECT_EQ(marrow.BuildTime, 65);
  EXPECT_EQ(marrow.Race, Race::RirudiViruzezo);

  for (int i = 0; i < NumBuildingTypes; ++i) {
    // Types are numbered in blocks of eight per faction, so integer division gives the race: 7 / 8
    // is 0, 8 / 8 is 1 and 23 / 8 is 2. A type inserted mid-block would break this.
    EXPECT_EQ(StatsFor(B(i)).Race, static_cast<Race>(i / 8)) << i;
    EXPECT_EQ(StatsFor(B(i)).Width, StatsFor(B(i)).Height) << i;
  }
  EXPECT_EQ(Which([](BuildingType t) { return StatsFor(t).Attack > 0; }), (std::vector<int>{3, 7, 11, 19}));
  EXPECT_EQ(Which([](BuildingType t) { return StatsFor(t).TargetsAir; }), (std::vector<int>{7}));
  EXPECT_EQ(Which([](BuildingType t) { return StatsFor(t).Detects; }), (std::vector<int>{6, 14, 23}));
  EXPECT_EQ(Which([](BuildingType t) { return StatsFor(t).SupplyProvided > 0; }),
            (std::vector<int>{0, 4, 8, 12, 16, 20}));
  EXPECT_EQ(Which(IsHQ), (std::vector<int>{0, 8, 16}));
  EXPECT_EQ(Which(IsProducer), (std::vector<int>{0, 1, 8, 9, 16, 17}));
  EXPECT_EQ(Which([](BuildingType t) { return ExtractsFrom(t).has_value(); }), (std::vector<int>{5, 13, 21}));
  EXPECT_EQ(ExtractsFrom(BuildingType::DrillRig), resource::ResourceType::Biomass);
}

// Unlike the all-zero stats row, the price of an unknown type is 100 energy. A real type can cost
// the same, as 13 does, so the price alone does not tell that a type is invalid.
TEST(BuildingPrices, CostFor) {
  struct Case {
    int t;
    resource::Cost want;
  } cases[] = {
      {0, {400, 0}},
      {8, {400, 0}},
      {16, {400, 0}},
      {17, {150, 0}},
      {10, {150, 50}},
      {19, {75, 0}},
      {4, {75, 0}},
      {13, {100, 0}},
      {6, {125, 50}},
      {14, {125, 50}},
      {7, {150, 75}},
      {15, {150, 75}},
      {22, {150, 75}},
      {23, {125, 50}},  // the Vavuzoviv tier-2 building and
                        // detector swap prices
      {24, {100, 0}},
      {-1, {100, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(CostFor(B(c.t)), c.want) << c.t;
}

TEST(BuildingMenus, TypesForRace) {
  auto ints = [](int r) {
    std::vector<int> out;
    for (BuildingType t : building::TypesForRace(static_cast<Race>(r))) out.push_back(static_cast<int>(t));
    return out;
  };
  EXPECT_EQ(ints(0), (std::vector<int>{0, 4, 1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(ints(1), (std::vector<int>{8, 12, 9, 10, 11, 13, 14, 15}));
  // 23 stands before 22 so that the detector takes the seventh place, as 6 and 14 do in the other
  // two menus.
  const std::vector<int> vavuzoviv = {16, 20, 17, 18, 19, 21, 23, 22};
  EXPECT_EQ(ints(2), vavuzoviv);
  EXPECT_EQ(ints(7), vavuzoviv);
  EXPECT_EQ(ints(-1), vavuzoviv);
}

// An unknown race value reads as the Vavuzoviv throughout, as the menus above and the match set-up
// read it; the roles of every faction hold together.
TEST(FactionRoles, RolesForKnownAndUnknownRaces) {
  struct Case {
    int race;
    BuildingType hq, supply, barracks, advanced;
    UnitType worker, combat;
  } cases[] = {
      {0, BuildingType::EggSac, BuildingType::CocoonCluster, BuildingType::SilkMill,
       BuildingType::NerveGanglion, UnitType::Mite, UnitType::Spiderling},
      {1, BuildingType::BoneMarrow, BuildingType::CapillaryHub, BuildingType::StemCellCluster,
       BuildingType::Thymus, UnitType::Platelet, UnitType::Phagocyte},
      {2, BuildingType::Foundry, BuildingType::BatteryBank, BuildingType::AssemblyLine,
       BuildingType::ServerRack, UnitType::Wrenchling, UnitType::Clanker},
  };
  for (const auto& c : cases) {
    const Roles r = RolesFor(static_cast<Race>(c.race));
    EXPECT_EQ(r.HQ, c.hq) << c.race;
    EXPECT_EQ(r.Supply, c.supply) << c.race;
    EXPECT_EQ(r.Barracks, c.barracks) << c.race;
    EXPECT_EQ(r.Advanced, c.advanced) << c.race;
    EXPECT_EQ(r.Worker, c.worker) << c.race;
    EXPECT_EQ(r.Combat, c.combat) << c.race;
    // The headquarters trains the worker, the barracks the combat unit, and every structure is on
    // the faction's menu.
    EXPECT_TRUE(CanProduce(r.HQ, r.Worker)) << c.race;
    EXPECT_TRUE(CanProduce(r.Barracks, r.Combat)) << c.race;
    const std::span<const BuildingType> menu = building::TypesForRace(static_cast<Race>(c.race));
    for (const BuildingType b :
         {r.HQ, r.Barracks, r.Supply, r.Tech, r.Defense, r.Extractor, r.Detector, r.Advanced})
      EXPECT_NE(std::find(menu.begin(), menu.end(), b), menu.end()) << c.race << " " << String(b);
  }
  // Comparing whole Roles values also covers Tech, Defense, Extractor and Detector, which the
  // table above does not spell out.
  for (const int unknown : {3, 7, -1})
    EXPECT_EQ(RolesFor(static_cast<Race>(unknown)), RolesFor(Race::Vavuzoviv));
}

TEST(CanProduce, WhoTrainsWhat) {
  struct Case {
    int b, u;
    bool want;
  } cases[] = {
      {1, 0, false},   // the factory leaves the worker to the headquarters
      {1, 30, true},   // the capital comes from the factory
      {1, 31, false},  // another faction's capital
      {2, 1, false},   // a lab trains nothing
      {17, 32, true}, {16, 21, false}, {0, 0, true},   {8, 10, true},  {8, 0, false},
      {24, 0, false}, {-1, 0, false},  {1, 33, false}, {1, -1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CanProduce(B(c.b), U(c.u)), c.want) << c.b << " " << c.u;

  // Every unit type is trained by exactly one building, of its own faction.
  for (int u = 0; u < unit::NumUnitTypes; ++u) {
    std::vector<int> trainers = Which([u](BuildingType b) { return CanProduce(b, U(u)); });
    // This has to be an ASSERT: the next lines read trainers[0], which does not exist if no
    // building trains the unit.
    ASSERT_EQ(trainers.size(), 1u) << u;
    EXPECT_TRUE(IsProducer(B(trainers[0]))) << u;
    // Comparing the two booleans checks both directions at once: a headquarters trains workers
    // only, and workers come from nowhere else.
    EXPECT_EQ(IsHQ(B(trainers[0])), unit::IsWorker(U(u))) << u;
  }
}

TEST(BuildingRecord, NewIsAConstructionSite) {
  Building b = New(9, BuildingType::Thymus, 2, 320, 480);
  EXPECT_EQ(b.ID, 9u);
  EXPECT_EQ(b.Type, BuildingType::Thymus);
  // The race follows from the building type, not from the owner: owner 2 still gets race 1 here,
  // because Thymus is type 15.
  EXPECT_EQ(b.Race, Race::RirudiViruzezo);
  EXPECT_EQ(b.OwnerID, 2);
  EXPECT_EQ(b.X, 320);
  EXPECT_EQ(b.Y, 480);
  EXPECT_EQ(b.HP, 350);
  EXPECT_EQ(b.MaxHP, 350);
  EXPECT_EQ(b.Width, 96);
  EXPECT_EQ(b.Height, 96);
  EXPECT_EQ(b.BuildTime, 50);
  EXPECT_EQ(b.Sight, 120);
  EXPECT_EQ(b.BuiltPercent, 0);
  EXPECT_FALSE(b.IsComplete());
  EXPECT_TRUE(b.Alive);
  EXPECT_FALSE(b.RallySet);
  EXPECT_EQ(b.RallyNodeID, 0u);
  EXPECT_EQ(b.Spread, 0);
  EXPECT_EQ(b.DirtyMask, state::DirtyNew);
  // The centre is the top-left corner plus half the size: 320 + 96 / 2 = 368 and 480 + 96 / 2 =
  // 528.
  EXPECT_EQ(b.CenterX(), 368);
  EXPECT_EQ(b.CenterY(), 528);
  EXPECT_EQ(b.Center(), (std::pair<double, double>{368, 528}));
  EXPECT_EQ(b.GetArmor(), 2);
  EXPECT_EQ(b.GetSize(), unit::SizeClass::Large);
  EXPECT_FALSE(b.IsCloaked());
  EXPECT_FALSE(b.IsFlying());
}

TEST(BuildingRecord, BuildTickCompletesExactly) {
  // A building takes its build time to the step, whatever rounding the sum of the steps picks up.
  for (int i = 0; i < NumBuildingTypes; ++i) {
    Building b = New(1, B(i), 0, 0, 0);
    int steps = 0;
    // The step limit ends the loop if progress ever stalls, so the test fails on the count instead
    // of hanging.
    while (!b.IsComplete() && steps < 10000) {
      b.BuildTick(0.05);
      ++steps;
    }
    // Rounding is needed because 0.05 has no exact binary form, so the quotient may fall just
    // under a whole number and a plain cast would lose a step.
    EXPECT_EQ(steps, static_cast<int>(std::lround(b.BuildTime / 0.05))) << String(B(i));
  }

  Building b = New(1, BuildingType::SilkMill, 0, 0, 0);  // 40 s
  int steps = 0;
  while (!b.IsComplete() && steps < 1000) {
    // Cleaning before every tick means the mask below holds only what that one tick set; without
    // it the bit from New would still be there.
    b.Clean();
    b.BuildTick(0.05);
    EXPECT_EQ(b.DirtyMask, state::DirtyMoved);
    ++steps;
  }
  // 40 s in steps of 0.05 s is 800 steps; a sum that ended slightly under 1 would need an 801st.
  EXPECT_EQ(steps, 800);
  EXPECT_EQ(b.BuiltPercent, 1);
  // Ticking a finished building must change nothing and mark nothing.
  b.Clean();
  b.BuildTick(0.05);
  EXPECT_EQ(b.BuiltPercent, 1);
  EXPECT_EQ(b.DirtyMask, 0);

  Building big = New(2, BuildingType::EggSac, 0, 0, 0);
  big.BuildTick(1000);  // one long step still stops at 1
  EXPECT_EQ(big.BuiltPercent, 1);

  Building odd = New(3, B(40), 0, 0, 0);  // no build time: nothing to advance
  odd.Clean();
  odd.BuildTick(0.05);
  // Dividing the step by a build time of 0 would give infinity and finish the site at once;
  // progress has to stay at 0 and unmarked.
  EXPECT_EQ(odd.BuiltPercent, 0);
  EXPECT_EQ(odd.DirtyMask, 0);
}

TEST(BuildingRecord, TakeDamage) {
  Building b = New(1, BuildingType::WebTrap, 0, 0, 0);  // 200 HP
  b.Clean();
  EXPECT_FALSE(b.TakeDamage(0));
  // A hit of 0 still marks the hit points as changed, although their value stays the same.
  EXPECT_EQ(b.DirtyMask, state::DirtyHP);
  EXPECT_FALSE(b.TakeDamage(150));
  EXPECT_EQ(b.HP, 50);
  EXPECT_TRUE(b.TakeDamage(50));  // exactly its hit points
  EXPECT_EQ(b.HP, 0);
  EXPECT_FALSE(b.Alive);
  EXPECT_TRUE(b.TakeDamage(10));  // already dead
  // Further damage leaves the hit points at 0 and never takes them negative.
  EXPECT_EQ(b.HP, 0);
}

TEST(BuildingRecord, CanTargetByLayer) {
  unit::Unit flyer = unit::New(1, UnitType::Buzzer, 1, 0, 0);
  unit::Unit walker = unit::New(2, UnitType::Clanker, 1, 0, 0);
  Building other = New(3, BuildingType::Foundry, 1, 0, 0);
  struct Case {
    BuildingType b;
    bool wantFlyer, wantWalker;
  } cases[] = {
      {BuildingType::WebTrap, false, true},       {BuildingType::SpitterNest, true, true},
      {BuildingType::ClotBarricade, false, true}, {BuildingType::Firewall, false, true},
      {BuildingType::EggSac, false, false},       {BuildingType::LymphNode, false, false},
  };
  for (const auto& c : cases) {
    // Each b is a site at 0 percent, so the expected hits also show that CanTarget does not ask
    // whether construction is complete.
    Building b = New(10, c.b, 0, 0, 0);
    EXPECT_EQ(b.CanTarget(flyer), c.wantFlyer) << String(c.b);
    EXPECT_EQ(b.CanTarget(walker), c.wantWalker) << String(c.b);
    // A structure never flies, so it counts as a ground target and shares the walker's expected
    // value.
    EXPECT_EQ(b.CanTarget(other), c.wantWalker) << String(c.b);
  }
}

}  // namespace
}  // namespace corv::building
