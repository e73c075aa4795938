#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using command::Command;
using command::CommandType;
using unit::UnitType;

// A two-player world with helpers that place units by their centres.
struct Arena {
  std::unique_ptr<World> w = NewSized(3000, 3000);

  Arena() {
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
  }
  unit::Unit* at(UnitType t, int owner, double cx, double cy) { return unitAt(*w, t, owner, cx, cy); }
  // Starts a new step for the searches, as the step itself does.
  void nextStep() {
    ++w->TickNum;
    w->CombatEvents.emplace();
  }
  int eventsBy(uint64_t attacker) const {
    if (!w->CombatEvents) return 0;
    return static_cast<int>(
        std::count_if(w->CombatEvents->begin(), w->CombatEvents->end(),
                      [&](const state::CombatEvent& e) { return e.AttackerID == attacker; }));
  }
  void grant(int p, upgrade::UpgradeType k) { w->Upgrades[p][k].Level = 1; }
};

int lost(const unit::Unit* u) { return u->MaxHP - u->HP; }

TEST(Strike, DirectHitRevealsRemembersAndAddsTheMemoryShare) {
  Arena a;
  unit::Unit* tcell = a.at(UnitType::TCell, 0, 1000, 1000);
  unit::Unit* mite = a.at(UnitType::Mite, 1, 1060, 1000);
  a.nextStep();
  EXPECT_FALSE(WorldTestAccess(*a.w).strike(*tcell, *mite));
  EXPECT_EQ(tcell->Revealed, 3);
  EXPECT_EQ(WorldTestAccess(*a.w).lastHits.at(mite->ID).attacker, tcell->ID);
  EXPECT_EQ(lost(mite), 10);

  // Twenty Mites killed before: the share is capped at 0.3 of what the hit took.
  for (int i = 0; i < 20; ++i) WorldTestAccess(*a.w).remember(0, UnitType::Mite);
  unit::Unit* second = a.at(UnitType::Mite, 1, 1060, 1100);
  WorldTestAccess(*a.w).strike(*tcell, *second);
  EXPECT_EQ(lost(second), 10 + 3);
  // Other factions never learn.
  for (int i = 0; i < 20; ++i) WorldTestAccess(*a.w).remember(0, UnitType::Platelet);
  unit::Unit* spider = a.at(UnitType::Spiderling, 0, 900, 1100);
  unit::Unit* platelet = a.at(UnitType::Platelet, 1, 900, 1130);
  WorldTestAccess(*a.w).strike(*spider, *platelet);
  EXPECT_EQ(lost(platelet), 8);
}

TEST(Strike, SplashHurtsEveryOwnerButNeverTheMainTargetTwice) {
  Arena a;
  // A Daddy Long Legs (30 explosive, splash 22) hits a Clanker standing at (1000, 1000).
  unit::Unit* dll = a.at(UnitType::DaddyLongLegs, 0, 850, 1000);
  unit::Unit* main = a.at(UnitType::Clanker, 1, 1000, 1000);
  unit::Unit* ownClose = a.at(UnitType::Spiderling, 0, 1000, 1011);  // within 11: int(15)
  unit::Unit* enemyFar = a.at(UnitType::Spiderling, 1, 1015, 1000);  // 11 to 22: int(7.5) = 7
  unit::Unit* outside = a.at(UnitType::Spiderling, 1, 1000, 977.9);  // beyond 22
  unit::Unit* flyer = a.at(UnitType::Buzzer, 1, 1000, 995);          // not a ground target
  a.nextStep();
  WorldTestAccess(*a.w).strike(*dll, *main);
  EXPECT_EQ(lost(main), 21);     // int(30 × 0.75) - 1, once
  EXPECT_EQ(lost(ownClose), 7);  // int(15 × 0.5)
  EXPECT_EQ(lost(enemyFar), 3);  // int(7 × 0.5)
  EXPECT_EQ(lost(outside), 0);
  EXPECT_EQ(lost(flyer), 0);
  EXPECT_EQ(a.eventsBy(dll->ID), 2) << "one event per splash victim";
}

