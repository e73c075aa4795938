/*
 * Checks world creation, entity spawning and removal, grid stamping, orders, read-outs and the
 * cached ID order. Most tests build a small or default-sized world, change it through its public
 * methods and compare the public maps or grid afterwards. Private rules and caches are reached
 * through WorldTestAccess. Many expected values follow from the 16-unit grid cell, whose centres
 * lie at 8, 24, 40 and so on, and from IDs being handed out in order from 1.
 */
#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

#include <gtest/gtest.h>

namespace corv::world {
namespace {

using building::BuildingType;
using command::Command;
using command::CommandType;
using resource::ResourceType;
using unit::UnitType;

// Blocked cells of the footprint layer, as (column, row) pairs.
std::vector<std::pair<int, int>> structureCells(const pathfinding::Grid& g) {
  std::vector<std::pair<int, int>> out;
  // Cells come out row by row, and callers compare whole vectors, so an expected list must use the
  // same order.
  for (int y = 0; y < g.Height(); ++y) {
    for (int x = 0; x < g.Width(); ++x) {
      // A cell that is collidable but not static is blocked by a structure and not by a terrain
      // blocker.
      if (g.IsCollidable(x, y) && !g.IsStatic(x, y)) out.emplace_back(x, y);
    }
  }
  return out;
}

TEST(World, NewSizedStartsEmptyWithGridFogAndSeed) {
  auto w = NewSized(320, 200);
  EXPECT_EQ(w->Grid.Width(), 21);
  // The division drops the remainder: 200 / 16 is 12, plus one makes 13.
  EXPECT_EQ(w->Grid.Height(), 13);
  ASSERT_NE(w->Fog, nullptr);
  EXPECT_EQ(w->Fog->WorldW, 320);
  EXPECT_EQ(w->WinnerID, -1);
  EXPECT_EQ(w->TerrainSeed, 200 + 7919 * 320);
  EXPECT_EQ(w->NextID, 0u);
  EXPECT_FALSE(w->Stats.has_value());
  auto n = New();
  EXPECT_EQ(n->WorldW, 2000);
  EXPECT_EQ(n->Grid.Width(), 126);
}

TEST(World, IDsAreSharedAcrossKinds) {
  auto w = NewSized(2000, 2000);
  auto* u = w->SpawnUnit(UnitType::Mite, 0, 100, 100);
  auto* b = w->SpawnBuilding(BuildingType::EggSac, 0, 300, 300);
  auto* n = w->SpawnNode(ResourceType::Biomass, 600, 600, 1500);
  auto* u2 = w->SpawnUnit(UnitType::Spiderling, 1, 200, 100);
  // The counter starts at 0 and the first entity gets 1, so 0 stays free to mean no entity.
  EXPECT_EQ(u->ID, 1u);
  EXPECT_EQ(b->ID, 2u);
  EXPECT_EQ(n->ID, 3u);
  EXPECT_EQ(u2->ID, 4u);
  EXPECT_EQ(w->NextID, 4u);
  // A construction site: full hit points, nothing built, brand new, with a queue for a producer.
  EXPECT_EQ(b->HP, b->MaxHP);
  EXPECT_EQ(b->BuiltPercent, 0);
  EXPECT_EQ(b->DirtyMask, 255);
  // The building took ID 2, and its production queue is stored under that same ID.
  ASSERT_TRUE(w->Producers.contains(2));
  EXPECT_EQ(w->Producers[2].MaxQueue, 5);
  EXPECT_TRUE(w->Producers[2].Queue.empty());
  EXPECT_FALSE(w->Producers.contains(1));
  EXPECT_EQ(n->DirtyMask, 255);
  EXPECT_EQ(n->Amount, 1500);
}

TEST(World, SpawnedUnitGetsOwnersUpgrades) {
  auto w = NewSized(2000, 2000);
  // Attack is copied out before the owner has any upgrades, as the baseline for the last check.
  const auto plain = w->SpawnUnit(UnitType::Spiderling, 0, 0, 0)->Attack;
  upgrade::Levels lv;
  for (const auto k : upgrade::All()) lv[k] = upgrade::UpgradeStatus{1, 0};
  // Written straight into the map, so only units spawned from here on pick the levels up.
  w->Upgrades[0] = lv;
  unit::Stats want = unit::StatsFor(UnitType::Spiderling);
  upgrade::ApplyUpgrades(lv, want, UnitType::Spiderling);
  const auto* u = w->SpawnUnit(UnitType::Spiderling, 0, 0, 0);
  EXPECT_EQ(u->Attack, want.Attack);
  EXPECT_EQ(u->MaxHP, want.MaxHP);
  // A new unit is missing no hit points, so a raised maximum leaves it at full health.
  EXPECT_EQ(u->HP, want.MaxHP);
  EXPECT_EQ(u->Armor, want.Armor);
  EXPECT_NE(want.Attack + want.Armor + want.MaxHP,
            plain + unit::StatsFor(UnitType::Spiderling).Armor + unit::StatsFor(UnitType::Spiderling).MaxHP)
      << "the upgrades chosen must change something";
}

TEST(FootprintCells, Table) {
  struct Case {
    const char* name;
    double x, y, w, h;
    // Filled as first column, end column, first row, end row, where the ends are exclusive. For
    // the box left of the map, x runs from -40 to 24. Both edges sit exactly on centres and are
    // left out, which leaves centres -24, -8 and 8, or columns -2 to 0.
    CellRange want;
  };
  const Case cases[] = {
      // No cell centre inside a small box: the one cell under its centre.
      {"10x10 between centres", 9, 9, 10, 10, {0, 1, 0, 1}},
      {"10x10 straddling a line", 28, 60, 10, 10, {2, 3, 4, 5}},
      // Centres 56, 72, 88 lie strictly inside 50..94.
      {"spans centres of columns 3..5", 50, 50, 44, 44, {3, 6, 3, 6}},
      // Edges exactly on centres 56 and 88 leave those columns out.
      {"edges on centres", 56, 56, 32, 32, {4, 5, 4, 5}},
      {"left of the map", -40, 0, 64, 64, {-2, 1, 0, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(footprintCells(c.x, c.y, c.w, c.h), c.want) << c.name;
  }
}

TEST(FootprintCells, NonsenseCoordinatesStayFarOutside) {
  // Covers a position that is not a number, a huge one and a huge negative size in one call.
  const CellRange r = footprintCells(std::nan(""), 1e300, 64, -1e300);
  // No cell of any real grid lies in there, and nothing overflowed on the way.
  EXPECT_TRUE(r.C1 <= 0 || r.C0 > 100000);
  // A range misses the grid if it ends at or before cell 0 or starts beyond any real map.
  EXPECT_TRUE(r.R1 <= 0 || r.R0 > 100000);
}

TEST(Stamping, BuildingAtMapEdgeStampsOnlyCellsInside) {
  auto w = NewSized(320, 320);  // 21 x 21 cells
  const auto before = w->Grid.Version();
  building::Building b;
  b.X = -40;
  b.Y = 300;
  b.Width = 64;
  b.Height = 64;
  // The building is never added to the world: stamping needs only its position and size.
  WorldTestAccess(*w).stampFootprint(b, true);
  // Columns -2..0 and rows 19..22: only column 0 and rows 19, 20 exist.
  const std::vector<std::pair<int, int>> want = {{0, 19}, {0, 20}};
  EXPECT_EQ(structureCells(w->Grid), want);
  // The version rises by one for each cell that really changes, here two.
  EXPECT_EQ(w->Grid.Version(), before + 2);
  // Stamping again changes nothing, so the version stays.
  WorldTestAccess(*w).stampFootprint(b, true);
  EXPECT_EQ(w->Grid.Version(), before + 2);
  WorldTestAccess(*w).stampFootprint(b, false);
  EXPECT_TRUE(structureCells(w->Grid).empty());
  // Clearing the same two cells counts as two more changes.
  EXPECT_EQ(w->Grid.Version(), before + 4);
}

TEST(Stamping, BlockerPastTheTopLeftCorner) {
  // The distance test includes its limit: the centre of cell (0, 0) is sqrt(64 + 64) away, exactly
  // the radius, while the next centre at (24, 8) is about 25.3 away.
  auto w = NewSized(320, 320);
  // Centre (0, 0), radius exactly the distance to the centre (8, 8) of cell (0, 0).
  w->SetBlockers({Blocker{0, 0, std::sqrt(128.0)}});
  EXPECT_TRUE(w->Grid.IsStatic(0, 0));
  EXPECT_FALSE(w->Grid.IsStatic(1, 0));
  EXPECT_FALSE(w->Grid.IsStatic(0, 1));
  EXPECT_EQ(w->Grid.Version(), 1u);

  // A larger disc: every cell whose centre is within 40 of (20, 20), and nothing else.
  auto v = NewSized(320, 320);
  v->SetBlockers({Blocker{20, 20, 40}});
  // The disc reaches x = 60 at most, so eight cells, or 128 units, cover it with a margin of cells
  // that must stay free.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Cell (2, 2) has its centre at (40, 40), about 28.3 away and inside. Cell (3, 3) has its
      // centre at (56, 56), about 50.9 away and outside.
      const bool in = std::hypot(20 - (16.0 * x + 8), 20 - (16.0 * y + 8)) <= 40;
      EXPECT_EQ(v->Grid.IsStatic(x, y), in) << x << "," << y;
    }
  }
  // Blockers never unstamp and count each real change once.
  const auto ver = v->Grid.Version();
  WorldTestAccess(*v).stampBlockers();
  EXPECT_EQ(v->Grid.Version(), ver);
}

TEST(Stamping, HugeOrBrokenBlockersAreBounded) {
  auto w = NewSized(320, 320);
  w->SetBlockers({Blocker{std::nan(""), 10, 50}, Blocker{10, 10, -5}, Blocker{160, 160, 1e300}});
  // The enormous disc covers the whole grid; the others stamp nothing.
  EXPECT_TRUE(w->Grid.IsStatic(0, 0));
  EXPECT_TRUE(w->Grid.IsStatic(20, 20));
  // Each of the 441 cells changes once, however large the radius is.
  EXPECT_EQ(w->Grid.Version(), 21u * 21u);
}

TEST(Orders, ResumeNodeRemembersTheGatheredNode) {
  auto w = NewSized(2000, 2000);
  Command gather;
  gather.Type = CommandType::Gather;
  gather.TargetID = 57;
  // No unit with ID 1 exists here; orders are kept by ID alone. With no earlier order to replace,
  // nothing is remembered yet.
  w->SetCommand(1, gather);
  EXPECT_TRUE(w->ResumeNode.empty());
  Command build;
  build.Type = CommandType::Build;
  // The remembered node is the target of the gather order being replaced, so the gather order has
  // to come first.
  w->SetCommand(1, build);
  ASSERT_TRUE(w->ResumeNode.contains(1));
  EXPECT_EQ(w->ResumeNode[1], 57u);
  Command move;
  move.Type = CommandType::Move;
  // Replacing the build order with anything but another build drops the node, so the worker does
  // not return to it later.
  w->SetCommand(1, move);
  EXPECT_FALSE(w->ResumeNode.contains(1));
  EXPECT_EQ(w->Commands[1].Type, CommandType::Move);
}

TEST(Orders, QueueHoldsSixteenAndSetCommandClearsIt) {
  auto w = NewSized(2000, 2000);
  Command c;
  c.Type = CommandType::Move;
  // The value -1 marks the first order, so it can be told from the queued ones, which carry 0 to
  // 16.
  c.TargetX = -1;
  w->QueueCommand(7, c);  // no current order: becomes it
  EXPECT_EQ(w->Commands[7].TargetX, -1);
  EXPECT_TRUE(w->QueuedCommands(7).empty());
  for (int i = 0; i < 17; ++i) {
    c.TargetX = i;
    w->QueueCommand(7, c);
  }
  const auto q = w->QueuedCommands(7);
  ASSERT_EQ(q.size(), 16u);
  EXPECT_EQ(q.front().TargetX, 0);
  EXPECT_EQ(q.back().TargetX, 15);  // the 17th was dropped
  // A direct order replaces the current one and also empties the full queue.
  w->SetCommand(7, c);
  EXPECT_TRUE(w->QueuedCommands(7).empty());
}

TEST(ReadOuts, UnitsInRectTouchingEdgesAndDeadUnits) {
  auto w = NewSized(2000, 2000);
  auto* a = w->SpawnUnit(UnitType::Mite, 0, 100, 100);
  auto* dead = w->SpawnUnit(UnitType::Mite, 0, 100, 100);
  // The unit stays in the map with Alive off, as one killed during a step does, so the read-out
  // has to skip it by its flag.
  dead->Alive = false;
  auto* far = w->SpawnUnit(UnitType::Mite, 0, 500, 500);
  // Taken from the unit itself, so the test holds whatever width the type has.
  const double right = a->X + a->Width;
  auto got = w->UnitsInRect(right, 0, right + 50, 1000);  // touches only the right edge
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], a);
  got = w->UnitsInRect(0, 0, 2000, 2000);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(got[1], far);
  // Starting just past the edge loses the first unit, and ending at 400 stops short of the one at
  // 500.
  EXPECT_TRUE(w->UnitsInRect(right + 0.001, 0, 400, 400).empty());
}

