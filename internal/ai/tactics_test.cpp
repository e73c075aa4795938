/*
 * Checks how a bot decides on attacks, defence, production, focus fire, withdrawal, raids and
 * ability use, often at the exact values where a decision flips. A test places units and buildings
 * on a Scene, makes a bot for player 1, sets its fields and the world's tick by hand, and calls
 * the decision methods directly. Results are read from return values, the bot's fields or the
 * orders left in the world. Where the faction matters, inferRace runs after the headquarters is
 * placed and before the decision is asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "internal/ai/bot.h"
#include "internal/ai/testing.h"

namespace corv::ai {
namespace {

using building::BuildingType;
using command::CommandType;
using unit::UnitType;

// With scale 0.8 and two barracks the standard opening wants 8 units. A rush wants 4 up to tick
// 5999 and the same 8 from tick 6000, while a greedy opening wants 12. With scale 1.19 and seven
// barracks Easy stops at 10 where Medium asks for 28.
TEST(Army, PushThreshold) {
  struct Case {
    Difficulty d;
    opening o;
    double scale;
    int barracks;
    uint32_t tick;
    int want;
  };
  for (const Case& c : {Case{DifficultyMedium, OpeningStandard, 0.8, 2, 0, 8},
                        Case{DifficultyMedium, OpeningStandard, 1.19, 7, 0, 28},
                        Case{DifficultyEasy, OpeningStandard, 1.19, 7, 0, 10},
                        Case{DifficultyMedium, OpeningRush, 0.8, 2, 5999, 4},
                        Case{DifficultyMedium, OpeningRush, 0.8, 2, 6000, 8},
                        Case{DifficultyMedium, OpeningGreedy, 0.8, 2, 0, 12},
                        Case{DifficultyHard, OpeningGreedy, 1.19, 6, 0, 28}}) {
    Scene s;
    s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
    for (int i = 0; i < c.barracks; i++) s.builtAt(BuildingType::StemCellCluster, 1, 600 + 150 * i, 600);
    s.siteAt(BuildingType::StemCellCluster, 1, 600, 900);  // unfinished: not counted
    s.w->TickNum = c.tick;
    Bot b = s.bot(1, c.d);
    b.inferRace();
    // Overwrites what the bot was made with, so that a row's result depends on the row alone.
    b.opening = c.o;
    b.pushScale = c.scale;
    EXPECT_EQ(b.pushThreshold(), c.want) << c.scale << " " << c.barracks << " " << c.tick;
  }
}

// Player 1's Rirudi Viruzezo headquarters centred on (1000, 1000) and `threats` enemy fighters at
// the given distances from its centre.
struct Siege {
  Scene s;
  // An empty list leaves the headquarters and the worker, so that a test can place its own
  // fighters.
  Siege(std::initializer_list<double> distances) {
    s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
    for (const double d : distances) s.unitAt(UnitType::Phagocyte, 2, 1000 + d, 1000);
    s.unitAt(UnitType::Platelet, 2, 1000, 1050);  // workers are no threat
  }
};

// Two fighters are not enough and three are. The last two rows move the third to exactly 700,
// which still counts, and to 700.5, which does not.
TEST(Army, ThreatsNearAHeadquarters) {
  struct Case {
    std::vector<double> distances;
    bool found;
  };
  for (const Case& c : {Case{{100, 200}, false}, Case{{100, 200, 300}, true}, Case{{100, 200, 700}, true},
                        Case{{100, 200, 700.5}, false}}) {
    // The fighters line up along y, so they share x 1000 with the headquarters and the reported x
    // can be compared exactly.
    Siege sg({});
    for (const double d : c.distances) sg.s.unitAt(UnitType::Phagocyte, 2, 1000, 1000 + d);
    Bot b = sg.s.bot(1);
    const auto t = b.baseUnderAttack();
    EXPECT_EQ(t.has_value(), c.found);
    if (t) {
      EXPECT_EQ(t->x, 1000);
      EXPECT_EQ(t->value, 3 * unitValue(UnitType::Phagocyte));
    }
  }
}

TEST(Army, DefenceHoldsAndWaitsBeforeTheNextCheck) {
  Siege sg({100, 200, 300});
  sg.s.w->TickNum = 2000;
  Bot b = sg.s.bot(1);
  b.inferRace();
  EXPECT_TRUE(b.defending({}).has_value());
  // Counted from tick 2000: the defence is held for 500 ticks and the next check waits for 1300.
  EXPECT_EQ(b.defendUntil, 2500u);
  EXPECT_EQ(b.defendAgainAt, 3300u);
  for (auto& [id, u] : sg.s.w->Units) u.Alive = false;  // the threat is gone
  // One tick before the end the bot still defends although no enemy lives, so the hold rests on
  // defendUntil and not on the threat. The end is exclusive: at 2500 it is over.
  sg.s.w->TickNum = 2499;
  EXPECT_TRUE(b.defending({}).has_value());
  sg.s.w->TickNum = 2500;
  EXPECT_FALSE(b.defending({}).has_value());
}

TEST(Army, AnAttackingArmyIgnoresSmallThreats) {
  for (const int fighters : {1, 2}) {
    Siege sg({100, 200, 300});
    Bot b = sg.s.bot(1);
    b.inferRace();
    b.attacking = true;
    // Own fighters far away; the threat is 3 Phagocytes against an army of 10 or 20 of them.
    std::vector<uint64_t> army;
    for (int i = 0; i < 10 * fighters; i++)
      army.push_back(sg.s.unitAt(UnitType::Phagocyte, 1, 3000, 3000).ID);
    // 3 of 10 is exactly 30%: defended; 3 of 20 is below: ignored.
    EXPECT_EQ(b.defending(army).has_value(), fighters == 1);
  }
}

TEST(Army, FiveUnitsFormAThreeColumnBlock) {
  Scene s;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 5; i++) ids.push_back(s.unitAt(UnitType::Phagocyte, 1, 100 + 30 * i, 100).ID);
  Bot b = s.bot(1);
  // The IDs go in reversed, yet ids[0] must still get the first slot, which shows that slots do
  // not follow the order of the list.
  b.issueGroupAttackMove(
      {ids.rbegin(), ids.rend()}, [](const unit::Unit&) { return true; }, 1000, 1000);
  // Columns lie at -28, 0 and 28 and rows at -14 and 14, which centres the block on the target.
  // The short second row fills from the left and is not centred again.
  const double want[5][2] = {{-28, -14}, {0, -14}, {28, -14}, {-28, 14}, {0, 14}};
  for (int j = 0; j < 5; j++) {
    const command::Command* c = s.orderOf(ids[j]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type, CommandType::AttackMove);
    EXPECT_EQ(c->TargetX, 1000 + want[j][0]);
    EXPECT_EQ(c->TargetY, 1000 + want[j][1]);
    // The origin is the unit's X as stored, its left edge and not its centre.
    EXPECT_EQ(c->OriginX, s.w->Units.at(ids[j]).X);
  }
}

TEST(Army, TargetsTheEnemyStructureNearestTheCentreThenAnyUnit) {
  // The map's centre is (2000, 2000), so the hubs placed below at x 2100 and 1900 are both exactly
  // 100 away and force a tie.
  Scene s(4000, 4000);
  Bot b = s.bot(1);
  EXPECT_FALSE(b.enemyTargetCenter().has_value());
  EXPECT_EQ(b.anyEnemy(), nullptr);
  const unit::Unit& e = s.unitAt(UnitType::Phagocyte, 2, 3000, 3000);
  EXPECT_EQ(b.anyEnemy()->ID, e.ID);
  s.builtAt(BuildingType::CapillaryHub, 2, 2100, 2000);
  s.builtAt(BuildingType::CapillaryHub, 3, 1900, 2000);  // as near: the lower ID wins
  EXPECT_EQ(b.enemyTargetCenter(), std::pair(2100.0, 2000.0));
  s.builtAt(BuildingType::BoneMarrow, 2, 3500, 3500);  // headquarters first, wherever they are
  EXPECT_EQ(b.enemyTargetCenter(), std::pair(3500.0, 3500.0));
}

TEST(Production, EnemyAirIsSmoothed) {
  Scene s;
  s.unitAt(UnitType::Phagocyte, 2, 500, 500);
  s.unitAt(UnitType::Phagocyte, 2, 550, 500);
  int flyers = 0;
  for (int t = 0; t < unit::NumUnitTypes && flyers < 2; t++) {
    const auto ut = static_cast<UnitType>(t);
    // Flyers are picked by their stats and not by name, so the test holds when the unit table
    // changes, as long as two such types exist.
    if (unit::StatsFor(ut).Flying && unit::StatsFor(ut).Attack > 0 && !unit::StatsFor(ut).Cloaks) {
      s.unitAt(ut, 2, 600 + 50 * flyers, 500);
      flyers++;
    }
  }
  // The figures below need two flyers beside the two ground fighters, an air share of 0.5.
  ASSERT_EQ(flyers, 2);
  s.unitAt(UnitType::Platelet, 2, 700, 500);  // workers are not counted
  Bot b = s.bot(1);
  b.observeEnemy();
  // Each observation moves the estimate 0.4 of the way to the current share: 0 + 0.4 * 0.5 = 0.2,
  // then 0.2 + 0.4 * (0.5 - 0.2) = 0.32.
  EXPECT_DOUBLE_EQ(b.enemyAir, 0.2);
  b.observeEnemy();
  EXPECT_DOUBLE_EQ(b.enemyAir, 0.32);
}

TEST(Production, SupportTypes) {
  struct Case {
    int armed;
    int dendritic;
    std::optional<UnitType> want;
  };
  // Without a Dendritic, the fourth armed unit brings the wish for one. With one present nothing
  // is wanted at 11, and a BCell is at 12.
  for (const Case& c : {Case{3, 0, std::nullopt}, Case{4, 0, UnitType::Dendritic}, Case{11, 1, std::nullopt},
                        Case{12, 1, UnitType::BCell}}) {
    Scene s;
    s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
    for (int i = 0; i < c.armed; i++) s.unitAt(UnitType::Phagocyte, 1, 600 + 20 * i, 600);
    for (int i = 0; i < c.dendritic; i++) s.unitAt(UnitType::Dendritic, 1, 600 + 20 * i, 700);
    Bot b = s.bot(1);
    b.inferRace();
    EXPECT_EQ(b.supportWanted(), c.want) << c.armed << " " << c.dendritic;
  }
}

TEST(Production, RankingPenalisesWhatWasQueuedAndFavoursAntiAir) {
  Scene s;
  s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
  Bot b = s.bot(1);
  b.inferRace();
  const std::vector<UnitType> plain = b.rankCombatTypes();
  // With a single type the penalised one would stay first whatever its score.
  ASSERT_GE(plain.size(), 2u);
  for (const UnitType t : plain) {
    EXPECT_FALSE(unit::IsWorker(t));
    EXPECT_GT(unit::StatsFor(t).Attack, 0);
  }
  // The whole queue of one type costs it 2 points: it drops behind anything within 2 of it.
  b.queued[plain[0]] = 5;
  const std::vector<UnitType> after = b.rankCombatTypes();
  EXPECT_NE(after[0], plain[0]);
}

TEST(Tactics, FocusFirePrefersArmedThenWeakAndKeepsATargetInReach) {
  Scene s;
  const unit::Unit& me = s.unitAt(UnitType::Phagocyte, 1, 1000, 1000);
  const unit::Unit& worker = s.unitAt(UnitType::Platelet, 2, 1010, 1000);
  Bot b = s.bot(1);
  b.focusFire({me.ID});
  ASSERT_NE(s.orderOf(me.ID), nullptr);
  EXPECT_EQ(s.orderOf(me.ID)->TargetID, worker.ID);  // only a worker in reach: it will do
  unit::Unit& strong = s.unitAt(UnitType::Phagocyte, 2, 990, 1000);
  unit::Unit& weak = s.unitAt(UnitType::Phagocyte, 2, 1000, 1010);
  // One hit point less is enough to decide between two armed enemies.
  weak.HP = strong.HP - 1;
  // Drops the order on the worker so that the target is chosen afresh, since a target in reach may
  // be kept.
  s.w->Commands.erase(me.ID);
  // Two enemies were added since the last call, so the bot is moved on to a new pass before it
  // looks again.
  b.pass++;
  b.focusFire({me.ID});
  EXPECT_EQ(s.orderOf(me.ID)->TargetID, weak.ID);
  // Turns the ranking round: the current target now has 5 hit points more than the other fighter.
  weak.HP = strong.HP;
  strong.HP -= 5;
  b.focusFire({me.ID});  // a target in reach is kept although a weaker one is there
  EXPECT_EQ(s.orderOf(me.ID)->TargetID, weak.ID);
}

// Focus fire looks only at the part of the map near a unit. Around a unit of every armed type,
// enemies stand just inside and just outside its reach on all sides, on the ground and in the air;
// each in turn is made the weakest, and must be chosen exactly when the unit can hit it there.
TEST(Tactics, WeakestInReachFindsEveryEnemyAtTheEdgeOfReach) {
  const std::vector<UnitType> foes = {UnitType::Phagocyte, UnitType::Goliath, UnitType::Buzzer};
  for (int t = 0; t < unit::NumUnitTypes; t++) {
    const UnitType type = static_cast<UnitType>(t);
    if (unit::IsWorker(type) || unit::StatsFor(type).Attack <= 0) continue;
    SCOPED_TRACE(t);
    Scene s;
    const unit::Unit& me = s.unitAt(type, 1, 1024, 1024);
    // These pointers are held while more units spawn, so the world must not move its units in
    // memory.
    std::vector<unit::Unit*> enemies;
    for (const UnitType f : foes) {
      const double w = unit::StatsFor(f).Width;
      // Distance between centres at which the two bodies are just in range: the range plus half of
      // each width.
      double edge = me.Range + me.Width / 2 + w / 2;
      // For a range of 15 or less the drawn widths set a lower bound on the reach, so the larger
      // of the two is the true edge.
      if (me.Range <= 15) edge = std::max(edge, (unit::DrawnWidth(me.Width) + unit::DrawnWidth(w)) * 0.31);
      for (int k = 0; k < 16; k++) {
        // Sixteen directions, 22.5 degrees apart. The 0.05 turns them all off the axes and
        // diagonals, so that both coordinates differ from the unit's in every case.
        const double a = k * std::numbers::pi / 8 + 0.05;
        for (const double d : {edge - 0.01, edge + 0.01}) {
          enemies.push_back(&s.unitAt(f, 2, 1024 + d * std::cos(a), 1024 + d * std::sin(a)));
        }
      }
    }
    Bot b = s.bot(1);
    int inReach = 0;
    for (unit::Unit* e : enemies) {
      ASSERT_TRUE(s.w->VisibleTo(1, *e));
      // The unit's own targeting rules give the expected answer, so the bot's search is compared
      // with them and not with a second formula.
      const bool hit = me.CanTarget(*e) && me.InRange(*e);
      inReach += hit;
      const int hp = e->HP;
      // Makes this enemy the weakest for one check. Its hit points are put back afterwards, or the
      // next enemy would have to compete with it.
      e->HP = 1;
      EXPECT_EQ(b.weakestInReach(me) == e, hit) << "enemy " << e->ID;
      e->HP = hp;
    }
    // Both bounds keep the loop meaningful: some enemies must be reachable and some not, or one
    // side of the comparison would go untested.
    EXPECT_GT(inReach, 0);
    EXPECT_LT(inReach, static_cast<int>(enemies.size()));
  }
}

TEST(Tactics, NearestEnemyTiesGoToTheHigherID) {
  Scene s;
  s.unitAt(UnitType::Phagocyte, 2, 1100, 1000);
  const unit::Unit& later = s.unitAt(UnitType::Phagocyte, 2, 900, 1000);
  s.unitAt(UnitType::Phagocyte, 2, 1000, 1101);
  Bot b = s.bot(1);
  // Two enemies stand exactly 100 away and the third at 101, so the radius is inclusive and the
  // tie is between the first two. A radius of 99.5 finds none.
  EXPECT_EQ(b.nearestEnemyWithin(1000, 1000, 100)->ID, later.ID);
  EXPECT_EQ(b.nearestEnemyWithin(1000, 1000, 99.5), nullptr);
}

TEST(Tactics, RirudiUnitsWithdrawBelowThirtyPercentAndReturnAtEighty) {
  struct Case {
    int hpPercent;
    bool withdrawing;  // before the pass
    bool inArmy;
  };
  // The two limits differ so that a unit does not flip back and forth: a healthy unit leaves below
  // 30, and one already withdrawing stays out until it reaches 80.
  for (const Case& c :
       {Case{29, false, false}, Case{30, false, true}, Case{79, true, false}, Case{80, true, true}}) {
    Scene s;
    s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
    unit::Unit& u = s.unitAt(UnitType::Phagocyte, 1, 1000, 1000);
    // With a maximum of 100, hit points read directly as percent.
    u.MaxHP = 100;
    u.HP = c.hpPercent;
    s.unitAt(UnitType::Phagocyte, 2, 1000 + 156, 1000 + 208);  // 260 away: a 3-4-5 triangle
    Bot b = s.bot(1);
    b.inferRace();
    if (c.withdrawing) b.retreating = std::set<uint64_t>{u.ID};
    const auto army = b.manageRetreat({u.ID});
    EXPECT_EQ(army.size(), c.inArmy ? 1u : 0u) << c.hpPercent;
    if (!c.withdrawing && !c.inArmy) {
      ASSERT_NE(s.orderOf(u.ID), nullptr);
      EXPECT_EQ(s.orderOf(u.ID)->Type, CommandType::Move);
      // The withdrawal point lies 128 beyond the headquarters' centre in y, at 428.
      EXPECT_EQ(s.orderOf(u.ID)->TargetY, 300 + 128);
    }
  }
  // Other factions never withdraw.
  Scene s;
  s.builtAt(BuildingType::Foundry, 1, 300, 300);
  unit::Unit& u = s.unitAt(UnitType::Clanker, 1, 1000, 1000);
  u.HP = 1;
  s.unitAt(UnitType::Phagocyte, 2, 1010, 1000);
  Bot b = s.bot(1);
  b.inferRace();
  EXPECT_EQ(b.manageRetreat({u.ID}).size(), 1u);
}

TEST(Tactics, RaidWaitsUntilTick4800AndEndsAfter1400Ticks) {
  Scene s;
  s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
  s.builtAt(BuildingType::BoneMarrow, 2, 3000, 3000);  // no node near: the raid goes to the centre
  std::vector<uint64_t> army;
  for (int i = 0; i < 2; i++) army.push_back(s.unitAt(UnitType::Phagocyte, 1, 600 + 30 * i, 600).ID);
  Bot b = s.bot(1);
  // The two units at hand are fewer than the raid needs, and at tick 4800 the bot still waits
  // instead of giving up.
  b.raidSize = 3;
  b.raidDone = false;
  s.w->TickNum = 4800;
  EXPECT_EQ(b.manageRaid(army).size(), 2u);
  EXPECT_FALSE(b.raidDone);
  army.push_back(s.unitAt(UnitType::Phagocyte, 1, 700, 600).ID);
  army.push_back(s.unitAt(UnitType::Phagocyte, 1, 750, 600).ID);
  // The clock is set back so that the raid starts at 3000 and its 1400 ticks end at 4400. The
  // first three IDs go raiding and army[3] is handed back for the main army.
  s.w->TickNum = 3000;
  EXPECT_EQ(b.manageRaid(army), std::vector<uint64_t>{army[3]});
  const unit::Unit& r = s.w->Units.at(army[0]);
  // The order's target is a top-left corner, so half the unit's width is taken off to bring its
  // centre to x 3000.
  EXPECT_EQ(s.orderOf(army[0])->TargetX, 3000 - r.Width / 2);
  // The last tick of the raid is 3000 + 1400; one tick later all four units are returned.
  s.w->TickNum = 4400;
  EXPECT_EQ(b.manageRaid(army).size(), 1u);
  s.w->TickNum = 4401;
  EXPECT_EQ(b.manageRaid(army).size(), 4u);
  EXPECT_TRUE(b.raidDone);

  Bot late = s.bot(1);
  late.raidDone = false;
  // One tick past the limit, a raid that has not begun is called off and the whole army returned.
  s.w->TickNum = 4801;
  EXPECT_EQ(late.manageRaid(army).size(), 4u);
  EXPECT_TRUE(late.raidDone);
}

TEST(Tactics, AbilitiesSpawnBroodAlwaysAndAntibodySurgeForTwoWounded) {
  Scene s;
  const unit::Unit& mother = s.unitAt(UnitType::BroodMother, 1, 1000, 1000);
  // Spawn Brood costs 70 and 35, which 1000 of each resource covers, and the supply limit of 200
  // leaves room.
  s.resources(1, 1000, 1000, 0, 200);
  const size_t before = s.w->Units.size();
  Bot b = s.bot(1);
  b.useAbilities();
  EXPECT_GT(s.w->Units.size(), before);  // no enemy near, cast all the same
  EXPECT_GT(s.w->AbilityReady(mother.ID).Cooldown, 0);

  // The caster counts as one of the wounded, so the first round has it alone and the second adds
  // one ally.
  for (const int wounded : {1, 2}) {
    Scene t;
    unit::Unit& caster = t.unitAt(UnitType::BCell, 1, 1000, 1000);
    caster.HP = caster.MaxHP - 1;
    if (wounded == 2) {
      // Offsets 90 and 120 give a distance of exactly 150, the radius of Antibody Surge, so an
      // ally on the edge counts.
      unit::Unit& other = t.unitAt(UnitType::Phagocyte, 1, 1000 + 90, 1000 + 120);  // 150 away
      other.HP = other.MaxHP - 1;
    }
    t.resources(1, 1000, 1000, 0, 200);
    Bot c = t.bot(1);
    c.useAbilities();
    EXPECT_EQ(t.w->AbilityReady(caster.ID).Cooldown > 0, wounded == 2);
  }
}

TEST(Tactics, ScoutEndsWhenItsOrderChanges) {
  Scene s;
  s.builtAt(BuildingType::BoneMarrow, 1, 300, 300);
  s.builtAt(BuildingType::BoneMarrow, 2, 3000, 3000);
  const unit::Unit& w = s.unitAt(UnitType::Platelet, 1, 400, 500);
  Bot b = s.bot(1);
  s.w->TickNum = b.scoutAt - 1;
  b.scout();
  EXPECT_EQ(b.scoutID, 0u);
  s.w->TickNum = b.scoutAt;
  b.scout();
  EXPECT_EQ(b.scoutID, w.ID);
  EXPECT_EQ(s.orderOf(w.ID)->Type, CommandType::Move);
  b.scout();
  EXPECT_FALSE(b.scouted);
  s.order(w.ID, CommandType::Gather, 1);
  b.scout();
  EXPECT_TRUE(b.scouted);
  EXPECT_EQ(s.orderOf(w.ID), nullptr);
}

}  // namespace
}  // namespace corv::ai