TEST(Strike, ChainLightningJumpsOnFromTheLastTargetHit) {
  for (const bool arc : {false, true}) {
    Arena a;
    if (arc) a.grant(0, upgrade::UpgradeType::ArcConductors);
    // A Zapper (10 concussive) and Spiderlings in a row, 50 apart centre to centre: each edge
    // lies 40 from its neighbour's centre, so each can be reached from the one before only.
    unit::Unit* zap = a.at(UnitType::Zapper, 0, 900, 1000);
    unit::Unit* first = a.at(UnitType::Spiderling, 1, 1000, 1000);
    unit::Unit* second = a.at(UnitType::Spiderling, 1, 1050, 1000);
    unit::Unit* third = a.at(UnitType::Spiderling, 1, 1100, 1000);
    unit::Unit* fourth = a.at(UnitType::Spiderling, 1, 1150, 1000);
    unit::Unit* own = a.at(UnitType::Spiderling, 0, 1000, 1030);  // nearer, but never chained to
    a.nextStep();
    WorldTestAccess(*a.w).strike(*zap, *first);
    EXPECT_EQ(lost(first), 10);
    EXPECT_EQ(lost(second), 5) << "half the attack, rounded down, before factors";
    EXPECT_EQ(lost(third), arc ? 5 : 0) << "a second jump with Arc Conductors, without falling off";
    EXPECT_EQ(lost(fourth), 0);
    EXPECT_EQ(lost(own), 0);
    EXPECT_EQ(a.eventsBy(zap->ID), arc ? 2 : 1);
  }

  // It never jumps back to a target it has hit.
  Arena a;
  a.grant(0, upgrade::UpgradeType::ArcConductors);
  unit::Unit* zap = a.at(UnitType::Zapper, 0, 900, 1000);
  unit::Unit* first = a.at(UnitType::Spiderling, 1, 1000, 1000);
  unit::Unit* second = a.at(UnitType::Spiderling, 1, 1050, 1000);
  a.nextStep();
  WorldTestAccess(*a.w).strike(*zap, *first);
  EXPECT_EQ(lost(first), 10);
  EXPECT_EQ(lost(second), 5);
}

TEST(Strike, DrainAndRecoil) {
  Arena a;
  unit::Unit* tank = a.at(UnitType::Tardigrade, 0, 1000, 1000);
  unit::Unit* foe = a.at(UnitType::Clanker, 1, 1060, 1000);
  tank->HP = 500;
  a.nextStep();
  WorldTestAccess(*a.w).strike(*tank, *foe);  // int(26 × 0.75) - 1 = 18 dealt
  EXPECT_EQ(tank->HP, 500) << "no drain without Symbiosis";
  a.grant(0, upgrade::UpgradeType::Symbiosis);
  WorldTestAccess(*a.w).strike(*tank, *foe);
  EXPECT_EQ(tank->HP, 504) << "int(18 × 0.25)";
  tank->HP = tank->MaxHP - 1;
  WorldTestAccess(*a.w).strike(*tank, *foe);
  EXPECT_EQ(tank->HP, tank->MaxHP) << "capped";

  // An Overclocked with 1 hit point dies of its own hit.
  unit::Unit* oc = a.at(UnitType::Overclocked, 0, 1000, 1200);
  unit::Unit* prey = a.at(UnitType::Clanker, 1, 1040, 1200);
  oc->HP = 1;
  WorldTestAccess(*a.w).strike(*oc, *prey);
  EXPECT_FALSE(oc->Alive);
  EXPECT_EQ(lost(prey), 5);  // int(12 × 0.5) - 1
}