TEST(ReadOuts, IdleWorkersAndActiveBuildings) {
  auto w = NewSized(2000, 2000);
  // Only the ID is kept, which stays usable whatever happens to the unit.
  const auto idle = w->SpawnUnit(UnitType::Mite, 0, 0, 0)->ID;
  const auto busy = w->SpawnUnit(UnitType::Mite, 0, 0, 0)->ID;
  const auto stopped = w->SpawnUnit(UnitType::Platelet, 0, 0, 0)->ID;
  w->SpawnUnit(UnitType::Spiderling, 0, 0, 0);  // not a worker
  w->SpawnUnit(UnitType::Mite, 1, 0, 0);        // another player's
  Command c;
  c.Type = CommandType::Move;
  w->SetCommand(busy, c);
  // A default command is a Stop order, so this worker has an entry in Commands and still counts as
  // idle.
  w->SetCommand(stopped, Command{});
  EXPECT_EQ(w->IdleWorkerIDs(0), (std::vector<uint64_t>{idle, stopped}));

  auto* done = w->SpawnBuilding(BuildingType::EggSac, 0, 400, 400);
  w->SpawnBuilding(BuildingType::SilkMill, 0, 800, 400);  // still a site
  w->CompleteBuilding(done);
  EXPECT_EQ(w->GetActiveBuildings(0), (std::vector<BuildingType>{BuildingType::EggSac}));
  EXPECT_TRUE(w->GetActiveBuildings(1).empty());
}

