/*
 * These tests drive the economy rules on small worlds: training, rally points, research, selling,
 * regeneration and harvest. Most start from Base, a rich player 0 with one finished headquarters,
 * and compare resources before and after a call to show that refusals are free and refunds are
 * exact. Private steps such as tickResearch and regenerate are called through WorldTestAccess, so
 * one rule can advance without the rest of the step. A full Tick is used where removal of a sold
 * building matters. Expected prices and times come from the game's own tables, so changes to
 * balance seldom break a test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "internal/domain/world/testing.h"
#include "internal/domain/techtree/techtree.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using unit::UnitType;
using upgrade::UpgradeType;

// Hit points a recovering Rirudi Viruzezo unit earns in one step: 1.2% of its maximum per second.
double recoveryPerStep(const unit::Unit& u) { return 0.012 * u.MaxHP * kStepSeconds; }

// Completes the building at once, without construction time. The pointer refers to the world's own
// building and must not be used after a step has removed it.
building::Building* finished(World& w, BuildingType t, int owner, double x, double y) {
  building::Building* b = w.SpawnBuilding(t, owner, x, y);
  w.CompleteBuilding(b);
  return b;
}

// Takes the first worker in the race's list. Mite is the fallback that keeps the function total if
// a race lists none.
UnitType workerOf(unit::Race r) {
  for (const UnitType t : unit::TypesForRace(r)) {
    if (unit::IsWorker(t)) return t;
  }
  return UnitType::Mite;
}

// A unit type with the given supply that a player owning every structure may train.
std::optional<UnitType> typeWithSupply(int supply) {
  // Owning one of each type meets any requirement for a building, so the search depends on supply
  // and not on a particular base.
  std::vector<BuildingType> all;
  for (int i = 0; i < building::NumBuildingTypes; ++i) all.push_back(static_cast<BuildingType>(i));
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const auto t = static_cast<UnitType>(i);
    if (unit::StatsFor(t).Supply == supply && techtree::CanTrain(techtree::GetTechReqs(t), all)) return t;
  }
  // Callers must handle an empty result, since the unit tables may hold no type with this supply.
  return std::nullopt;
}

// A world where player 0 owns a finished Bone Marrow with plenty of resources and supply.
struct Base {
  std::unique_ptr<World> w = NewSized(2000, 2000);
  building::Building* hq = nullptr;
  UnitType worker = workerOf(unit::Race::RirudiViruzezo);

  // Resources are set after the headquarters is finished, so the round numbers replace anything
  // completion may have granted. Tests can then count from 10000 and from zero supply.
  Base() {
    hq = finished(*w, BuildingType::BoneMarrow, 0, 400, 400);
    resource::PlayerResources& r = w->EnsurePlayer(0);
    r.Energy = 10000;
    r.Biomass = 10000;
    r.MaxSupply = 200;
    r.CurrentSupply = 0;
  }
  resource::PlayerResources& res() { return w->Players[0]; }
  // Looks the producer up afresh at each call. It throws once the headquarters has been removed,
  // as at() finds no entry.
  production::Producer& producer() { return w->Producers.at(hq->ID); }
};

// The sixth order is refused although resources and supply would allow it, so the queue length
// alone decides. Cancelling one frees exactly the place that the last order takes.
TEST(Production, QueueHoldsFiveAndCancelMakesRoom) {
  Base b;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(b.w->QueueUnit(0, b.hq->ID, b.worker)) << i;
  // A refusal pays nothing and changes nothing.
  expectRefusedUnchanged(*b.w, [&] { return b.w->QueueUnit(0, b.hq->ID, b.worker); });
  EXPECT_EQ(b.producer().Queue.size(), 5u);
  ASSERT_TRUE(b.w->CancelProduction(0, b.hq->ID));
  EXPECT_TRUE(b.w->QueueUnit(0, b.hq->ID, b.worker));
}

TEST(Production, QueueingPaysAndTakesSupply) {
  Base b;
  const resource::Cost c = unit::Cost(b.worker);
  const unit::Stats s = unit::StatsFor(b.worker);
  ASSERT_TRUE(b.w->QueueUnit(0, b.hq->ID, b.worker));
  EXPECT_EQ(b.res().Energy, 10000 - c.Energy);
  EXPECT_EQ(b.res().Biomass, 10000 - c.Biomass);
  EXPECT_EQ(b.res().CurrentSupply, s.Supply);
  ASSERT_EQ(b.producer().Queue.size(), 1u);
  // The item records its full build time when queued and starts with zero elapsed, even though no
  // step has run.
  EXPECT_EQ(b.producer().Queue[0], (production::QueueItem{b.worker, s.BuildTime, 0}));
}

// From 198, a unit of supply 3 would reach 201 and is refused, while one of supply 2 lands exactly
// on 200. The run with a maximum of 250 shows that the cap of 200 holds even when the player's own
// limit is higher.
TEST(Production, SupplyLimitIsCappedAt200) {
  const auto two = typeWithSupply(2);
  const auto three = typeWithSupply(3);
  ASSERT_TRUE(two && three);
  std::vector<BuildingType> all;
  for (int i = 0; i < building::NumBuildingTypes; ++i) all.push_back(static_cast<BuildingType>(i));
  for (const int maxSupply : {200, 250}) {
    resource::PlayerResources res{10000, 10000, 198, maxSupply};
    // A bare producer is enough here, because the supply rule lives in the producer and not in
    // World::QueueUnit.
    production::Producer p = production::NewProducer(1);
    EXPECT_FALSE(p.QueueUnit(*three, all, res, unit::Cost(*three), 1)) << maxSupply;
    EXPECT_EQ(res.CurrentSupply, 198);
    EXPECT_EQ(res.Energy, 10000);
    EXPECT_TRUE(p.QueueUnit(*two, all, res, unit::Cost(*two), 1)) << maxSupply;
    EXPECT_EQ(res.CurrentSupply, 200);
  }
}

TEST(Production, RefusalsChangeNothing) {
  Base b;
  // Same type and owner as the working headquarters, so being unfinished is the one thing that can
  // refuse the order.
  auto* unfinished = b.w->SpawnBuilding(BuildingType::BoneMarrow, 0, 1000, 400);
  auto* rivals = finished(*b.w, BuildingType::BoneMarrow, 1, 1000, 1000);
  auto* notProducer = finished(*b.w, BuildingType::CapillaryHub, 0, 400, 1000);
  const UnitType rivuzivaWorker = workerOf(unit::Race::Rivuziva);

  // Each row breaks one condition of World::QueueUnit. Player 0 asks every time and can afford the
  // units, so a change in that player's resources would expose a payment made too early.
  const struct {
    const char* name;
    int player;
    uint64_t id;
    UnitType type;
  } cases[] = {
      {"under construction", 0, unfinished->ID, b.worker}, {"another player's", 0, rivals->ID, b.worker},
      {"no producer", 0, notProducer->ID, b.worker},       {"missing building", 0, 999, b.worker},
      {"trained elsewhere", 0, b.hq->ID, rivuzivaWorker},
  };
  for (const auto& c : cases) {
    const resource::PlayerResources before = b.res();
    EXPECT_FALSE(b.w->QueueUnit(c.player, c.id, c.type)) << c.name;
    EXPECT_EQ(b.res(), before) << c.name;
  }
  // Short of one resource.
  b.res().Energy = unit::Cost(b.worker).Energy - 1;
  // One Energy short while Biomass is plentiful. Comparing the whole struct shows that no Biomass
  // or supply was taken before the shortage was found.
  const resource::PlayerResources poor = b.res();
  EXPECT_FALSE(b.w->QueueUnit(0, b.hq->ID, b.worker));
  EXPECT_EQ(b.res(), poor);
  EXPECT_TRUE(b.producer().Queue.empty());
  // A unit whose lab is missing.
  for (const UnitType t : unit::TypesForRace(unit::Race::RirudiViruzezo)) {
    // Picks units this building can train but whose technology is still missing, so the refusal
    // comes from the requirement and not from CanProduce.
    if (building::CanProduce(BuildingType::BoneMarrow, t) &&
        !techtree::CanTrain(techtree::GetTechReqs(t), b.w->GetActiveBuildings(0))) {
      // Energy was left one short above. Without this refill the order would fail for lack of
      // Energy and prove nothing about technology.
      b.res().Energy = 10000;
      EXPECT_FALSE(b.w->QueueUnit(0, b.hq->ID, t)) << unit::String(t);
    }
  }
  EXPECT_FALSE(b.w->CancelProduction(0, b.hq->ID)) << "nothing queued";
}

TEST(Production, CancelTakesTheLastItemAndRefundsInFull) {
  Base b;
  const auto two = typeWithSupply(2);
  ASSERT_TRUE(b.w->QueueUnit(0, b.hq->ID, b.worker));
  // One step from completion, to show that progress does not reduce the refund.
  b.producer().Queue[0].TimeElapsed = b.producer().Queue[0].TimeTotal - kStepSeconds;  // nearly done
  // Cancelling frees the worker's supply again, so the count would go negative if FreeSupply did
  // not stop at 0.
  b.res().CurrentSupply = 0;  // supply already freed elsewhere: never below 0
  ASSERT_FALSE(b.w->CancelProduction(1, b.hq->ID)) << "another player's building";
  ASSERT_TRUE(b.w->CancelProduction(0, b.hq->ID));
  EXPECT_EQ(b.res().Energy, 10000);
  EXPECT_EQ(b.res().Biomass, 10000);
  EXPECT_EQ(b.res().CurrentSupply, 0);
  EXPECT_TRUE(b.producer().Queue.empty());

  // Queues two, because with a single item the front and the back of the queue are the same and
  // the order of cancelling cannot be seen.
  ASSERT_TRUE(b.w->QueueUnit(0, b.hq->ID, b.worker));
  ASSERT_TRUE(b.w->QueueUnit(0, b.hq->ID, b.worker));
  b.producer().Queue[1].UnitType = two.value_or(b.worker);  // tell the two apart
  ASSERT_TRUE(b.w->CancelProduction(0, b.hq->ID));
  ASSERT_EQ(b.producer().Queue.size(), 1u);
  EXPECT_EQ(b.producer().Queue[0].UnitType, b.worker) << "the one in training stays";
}

TEST(Production, RallyPointsAndNodes) {
  Base b;
  resource::Node* n = b.w->SpawnNode(resource::ResourceType::Energy, 900, 300, 500);
  auto* rivals = finished(*b.w, BuildingType::BoneMarrow, 1, 1000, 1000);

  // SetRallyPoint returns nothing, so the refusal has to be read from RallySet.
  b.w->SetRallyPoint(0, rivals->ID, 5, 5);
  EXPECT_FALSE(rivals->RallySet) << "a rival's building is left alone";
  // An unknown node must be refused before any field is written. A half-made rally would show in
  // RallySet on the next line.
  EXPECT_FALSE(b.w->SetRallyNode(0, b.hq->ID, 12345));
  EXPECT_FALSE(b.hq->RallySet);

  ASSERT_TRUE(b.w->SetRallyNode(0, b.hq->ID, n->ID));
  EXPECT_TRUE(b.hq->RallySet);
  EXPECT_EQ(b.hq->RallyX, 900);
  EXPECT_EQ(b.hq->RallyY, 300);
  EXPECT_EQ(b.hq->RallyNodeID, n->ID);
  // A construction site takes a rally point too; a new point forgets the node.
  b.w->SetRallyPoint(0, b.hq->ID, 50, 60);
  EXPECT_EQ(b.hq->RallyNodeID, 0u);
  EXPECT_EQ(b.hq->RallyX, 50);
  auto* site = b.w->SpawnBuilding(BuildingType::StemCellCluster, 0, 1400, 1400);
  b.w->SetRallyPoint(0, site->ID, 7, 8);
  EXPECT_TRUE(site->RallySet);
}

// Calls spawnPoint and applyRally directly, so the result does not depend on training times or on
// movement.
TEST(Production, TrainedUnitsFollowTheRally) {
  Base b;
  resource::Node* n = b.w->SpawnNode(resource::ResourceType::Energy, 900, 300, 500);
  const auto fighter = typeWithSupply(2);
  ASSERT_TRUE(fighter);

  // A rally exactly on the centre: straight below, 10 units clear of the building.
  b.w->SetRallyPoint(0, b.hq->ID, b.hq->CenterX(), b.hq->CenterY());
  const unit::Stats ws = unit::StatsFor(b.worker);
  const Vec2 below = WorldTestAccess(*b.w).spawnPoint(*b.hq, b.worker);
  // A rally on the centre gives no direction to leave in, so the fallback below the building
  // applies. The point is the unit's top-left corner, hence half its width is taken off to centre
  // it.
  EXPECT_DOUBLE_EQ(below[0], b.hq->CenterX() - ws.Width / 2.0);
  EXPECT_DOUBLE_EQ(below[1], b.hq->Y + b.hq->Height + 10);

  ASSERT_TRUE(b.w->SetRallyNode(0, b.hq->ID, n->ID));
  // The same node rally gives different orders by unit type: a worker gathers from the node, while
  // the fighter below moves to its position.
  unit::Unit* worker = b.w->SpawnUnit(b.worker, 0, 500, 600);
  WorldTestAccess(*b.w).applyRally(*b.hq, *worker);
  ASSERT_TRUE(b.w->Commands.contains(worker->ID));
  EXPECT_EQ(b.w->Commands[worker->ID].Type, command::CommandType::Gather);
  EXPECT_EQ(b.w->Commands[worker->ID].TargetID, n->ID);

  unit::Unit* soldier = b.w->SpawnUnit(*fighter, 0, 500, 600);
  WorldTestAccess(*b.w).applyRally(*b.hq, *soldier);
  ASSERT_TRUE(b.w->Commands.contains(soldier->ID));
  EXPECT_EQ(b.w->Commands[soldier->ID].Type, command::CommandType::Move);
  EXPECT_EQ(b.w->Commands[soldier->ID].TargetX, 900);
  EXPECT_EQ(b.w->Commands[soldier->ID].TargetY, 300);

  // The building still holds the erased node's ID. The worker must not be sent to gather from a
  // node that no longer exists, and gets no move order either.
  b.w->Nodes.erase(n->ID);
  unit::Unit* late = b.w->SpawnUnit(b.worker, 0, 500, 600);
  WorldTestAccess(*b.w).applyRally(*b.hq, *late);
  EXPECT_FALSE(b.w->Commands.contains(late->ID)) << "its node is gone: it stands";
}

TEST(Research, LevelsCostsTimesAndRequirements) {
  Base b;
  const UpgradeType k = UpgradeType::MembraneHardening;
  const upgrade::Definition d = *upgrade::DefinitionFor(k);
  auto* lab = finished(*b.w, d.ResearchedAt, 0, 800, 400);

  ASSERT_TRUE(b.w->StartResearch(0, lab->ID, k));
  EXPECT_EQ(b.res().Energy, 10000 - d.Cost.Energy);
  EXPECT_EQ(b.res().Biomass, 10000 - d.Cost.Biomass);
  // Elapsed starts at 0 and the whole duration is fixed when the job starts.
  EXPECT_EQ(b.w->Research.at(lab->ID), (ResearchJob{k, 0, 0, d.Time}));
  EXPECT_FALSE(b.w->StartResearch(0, lab->ID, UpgradeType::RapidResponse)) << "the lab is busy";

  // Rounds up to whole steps and allows one more, as repeated additions of the step can end just
  // short of the total. A time of 60 at 0.05 per step would allow 1201 rounds.
  const int steps = static_cast<int>(std::ceil(d.Time / kStepSeconds));
  for (int i = 0; i < steps + 1 && b.w->Research.contains(lab->ID); ++i)
    WorldTestAccess(*b.w).tickResearch(kStepSeconds);
  EXPECT_FALSE(b.w->Research.contains(lab->ID));
  EXPECT_EQ(upgrade::level(b.w->Upgrades[0], k), 1);

  // Level 1 to 2 needs the tier-2 building, costs twice as much and takes half as long again.
  const resource::PlayerResources before = b.res();
  // Level 1 is reached and the lab is idle again, so the missing building from RequiresAt(1) is
  // what refuses this.
  EXPECT_FALSE(b.w->StartResearch(0, lab->ID, k));
  EXPECT_EQ(b.res(), before);
  auto* thymus = finished(*b.w, *d.RequiresAt(1), 0, 1200, 400);
  (void)thymus;
  ASSERT_TRUE(b.w->StartResearch(0, lab->ID, k));
  EXPECT_EQ(b.res().Energy, before.Energy - 2 * d.Cost.Energy);
  // The level already reached selects the figures: at level 1 the price is twice and the time 1.5
  // times the base values.
  EXPECT_EQ(b.w->Research.at(lab->ID).Total, 1.5 * d.Time);
}

TEST(Research, RefusalsChangeNothing) {
  Base b;
  const UpgradeType k = UpgradeType::MembraneHardening;
  const upgrade::Definition d = *upgrade::DefinitionFor(k);
  auto* lab = finished(*b.w, d.ResearchedAt, 0, 800, 400);
  // A second idle lab separates the rule of one job per upgrade and player from the rule of one
  // job per building.
  auto* lab2 = finished(*b.w, d.ResearchedAt, 0, 800, 800);
  auto* site = b.w->SpawnBuilding(d.ResearchedAt, 0, 1200, 800);
  auto* rivalLab = finished(*b.w, d.ResearchedAt, 1, 1200, 1200);
  // Player 1 must be able to pay, because the same lab starts this research successfully after the
  // table of refusals.
  b.w->EnsurePlayer(1) = resource::PlayerResources{10000, 10000, 0, 200};

  ASSERT_TRUE(b.w->StartResearch(0, lab->ID, k));
  const struct {
    const char* name;
    int player;
    uint64_t id;
    UpgradeType k;
  } cases[] = {
      {"no definition", 0, lab2->ID, static_cast<UpgradeType>(99)},
      {"researched elsewhere", 0, b.hq->ID, k},
      {"under construction", 0, site->ID, k},
      {"another player's", 0, rivalLab->ID, k},
      {"already running for the player", 0, lab2->ID, k},
  };
  for (const auto& c : cases) {
    // Copies all players and not just the one asking, so a charge to the wrong player would show
    // as well.
    const auto before = b.w->Players;
    const auto jobs = b.w->Research.size();
    EXPECT_FALSE(b.w->StartResearch(c.player, c.id, c.k)) << c.name;
    EXPECT_EQ(b.w->Players, before) << c.name;
    EXPECT_EQ(b.w->Research.size(), jobs) << c.name;
  }
  EXPECT_TRUE(b.w->StartResearch(1, rivalLab->ID, k)) << "a second player researches the same upgrade";

  // Sets the level directly instead of researching it. lab2 is finished and idle, so the level
  // limit is what remains to refuse the job.
  b.w->Upgrades[0][UpgradeType::RapidResponse].Level =
      upgrade::DefinitionFor(UpgradeType::RapidResponse)->MaxLevel;
  EXPECT_FALSE(b.w->StartResearch(0, lab2->ID, UpgradeType::RapidResponse)) << "at its highest level";
  b.res().Energy = 0;
  EXPECT_FALSE(b.w->StartResearch(0, lab2->ID, UpgradeType::AntibodyPotency)) << "too poor";
}

TEST(Research, PausesWithoutPowerAndDiesWithItsBuilding) {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(2) = resource::PlayerResources{10000, 10000, 0, 200};
  const UpgradeType k = UpgradeType::HardenedAlloy;
  const upgrade::Definition d = *upgrade::DefinitionFor(k);
  auto* bay = finished(*w, d.ResearchedAt, 2, 400, 400);
  ASSERT_TRUE(w->StartResearch(2, bay->ID, k)) << "power plays no part when a job starts";

  // tickResearch does not rebuild the fields, so clearing the list keeps the bay unpowered until a
  // field is added by hand.
  WorldTestAccess(*w).power.clear();
  for (int i = 0; i < 10; ++i) WorldTestAccess(*w).tickResearch(kStepSeconds);
  EXPECT_EQ(w->Research.at(bay->ID).Elapsed, 0) << "unpowered: it waits";
  // The field's centre is 100 from the bay's, inside its radius of 380, and its owner is player 2.
  WorldTestAccess(*w).power.push_back(PowerField{bay->CenterX() + 100, bay->CenterY(), 380, 2});
  for (int i = 0; i < 10; ++i) WorldTestAccess(*w).tickResearch(kStepSeconds);
  // Ten powered steps of 0.05 seconds make 0.5. The ten unpowered ones before them add nothing.
  EXPECT_NEAR(w->Research.at(bay->ID).Elapsed, 0.5, 1e-9);
  WorldTestAccess(*w).power.clear();
  WorldTestAccess(*w).tickResearch(kStepSeconds);
  EXPECT_NEAR(w->Research.at(bay->ID).Elapsed, 0.5, 1e-9) << "nothing lost while paused";

  const resource::PlayerResources before = w->Players[2];
  // A building that dies by other means than a sale takes its job with it, in contrast to
  // SellBuilding, which pays the research back.
  bay->HP = 0;
  bay->Alive = false;
  WorldTestAccess(*w).tickResearch(kStepSeconds);
  EXPECT_TRUE(w->Research.empty());
  EXPECT_EQ(w->Players[2], before) << "no refund";
  EXPECT_EQ(upgrade::level(w->Upgrades[2], k), 0);
}

TEST(Research, GrantRaisesExistingUnits) {
  Base b;
  unit::Unit* u = b.w->SpawnUnit(b.worker, 0, 100, 100);
  unit::Unit* rival = b.w->SpawnUnit(b.worker, 1, 200, 100);
  const int hp = u->MaxHP;
  // Wounded on purpose: a unit at full health could not show whether the upgrade keeps the damage
  // or heals it.
  u->HP -= 10;
  WorldTestAccess(*b.w).grantUpgrade(0, UpgradeType::MembraneHardening);
  EXPECT_EQ(upgrade::level(b.w->Upgrades[0], UpgradeType::MembraneHardening), 1);
  // Builds the expected stats from the base table and the granted level, so the test holds for any
  // size of bonus.
  unit::Stats s = unit::StatsFor(b.worker);
  upgrade::ApplyUpgrades(b.w->Upgrades[0], s, b.worker);
  EXPECT_EQ(u->MaxHP, s.MaxHP);
  EXPECT_EQ(u->HP, s.MaxHP - 10) << "keeps its missing hit points";
  EXPECT_EQ(rival->MaxHP, hp);
}

TEST(Selling, RefundsByProgressAndHealth) {
  Base b;
  const BuildingType t = BuildingType::CapillaryHub;
  const resource::Cost c = building::CostFor(t);
  auto* done = finished(*b.w, t, 0, 800, 800);
  // This is integer division, so an odd maximum rounds down. The expected values below repeat the
  // same division to match exactly.
  done->HP = done->MaxHP / 2;
  auto* site = b.w->SpawnBuilding(t, 0, 1200, 800);

  EXPECT_EQ(b.w->SellValue(done->ID),
            (std::pair{static_cast<int>(c.Energy * 0.5 * (done->MaxHP / 2) / done->MaxHP),
                       static_cast<int>(c.Biomass * 0.5 * (done->MaxHP / 2) / done->MaxHP)}));
  // A fresh site returns the full 0.75 share, so it must stand at full HP while under
  // construction.
  EXPECT_EQ(b.w->SellValue(site->ID),
            (std::pair{static_cast<int>(c.Energy * 0.75), static_cast<int>(c.Biomass * 0.75)}));
  EXPECT_EQ(b.w->SellValue(999), (std::pair{0, 0}));

  EXPECT_FALSE(b.w->SellBuilding(1, site->ID)) << "another player's";
  const int energy = b.res().Energy;
  ASSERT_TRUE(b.w->SellBuilding(0, site->ID));
  EXPECT_EQ(b.res().Energy, energy + static_cast<int>(c.Energy * 0.75));
  EXPECT_FALSE(site->Alive);
  EXPECT_EQ(site->HP, 0);
  // The sold site is still in Buildings until a step runs. It is worth nothing because it is dead,
  // not because it is missing.
  EXPECT_EQ(b.w->SellValue(site->ID), (std::pair{0, 0}));
  EXPECT_FALSE(b.w->SellBuilding(0, site->ID)) << "sold once";
}

TEST(Selling, QueueAndResearchComeBackAndTheSaleIsNoLoss) {
  Base b;
  const UpgradeType k = UpgradeType::MembraneHardening;
  const upgrade::Definition d = *upgrade::DefinitionFor(k);
  auto* lab = finished(*b.w, d.ResearchedAt, 0, 800, 400);
  finished(*b.w, BuildingType::BoneMarrow, 0, 1400, 1400);  // a headquarters stays
  // Starting from level 1 makes the research cost differ from the base price, so a refund that
  // ignored the level would fail the sums below.
  b.w->Upgrades[0][k].Level = 1;
  finished(*b.w, *d.RequiresAt(1), 0, 1200, 400);
  ASSERT_TRUE(b.w->StartResearch(0, lab->ID, k));
  ASSERT_TRUE(b.w->QueueUnit(0, b.hq->ID, b.worker));
  ASSERT_TRUE(b.w->QueueUnit(0, b.hq->ID, b.worker));
  // Training progress must not lower the refund, so both workers are expected back at full price.
  b.w->Producers.at(b.hq->ID).Queue[0].TimeElapsed = 5;

  // Taken after the queue and the research were paid for, so the later difference consists of
  // refunds alone.
  const resource::PlayerResources before = b.res();
  // Read before the sales, since SellValue gives {0, 0} for a sold building.
  const auto hqValue = b.w->SellValue(b.hq->ID);
  const auto labValue = b.w->SellValue(lab->ID);
  // The step below erases both buildings, so keep their IDs.
  const uint64_t hqID = b.hq->ID, labID = lab->ID;
  ASSERT_TRUE(b.w->SellBuilding(0, b.hq->ID));
  ASSERT_TRUE(b.w->SellBuilding(0, lab->ID));
  const resource::Cost wc = unit::Cost(b.worker);
  const resource::Cost rc = d.CostAt(1);
  EXPECT_EQ(b.res().Energy, before.Energy + hqValue.first + labValue.first + 2 * wc.Energy + rc.Energy);
  EXPECT_EQ(b.res().Biomass, before.Biomass + hqValue.second + labValue.second + 2 * wc.Biomass + rc.Biomass);
  EXPECT_TRUE(b.w->Research.empty());
  EXPECT_EQ(b.res().CurrentSupply, before.CurrentSupply) << "freed when the step removes the building";

  b.w->Tick(kStepSeconds);
  EXPECT_FALSE(b.w->Buildings.contains(hqID));
  EXPECT_FALSE(b.w->Buildings.contains(labID));
  // Both buildings died with 0 HP, yet a sale must not count as a loss in the player's statistics.
  EXPECT_EQ(b.w->StatsFor(0).first.StructuresLost, 0);
  // The two queued workers still held supply after the sale. The step that removes the
  // headquarters gives it back.
  EXPECT_EQ(b.res().CurrentSupply, 0);
}

TEST(Regeneration, CadenceAndCarry) {
  auto w = NewSized(2000, 2000);
  // Nanite Repair: 1 HP/s for every Vavuzoviv unit.
  w->Upgrades[0][UpgradeType::NaniteRepair].Level = 1;
  unit::Unit* u = w->SpawnUnit(workerOf(unit::Race::Vavuzoviv), 0, 100, 100);
  u->HP = u->MaxHP - 3;
  // Cleared so that the flag checked below can only have been set by healing.
  u->DirtyMask = 0;
  int healedAt = -1;
  // Forty steps of 0.05 seconds earn 2 HP of the 3 missing. healedAt keeps the first step at which
  // one point has arrived.
  for (int i = 1; i <= 40; ++i) {
    WorldTestAccess(*w).regenerate(kStepSeconds);
    if (healedAt < 0 && u->HP == u->MaxHP - 2) healedAt = i;
  }
  EXPECT_EQ(healedAt, 20) << "one hit point every 20 steps";
  EXPECT_EQ(u->HP, u->MaxHP - 1);
  EXPECT_TRUE(u->DirtyMask & state::DirtyHP);
  // A hundred more steps would earn 5 HP with just one missing, so the clamp to MaxHP is what
  // stops it.
  for (int i = 0; i < 100; ++i) WorldTestAccess(*w).regenerate(kStepSeconds);
  EXPECT_EQ(u->HP, u->MaxHP) << "never above the maximum";

  // A rival without the upgrade does not heal.
  unit::Unit* other = w->SpawnUnit(workerOf(unit::Race::Vavuzoviv), 1, 300, 100);
  other->HP = other->MaxHP - 3;
  for (int i = 0; i < 40; ++i) WorldTestAccess(*w).regenerate(kStepSeconds);
  EXPECT_EQ(other->HP, other->MaxHP - 3);
}

TEST(Regeneration, RirudiViruzezoRecoverFourSecondsAfterAHit) {
  // (time since the hit before the step, whether the step heals)
  for (const auto& [since, heals] : {std::pair{0.0, false}, {3.94, false}, {3.96, true}, {10.0, true}}) {
    auto w = NewSized(2000, 2000);
    unit::Unit* u = w->SpawnUnit(workerOf(unit::Race::RirudiViruzezo), 0, 100, 100);
    u->HP = 1;
    u->SinceHit = since;
    WorldTestAccess(*w).regenerate(kStepSeconds);
    EXPECT_NEAR(u->SinceHit, since + kStepSeconds, 1e-12);
    // Adds the carried fraction to the HP gained, so the sum is what was earned whether or not a
    // whole point was paid out. Reading with [] gives 0 for a unit without an entry.
    EXPECT_NEAR(WorldTestAccess(*w).regenAccum[u->ID] + (u->HP - 1), heals ? recoveryPerStep(*u) : 0.0, 1e-9)
        << since;
  }
  // Other races do not recover.
  auto w = NewSized(2000, 2000);
  unit::Unit* v = w->SpawnUnit(workerOf(unit::Race::Rivuziva), 0, 100, 100);
  v->HP = 1;
  v->SinceHit = 100;
  WorldTestAccess(*w).regenerate(kStepSeconds);
  EXPECT_EQ(v->HP, 1);
  // With a zero rate, regenerate skips the unit before it touches the accumulator, so no entry may
  // appear.
  EXPECT_FALSE(WorldTestAccess(*w).regenAccum.contains(v->ID));
}

TEST(Harvest, PerCycleByRaceAndUpgrade) {
  auto w = NewSized(2000, 2000);
  const struct {
    unit::Race race;
    UpgradeType upgrade;
  } cases[] = {
      {unit::Race::Rivuziva, UpgradeType::SilkSurge},
      {unit::Race::RirudiViruzezo, UpgradeType::EfficientClotting},
      {unit::Race::Vavuzoviv, UpgradeType::OptimizedDrilling},
  };
  int owner = 0;
  for (const auto& c : cases) {
    unit::Unit* u = w->SpawnUnit(workerOf(c.race), owner, 100, 100);
    EXPECT_EQ(WorldTestAccess(*w).harvestPerCycle(*u), 2) << unit::String(c.race);
    w->Upgrades[owner][c.upgrade].Level = 1;
    EXPECT_EQ(WorldTestAccess(*w).harvestPerCycle(*u), 3) << unit::String(c.race);
    // Each race gets its own player, so an upgrade granted in one round cannot affect the next.
    ++owner;
  }
}

}  // namespace
}  // namespace corv::world
