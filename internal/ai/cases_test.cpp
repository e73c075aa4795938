// The production and army cases that need a little more scene than a table row: worker targets,
// the capital limit, full barracks, the swap of the two best types, the defence's headquarters
// and timing, a committed army, the scout's endings, and what an unseen enemy does and does not
// change.
#include <gtest/gtest.h>

#include "internal/ai/bot.h"
#include "internal/ai/testing.h"

namespace corv::ai {
namespace {

using building::BuildingType;
using command::CommandType;
using unit::UnitType;

int workersQueued(const Scene& s) {
  int n = 0;
  for (const auto& [id, b] : s.w->Buildings) {
    if (!building::IsHQ(b.Type)) continue;
    if (const auto pr = s.w->Producers.find(id); pr != s.w->Producers.end())
      n += static_cast<int>(pr->second.Queue.size());
  }
  return n;
}

TEST(Production, OneWorkerAPassBelowTheTarget) {
  struct Case {
    int hqs, workers, want;
  };
  // 16 a headquarters, so 48 with three; never from 55, whatever the target.
  for (const Case& c :
       {Case{1, 15, 1}, Case{1, 16, 0}, Case{3, 47, 1}, Case{3, 48, 0}, Case{4, 54, 1}, Case{4, 55, 0}}) {
    Scene s;
    for (int h = 0; h < c.hqs; h++) s.builtAt(BuildingType::BoneMarrow, 1, 300 + 400 * h, 300);
    s.siteAt(BuildingType::BoneMarrow, 1, 300, 1500);  // unfinished: neither counted nor used
    for (int i = 0; i < c.workers; i++)
      s.unitAt(UnitType::Platelet, 1, 200 + 20 * (i % 40), 800 + 20 * (i / 40));
    s.resources(1, 5000, 5000, c.workers, 200);
    Bot b = s.bot(1, DifficultyMedium);
    b.inferRace();
    b.manageProduction();
    EXPECT_EQ(workersQueued(s), c.want) << c.hqs << " headquarters, " << c.workers << " workers";
  }
}

TEST(Production, CapitalsUpToTheLimitOfTheArmysSupply) {
  // S = 100 allows min(100/60 + 1, 3) = 2 capitals, owned and queued together.
  for (const int queuedCapitals : {0, 1}) {
    Scene s;
    s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
    const building::Building& rax = s.builtAt(BuildingType::StemCellCluster, 1, 600, 300);
    const int supply = unit::StatsFor(UnitType::Phagocyte).Supply;
    ASSERT_EQ(100 % supply, 0);
    for (int i = 0; i < 100 / supply; i++)
      s.unitAt(UnitType::Phagocyte, 1, 200 + 20 * (i % 40), 800 + 20 * (i / 40));
    s.unitAt(UnitType::Erythrocyte, 1, 1500, 1500);
    if (queuedCapitals == 1) s.w->Producers[rax.ID].Queue.push_back({UnitType::Erythrocyte, 60, 0});
    Bot b = s.bot(1);
    b.inferRace();
    EXPECT_EQ(b.capitalsWanted(), queuedCapitals == 0);
  }
}

TEST(Production, ABarracksWithTwoItemsQueuedIsSkipped) {
  Scene s;
  s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
  const uint64_t full = s.builtAt(BuildingType::StemCellCluster, 1, 600, 300).ID;
  const uint64_t one = s.builtAt(BuildingType::StemCellCluster, 1, 800, 300).ID;
  s.w->Producers[full].Queue.assign(2, {UnitType::Phagocyte, 18, 0});
  s.w->Producers[one].Queue.assign(1, {UnitType::Phagocyte, 18, 0});
  s.resources(1, 5000, 5000, 0, 200);
  Bot b = s.bot(1);
  b.inferRace();
  b.manageProduction();
  EXPECT_EQ(s.w->Producers[full].Queue.size(), 2u);
  EXPECT_EQ(s.w->Producers[one].Queue.size(), 2u);
}

TEST(Production, TrainsOnlyWhatEachBuildingMakes) {
  // A Rirudi Viruzezo bot that also holds the other factions' headquarters and barracks (taken
  // over, or set up by hand): the ranking is its own faction's, so only its own buildings train.
  // Its own headquarters' queue is full, so the worker would have to come from the Egg Sac.
  Scene s;
  const uint64_t hq = s.builtAt(BuildingType::BoneMarrow, 1, 300, 300).ID;
  const uint64_t eggSac = s.builtAt(BuildingType::EggSac, 1, 700, 300).ID;
  const uint64_t own = s.builtAt(BuildingType::StemCellCluster, 1, 300, 700).ID;
  const uint64_t silkMill = s.builtAt(BuildingType::SilkMill, 1, 700, 700).ID;
  const uint64_t assembly = s.builtAt(BuildingType::AssemblyLine, 1, 1100, 700).ID;
  s.w->Producers[hq].Queue.assign(static_cast<size_t>(s.w->Producers[hq].MaxQueue),
                                  {UnitType::Platelet, 12, 0});
  s.resources(1, 5000, 5000, 0, 200);
  Bot b = s.bot(1);
  b.inferRace();
  ASSERT_EQ(b.Race, unit::Race::RirudiViruzezo);
  b.manageProduction();
  EXPECT_EQ(s.w->Producers[own].Queue.size(), 1u);
  for (const uint64_t other : {eggSac, silkMill, assembly}) {
    EXPECT_TRUE(s.w->Producers[other].Queue.empty()) << "building " << other;
  }
}

TEST(Production, AFlyingEnemyPutsTheAntiAirTypesFirst) {
  // With every seen enemy flying, an anti-air type gains 3 and any other loses 3: six points, more
  // than quality (at most 4) and tier (0.3) can make up, so each anti-air type ranks ahead.
  for (const double air : {0.0, 1.0}) {
    Scene s;
    s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
    Bot b = s.bot(1);
    b.inferRace();
    b.enemyAir = air;
    const std::vector<UnitType> ranking = b.rankCombatTypes();
    size_t firstGround = ranking.size();
    size_t lastAir = 0;
    bool anyAir = false;
    for (size_t i = 0; i < ranking.size(); i++) {
      if (unit::StatsFor(ranking[i]).TargetsAir) {
        lastAir = i;
        anyAir = true;
      } else {
        firstGround = std::min(firstGround, i);
      }
    }
    ASSERT_TRUE(anyAir);
    ASSERT_LT(firstGround, ranking.size());
    EXPECT_EQ(lastAir < firstGround, air == 1.0) << "enemyAir " << air;
  }
}

// A seed whose generator's first float lies in [lo, hi).
uint64_t seedDrawing(double lo, double hi) {
  for (uint64_t seed = 1;; seed++) {
    base::Random r = base::Random::Bot(seed);
    const double f = r.Float64();
    if (f >= lo && f < hi) return seed;
  }
}

TEST(Production, ADrawBelowPointThreeSwapsTheTwoBestTypes) {
  for (const bool swapped : {true, false}) {
    Scene s;
    // Two complete headquarters and every tech structure: each ranked type can be trained.
    s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
    s.builtAt(BuildingType::BoneMarrow, 1, 300, 700);
    s.builtAt(BuildingType::AntibodyLab, 1, 700, 700);
    s.builtAt(BuildingType::Thymus, 1, 900, 700);
    const uint64_t rax = s.builtAt(BuildingType::StemCellCluster, 1, 700, 300).ID;
    s.resources(1, 50000, 50000, 0, 200);
    Bot b = s.bot(1);
    b.inferRace();
    const std::vector<UnitType> ranking = b.rankCombatTypes();
    ASSERT_GE(ranking.size(), 2u);
    b.rng = base::Random::Bot(swapped ? seedDrawing(0.29, 0.3) : seedDrawing(0.3, 0.31));
    b.manageProduction();
    ASSERT_EQ(s.w->Producers[rax].Queue.size(), 1u);
    EXPECT_EQ(s.w->Producers[rax].Queue[0].UnitType, swapped ? ranking[1] : ranking[0]);
  }
}

TEST(Army, TwoHeadquartersUnderEqualThreatTheLowerIDIsDefended) {
  for (const int extra : {0, 1}) {
    Scene s;
    s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
    s.builtAt(BuildingType::BoneMarrow, 1, 3000, 1000);
    for (int i = 0; i < 3; i++) s.unitAt(UnitType::Phagocyte, 2, 1000 + 50 * i, 1200);
    for (int i = 0; i < 3 + extra; i++) s.unitAt(UnitType::Phagocyte, 2, 3000 + 50 * i, 1200);
    Bot b = s.bot(1);
    const auto t = b.baseUnderAttack();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->x, extra == 0 ? 1000 : 3000);  // only a strictly larger count wins
  }
}

TEST(Army, TheNextThreatCheckComes1300TicksAfterADefenceBegan) {
  Scene s;
  s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
  for (int i = 0; i < 3; i++) s.unitAt(UnitType::Phagocyte, 2, 1000 + 50 * i, 1200);
  s.w->TickNum = 2000;
  Bot b = s.bot(1);
  ASSERT_TRUE(b.defending({}).has_value());
  s.w->TickNum = 3299;  // the threat is still there, but the check waits
  EXPECT_FALSE(b.defending({}).has_value());
  s.w->TickNum = 3300;
  EXPECT_TRUE(b.defending({}).has_value());
  EXPECT_EQ(b.defendUntil, 3800u);
}

TEST(Army, ACommittedArmyIsNotCalledBack) {
  // Half the army within 1200 of the enemy's headquarters is committed; a quarter is not, and the
  // threat (three Phagocytes against four) is then defended against.
  for (const int near : {2, 1}) {
    Scene s;
    s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
    s.builtAt(BuildingType::BoneMarrow, 2, 3500, 3500);
    for (int i = 0; i < 3; i++) s.unitAt(UnitType::Phagocyte, 2, 1000 + 50 * i, 1200);
    std::vector<uint64_t> army;
    for (int i = 0; i < 4; i++) {
      army.push_back(i < near ? s.unitAt(UnitType::Phagocyte, 1, 3000 + 30 * i, 2700).ID
                              : s.unitAt(UnitType::Phagocyte, 1, 1500 + 30 * i, 1500).ID);
    }
    Bot b = s.bot(1);
    b.attacking = true;
    EXPECT_EQ(b.committed(army), near == 2);
    EXPECT_EQ(b.defending(army).has_value(), near == 1);
  }
}

TEST(Tactics, ScoutingEnds) {
  enum Ending { kTravelling, kArrived, kTimeUp, kDied, kReordered };
  for (const Ending e : {kTravelling, kArrived, kTimeUp, kDied, kReordered}) {
    SCOPED_TRACE(static_cast<int>(e));
    Scene s;
    s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
    s.builtAt(BuildingType::BoneMarrow, 2, 3000, 3000);
    unit::Unit& w = s.unitAt(UnitType::Platelet, 1, 400, 500);
    Bot b = s.bot(1);
    s.w->TickNum = b.scoutAt;
    b.scout();
    ASSERT_EQ(b.scoutID, w.ID);
    s.w->TickNum = b.scoutAt + 1800;
    switch (e) {
      case kTravelling:  // 301 from the enemy's headquarters at the last tick of its time
        w.X = 3000 - 301 - w.Width / 2;
        w.Y = 3000 - w.Height / 2;
        break;
      case kArrived:
        w.X = 3000 - 299 - w.Width / 2;
        w.Y = 3000 - w.Height / 2;
        break;
      case kTimeUp:
        s.w->TickNum++;
        break;
      case kDied:
        w.Alive = false;
        break;
      case kReordered:
        s.order(w.ID, CommandType::Gather, 1);
        break;
    }
    b.scout();
    EXPECT_EQ(b.scouted, e != kTravelling);
    if (e == kArrived || e == kTimeUp || e == kReordered) {
      EXPECT_EQ(s.orderOf(w.ID), nullptr);
    }
    if (e == kTravelling) {
      ASSERT_NE(s.orderOf(w.ID), nullptr);
      EXPECT_EQ(s.orderOf(w.ID)->Type, CommandType::Move);
    }
  }
}

TEST(Tactics, AnUnseenEnemyThreatensButIsNeitherTargetedNorCounted) {
  Scene s;
  s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
  const unit::Unit& me = s.unitAt(UnitType::Phagocyte, 1, 1300, 1000);
  std::vector<uint64_t> hidden;
  for (const double dy : {-12.0, 0.0, 12.0})
    hidden.push_back(s.unitAt(UnitType::TrapDoor, 2, 1310, 1000 + dy).ID);
  const unit::Unit& spider = s.w->Units.at(hidden[1]);
  ASSERT_TRUE(spider.IsCloaked());
  ASSERT_TRUE(me.CanTarget(spider));
  ASSERT_TRUE(me.InRange(spider));
  ASSERT_FALSE(s.w->VisibleTo(1, spider));

  Bot b = s.bot(1);
  b.inferRace();
  EXPECT_TRUE(b.baseUnderAttack().has_value()) << "every enemy near a headquarters is a threat";
  b.enemyAir = 0.5;
  b.observeEnemy();
  EXPECT_EQ(b.enemyAir, 0.5) << "no enemy seen: the estimate stays";
  EXPECT_EQ(b.nearestEnemyWithin(1300, 1000, 300), nullptr);
  b.focusFire({me.ID});
  EXPECT_EQ(s.orderOf(me.ID), nullptr);

  // A detector of its own reveals them, from the next step on.
  s.unitAt(UnitType::Dendritic, 1, 1300, 1000);
  s.w->TickNum++;
  b.pass++;
  ASSERT_TRUE(s.w->VisibleTo(1, spider));
  EXPECT_NE(b.nearestEnemyWithin(1300, 1000, 300), nullptr);
  b.observeEnemy();
  EXPECT_DOUBLE_EQ(b.enemyAir, 0.3);
  b.focusFire({me.ID});
  ASSERT_NE(s.orderOf(me.ID), nullptr);
  EXPECT_EQ(s.orderOf(me.ID)->Type, CommandType::Attack);
}

}  // namespace
}  // namespace corv::ai