TEST(ReadOuts, NearestNodeTiesGoToTheHigherID) {
  auto w = NewSized(2000, 2000);
  auto* u = w->SpawnUnit(UnitType::Mite, 0, 500, 500);
  w->SpawnNode(ResourceType::Energy, 600, 500, 100);              // 100 away
  auto* tie = w->SpawnNode(ResourceType::Energy, 400, 500, 100);  // 100 away, higher ID
  // The two nodes below are nearer, at 10 and 5 units, so they would win if type or amount were
  // ignored.
  w->SpawnNode(ResourceType::Biomass, 510, 500, 100);             // wrong type
  w->SpawnNode(ResourceType::Energy, 505, 500, 0);                // empty
  EXPECT_EQ(WorldTestAccess(*w).nearestNode(*u, ResourceType::Energy, 320), tie);
  EXPECT_EQ(WorldTestAccess(*w).nearestNode(*u, ResourceType::Energy, 100), tie);  // exactly at the bound
  // Just under 100, the limit shuts out both candidates and the result is null.
  EXPECT_EQ(WorldTestAccess(*w).nearestNode(*u, ResourceType::Energy, 99.9), nullptr);
}

TEST(Buildings, CompleteBuildingAddsSupplyOnce) {
  auto w = NewSized(2000, 2000);
  auto* b = w->SpawnBuilding(BuildingType::EggSac, 3, 400, 400);
  w->CompleteBuilding(b);
  EXPECT_EQ(b->BuiltPercent, 1);
  EXPECT_EQ(b->Spread, 380);
  const int supply = building::StatsFor(BuildingType::EggSac).SupplyProvided;
  EXPECT_EQ(w->Players[3].MaxSupply, supply);
  // Completing a finished building, or a null one, must leave the supply as it was.
  w->CompleteBuilding(b);
  w->CompleteBuilding(nullptr);
  // Checked before the next two buildings are finished, since they may raise the same player's
  // supply.
  EXPECT_EQ(w->Players[3].MaxSupply, supply);

  auto* marrow = w->SpawnBuilding(BuildingType::BoneMarrow, 3, 800, 400);
  auto* foundry = w->SpawnBuilding(BuildingType::Foundry, 3, 1200, 400);
  w->CompleteBuilding(marrow);
  w->CompleteBuilding(foundry);
  EXPECT_EQ(marrow->Spread, 340);
  // Foundry belongs to neither race that gets a radius on completion, so its spread stays 0.
  EXPECT_EQ(foundry->Spread, 0);
}

