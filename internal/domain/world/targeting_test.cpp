#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using command::Command;
using command::CommandType;
using unit::UnitType;

// A two-player world with helpers that place entities by their centres.
struct Field {
  std::unique_ptr<World> w = NewSized(3000, 3000);

  Field() {
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
  }
  unit::Unit* unitAt(UnitType t, int owner, double cx, double cy) {
    return world::unitAt(*w, t, owner, cx, cy);
  }
  building::Building* structureAt(BuildingType t, int owner, double cx, double cy, bool complete = true) {
    return complete ? finishedAt(*w, t, owner, cx, cy) : buildingAt(*w, t, owner, cx, cy);
  }
  // A new step for the searches: the index is rebuilt at its next use.
  void nextStep() { ++w->TickNum; }
  std::vector<state::CombatEvent> events() const {
    return w->CombatEvents ? *w->CombatEvents : std::vector<state::CombatEvent>{};
  }
};

Command hold() {
  Command c;
  c.Type = CommandType::HoldPosition;
  return c;
}

uint64_t idOf(const unit::CombatTarget* t) { return t == nullptr ? 0 : t->GetID(); }

TEST(EnemySearch, SightReachAndRadius) {
  Field f;
  // A T-Cell (sight 120, range 90, width 28) at the centre of attention.
  unit::Unit* me = f.unitAt(UnitType::TCell, 0, 1000, 1000);
  unit::Unit* friendNear = f.unitAt(UnitType::Spiderling, 0, 1010, 1000);
  // Spiderlings are 20 wide: an edge gap of g means a centre distance of g + 24.
  unit::Unit* inReach = f.unitAt(UnitType::Spiderling, 1, 1000 + 24 + 90, 1000);     // gap 90
  unit::Unit* outOfReach = f.unitAt(UnitType::Spiderling, 1, 1000, 1000 - 24 - 91);  // gap 91
  f.nextStep();
  EXPECT_EQ(idOf(WorldTestAccess(*f.w).nearestEnemyInAttackRange(*me)), inReach->ID);
  EXPECT_EQ(idOf(WorldTestAccess(*f.w).nearestEnemyInSight(*me)), inReach->ID) << "centre 114 < sight 120";
  inReach->Alive = false;
  EXPECT_EQ(WorldTestAccess(*f.w).nearestEnemyInAttackRange(*me), nullptr)
      << "a gap of 91 is beyond a range of 90";
  EXPECT_EQ(idOf(WorldTestAccess(*f.w).nearestEnemyInSight(*me)), outOfReach->ID);
  EXPECT_EQ(idOf(WorldTestAccess(*f.w).nearestEnemyWithin(*me, 91)), outOfReach->ID);
  EXPECT_EQ(WorldTestAccess(*f.w).nearestEnemyWithin(*me, 90.5), nullptr);
  (void)friendNear;

  // Sight compares centre distances strictly: an enemy exactly at sight range is not seen.
  Field g;
  unit::Unit* watcher = g.unitAt(UnitType::TCell, 0, 1000, 1000);
  g.unitAt(UnitType::Spiderling, 1, 1120, 1000);
  g.nextStep();
  EXPECT_EQ(WorldTestAccess(*g.w).nearestEnemyInSight(*watcher), nullptr);
  g.unitAt(UnitType::Spiderling, 1, 1000, 1119.5);
  g.nextStep();
  EXPECT_NE(WorldTestAccess(*g.w).nearestEnemyInSight(*watcher), nullptr);
}

TEST(EnemySearch, TiesGoToTheLowerIDAndLayersAreRespected) {
  Field f;
  unit::Unit* me = f.unitAt(UnitType::Spiderling, 0, 1000, 1000);
  // The same distance on both sides; the higher ID stands in the earlier cell of the walk.
  unit::Unit* low = f.unitAt(UnitType::Spiderling, 1, 1050, 1000);
  unit::Unit* high = f.unitAt(UnitType::Spiderling, 1, 950, 1000);
  ASSERT_LT(low->ID, high->ID);
  f.nextStep();
  EXPECT_EQ(idOf(WorldTestAccess(*f.w).nearestEnemyInSight(*me)), low->ID);

  // A flyer nearer than both is ignored by a ground-only attacker but taken by one that hits air.
  unit::Unit* buzzer = f.unitAt(UnitType::Buzzer, 1, 1000, 1030);
  unit::Unit* widow = f.unitAt(UnitType::Widow, 0, 1000, 1000);
  f.nextStep();
  EXPECT_EQ(idOf(WorldTestAccess(*f.w).nearestEnemyInSight(*me)), low->ID);
  EXPECT_EQ(idOf(WorldTestAccess(*f.w).nearestEnemyInSight(*widow)), buzzer->ID);
}