TEST(Engulf, WhoIsSwallowedDigestedOrReleased) {
  struct Case {
    const char* name;
    UnitType eater;
    UnitType victim;
    int victimHP;  // before the hit
    bool swallowed;
  };
  const Case cases[] = {
      // Phagocyte: 8 normal; Small victims at or below a quarter of their MaxHP.
      {"Mite left at 5 of 20", UnitType::Phagocyte, UnitType::Mite, 13, true},
      {"Mite left at 6 of 20", UnitType::Phagocyte, UnitType::Mite, 14, false},
      {"Mite killed outright", UnitType::Phagocyte, UnitType::Mite, 3, true},
      {"Tardigrade is Large", UnitType::Phagocyte, UnitType::Tardigrade, 5, false},
      {"Buzzer flies", UnitType::Macrophage, UnitType::Buzzer, 5, false},
      {"T-Cell is Medium but the Phagocyte eats Small", UnitType::Phagocyte, UnitType::TCell, 10, false},
      // Macrophage: 16 explosive, int(12) on Medium; at or below 0.4 of 128 = 51.2.
      {"T-Cell left at 48", UnitType::Macrophage, UnitType::TCell, 60, true},
      {"T-Cell left at 52", UnitType::Macrophage, UnitType::TCell, 64, false},
      {"a Spiderling is not food for a Clanker", UnitType::Clanker, UnitType::Spiderling, 5, false},
  };
  for (const Case& c : cases) {
    Arena a;
    unit::Unit* eater = a.at(c.eater, 0, 1000, 1000);
    unit::Unit* victim = a.at(c.victim, 1, 1000, 1070);
    victim->HP = c.victimHP;
    a.nextStep();
    const bool result = WorldTestAccess(*a.w).strike(*eater, *victim);
    EXPECT_EQ(eater->Gut.has_value(), c.swallowed) << c.name;
    if (c.swallowed) {
      EXPECT_TRUE(result) << c.name;
      EXPECT_FALSE(victim->Alive) << c.name;
      EXPECT_EQ(eater->Gut->Type, c.victim);
      EXPECT_EQ(eater->Gut->Owner, 1);
      EXPECT_EQ(eater->Gut->Total, 2 + victim->MaxHP / 40.0);
      EXPECT_EQ(eater->Gut->Left, eater->Gut->Total);
    }
  }

  // A Macrophage with a T-Cell inside digests it for 5.2 s, then heals 64.
  Arena a;
  unit::Unit* mac = a.at(UnitType::Macrophage, 0, 1000, 1000);
  unit::Unit* tcell = a.at(UnitType::TCell, 1, 1000, 1070);
  tcell->HP = 60;
  a.nextStep();
  ASSERT_TRUE(WorldTestAccess(*a.w).strike(*mac, *tcell));
  ASSERT_EQ(mac->Gut->HP, 48);
  EXPECT_FALSE(WorldTestAccess(*a.w).strike(*mac, *a.at(UnitType::Mite, 1, 1000, 930))) << "one at a time";
  mac->HP = 50;
  double left = mac->Gut->Left;
  int steps = 0;
  while (left > 0) {
    left -= kStepSeconds;
    ++steps;
  }
  for (int i = 1; i < steps; ++i) WorldTestAccess(*a.w).digest(kStepSeconds);
  ASSERT_TRUE(mac->Gut.has_value());
  EXPECT_EQ(mac->HP, 50);
  WorldTestAccess(*a.w).digest(kStepSeconds);
  EXPECT_FALSE(mac->Gut.has_value());
  EXPECT_EQ(mac->HP, 50 + 64);

  // An eater that dies first releases the victim at its centre with the swallowed hit points.
  Arena b;
  unit::Unit* eater = b.at(UnitType::Macrophage, 0, 1000, 1000);
  unit::Unit* meal = b.at(UnitType::TCell, 1, 1000, 1070);
  meal->HP = 60;
  b.nextStep();
  ASSERT_TRUE(WorldTestAccess(*b.w).strike(*eater, *meal));
  // The victim's supply, freed when its body is removed, comes back with it.
  b.w->Players[1].CurrentSupply = 2;
  const uint64_t eaterID = eater->ID;
  eater->TakeDamage(eater->HP);
  b.w->Tick(kStepSeconds);
  ASSERT_FALSE(b.w->Units.contains(eaterID));
  const unit::Unit* freed = nullptr;
  for (const auto& [id, u] : b.w->Units) {
    if (u.Type == UnitType::TCell && u.Alive) freed = &u;
  }
  ASSERT_NE(freed, nullptr);
  EXPECT_EQ(freed->OwnerID, 1);
  EXPECT_EQ(freed->HP, 48);
  EXPECT_EQ(freed->Center(), (std::pair<double, double>{1000, 1000}));
  EXPECT_EQ(b.w->Players[1].CurrentSupply, 2);
}

