/*
 * Exercises order handling on small worlds built from scratch, through two routes: World::Tick for
 * behaviour over time, and WorldTestAccess to run one order step or helper in isolation. Economy
 * supplies the base, node and worker that most gathering and building tests start from, while the
 * other tests place units directly. Unit types are mostly picked by their stats, so the tests
 * state which traits they need. Orders go in through SetCommand or QueueCommand, and the checks
 * then read positions, cargo, resources and what is left in Commands.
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

// Takes the race's first worker type. Mite is only the fallback that gives the function a value
// when none is found.
UnitType workerOf(unit::Race r) {
  for (const UnitType t : unit::TypesForRace(r)) {
    if (unit::IsWorker(t)) return t;
  }
  return UnitType::Mite;
}

Command gather(uint64_t node) {
  Command c;
  c.Type = CommandType::Gather;
  c.TargetID = node;
  return c;
}

// The position is the site's top-left corner. BuildType is a plain int, which lets a test pass a
// number that is no building type.
Command build(BuildingType t, double x, double y) {
  Command c;
  c.Type = CommandType::Build;
  c.BuildType = static_cast<int>(t);
  c.TargetX = x;
  c.TargetY = y;
  return c;
}

// A Rirudi Viruzezo base of player 0: a finished Bone Marrow and an energy node to its right.
struct Economy {
  // The world is declared first because the constructor fills hq and node from it; both point to
  // objects the world holds, so they are of no use once those are erased.
  std::unique_ptr<World> w = NewSized(2000, 2000);
  building::Building* hq = nullptr;
  resource::Node* node = nullptr;
  UnitType worker = workerOf(unit::Race::RirudiViruzezo);

  Economy() {
    w->EnsurePlayer(0);
    hq = w->SpawnBuilding(BuildingType::BoneMarrow, 0, 400, 400);
    // Delivery passes over unfinished headquarters, so without this no worker could hand in its
    // cargo.
    w->CompleteBuilding(hq);
    node = w->SpawnNode(resource::ResourceType::Energy, 700, 464, 1000);
  }
  // A worker whose centre stands on (cx, cy).
  unit::Unit* workerAt(double cx, double cy) { return unitAt(*w, worker, 0, cx, cy); }
  // Runs the order alone, without the rest of a tick, so whatever changes comes from the order
  // code.
  void step(uint64_t id) { WorldTestAccess(*w).executeOrder(id, kStepSeconds); }
};

TEST(Gathering, HarvestCadenceAndCargo) {
  Economy e;
  // The worker's centre is on the node, within gathering reach, so harvesting starts without a
  // walk.
  unit::Unit* u = e.workerAt(700, 464);
  const uint64_t id = u->ID;
  // A first harvest of 2 must leave room for a second, or there would be no interval to measure.
  ASSERT_GE(u->MaxCargo, 3);
  e.w->SetCommand(id, gather(e.node->ID));
  // Cleared so that the DirtyAmount bit checked below can only have been set after this point.
  e.node->DirtyMask = 0;

  // A worker that never harvested has no timer yet and harvests at once; then every 10 steps,
  // the step running the timer down too.
  std::vector<std::pair<int, int>> harvests;  // (step, cargo after it)
  int last = 0;
  // Stops at the first delivery, so the list covers a single load.
  for (int i = 1; i <= 60 && e.w->Players[0].Energy == 0; ++i) {
    e.w->Tick(kStepSeconds);
    const unit::Unit& now = e.w->Units.at(id);
    // Only a changed, non-zero cargo is recorded; the drop to 0 at delivery is not a harvest.
    if (now.CargoAmount != last && now.CargoAmount > 0) harvests.emplace_back(i, now.CargoAmount);
    last = now.CargoAmount;
  }
  ASSERT_GE(harvests.size(), 2u);
  EXPECT_EQ(harvests[0], (std::pair{1, 2}));
  // The timer is set to 1 s at step 1 and loses 0.05 s twice per step, so it runs out at step 11.
  EXPECT_EQ(harvests[1], (std::pair{11, 4}));
  EXPECT_EQ(e.w->Units.at(id).CargoType, resource::ResourceType::Energy);
  EXPECT_TRUE(e.node->DirtyMask & state::DirtyAmount);
  // The last harvest takes only what fits.
  EXPECT_EQ(harvests.back().second, u->MaxCargo);
}

TEST(Gathering, FiveWorkersGatherAndDeliver) {
  Economy e;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 5; ++i) {
    // Starts the workers on a diagonal, from (600, 464) to (640, 504), so that they do not share
    // one spot.
    unit::Unit* u = e.workerAt(600 + 10 * i, 464 + 10 * i);
    ids.push_back(u->ID);
    e.w->SetCommand(u->ID, gather(e.node->ID));
  }
  const int cargo = e.w->Units.at(ids[0]).MaxCargo;
  // 1200 steps of 0.05 s make one minute of play.
  for (int i = 0; i < 1200; ++i) e.w->Tick(kStepSeconds);
  const int energy = e.w->Players[0].Energy;
  const auto [stats, ok] = e.w->StatsFor(0);
  ASSERT_TRUE(ok);
  // The bound is three full loads for each of the five workers; with a cargo of 10 it would be
  // 150.
  EXPECT_GT(energy, 5 * cargo * 3) << "each worker made several trips";
  EXPECT_EQ(stats.Gathered, energy);
  // What left the node must be in the bank or still on a worker: if 700 of 1000 remain, the two
  // add up to 300.
  EXPECT_EQ(
      1000 - e.node->Amount, energy +
                                 [&] {
                                   int carried = 0;
                                   for (const uint64_t id : ids) carried += e.w->Units.at(id).CargoAmount;
                                   return carried;
                                 }())
      << "nothing is lost or made between the node and the bank";
  for (const uint64_t id : ids) {
    // The node must still have stock, or another be near, for the orders to be there; a delivery
    // by itself does not end one.
    ASSERT_TRUE(e.w->Commands.contains(id));
    EXPECT_EQ(e.w->Commands.at(id).Type, CommandType::Gather) << "a working gather never ends";
  }
}

TEST(Gathering, DeliveryGapAndMissingHeadquarters) {
  Economy e;
  unit::Unit* u = e.workerAt(0, 0);
  // A full load sends the gather order straight into its delivery phase, whatever the target node
  // holds.
  u->CargoAmount = u->MaxCargo;
  u->CargoType = resource::ResourceType::Biomass;
  // The worker's disc 12 from the headquarters' disc: handed in without a step.
  const double gap = 12;
  // The worker's left edge is 12 from the headquarters' disc, and the next line levels the
  // centres, so the gap is purely horizontal. Exactly 12 still counts, since the code walks only
  // when the gap is larger.
  u->X = e.hq->CenterX() + e.hq->Width / 2 + gap;
  u->Y = e.hq->CenterY() - u->Height / 2;
  e.w->SetCommand(u->ID, gather(e.node->ID));
  e.step(u->ID);
  EXPECT_EQ(u->CargoAmount, 0);
  // The load is credited as what is carried, biomass, although the order's node is an energy node.
  EXPECT_EQ(e.w->Players[0].Biomass, u->MaxCargo);
  EXPECT_EQ(e.w->StatsFor(0).first.Gathered, u->MaxCargo);
  EXPECT_EQ(e.w->Commands.at(u->ID).TargetID, e.node->ID) << "it walks back to the same node";

  // Without a complete headquarters the worker keeps its cargo and loses its order.
  e.hq->BuiltPercent = 0.5;
  // Loaded again so that this step looks for a headquarters; the only one is now half built and is
  // passed over.
  u->CargoAmount = u->MaxCargo;
  e.step(u->ID);
  EXPECT_FALSE(e.w->Commands.contains(u->ID));
  EXPECT_EQ(u->CargoAmount, u->MaxCargo);
}

// Covers how a worker chooses its next node: 300 lies inside the search distance of 320 and 330
// outside, and a vanished node leaves only the cargo to tell which kind to look for.
TEST(Gathering, EmptyAndVanishedNodes) {
  const struct {
    const char* name;
    bool remove;     // the node is gone rather than empty
    int cargo;       // carried when it happens
    double otherAt;  // distance of another energy node from the worker's top-left corner
    bool keeps;      // the worker moves on to the other node
  } cases[] = {
      {"empty node, another within 320", false, 0, 300, true},
      {"empty node, none within 320", false, 0, 330, false},
      {"node gone, no cargo", true, 0, 100, false},
      {"node gone, carrying its kind", true, 1, 100, true},
  };
  for (const auto& c : cases) {
    // Each case gets its own world, so nodes from an earlier case cannot be found.
    Economy e;
    unit::Unit* u = e.workerAt(700, 464);
    u->CargoAmount = c.cargo;
    u->CargoType = resource::ResourceType::Energy;
    resource::Node* other = e.w->SpawnNode(resource::ResourceType::Energy, u->X + c.otherAt, u->Y, 50);
    // At 10 away this node is nearer than the energy node in every case, so a search that ignored
    // the kind would choose it.
    e.w->SpawnNode(resource::ResourceType::Biomass, u->X + 10, u->Y, 50);  // the wrong kind
    e.w->SetCommand(u->ID, gather(e.node->ID));
    if (c.remove) {
      e.w->Nodes.erase(e.node->ID);
    } else {
      e.node->Amount = 0;
    }
    // One step is enough: switching nodes only rewrites TargetID, and the walk begins in the step
    // after.
    e.step(u->ID);
    if (c.keeps) {
      ASSERT_TRUE(e.w->Commands.contains(u->ID)) << c.name;
      EXPECT_EQ(e.w->Commands.at(u->ID).TargetID, other->ID) << c.name;
    } else {
      EXPECT_FALSE(e.w->Commands.contains(u->ID)) << c.name;
    }
  }
  // A node with 1 left gives 1 and is empty.
  Economy e;
  unit::Unit* u = e.workerAt(700, 464);
  // The worker has room for more, so the limit here is the node's stock and not the cargo.
  e.node->Amount = 1;
  e.w->SetCommand(u->ID, gather(e.node->ID));
  e.step(u->ID);
  EXPECT_EQ(u->CargoAmount, 1);
  EXPECT_EQ(e.node->Amount, 0);
}

TEST(Building, AWorkerPlacesTheSiteAndReturnsToItsNode) {
  Economy e;
  e.w->Players[0].Energy = 1000;
  unit::Unit* u = e.workerAt(700, 464);
  const uint64_t id = u->ID;
  // The gather order has to be in place before the build order, because SetCommand remembers the
  // node only when a build replaces a gather.
  e.w->SetCommand(id, gather(e.node->ID));
  const BuildingType t = BuildingType::CapillaryHub;
  const double sx = 800, sy = 800;
  e.w->SetCommand(id, build(t, sx, sy));
  ASSERT_EQ(e.w->ResumeNode.at(id), e.node->ID);

  uint64_t site = 0;
  // Ends in the very tick the site appears, so the checks below see the worker just after
  // endBuild. The limit of 400 ticks is 20 s.
  for (int i = 0; i < 400 && site == 0; ++i) {
    e.w->Tick(kStepSeconds);
    for (const auto& [bid, b] : e.w->Buildings) {
      if (b.Type == t) site = bid;
    }
  }
  ASSERT_NE(site, 0u);
  const building::Building& b = e.w->Buildings.at(site);
  // The builder walks with its own corner to the site's corner, yet the site must stand on the
  // ordered spot and not where the builder ends up.
  EXPECT_EQ(b.X, sx);
  EXPECT_EQ(b.Y, sy);
  EXPECT_EQ(e.w->Players[0].Energy, 1000 - building::CostFor(t).Energy);
  EXPECT_EQ(e.w->StatsFor(0).first.StructuresBuilt, 1);
  ASSERT_TRUE(e.w->Commands.contains(id));
  EXPECT_EQ(e.w->Commands.at(id).Type, CommandType::Gather);
  EXPECT_EQ(e.w->Commands.at(id).TargetID, e.node->ID);
  // The remembered node is used up once the worker has returned to it, so it cannot affect a later
  // build.
  EXPECT_FALSE(e.w->ResumeNode.contains(id));
  // The builder stands clear of its site.
  const unit::Unit& w = e.w->Units.at(id);
  // Two rectangles are apart as soon as they are separated along one axis, so one true comparison
  // is enough.
  const bool clear =
      w.X + w.Width <= b.X || w.X >= b.X + b.Width || w.Y + w.Height <= b.Y || w.Y >= b.Y + b.Height;
  EXPECT_TRUE(clear) << w.X << "," << w.Y;
}

// Each case breaks a different condition that runBuild checks before walking. Both resources are
// plentiful at first, so lack of money cannot be the cause of a refusal.
TEST(Building, RefusedOrdersEndInTheSameStep) {
  Economy e;
  e.w->Players[0].Energy = 1000;
  e.w->Players[0].Biomass = 1000;
  const UnitType fighter = [] {
    for (const UnitType t : unit::TypesForRace(unit::Race::RirudiViruzezo)) {
      // A type without cargo space is no worker to runBuild, which asks for MaxCargo above 0.
      if (unit::StatsFor(t).MaxCargo == 0) return t;
    }
    return UnitType::Mite;
  }();
  const struct {
    const char* name;
    bool worker;
    Command order;
  } cases[] = {
      {"another race's building", true, build(BuildingType::SilkMill, 1200, 1200)},
      {"not a building type", true, build(static_cast<BuildingType>(24), 1200, 1200)},
      {"not a worker", false, build(BuildingType::CapillaryHub, 1200, 1200)},
      {"not unlocked yet", true, build(BuildingType::AntibodyLab, 1200, 1200)},
      {"occupied site", true, build(BuildingType::CapillaryHub, 420, 420)},
  };
  for (const auto& c : cases) {
    // Every case uses a new unit in the same world, so the counts after the loop cover all of them
    // together.
    unit::Unit* u = c.worker ? e.workerAt(1000, 1000) : e.w->SpawnUnit(fighter, 0, 1000, 1000);
    const double x = u->X;
    e.w->SetCommand(u->ID, c.order);
    e.step(u->ID);
    EXPECT_FALSE(e.w->Commands.contains(u->ID)) << c.name;
    // An unchanged X shows that the order was refused before stepToward was reached.
    EXPECT_EQ(u->X, x) << c.name << ": it does not walk";
  }
  EXPECT_EQ(e.w->Players[0].Energy, 1000);
  // The one building is the Bone Marrow from the setup.
  EXPECT_EQ(e.w->Buildings.size(), 1u);

  // A site that is fine for the ground but not affordable is given up on arrival, unpaid.
  e.w->Players[0].Energy = 0;
  unit::Unit* u = e.workerAt(1000, 1000);
  // The site lies on the worker's own corner, so it arrives in this same step and gets as far as
  // Spend, which fails with no energy.
  e.w->SetCommand(u->ID, build(BuildingType::CapillaryHub, u->X, u->Y));
  e.step(u->ID);
  EXPECT_FALSE(e.w->Commands.contains(u->ID));
  EXPECT_EQ(e.w->Buildings.size(), 1u);
}

TEST(Building, EndBuildGoesBackOrOnToTheNearestNode) {
  Economy e;
  unit::Unit* u = e.workerAt(700, 464);
  // Lies 100 from the worker's corner, well within the search distance.
  resource::Node* near = e.w->SpawnNode(resource::ResourceType::Energy, u->X + 100, u->Y, 50);
  // The remembered node is empty: the nearest of its kind within 320.
  e.w->ResumeNode[u->ID] = e.node->ID;
  e.node->Amount = 0;
  // Called directly, without a build order before it, because endBuild depends only on the
  // remembered node, the queue and the nodes.
  WorldTestAccess(*e.w).endBuild(u->ID, *u);
  ASSERT_TRUE(e.w->Commands.contains(u->ID));
  EXPECT_EQ(e.w->Commands.at(u->ID).TargetID, near->ID);

  // Orders waiting in the queue come first.
  e.w->ResumeNode[u->ID] = near->ID;
  e.w->Queued.emplace();
  (*e.w->Queued)[u->ID].push_back(Command{});
  // Commands still holds the gather order from the first half. endBuild erases it and then stops
  // at the waiting order, so no new gather may take its place.
  WorldTestAccess(*e.w).endBuild(u->ID, *u);
  EXPECT_FALSE(e.w->Commands.contains(u->ID));
  // The remembered node goes even though the queue won, so the worker does not return to it after
  // the queued orders.
  EXPECT_FALSE(e.w->ResumeNode.contains(u->ID));
}

// Checks that a build that ends, paid or not, hands over to the one queued behind it, even though
// the worker came from a gather order and has a node to return to.
TEST(Building, AQueuedBuildStartsWhenThePlainOneBeforeItEnds) {
  const struct {
    const char* name;
    int energy;
    bool first, second;  // which sites stand in the end
  } cases[] = {
      {"both affordable", 1000, true, true},
      // The first site is paid on arrival or given up unpaid; the queued one goes on regardless.
      {"only the second affordable", 100, false, true},
  };
  for (const auto& c : cases) {
    // A Vavuzoviv base: a finished Foundry, its power field settled, and a gathering worker.
    auto w = NewSized(2000, 2000);
    w->EnsurePlayer(0).Energy = c.energy;
    w->CompleteBuilding(w->SpawnBuilding(BuildingType::Foundry, 0, 400, 400));
    w->SettleFields();
    const resource::Node* node = w->SpawnNode(resource::ResourceType::Energy, 700, 464, 1000);
    const uint64_t id = unitAt(*w, workerOf(unit::Race::Vavuzoviv), 0, 700, 464)->ID;
    w->SetCommand(id, gather(node->ID));
    // One tick puts the gather order to work before the build order replaces it.
    w->Tick(kStepSeconds);

    const struct {
      BuildingType t;
      double x, y;
    } sites[] = {{BuildingType::AssemblyLine, 560, 640}, {BuildingType::BatteryBank, 300, 640}};
    // A false value means no objection. The sites have to be valid from the start, so that in the
    // second case only the price can stop the first one.
    for (const auto& s : sites) ASSERT_FALSE(w->CanPlaceFor(0, s.t, s.x, s.y)) << building::String(s.t);
    // The order of these two calls matters: SetCommand empties the unit's queue, so the other way
    // round the second site would be lost.
    w->SetCommand(id, build(sites[0].t, sites[0].x, sites[0].y));
    w->QueueCommand(id, build(sites[1].t, sites[1].x, sites[1].y));

    // Returns null when no such building stands, which serves both as the loop's condition and as
    // the check that a site was given up.
    auto siteOf = [&](BuildingType t) -> const building::Building* {
      for (const auto& [bid, b] : w->Buildings) {
        if (b.Type == t) return &b;
      }
      return nullptr;
    };
    // Waiting for the second site is enough, because it is begun only after the first order has
    // ended.
    for (int i = 0; i < 600 && siteOf(sites[1].t) == nullptr; ++i) w->Tick(kStepSeconds);
    int spent = 0;
    for (const auto& [s, stands] : {std::pair{sites[0], c.first}, std::pair{sites[1], c.second}}) {
      const building::Building* b = siteOf(s.t);
      ASSERT_EQ(b != nullptr, stands) << c.name << ": " << building::String(s.t);
      if (b == nullptr) continue;
      EXPECT_EQ(b->X, s.x) << c.name;
      EXPECT_EQ(b->Y, s.y) << c.name;
      // Only sites that stand are added up, so the balance below also shows that a site given up
      // cost nothing.
      spent += building::CostFor(s.t).Energy;
    }
    EXPECT_EQ(w->Players[0].Energy, c.energy - spent) << c.name;
    // The two flags add up as 0 or 1 each: false and true expect one structure.
    EXPECT_EQ(w->StatsFor(0).first.StructuresBuilt, c.first + c.second) << c.name;
  }
}

TEST(Building, MoveBuilderOutside) {
  auto w = NewSized(1000, 1000);
  const UnitType t = workerOf(unit::Race::RirudiViruzezo);
  const unit::Stats s = unit::StatsFor(t);
  // A builder in the middle of its site, nearer the right side: it steps out to the right.
  building::Building* b = w->SpawnBuilding(BuildingType::CapillaryHub, 0, 400, 400);
  // With a site W wide and a builder w wide, the way out to the right is W/2 + 1 and to the left
  // W/2 + w + 3, so the right is nearer. Vertically the builder is centred, which makes up and
  // down equally long.
  unit::Unit* u = w->SpawnUnit(t, 0, b->X + b->Width / 2 + 1, b->Y + b->Height / 2 - s.Height / 2.0);
  const double y = u->Y;
  WorldTestAccess(*w).moveBuilderOutside(*u, *b);
  EXPECT_EQ(u->X, b->X + b->Width + 2);
  // Only one coordinate may change; the builder leaves sideways and not diagonally.
  EXPECT_EQ(u->Y, y);

  // At the world's corner the sides outside the world are skipped.
  building::Building* corner = w->SpawnBuilding(BuildingType::CapillaryHub, 0, 0, 0);
  unit::Unit* v = w->SpawnUnit(t, 0, 1, 1);
  WorldTestAccess(*w).moveBuilderOutside(*v, *corner);
  // Left and up would give negative coordinates and drop out. Right and below remain, and which is
  // nearer depends on the site's shape, so either is accepted.
  const bool right = v->X == corner->Width + 2 && v->Y == 1;
  const bool below = v->X == 1 && v->Y == corner->Height + 2;
  EXPECT_TRUE(right || below) << v->X << "," << v->Y;

  // With every side outside, the builder stays.
  auto tiny = NewSized(static_cast<int>(b->Width), static_cast<int>(b->Height));
  // The site fills the whole world, so a spot beside any of its sides crosses an edge.
  building::Building* all = tiny->SpawnBuilding(BuildingType::CapillaryHub, 0, 0, 0);
  unit::Unit* z = tiny->SpawnUnit(t, 0, 5, 5);
  WorldTestAccess(*tiny).moveBuilderOutside(*z, *all);
  EXPECT_EQ(z->X, 5);
  EXPECT_EQ(z->Y, 5);
}

TEST(Orders, StopAttackAndHold) {
  Economy e;
  unit::Unit* u = e.workerAt(1000, 1000);
  // A default Command is a Stop order.
  e.w->SetCommand(u->ID, Command{});
  EXPECT_EQ(e.w->IdleWorkerIDs(0), std::vector<uint64_t>{u->ID}) << "a Stop order counts as idle";
  e.step(u->ID);
  EXPECT_FALSE(e.w->Commands.contains(u->ID));

  // A unit that cannot hit the air drops an attack on a flyer at once.
  UnitType flyer = UnitType::Mite, grounded = UnitType::Mite;
  // Picks the types by their stats; the last match wins, and the assertion below makes sure a
  // flyer was really found.
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const auto t = static_cast<UnitType>(i);
    const unit::Stats s = unit::StatsFor(t);
    if (s.Flying) flyer = t;
    if (s.TargetsGround && !s.TargetsAir && s.Attack > 0) grounded = t;
  }
  unit::Unit* target = e.w->SpawnUnit(flyer, 1, 1100, 1000);
  ASSERT_TRUE(target->Flying);
  unit::Unit* a = e.w->SpawnUnit(grounded, 0, 1000, 1100);
  Command attack;
  attack.Type = CommandType::Attack;
  attack.TargetID = target->ID;
  e.w->SetCommand(a->ID, attack);
  // The target type is checked before range or path, so a single step is enough to drop the order.
  e.step(a->ID);
  EXPECT_FALSE(e.w->Commands.contains(a->ID));

  // Types that fire only braced keep the order and hold fire while unbraced.
  unit::Unit* gun = e.w->SpawnUnit(UnitType(25), 0, 1000, 1200);
  // Placed 1 beyond the gun's right edge, so distance cannot be why the first step brings no shot.
  unit::Unit* enemy = e.w->SpawnUnit(grounded, 1, gun->X + gun->Width + 1, gun->Y);
  attack.TargetID = enemy->ID;
  e.w->SetCommand(gun->ID, attack);
  gun->Braced = false;
  e.step(gun->ID);
  EXPECT_TRUE(e.w->Commands.contains(gun->ID));
  // The event list is created with the first shot, so both a missing and an empty list mean that
  // nobody fired.
  EXPECT_FALSE(e.w->CombatEvents && !e.w->CombatEvents->empty());
  gun->Braced = true;
  // Fires at once: the refused attempt before did not start the cooldown.
  e.step(gun->ID);
  ASSERT_TRUE(e.w->CombatEvents);
  ASSERT_EQ(e.w->CombatEvents->size(), 1u);
  // Events carry IDs narrowed to 16 bits, so the expected value is narrowed in the same way.
  EXPECT_EQ(e.w->CombatEvents->at(0).AttackerID, static_cast<uint16_t>(gun->ID));
  EXPECT_EQ(e.w->CombatEvents->at(0).TargetID, static_cast<uint16_t>(enemy->ID));
  EXPECT_GT(e.w->AttackStates.at(gun->ID).CooldownLeft, 0) << "the weapon reloads";

  // Hold never ends by itself and never moves.
  Command hold;
  hold.Type = CommandType::HoldPosition;
  e.w->SetCommand(a->ID, hold);
  const double ax = a->X;
  // Several steps in a row, because an order that ended or moved the unit only after its first
  // step would otherwise go unnoticed.
  for (int i = 0; i < 5; ++i) e.step(a->ID);
  EXPECT_TRUE(e.w->Commands.contains(a->ID));
  EXPECT_EQ(a->X, ax);
}

TEST(Orders, PatrolReversesAndAttackMoveEnds) {
  Economy e;
  UnitType walker = UnitType::Mite;
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const unit::Stats s = unit::StatsFor(static_cast<UnitType>(i));
    // Needs a walking, armed type that is no worker; the last match is used.
    if (!s.Flying && s.MaxCargo == 0 && s.Speed > 0 && s.Attack > 0) walker = static_cast<UnitType>(i);
  }
  unit::Unit* u = e.w->SpawnUnit(walker, 0, 1000, 1000);
  Command patrol;
  patrol.Type = CommandType::Patrol;
  patrol.TargetX = 1100;
  patrol.TargetY = 1000;
  // The origin has to be set too: it becomes the target once the first leg is done.
  patrol.OriginX = 1000;
  patrol.OriginY = 1000;
  e.w->SetCommand(u->ID, patrol);
  bool reversed = false, back = false;
  for (int i = 0; i < 400 && !back; ++i) {
    e.w->Tick(kStepSeconds);
    ASSERT_TRUE(e.w->Commands.contains(u->ID)) << "patrolling never stops by itself";
    const Command& c = e.w->Commands.at(u->ID);
    // The target goes from 1100 to 1000 at the far end and back to 1100 at the near end, so seeing
    // both changes in this order proves a full round.
    if (c.TargetX == 1000) reversed = true;
    if (reversed && c.TargetX == 1100) back = true;
  }
  EXPECT_TRUE(reversed);
  EXPECT_TRUE(back);

  Command am;
  am.Type = CommandType::AttackMove;
  am.TargetX = 1200;
  am.TargetY = 1000;
  am.OriginX = u->X;
  am.OriginY = u->Y;
  e.w->SetCommand(u->ID, am);
  // No enemy is placed in this world, so only the walk decides when the order ends.
  for (int i = 0; i < 400 && e.w->Commands.contains(u->ID); ++i) e.w->Tick(kStepSeconds);
  EXPECT_FALSE(e.w->Commands.contains(u->ID)) << "reaching the point ends an attack-move";
}

}  // namespace
}  // namespace corv::world

namespace corv::world {
namespace {

// A fighter that walks on the ground.
UnitType groundFighter() {
  // Also requires TargetsGround, since the tests below may set such a unit against another one on
  // the ground.
  UnitType out = UnitType::Mite;
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const unit::Stats s = unit::StatsFor(static_cast<UnitType>(i));
    if (!s.Flying && s.MaxCargo == 0 && s.Speed > 0 && s.Attack > 0 && s.TargetsGround)
      out = static_cast<UnitType>(i);
  }
  return out;
}

TEST(Orders, AttackChasesAnOutOfReachTarget) {
  auto w = NewSized(2000, 2000);
  unit::Unit* u = w->SpawnUnit(groundFighter(), 0, 400, 400);
  // Same type and same Y as the attacker, so the line between them is level and the chase runs
  // along X only. They start 600 apart.
  unit::Unit* t = w->SpawnUnit(groundFighter(), 1, 1000, 400);
  Command attack;
  attack.Type = CommandType::Attack;
  attack.TargetID = t->ID;
  attack.Path = {pathfinding::Point{5, 5}};  // a stale path, dropped on an open line
  w->SetCommand(u->ID, attack);
  const double x0 = u->X;
  // Runs the order alone, so the distance covered is exactly one step of the chase.
  WorldTestAccess(*w).executeOrder(u->ID, kStepSeconds);
  ASSERT_TRUE(w->Commands.contains(u->ID));
  EXPECT_TRUE(w->Commands.at(u->ID).Path.empty());
  // Following the stale path instead would lead toward cell (5, 5), up and to the left, and X
  // would shrink.
  EXPECT_NEAR(u->X - x0, u->Speed * kStepSeconds, 1e-9) << "straight toward the target";
  EXPECT_EQ(u->Y, 400);
  EXPECT_FALSE(w->CombatEvents && !w->CombatEvents->empty()) << "no shot out of reach";
}

// Checks the time limit of an attack-move that cannot reach its point and finds nobody to fight.
TEST(Orders, StuckAttackMoveGivesUpAfterTwentySeconds) {
  auto w = NewSized(2000, 2000);
  w->EnsurePlayer(0);
  unit::Unit* u = w->SpawnUnit(groundFighter(), 0, 400, 400);
  // The destination is walled in on every side.
  const int gc = 1200 / 16, gr = 400 / 16;
  // Blocks only the border of a 9 by 9 block of cells, columns 71 to 79 and rows 21 to 29, around
  // cell (75, 25). The destination itself stays free but has no way in.
  for (int r = gr - 4; r <= gr + 4; ++r) {
    for (int c = gc - 4; c <= gc + 4; ++c) {
      if (std::abs(r - gr) == 4 || std::abs(c - gc) == 4) w->Grid.SetCollidable(c, r, true);
    }
  }
  Command am;
  am.Type = CommandType::AttackMove;
  am.TargetX = 1200;
  am.TargetY = 400;
  am.OriginX = u->X;
  am.OriginY = u->Y;
  w->SetCommand(u->ID, am);
  int steps = 0;
  // The cap of 2000 steps keeps the test finite if the order never ends.
  while (w->Commands.contains(u->ID) && steps < 2000) {
    w->Tick(kStepSeconds);
    ++steps;
  }
  EXPECT_LT(steps, 2000) << "it gave up";
  // 20 s at 0.05 s a step are 400 steps; any walking before the unit gets stuck comes on top, so
  // this is a lower bound.
  EXPECT_GE(steps, 400) << "not before 20 s without progress";
  // The counter has to go with the order, or a later attack-move would start with time already
  // used up.
  EXPECT_FALSE(WorldTestAccess(*w).blockedSince.contains(u->ID));
}

}  // namespace
}  // namespace corv::world