TEST(AutoAcquire, AcquisitionRadiusAndWhoNeverAcquires) {
  // An idle Spiderling (sight 100, range 8) acquires within 112 of its anchor, edge to edge.
  struct Case {
    UnitType type;
    double gap;  // edge gap to an enemy Spiderling
    bool engages;
  };
  const Case cases[] = {
      {UnitType::Spiderling, 112, true}, {UnitType::Spiderling, 113, false},
      {UnitType::TCell, 119, true},      // sight 120 beats the 112 floor
      {UnitType::Mite, 20, false},       // workers never start fights
      {UnitType::BCell, 20, false},      // aura carriers neither
      {UnitType::Dendritic, 20, false},  // nor the unarmed
  };
  for (const Case& c : cases) {
    Field f;
    unit::Unit* u = f.unitAt(c.type, 0, 1000, 1000);
    const double cx = 1000 + u->Width / 2 + 10 + c.gap;
    unit::Unit* enemy = f.unitAt(UnitType::Spiderling, 1, cx, 1000);
    const double x0 = u->X;
    f.w->Tick(kStepSeconds);
    EXPECT_EQ(u->X > x0, c.engages) << unit::String(c.type) << " at " << c.gap;
    EXPECT_EQ(WorldTestAccess(*f.w).autoAnchors.contains(u->ID), c.engages) << unit::String(c.type);
    if (c.engages) {
      EXPECT_EQ(WorldTestAccess(*f.w).autoAnchors.at(u->ID), (Vec2{x0, 1000 - u->Height / 2}));
    }
    (void)enemy;
  }
}

TEST(AutoAcquire, LeashWalksHomeAndOrdersDropTheAnchor) {
  Field f;
  unit::Unit* u = f.unitAt(UnitType::Spiderling, 0, 1000, 1000);
  const Vec2 home{u->X, u->Y};
  // An enemy Clanker 100 away, edge to edge; it holds fire throughout.
  unit::Unit* e = f.unitAt(UnitType::Clanker, 1, 1000 + 10 + 20 + 100, 1000);
  f.w->AttackStates[e->ID].CooldownLeft = 1e9;
  f.w->Commands[e->ID] = hold();
  for (int i = 0; i < 5; ++i) f.w->Tick(kStepSeconds);
  ASSERT_TRUE(WorldTestAccess(*f.w).autoAnchors.contains(u->ID));
  EXPECT_GT(u->X, home[0]) << "it chases";
  // The enemy is carried out of reach of the anchor (not of the unit): the unit walks back.
  e->Move(e->X + 400, e->Y);
  f.w->Tick(kStepSeconds);
  const double away = u->X;
  f.w->Tick(kStepSeconds);
  EXPECT_LT(u->X, away);
  for (int i = 0; i < 100 && WorldTestAccess(*f.w).autoAnchors.contains(u->ID); ++i) f.w->Tick(kStepSeconds);
  EXPECT_FALSE(WorldTestAccess(*f.w).autoAnchors.contains(u->ID)) << "forgotten on arrival";
  EXPECT_EQ(u->X, home[0]);
  EXPECT_EQ(u->Y, home[1]);

  // Engaged again, then given an order: the anchor goes at once.
  e->Move(u->X + 60, u->Y);
  f.w->Tick(kStepSeconds);
  ASSERT_TRUE(WorldTestAccess(*f.w).autoAnchors.contains(u->ID));
  Command stay;
  stay.Type = CommandType::HoldPosition;
  f.w->SetCommand(u->ID, stay);
  f.w->Tick(kStepSeconds);
  EXPECT_FALSE(WorldTestAccess(*f.w).autoAnchors.contains(u->ID));
}