TEST(DeathBlasts, EveryDeadWidowBurstsOnceInOneCall) {
  Arena a;
  // Widows of player 1 (30 explosive within 64). The first two are killed; the lowest ID and the
  // highest ID die of the blasts.
  unit::Unit* low = a.at(UnitType::Widow, 1, 1000, 1030);  // 30 from one: inner ring
  unit::Unit* one = a.at(UnitType::Widow, 1, 1000, 1000);
  unit::Unit* two = a.at(UnitType::Widow, 1, 1100, 1000);
  unit::Unit* high = a.at(UnitType::Widow, 1, 1140, 1000);        // 40 from two only
  unit::Unit* nearLow = a.at(UnitType::Clanker, 0, 960, 1040);    // 41 from low, 57 from one
  unit::Unit* nearHigh = a.at(UnitType::Clanker, 0, 1190, 1000);  // 50 from high, 90 from two
  ASSERT_LT(low->ID, one->ID);
  ASSERT_LT(two->ID, high->ID);
  low->HP = 5;
  high->HP = 3;
  a.nextStep();
  one->TakeDamage(one->HP);
  two->TakeDamage(two->HP);
  WorldTestAccess(*a.w).resolveDeathBlasts();
  EXPECT_FALSE(low->Alive);
  EXPECT_FALSE(high->Alive);
  EXPECT_EQ(a.eventsBy(one->ID), 2) << "the low widow and the Clanker near it";
  EXPECT_EQ(a.eventsBy(two->ID), 1) << "the high widow";
  EXPECT_EQ(a.eventsBy(high->ID), 1) << "a higher ID bursts in the same pass";
  EXPECT_EQ(a.eventsBy(low->ID), 1) << "a lower ID bursts in the next pass";
  // The outer ring: int(30 × 0.25) = 7, then int(7 × 0.75) - 1 = 4 on a Clanker, once per blast.
  EXPECT_EQ(lost(nearLow), 8);
  EXPECT_EQ(lost(nearHigh), 4);
  EXPECT_EQ(nearLow->XP, 0);
}