TEST(Entities, RemoveUnitForgetsEverythingAboutIt) {
  auto w = NewSized(2000, 2000);
  // The ID is copied because the unit pointer would dangle after the removal.
  const auto id = w->SpawnUnit(UnitType::Mite, 0, 0, 0)->ID;
  Command gather;
  gather.Type = CommandType::Gather;
  w->SetCommand(id, gather);
  Command build;
  build.Type = CommandType::Build;
  // Going from gathering to building creates a ResumeNode entry, so the removal has one to erase.
  w->SetCommand(id, build);
  w->AttackStates[id] = combat::AttackState{1};
  // These tables are private and normally filled by the rules, so the test seeds them by hand.
  WorldTestAccess(*w).regenAccum[id] = 0.5;
  WorldTestAccess(*w).effects[id] = {ability::Effect{}};
  w->RemoveUnit(id);
  EXPECT_FALSE(w->Units.contains(id));
  EXPECT_FALSE(w->Commands.contains(id));
  EXPECT_FALSE(w->ResumeNode.contains(id));
  EXPECT_FALSE(w->AttackStates.contains(id));
  EXPECT_FALSE(WorldTestAccess(*w).regenAccum.contains(id));
  EXPECT_FALSE(WorldTestAccess(*w).effects.contains(id));
}