TEST(AutoAcquire, HitsAreAnsweredForTwoSeconds) {
  Field f;
  // An idle Tardigrade (acquisition radius 120, 64 wide) hit by a Daddy Long Legs (range 170, 40
  // wide) standing 200 away, edge to edge: beyond 120 but within 170 + 120, so it walks out.
  unit::Unit* victim = f.unitAt(UnitType::Tardigrade, 0, 1000, 1000);
  unit::Unit* gunner = f.unitAt(UnitType::DaddyLongLegs, 1, 1000 + 32 + 20 + 200, 1000);
  const Vec2 home{victim->X, victim->Y};
  f.w->AttackStates[gunner->ID].CooldownLeft = 1e9;  // the gunner never shoots in this test
  WorldTestAccess(*f.w).noteHit(*gunner, *victim);
  // Own fire is never remembered.
  unit::Unit* mate = f.unitAt(UnitType::Spiderling, 0, 500, 500);
  WorldTestAccess(*f.w).noteHit(*mate, *victim);
  ASSERT_EQ(WorldTestAccess(*f.w).lastHits.at(victim->ID).attacker, gunner->ID);

  // The memory runs down by the step's dt and is dropped once nothing is left of it; until then
  // the victim walks toward the attacker.
  double left = 2.0;
  int answered = 0;
  while (left - kStepSeconds > 0) {
    left -= kStepSeconds;
    ++answered;
  }
  for (int i = 1; i <= answered; ++i) {
    const double x = victim->X;
    f.w->Tick(kStepSeconds);
    ASSERT_GT(victim->X, x) << "step " << i;
  }
  const double x = victim->X;
  f.w->Tick(kStepSeconds);
  EXPECT_FALSE(WorldTestAccess(*f.w).lastHits.contains(victim->ID));
  EXPECT_LT(victim->X, x) << "the memory has run out: back to the anchor";
  EXPECT_EQ(WorldTestAccess(*f.w).autoAnchors.at(victim->ID), home);

  // An attacker beyond its own range plus the acquisition radius is not answered.
  Field g;
  unit::Unit* v2 = g.unitAt(UnitType::Tardigrade, 0, 1000, 1000);
  unit::Unit* far = g.unitAt(UnitType::DaddyLongLegs, 1, 1000 + 32 + 20 + 291, 1000);
  WorldTestAccess(*g.w).noteHit(*far, *v2);
  g.nextStep();
  EXPECT_EQ(WorldTestAccess(*g.w).attackerToAnswer(*v2, v2->X, v2->Y), nullptr);
  far->Move(far->X - 2, far->Y);
  EXPECT_EQ(idOf(WorldTestAccess(*g.w).attackerToAnswer(*v2, v2->X, v2->Y)), far->ID);
}

TEST(EngageOrAttack, WalksUpHitsAndHoldsFireUnbraced) {
  Field f;
  unit::Unit* u = f.unitAt(UnitType::Spiderling, 0, 1000, 1000);
  unit::Unit* t = f.unitAt(UnitType::Clanker, 1, 1200, 1000);
  f.nextStep();
  WorldTestAccess(*f.w).engageOrAttack(*u, u->ID, *t, kStepSeconds);
  EXPECT_DOUBLE_EQ(u->X, 990 + u->Speed * kStepSeconds) << "out of reach: a step toward it";
  EXPECT_TRUE(f.events().empty());

  u->Move(t->X - u->Width - 4, t->Y + (t->Height - u->Height) / 2);
  WorldTestAccess(*f.w).engageOrAttack(*u, u->ID, *t, kStepSeconds);
  ASSERT_EQ(f.events().size(), 1u);
  EXPECT_EQ(f.events()[0].AttackerID, static_cast<uint16_t>(u->ID));
  EXPECT_EQ(f.events()[0].TargetID, static_cast<uint16_t>(t->ID));
  EXPECT_EQ(f.w->AttackStates.at(u->ID).CooldownLeft, WorldTestAccess(*f.w).attackCooldown(*u));
  WorldTestAccess(*f.w).engageOrAttack(*u, u->ID, *t, kStepSeconds);
  EXPECT_EQ(f.events().size(), 1u) << "reloading: it waits";

  // A CTRL-ALT-DELETE in reach but not braced neither fires nor starts reloading.
  unit::Unit* gun = f.unitAt(UnitType::CtrlAltDelete, 0, 1000, 1500);
  unit::Unit* prey = f.unitAt(UnitType::Clanker, 1, 1150, 1500);
  f.nextStep();
  gun->Braced = false;
  WorldTestAccess(*f.w).engageOrAttack(*gun, gun->ID, *prey, kStepSeconds);
  EXPECT_EQ(f.events().size(), 1u);
  EXPECT_EQ(f.w->AttackStates.at(gun->ID).CooldownLeft, 0);
  gun->Braced = true;
  WorldTestAccess(*f.w).engageOrAttack(*gun, gun->ID, *prey, kStepSeconds);
  EXPECT_EQ(f.events().size(), 2u);
}