TEST(Kills, ExperienceRanksAndKillRewards) {
  Arena a;
  // A Mite (value 50) that kills an enemy Platelet (value 50) becomes Veteran at once.
  unit::Unit* mite = a.at(UnitType::Mite, 0, 1000, 1000);
  unit::Unit* platelet = a.at(UnitType::Platelet, 1, 1020, 1000);
  platelet->HP = 3;
  a.nextStep();
  ASSERT_TRUE(WorldTestAccess(*a.w).strike(*mite, *platelet));
  EXPECT_EQ(mite->XP, 50);
  EXPECT_EQ(mite->Rank(), unit::Rank::Veteran);
  EXPECT_EQ(mite->MaxHP, 22);
  EXPECT_EQ(mite->HP, 22) << "the new hit points come with the rank";
  // Structures are worth their price; Elite at three times the value.
  building::Building* hq = a.w->SpawnBuilding(building::BuildingType::BoneMarrow, 1, 1100, 1100);
  hq->HP = 1;
  WorldTestAccess(*a.w).strike(*mite, *hq);
  EXPECT_EQ(mite->XP, 450);
  EXPECT_EQ(mite->Rank(), unit::Rank::Elite);
  EXPECT_EQ(mite->MaxHP, 24);
  // Killing one's own gives nothing.
  unit::Unit* mine = a.at(UnitType::Mite, 0, 1000, 1020);
  mine->HP = 1;
  WorldTestAccess(*a.w).strike(*mite, *mine);
  EXPECT_EQ(mite->XP, 450);

  // The White Blood Cell grows by one per direct kill up to ten; splash kills do not count.
  unit::Unit* wbc = a.at(UnitType::WhiteBloodCell, 1, 1500, 1500);
  const int attack = wbc->Attack;
  for (int k = 0; k < 12; ++k) {
    unit::Unit* victim = a.at(UnitType::Spiderling, 0, 1500, 1545);
    victim->HP = 1;
    WorldTestAccess(*a.w).strike(*wbc, *victim);
  }
  EXPECT_EQ(wbc->KillBonus, 10);
  EXPECT_EQ(a.w->Remembered(1, UnitType::Spiderling), 12) << "cellular memory counts every kill";
  unit::Unit* splashed = a.at(UnitType::Spiderling, 0, 1500, 1545);
  splashed->HP = 1;
  WorldTestAccess(*a.w).strikeCrediting(*wbc, 5, *splashed);
  EXPECT_FALSE(splashed->Alive);
  EXPECT_EQ(wbc->KillBonus, 10);
  EXPECT_EQ(a.w->Remembered(1, UnitType::Spiderling), 12);
  EXPECT_GT(wbc->XP, 12 * unit::Value(UnitType::Spiderling)) << "indirect kills still earn experience";
  EXPECT_GE(wbc->Attack, attack + 10);
}

TEST(Kills, GreyGooCopiesOnceWhenSupplyAllows) {
  struct Case {
    const char* name;
    UnitType victim;
    int supply, maxSupply;
    bool copies;
  };
  const Case cases[] = {
      {"a Spiderling with room", UnitType::Spiderling, 10, 20, true},
      {"a Platelet with room", UnitType::Platelet, 19, 20, true},
      {"a Vavuzoviv unit", UnitType::Clanker, 10, 20, false},
      {"supply full", UnitType::Spiderling, 20, 20, false},
      {"the 200 ceiling", UnitType::Spiderling, 200, 220, false},
  };
  for (const Case& c : cases) {
    Arena a;
    a.w->Players[0].CurrentSupply = c.supply;
    a.w->Players[0].MaxSupply = c.maxSupply;
    unit::Unit* goo = a.at(UnitType::GreyGoo, 0, 1000, 1000);
    unit::Unit* victim = a.at(c.victim, 1, 1020, 1000);
    const double vx = victim->X, vy = victim->Y;
    victim->HP = 1;
    a.nextStep();
    const size_t units = a.w->Units.size();
    ASSERT_TRUE(WorldTestAccess(*a.w).strike(*goo, *victim)) << c.name;
    EXPECT_EQ(a.w->Units.size(), units + (c.copies ? 1 : 0)) << c.name;
    EXPECT_EQ(goo->Replicated, c.victim != UnitType::Clanker) << c.name << ": a failed copy is spent too";
    if (c.copies) {
      const unit::Unit& copy = a.w->Units.rbegin()->second;
      EXPECT_EQ(copy.Type, UnitType::GreyGoo);
      EXPECT_EQ(copy.OwnerID, 0);
      EXPECT_TRUE(copy.Replicated);
      EXPECT_EQ(copy.X, vx);
      EXPECT_EQ(copy.Y, vy);
      EXPECT_EQ(a.w->Players[0].CurrentSupply, c.supply + 1);
    }
    // Once spent, it never copies again; a Grey Goo that killed a Vavuzoviv unit still may.
    a.w->Players[0].CurrentSupply = 0;
    a.w->Players[0].MaxSupply = 20;
    const bool spent = goo->Replicated;
    unit::Unit* next = a.at(UnitType::Spiderling, 1, 1020, 1000);
    next->HP = 1;
    const size_t after = a.w->Units.size();
    WorldTestAccess(*a.w).strike(*goo, *next);
    EXPECT_EQ(a.w->Units.size(), after + (spent ? 0 : 1)) << c.name;
  }
}