TEST(IDOrders, CachedDuringAStepFreshOutside) {
  auto w = NewSized(2000, 2000);
  w->SpawnUnit(UnitType::Mite, 0, 0, 0);
  // Set by hand to stand in for a running step, since only then are the lists cached.
  WorldTestAccess(*w).ticking = true;
  const IDList first = WorldTestAccess(*w).sortedUnitIDs();
  // Comparing the shared pointers checks that it is the same list object, not merely equal
  // contents.
  EXPECT_EQ(WorldTestAccess(*w).sortedUnitIDs(), first);  // the same cached list
  // The spawn drops the cached order, so the next call builds a new list while the first pointer
  // keeps the old one alive.
  w->SpawnUnit(UnitType::Mite, 0, 0, 0);
  const IDList second = WorldTestAccess(*w).sortedUnitIDs();
  EXPECT_EQ(*first, (std::vector<uint64_t>{1}));  // a list handed out does not change
  EXPECT_EQ(*second, (std::vector<uint64_t>{1, 2}));
  WorldTestAccess(*w).ticking = false;
  // Outside a step each call builds its own list, and both are alive during the comparison, so
  // their addresses must differ.
  EXPECT_NE(WorldTestAccess(*w).sortedUnitIDs(), WorldTestAccess(*w).sortedUnitIDs());
}

TEST(Plateaus, ContainsAndHighGround) {
  Plateau sq{{{100, 100}, {300, 100}, {300, 300}, {100, 300}}};
  EXPECT_TRUE(sq.Contains(200, 200));
  EXPECT_FALSE(sq.Contains(50, 200));
  // A plateau without corners contains no point.
  EXPECT_FALSE(Plateau{}.Contains(0, 0));

  auto w = NewSized(640, 640);
  // Without plateaus no point is high.
  EXPECT_FALSE(w->HighGround(200, 200));
  w->SetPlateaus({sq});
  EXPECT_TRUE(w->HighGround(200, 200));
  EXPECT_TRUE(w->HighGround(112, 112));  // cell (3, 3), centre (112, 112) inside
  // The point falls in the cell whose centre is at x = 80, left of the square's edge at 100.
  EXPECT_FALSE(w->HighGround(90, 200));
  // Points beyond either side of the 640-unit map count as low ground.
  EXPECT_FALSE(w->HighGround(-1, 200));
  EXPECT_FALSE(w->HighGround(5000, 200));
}

}  // namespace
}  // namespace corv::world