TEST(Defences, FireWhenCompleteAtTheNearestEnemyOnTheirCooldown) {
  Field f;
  // A Spitter Nest (30 explosive, range 125, cooldown 1.2, 64 wide) still being built.
  building::Building* wall = f.structureAt(BuildingType::SpitterNest, 0, 1000, 1000, false);
  // Enemies by edge gap from the circle of the nest's width: 60 and 125 in, 126 out.
  unit::Unit* near = f.unitAt(UnitType::Clanker, 1, 1000 + 32 + 20 + 60, 1000);
  unit::Unit* edge = f.unitAt(UnitType::Clanker, 1, 1000, 1000 + 32 + 20 + 125);
  unit::Unit* out = f.unitAt(UnitType::Clanker, 1, 1000 - 32 - 20 - 126, 1000);
  for (auto* u : {near, edge, out}) f.w->AttackStates[u->ID].CooldownLeft = 1e9;  // they hold fire
  for (auto* u : {near, edge, out}) f.w->Commands[u->ID] = hold();
  f.w->Tick(kStepSeconds);
  EXPECT_TRUE(f.events().empty()) << "a site under construction never fires";

  f.w->CompleteBuilding(wall);
  const int hp = near->HP;
  // The timer falls by dt at the start of every step; the nest fires whenever it is ready.
  std::vector<int> expected;
  double cd = 0;
  for (int step = 1; step <= 60; ++step) {
    cd -= kStepSeconds;
    if (cd < 0) cd = 0;
    if (cd <= 0) {
      expected.push_back(step);
      cd = 1.2;
    }
  }
  std::vector<int> fired;
  for (int step = 1; step <= 60; ++step) {
    f.w->Tick(kStepSeconds);
    if (step == 1) {
      // int(30 × 0.75) - 1 = 21 on a Clanker; no experience, no retaliation memory.
      EXPECT_EQ(near->HP, hp - 21);
    }
    for (const auto& e : f.events()) {
      EXPECT_EQ(e.AttackerID, static_cast<uint16_t>(wall->ID));
      EXPECT_EQ(e.TargetID, static_cast<uint16_t>(near->ID));
      fired.push_back(step);
    }
  }
  EXPECT_EQ(fired, expected);
  EXPECT_FALSE(WorldTestAccess(*f.w).lastHits.contains(near->ID));
  EXPECT_EQ(edge->HP, edge->MaxHP);
  EXPECT_EQ(out->HP, out->MaxHP);

  // With the nearest gone, the one at exactly its range is next; the one a unit further is not.
  near->Alive = false;
  f.nextStep();
  EXPECT_EQ(idOf(WorldTestAccess(*f.w).nearestEnemyOfStructure(*wall, building::StatsFor(wall->Type))),
            edge->ID);
  edge->Alive = false;
  EXPECT_EQ(WorldTestAccess(*f.w).nearestEnemyOfStructure(*wall, building::StatsFor(wall->Type)), nullptr);
}

// Readers under the owner's shared lock may be the first to query in a step at the same time.
TEST(TargetIndex, TwoReadersAtOnce) {
  Field f;
  for (int i = 0; i < 400; ++i)
    f.unitAt(UnitType::Spiderling, i % 2, 100 + (i % 20) * 40, 100 + (i / 20) * 40);
  const World& reader = *f.w;
  for (int round = 0; round < 20; ++round) {
    f.nextStep();
    std::vector<uint64_t> found[2];
    auto read = [&](int k) {
      for (int i = 0; i < 50; ++i) {
        const targetIndex& idx = WorldTestAccess::targetsIndex(reader);
        found[k].push_back(idOf(idx.nearest(k, nullptr, 100 + i * 10, 300, 60)));
        idx.forEachWithin([&](const unit::CombatTarget& t, double) { found[k].push_back(t.GetID()); }, 400,
                          400, 50);
      }
    };
    std::thread a(read, 0), b(read, 1);
    a.join();
    b.join();
    ASSERT_GE(found[0].size(), 50u);
    ASSERT_GE(found[1].size(), 50u);
  }
}

}  // namespace
}  // namespace corv::world