TEST(Cooldown, WeaponTimersFollowTheStepArithmetic) {
  // A Neutrophil (cooldown 0.5) standing in reach of a sturdy target fires whenever its timer,
  // run down by dt at the start of each step, has reached 0.
  Arena a;
  unit::Unit* n = a.at(UnitType::Neutrophil, 0, 1000, 1000);
  unit::Unit* t = a.at(UnitType::Tardigrade, 1, 1080, 1000);
  Command hold;
  hold.Type = CommandType::HoldPosition;
  a.w->SetCommand(t->ID, hold);
  a.w->AttackStates[t->ID].CooldownLeft = 1e9;
  EXPECT_EQ(WorldTestAccess(*a.w).attackCooldown(*n), 0.5);
  std::vector<int> expected, fired;
  double cd = 0;
  for (int step = 1; step <= 40; ++step) {
    cd = std::max(0.0, cd - kStepSeconds);
    if (cd <= 0) {
      expected.push_back(step);
      cd = 0.5;
    }
  }
  for (int step = 1; step <= 40; ++step) {
    a.w->Tick(kStepSeconds);
    if (a.eventsBy(n->ID) > 0) fired.push_back(step);
  }
  EXPECT_EQ(fired, expected);
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(expected[1] - expected[0], 11) << "a 0.5 s cooldown fires every 11 steps";
}

// Orders that fight on the way.
TEST(Scenario, AttackMoveFightsThroughAndPatrolComesBackToItsRoute) {
  Arena a;
  unit::Unit* u = a.at(UnitType::Clanker, 0, 500, 1000);
  unit::Unit* blocker = a.at(UnitType::Spiderling, 1, 800, 1000);
  Command hold;
  hold.Type = CommandType::HoldPosition;
  a.w->SetCommand(blocker->ID, hold);
  Command am;
  am.Type = CommandType::AttackMove;
  am.TargetX = 1200;
  am.TargetY = u->Y;
  am.OriginX = u->X;
  am.OriginY = u->Y;
  a.w->SetCommand(u->ID, am);
  const uint64_t blockerID = blocker->ID;
  int steps = 0;
  while (a.w->Commands.contains(u->ID) && steps < 1000) {
    a.w->Tick(kStepSeconds);
    ++steps;
  }
  EXPECT_FALSE(a.w->Units.contains(blockerID)) << "the enemy on the way was killed";
  EXPECT_EQ(u->X, 1200) << "and the march went on to its end";
  EXPECT_GT(u->XP, 0);

  // A patrol meets an enemy, fights it and goes on patrolling between the same two points.
  Arena b;
  unit::Unit* p = b.at(UnitType::Clanker, 0, 500, 1500);
  Command patrol;
  patrol.Type = CommandType::Patrol;
  patrol.TargetX = 900;
  patrol.TargetY = p->Y;
  patrol.OriginX = p->X;
  patrol.OriginY = p->Y;
  b.w->SetCommand(p->ID, patrol);
  unit::Unit* intruder = b.at(UnitType::Mite, 1, 700, 1560);
  const uint64_t intruderID = intruder->ID;
  bool fought = false;
  for (int i = 0; i < 600; ++i) {
    b.w->Tick(kStepSeconds);
    if (b.eventsBy(p->ID) > 0) fought = true;
    ASSERT_TRUE(b.w->Commands.contains(p->ID));
  }
  EXPECT_TRUE(fought);
  EXPECT_FALSE(b.w->Units.contains(intruderID));
  const Command& c = b.w->Commands.at(p->ID);
  EXPECT_TRUE((c.TargetX == 900 && c.OriginX == patrol.OriginX) ||
              (c.TargetX == patrol.OriginX && c.OriginX == 900));
  EXPECT_EQ(p->Y, patrol.TargetY) << "back on its route";
}

}  // namespace
}  // namespace corv::world
