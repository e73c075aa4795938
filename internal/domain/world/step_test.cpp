/*
 * Runs small worlds through World::Tick in steps of kStepSeconds and checks what the fixed order
 * of passes leaves behind. The tests set up units, buildings and queues, change some fields by
 * hand to force a death or a short timer, and then compare the world, the statistics and the
 * returned payload. Many expectations name the exact step on which something happens, so moving a
 * pass within Tick or changing how time is summed can break them. WorldTestAccess opens the
 * members that are not public.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using command::Command;
using command::CommandType;
using unit::UnitType;

// A structure that provides supply and is not a headquarters.
BuildingType supplyStructure() {
  // Takes the first matching type in enum order. Producers are passed over too, so the result has
  // no part in production.
  for (int t = 0; t < building::NumBuildingTypes; ++t) {
    const auto bt = static_cast<BuildingType>(t);
    if (!building::IsHQ(bt) && !building::IsProducer(bt) && building::StatsFor(bt).SupplyProvided > 0)
      return bt;
  }
  // Reached only if no type fits; the construction test then asserts that this one provides supply
  // before relying on it.
  return BuildingType::CocoonCluster;
}

// Two players, because checkVictory does nothing in a world with fewer.
std::unique_ptr<World> twoPlayers() {
  auto w = NewSized(1280, 1280);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  return w;
}

// For 20 s a step adds 0.05 / 20 = 0.0025, so the site takes 400 steps; for 40 s it takes 800.
TEST(Step, ConstructionCompletesOnceAndAddsSupplyOnce) {
  for (const double buildTime : {20.0, 40.0}) {
    auto w = twoPlayers();
    const BuildingType t = supplyStructure();
    const int supply = building::StatsFor(t).SupplyProvided;
    ASSERT_GT(supply, 0);
    auto* b = w->SpawnBuilding(t, 0, 400, 400);
    b->BuildTime = buildTime;
    // The building record's own sum: the step a site finishes on.
    int want = 0;
    double p = 0;
    while (p < 1) {
      ++want;
      p += kStepSeconds / buildTime;
      // Repeats the rounding near 1. Without it, a sum that ends a hair short of 1 would ask for
      // one step more than the build time.
      if (p > 1 - 1e-9) p = 1;
    }
    EXPECT_EQ(want, static_cast<int>(std::lround(buildTime * 20))) << "finishes when its time runs out";
    int doneAt = 0;
    // The 40 steps beyond completion would reveal supply being added a second time.
    for (int i = 1; i <= want + 40; ++i) {
      const double before = b->BuiltPercent;
      const auto payload = w->Tick(kStepSeconds);
      if (before < 1) {
        // While it is under construction the site changes on every step, so each payload has to
        // list it.
        ASSERT_EQ(payload.BuildingDeltas.size(), 1u);
        EXPECT_EQ(payload.BuildingDeltas[0].Mask & state::DirtyMoved, state::DirtyMoved);
      }
      if (doneAt == 0 && b->IsComplete()) {
        doneAt = i;
        EXPECT_EQ(w->Players[0].MaxSupply, supply);
      }
    }
    EXPECT_EQ(doneAt, want) << buildTime;
    EXPECT_EQ(b->BuiltPercent, 1);
    EXPECT_EQ(w->Players[0].MaxSupply, supply) << "added once";
  }
  // No build time: no progress.
  auto w = twoPlayers();
  auto* b = w->SpawnBuilding(supplyStructure(), 0, 400, 400);
  b->BuildTime = 0;
  for (int i = 0; i < 10; ++i) w->Tick(kStepSeconds);
  EXPECT_EQ(b->BuiltPercent, 0);
}

TEST(Step, ExtractorPaysOutThreeBiomassPerSecond) {
  struct Case {
    const char* name;
    int amount;               // of the deposit
    double offset;            // of the deposit's centre from the extractor's
    std::vector<int> paidOn;  // steps within the first 27 on which biomass arrives
  };
  // At 0.15 a step the total passes 1, 2, 3 and 4 at steps 7 (1.05), 14 (2.10), 20 (3.00) and 27
  // (4.05). The offsets 56 and 57 lie on either side of the reach, which is inclusive. With an
  // amount of 1, the first payment empties the deposit and depositAt no longer returns it.
  const std::vector<Case> cases = {
      {"rich deposit", 1000, 0, {7, 14, 20, 27}},
      {"deposit exactly 56 away", 1000, 56, {7, 14, 20, 27}},
      {"last biomass, then dry", 1, 0, {7}},
      {"no deposit within reach", 1000, 57, {}},
  };
  for (const Case& c : cases) {
    auto w = twoPlayers();
    auto* b = w->SpawnBuilding(BuildingType::SilkExtractor, 0, 400, 400);
    w->CompleteBuilding(b);
    auto* n = w->SpawnNode(resource::ResourceType::Biomass, b->CenterX() + c.offset, b->CenterY(), c.amount);
    std::vector<int> paid;
    int last = 0;
    for (int i = 1; i <= 27; ++i) {
      w->Tick(kStepSeconds);
      // Compares with the step before, so the list holds the steps on which biomass arrived, not
      // the amounts.
      if (w->Players[0].Biomass != last) paid.push_back(i);
      last = w->Players[0].Biomass;
    }
    EXPECT_EQ(paid, c.paidOn) << c.name;
    EXPECT_EQ(w->Players[0].Biomass, static_cast<int>(c.paidOn.size())) << c.name;
    EXPECT_EQ(w->StatsFor(0).first.Gathered, static_cast<int>(c.paidOn.size())) << c.name;
    EXPECT_EQ(n->Amount, c.amount - static_cast<int>(std::min<size_t>(c.paidOn.size(), c.amount))) << c.name;
    if (c.paidOn.empty()) {
      // mineExtractor returns before touching the accumulator when it finds no deposit, so not
      // even a zero entry may appear.
      EXPECT_FALSE(WorldTestAccess(*w).extractorAccum.contains(b->ID)) << c.name;
    }
  }
}

TEST(Step, RemovalOfDestroyedBuildings) {
  auto w = twoPlayers();
  const BuildingType t = supplyStructure();
  auto* site = w->SpawnBuilding(t, 0, 100, 100);  // under construction
  auto* hq = w->SpawnBuilding(BuildingType::EggSac, 0, 400, 100);
  w->CompleteBuilding(hq);
  auto* sold = w->SpawnBuilding(t, 1, 800, 800);
  // Player 1 keeps this headquarters, so there is a winner once player 0 has lost everything.
  w->SpawnBuilding(BuildingType::EggSac, 1, 1000, 1000);
  auto& r = w->Players[0];
  r.Energy = 50;
  const int hqSupply = building::StatsFor(BuildingType::EggSac).SupplyProvided;
  // The unfinished site has added nothing yet; the whole maximum comes from the completed
  // headquarters.
  ASSERT_EQ(r.MaxSupply, hqSupply);
  auto& queue = w->Producers.at(hq->ID).Queue;
  // A training time of 100 s keeps all three in the queue during the single step below.
  for (int i = 0; i < 3; ++i) queue.push_back({UnitType::Mite, 100, 0});
  // Supply for the three queued units plus 2 for others, so exactly 2 must remain once the queue
  // is freed.
  r.CurrentSupply = 3 * unit::StatsFor(UnitType::Mite).Supply + 2;
  // Copied now, because the step destroys the buildings and the pointers must not be used after
  // it.
  const uint64_t siteID = site->ID, hqID = hq->ID, soldID = sold->ID;
  site->Alive = false;
  hq->Alive = false;
  sold->Alive = false;
  WorldTestAccess(*w).sold.insert(soldID);
  // A leftover fraction planted by hand: removal has to clear it whatever the building's type.
  WorldTestAccess(*w).extractorAccum[siteID] = 0.5;
  w->Tick(kStepSeconds);
  EXPECT_FALSE(w->Buildings.contains(siteID));
  EXPECT_FALSE(w->Buildings.contains(hqID));
  EXPECT_FALSE(w->Buildings.contains(soldID));
  EXPECT_FALSE(w->Producers.contains(hqID));
  EXPECT_FALSE(WorldTestAccess(*w).extractorAccum.contains(siteID));
  EXPECT_TRUE(WorldTestAccess(*w).sold.empty());
  EXPECT_EQ(r.MaxSupply, 0) << "only the complete headquarters took supply away";
  EXPECT_EQ(r.CurrentSupply, 2) << "queued units freed their supply";
  EXPECT_EQ(r.Energy, 50) << "no refund";
  // The unfinished site counts as a loss just like the headquarters.
  EXPECT_EQ(w->StatsFor(0).first.StructuresLost, 2);
  EXPECT_EQ(w->StatsFor(1).first.StructuresLost, 0) << "a sold building is not lost";
  // Footprints are free again.
  const pathfinding::Point p = pathfinding::ToGrid(110, 110);
  EXPECT_FALSE(w->Grid.IsCollidable(p.X, p.Y));
  // Player 0 has no structures left.
  EXPECT_EQ(w->WinnerID, 1);
}

TEST(Step, DeadUnitsAreReportedThenRemoved) {
  auto w = twoPlayers();
  auto* still = w->SpawnUnit(UnitType::Spiderling, 0, 100, 100);
  auto* dying = w->SpawnUnit(UnitType::Spiderling, 0, 300, 100);
  auto* walker = w->SpawnUnit(UnitType::Spiderling, 1, 500, 100);
  const uint64_t dyingID = dying->ID;
  // The walker supplies a moving unit for the payload. The order and the attack state given to the
  // dying unit are there to check that its removal clears both.
  w->SetCommand(walker->ID, moveTo(600, 100));
  w->SetCommand(dyingID, moveTo(300, 300));
  w->AttackStates[dyingID] = combat::AttackState{1};
  w->Players[0].CurrentSupply = 5;
  auto first = w->Tick(kStepSeconds);  // new units: all three listed once
  ASSERT_EQ(first.UnitDeltas.size(), 3u);
  EXPECT_LT(first.UnitDeltas[0].UnitID, first.UnitDeltas[1].UnitID);
  EXPECT_LT(first.UnitDeltas[1].UnitID, first.UnitDeltas[2].UnitID);

  dying->HP = 0;
  dying->Alive = false;
  // Writing HP directly does not mark the unit as changed, so the bit is set by hand; otherwise
  // the death could be missing from the payload.
  dying->DirtyMask |= state::DirtyHP;
  const auto payload = w->Tick(kStepSeconds);
  ASSERT_EQ(payload.TickNum, 2u);
  // The unit standing still is not listed; the dead one is, with no hit points; the walker moved.
  ASSERT_EQ(payload.UnitDeltas.size(), 2u);
  EXPECT_EQ(payload.UnitDeltas[0].UnitID, static_cast<uint16_t>(dyingID));
  EXPECT_EQ(payload.UnitDeltas[0].HP, 0);
  EXPECT_EQ(payload.UnitDeltas[1].UnitID, static_cast<uint16_t>(walker->ID));
  EXPECT_EQ(payload.UnitDeltas[1].Mask, state::DirtyMoved);
  // 160 per second is 8 per step, so after two steps the walker has gone from 500 to 516.
  EXPECT_EQ(payload.UnitDeltas[1].X, 500 + 160 * kStepSeconds * 2);
  EXPECT_FALSE(w->Units.contains(dyingID));
  EXPECT_FALSE(w->Commands.contains(dyingID));
  EXPECT_FALSE(w->AttackStates.contains(dyingID));
  EXPECT_EQ(w->Players[0].CurrentSupply, 5 - unit::StatsFor(UnitType::Spiderling).Supply);
  EXPECT_EQ(w->StatsFor(0).first.UnitsLost, 1);
  // Clean reset the mask in the first step, and nothing has changed this unit since.
  EXPECT_EQ(still->DirtyMask, 0);
  EXPECT_FALSE(WorldTestAccess(*w).ticking);
}

TEST(Step, ExposurePeakArmyAndQueuedOrders) {
  auto w = twoPlayers();
  w->SpawnBuilding(BuildingType::EggSac, 0, 100, 100);
  w->SpawnBuilding(supplyStructure(), 1, 800, 800);
  for (int i = 0; i < 3; ++i) w->SpawnUnit(UnitType::Spiderling, 0, 100 + 40 * i, 400);
  w->SpawnUnit(UnitType::Mite, 0, 100, 600);  // workers never count
  w->Tick(kStepSeconds);
  EXPECT_FALSE(w->IsExposed(0));
  EXPECT_TRUE(w->IsExposed(1)) << "structures but no headquarters";
  while (w->TickNum < 19) w->Tick(kStepSeconds);
  // Three fighters have been standing since the first step, but the first count falls on step 20.
  EXPECT_EQ(w->StatsFor(0).first.PeakArmy, 0);
  w->Tick(kStepSeconds);
  EXPECT_EQ(w->StatsFor(0).first.PeakArmy, 3);
  EXPECT_EQ(w->StatsFor(1).first.PeakArmy, 0);

  // A queued order starts the step after the current one ends, from where the unit stands.
  auto* u = w->SpawnUnit(UnitType::Spiderling, 0, 1000, 100);
  // The target is 4 away, less than the 8 a Spiderling covers in one step, so the move ends within
  // the next Tick.
  w->SetCommand(u->ID, moveTo(1004, 100));
  w->QueueCommand(u->ID, moveTo(1004, 300));
  w->Tick(kStepSeconds);  // arrives: the move ends, the queued order becomes current
  ASSERT_TRUE(w->Commands.contains(u->ID));
  const Command& c = w->Commands.at(u->ID);
  EXPECT_EQ(c.TargetY, 300);
  // The origin is the place of arrival, not the 1000 at which the unit stood when the order was
  // queued.
  EXPECT_EQ(c.OriginX, 1004);
  EXPECT_EQ(c.OriginY, 100);
  EXPECT_EQ(u->Y, 100) << "not executed in the step it started";
  // The entry goes away together with its last order, so no empty queue is left behind.
  EXPECT_FALSE(w->Queued->contains(u->ID));
  w->Tick(kStepSeconds);
  EXPECT_GT(u->Y, 100);
}

TEST(Step, Victory) {
  struct Case {
    const char* name;
    std::vector<int> players;
    std::vector<int> owners;  // one structure each
    std::vector<int> fall;    // indices into owners destroyed in one step
    int winner;
  };
  // Two players falling together leave the third as winner at once, because the check runs after
  // all removals of the step. Owner 5 is never made a player, yet its structure keeps player 0
  // from winning. When both players fall in one step, nobody wins.
  const std::vector<Case> cases = {
      {"last structure of player 1 falls", {0, 1}, {0, 1}, {1}, 0},
      {"three players, one falls", {0, 1, 2}, {0, 1, 2}, {2}, -1},
      {"three players, two fall together", {0, 1, 2}, {0, 1, 2}, {0, 2}, 1},
      {"both wiped out on one step", {0, 1}, {0, 1}, {0, 1}, -1},
      {"a non-player owner still stands", {0, 1}, {0, 1, 5}, {1}, -1},
      {"sandbox with one player", {0}, {0}, {}, -1},
  };
  for (const Case& c : cases) {
    auto w = NewSized(1280, 1280);
    for (int p : c.players) w->EnsurePlayer(p);
    std::vector<building::Building*> bs;
    for (size_t i = 0; i < c.owners.size(); ++i) {
      // The structures are left unfinished; for victory it only matters that they are alive.
      bs.push_back(w->SpawnBuilding(BuildingType::EggSac, c.owners[i], 100 + 200.0 * i, 100));
    }
    // A first step with everything standing shows that the winner comes from the fall and not from
    // the setup.
    w->Tick(kStepSeconds);
    EXPECT_EQ(w->WinnerID, -1) << c.name;
    for (int i : c.fall) bs[static_cast<size_t>(i)]->Alive = false;
    w->Tick(kStepSeconds);
    EXPECT_EQ(w->WinnerID, c.winner) << c.name;
  }
}

TEST(Step, ProductionHandsOutTheHeadOfTheQueue) {
  auto w = twoPlayers();
  auto* hq = w->SpawnBuilding(BuildingType::EggSac, 0, 400, 400);
  w->CompleteBuilding(hq);
  hq->RallySet = true;
  hq->RallyX = 900;
  hq->RallyY = 420;
  auto& queue = w->Producers.at(hq->ID).Queue;
  // With steps of 0.05 s the first item reaches 0.1 in the second step. The next one starts from 0
  // after that and leaves in the third.
  queue.push_back({UnitType::Spiderling, 0.1, 0});
  queue.push_back({UnitType::Spiderling, 0.05, 0});
  const size_t before = w->Units.size();
  w->Tick(kStepSeconds);
  EXPECT_EQ(w->Units.size(), before);
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[1].TimeElapsed, 0) << "only the head trains";
  w->Tick(kStepSeconds);
  ASSERT_EQ(w->Units.size(), before + 1);
  EXPECT_EQ(queue.size(), 1u);
  // Units are ordered by ID and new ones get higher IDs, so the last entry is the unit just
  // trained.
  const unit::Unit& u = w->Units.rbegin()->second;
  EXPECT_EQ(u.Type, UnitType::Spiderling);
  // It appears at the spawn point toward the rally point and takes its first step of the rally
  // order in the same step.
  const Vec2 at = WorldTestAccess(*w).spawnPoint(*hq, UnitType::Spiderling);
  // The unit may already have walked for one step, so its distance from the spawn point is bounded
  // by a step's travel, with a small allowance for rounding.
  EXPECT_LE(std::hypot(u.X - at[0], u.Y - at[1]), u.Speed * kStepSeconds + 1e-9);
  ASSERT_TRUE(w->Commands.contains(u.ID));
  EXPECT_EQ(w->Commands.at(u.ID).Type, CommandType::Move);
  EXPECT_EQ(w->Commands.at(u.ID).TargetX, 900);
  EXPECT_EQ(w->StatsFor(0).first.UnitsTrained, 1);
  w->Tick(kStepSeconds);
  EXPECT_EQ(queue.size(), 0u) << "the next one left a step later";
  EXPECT_EQ(w->StatsFor(0).first.UnitsTrained, 2);
}

TEST(Step, SeparationIntoAWallIsUndoneTheSameStep) {
  auto w = twoPlayers();
  // 80 cells of 16 span the full height of 1280, so the wall has no gap.
  for (int y = 0; y < 80; ++y) w->Grid.SetStatic(30, y);  // x from 480 to 496
  // The right unit's centre sits 2 short of the wall; its comrade presses in from the left.
  auto* right = w->SpawnUnit(UnitType::Spiderling, 0, 468, 300);
  auto* left = w->SpawnUnit(UnitType::Spiderling, 0, 448, 300);
  w->Tick(kStepSeconds);
  // The cell under the unit's centre is what must be free, not the whole of its box.
  const pathfinding::Point cell = pathfinding::ToGrid(right->Center().first, right->Center().second);
  EXPECT_FALSE(w->Grid.IsCollidable(cell.X, cell.Y));
  EXPECT_EQ(right->X, 468) << "back where it started";
  EXPECT_LT(left->X, 448) << "the comrade was still pushed away";
}

}  // namespace
}  // namespace corv::world
