/*
 * Checks how a bot is set up and when it acts: the same difficulty, terrain seed and player must
 * give the same bot, and its passes must fall on the expected ticks. The tests lay out a world
 * through a Scene, make bots over it with NewBotAt, the scene's own helper or a BotSet, and then
 * read their fields directly. Bots look at the live world, so several tests change a unit or
 * building between two calls to see what the next scan notices. Random draws are checked against
 * values recomputed here, which pins both the seed formula and the order of the draws.
 */
#include "internal/ai/bot.h"

#include <gtest/gtest.h>

#include "internal/ai/testing.h"

namespace corv::ai {
namespace {

using building::BuildingType;
using unit::UnitType;

TEST(Difficulty, RowsAndNames) {
  struct Case {
    int value;
    Difficulty level;
    std::string_view name;
    skill row;
  };
  // The first four numbers are the ticks between passes, the worker target, the headquarters cap
  // and the barracks cap; the sixth is the energy that earns one more barracks. Hard differs from
  // Medium only in its interval, that energy step and the last flag.
  const skill easy{90, 12, 2, 3, 10, 250, false, false, false, false};
  const skill medium{30, 16, 4, 12, 28, 250, true, true, true, false};
  const skill hard{15, 16, 4, 12, 28, 150, true, true, true, true};
  // A number outside the three (an old client, a hand-made lobby message) plays Medium: not the
  // nearest level, so 3 and 5 are not Hard.
  for (const Case& c :
       {Case{-1, DifficultyMedium, "Medium", medium}, Case{0, DifficultyMedium, "Medium", medium},
        Case{1, DifficultyEasy, "Easy", easy}, Case{2, DifficultyHard, "Hard", hard},
        Case{3, DifficultyMedium, "Medium", medium}, Case{5, DifficultyMedium, "Medium", medium}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DifficultyOf(c.value), c.level);
    // The raw number is cast without passing through DifficultyOf, so String, skillFor and
    // NewBotAt must each handle an unlisted value such as 5 themselves.
    const Difficulty d = static_cast<Difficulty>(c.value);
    EXPECT_EQ(String(d), c.name);
    EXPECT_EQ(skillFor(d), c.row);
    Scene s;
    const Bot b = NewBotAt(1, *s.w, d);
    EXPECT_EQ(b.skill, c.row);
    EXPECT_EQ(b.UpdateInterval, c.row.interval);
    EXPECT_EQ(b.TargetWorkers, c.row.targetWorkers);
    EXPECT_EQ(b.ArmyThreshold, 5);
  }
  // The display order is Easy, Medium, Hard, while the values are 1, 0, 2: Medium is 0, so a
  // zeroed setting means Medium.
  EXPECT_EQ((std::array<int, 3>{DifficultyOrder[0], DifficultyOrder[1], DifficultyOrder[2]}),
            (std::array<int, 3>{1, 0, 2}));
}

TEST(Rng, RangesAndRepeats) {
  base::Random a = base::Random::Bot(42), b = base::Random::Bot(42), c = base::Random::Bot(43);
  bool differs = false;
  for (int i = 0; i < 1000; i++) {
    const int64_t x = a.Below(7);
    EXPECT_EQ(x, b.Below(7));
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 7);
    const double f = a.Float64();
    EXPECT_EQ(f, b.Float64());
    EXPECT_GE(f, 0.0);
    EXPECT_LT(f, 1.0);
    differs |= a.Next() != c.Next();
    // The comparison above took one more number from a, so b must take one too; otherwise the next
    // round would compare different places in the same stream.
    b.Next();
  }
  EXPECT_TRUE(differs);
  // A bound of zero or less gives 0, so callers may pass the size of an empty list.
  EXPECT_EQ(a.Below(0), 0);
  EXPECT_EQ(a.Below(-3), 0);
}

// The five draws, made by hand from the seed the bot must use.
struct Draws {
  int opening;
  double pushScale, forward;
  uint32_t scoutAt;
  int raidSize;
};

// Every draw moves the generator on, so the order of these lines is part of the result: swapping
// two would change the values although the ranges stayed the same.
Draws expectedDraws(int64_t terrainSeed, int player) {
  // Both factors are made unsigned before multiplying, so extreme seeds such as INT64_MIN wrap
  // around instead of overflowing. Terrain seed 0 with player 1 gives 104730.
  const uint64_t seed = static_cast<uint64_t>(terrainSeed) * 7919ULL +
                        static_cast<uint64_t>(static_cast<int64_t>(player)) * 104729ULL + 1ULL;
  base::Random r = base::Random::Bot(seed);
  Draws d;
  d.opening = static_cast<int>(r.Below(3));
  d.pushScale = 0.8 + 0.4 * r.Float64();
  d.forward = 200 + 140 * r.Float64();
  // Steps of 20 from 400 up to 400 + 20 · 59 = 1580, the upper limit tested below.
  d.scoutAt = static_cast<uint32_t>(400 + 20 * r.Below(60));
  d.raidSize = static_cast<int>(2 + r.Below(2));
  return d;
}

TEST(NewBotAt, SeededDrawsRepeatPerWorldAndPlayer) {
  Scene s;
  for (const int64_t seed : {int64_t{0}, int64_t{-123456789}, int64_t{INT64_MAX}, int64_t{INT64_MIN}}) {
    SCOPED_TRACE(seed);
    s.w->TerrainSeed = seed;
    const Bot a = NewBotAt(1, *s.w, DifficultyHard);
    const Bot again = NewBotAt(1, *s.w, DifficultyHard);
    const Bot other = NewBotAt(2, *s.w, DifficultyHard);
    const Draws want = expectedDraws(seed, 1);
    EXPECT_EQ(a.opening, want.opening);
    // The doubles are compared exactly on purpose: the bot must apply the same formula to the same
    // draw, not just land in the range.
    EXPECT_EQ(a.pushScale, want.pushScale);
    EXPECT_EQ(a.forward, want.forward);
    EXPECT_EQ(a.scoutAt, want.scoutAt);
    EXPECT_EQ(a.raidSize, want.raidSize);
    EXPECT_GE(a.pushScale, 0.8);
    EXPECT_LT(a.pushScale, 1.2);
    EXPECT_GE(a.forward, 200);
    EXPECT_LT(a.forward, 340);
    EXPECT_EQ((a.scoutAt - 400) % 20, 0u);
    EXPECT_LE(a.scoutAt, 1580u);
    EXPECT_EQ(again.opening, a.opening);
    EXPECT_EQ(again.pushScale, a.pushScale);
    EXPECT_EQ(again.forward, a.forward);
    EXPECT_EQ(again.scoutAt, a.scoutAt);
    EXPECT_EQ(again.raidSize, a.raidSize);
    // Player 2 draws from another seed.
    EXPECT_NE(other.pushScale, a.pushScale);
    EXPECT_NE(other.forward, a.forward);
  }
}

TEST(NewBotAt, EasyNeverRushesAndNeverRaids) {
  Scene s;
  // Searches for the first terrain seed whose draw for player 1 is a rush, so that Easy has
  // something to override.
  int64_t seed = 0;
  while (expectedDraws(seed, 1).opening != OpeningRush) seed++;
  s.w->TerrainSeed = seed;
  const Bot easy = NewBotAt(1, *s.w, DifficultyEasy);
  EXPECT_EQ(easy.opening, OpeningStandard);
  EXPECT_TRUE(easy.raidDone);
  EXPECT_EQ(easy.raidSize, expectedDraws(seed, 1).raidSize);  // drawn all the same
  const Bot medium = NewBotAt(1, *s.w, DifficultyMedium);
  EXPECT_EQ(medium.opening, OpeningRush);
  EXPECT_FALSE(medium.raidDone);
  EXPECT_FALSE(medium.raiders.has_value());
  EXPECT_FALSE(medium.retreating.has_value());
  EXPECT_EQ(medium.TickCounter, 0);
  EXPECT_EQ(medium.pass, 0);
}

TEST(Bot, PassesRunEveryIntervalAndRestartForALoadedMatch) {
  Scene s;
  s.builtAt(BuildingType::BoneMarrow, 1, 1000, 1000);
  Bot b = NewBotAt(1, *s.w, DifficultyMedium);
  std::vector<int> passTicks;
  for (int t = 1; t <= 95; t++) {
    // A pass shows as a change in the counter, which gives the exact tick on which it ran.
    const int before = b.pass;
    b.Tick();
    if (b.pass != before) passTicks.push_back(t);
  }
  EXPECT_EQ(passTicks, (std::vector<int>{30, 60, 90}));

  // A saved and loaded match gets a fresh bot whose counter starts again.
  auto text = world::ToJSON(*s.w);
  ASSERT_TRUE(text.ok());
  auto loaded = world::FromJSON(*text);
  ASSERT_TRUE(loaded.ok());
  (*loaded)->Restore();
  BotSet bots = BotSet::ForMatch(**loaded, 2, DifficultyMedium);
  ASSERT_EQ(bots.Bots().size(), 1u);
  Bot& fresh = bots.Bots()[0];
  EXPECT_EQ(fresh.PlayerID, 1);
  EXPECT_EQ(fresh.TickCounter, 0);
  // The old bot was 5 ticks past its last pass at tick 95. The fresh one starts from 0, so 29
  // ticks are still one short of Medium's 30.
  for (int t = 1; t < 30; t++) bots.Tick();
  EXPECT_EQ(fresh.pass, 0);
  bots.Tick();
  EXPECT_EQ(fresh.pass, 1);
  // The draws depend only on terrain seed and player, so the loaded world brings back the same
  // opening and scouting time.
  EXPECT_EQ(fresh.opening, b.opening);
  EXPECT_EQ(fresh.scoutAt, b.scoutAt);
}

TEST(BotSet, TicksInPlayerOrder) {
  Scene s;
  // Unsorted and with player 1 twice: the set must sort the players and drop the repeat.
  BotSet bots(*s.w, {3, 1, 2, 1}, DifficultyHard);
  ASSERT_EQ(bots.Bots().size(), 3u);
  EXPECT_EQ(bots.Bots()[0].PlayerID, 1);
  EXPECT_EQ(bots.Bots()[1].PlayerID, 2);
  EXPECT_EQ(bots.Bots()[2].PlayerID, 3);
  for (int i = 0; i < 15; i++) bots.Tick();
  for (const Bot& b : bots.Bots()) EXPECT_EQ(b.pass, 1);
  EXPECT_TRUE(BotSet::ForMatch(*s.w, 1, DifficultyHard).Bots().empty());
}

TEST(Bot, RaceFollowsTheFirstHeadquartersAndIsKeptWhenAllAreLost) {
  Scene s;
  Bot b = NewBotAt(1, *s.w, DifficultyMedium);
  b.RunOnce();
  EXPECT_EQ(b.Race, unit::Race::Rivuziva);  // no headquarters yet

  building::Building& first = s.builtAt(BuildingType::Foundry, 1, 800, 800);
  building::Building& second = s.builtAt(BuildingType::BoneMarrow, 1, 2000, 2000);
  s.builtAt(BuildingType::EggSac, 2, 600, 600);  // another player's
  b.RunOnce();
  EXPECT_EQ(b.Race, unit::Race::Vavuzoviv);

  // Only the flag changes and the building stays in the world, so the scan has to pass over dead
  // headquarters to reach the second.
  first.Alive = false;
  b.RunOnce();
  EXPECT_EQ(b.Race, unit::Race::RirudiViruzezo);

  second.Alive = false;
  b.RunOnce();
  EXPECT_EQ(b.Race, unit::Race::RirudiViruzezo);
}

TEST(Bot, TheCacheIsRebuiltWhenTheWorldGrowsDuringAPass) {
  Scene s;
  s.unitAt(UnitType::Platelet, 1, 500, 500);
  Bot b = s.bot(1);
  EXPECT_EQ(b.ownedWorkers().size(), 1u);
  EXPECT_EQ(b.order.pass, 1);
  // The pass number has not moved, so the new unit is seen only because the refresh also notices
  // that the world has grown.
  s.unitAt(UnitType::Platelet, 1, 520, 500);  // as an ability that spawns units would
  EXPECT_EQ(b.ownedWorkers().size(), 2u);

  // An unchanged world keeps the pass's lists; a new pass sorts again.
  s.w->Units.begin()->second.Alive = false;
  EXPECT_EQ(b.order.units.size(), 2u);
  EXPECT_EQ(b.ownedWorkers().size(), 1u);  // every scan tests Alive itself
  b.pass = 2;
  b.refreshOrder();
  EXPECT_EQ(b.order.pass, 2);
}

TEST(Bot, SharedScans) {
  Scene s;
  s.unitAt(UnitType::Platelet, 1, 500, 500);
  s.unitAt(UnitType::Phagocyte, 1, 540, 500);
  s.unitAt(UnitType::Dendritic, 1, 560, 500);  // no attack: neither worker nor combat
  s.unitAt(UnitType::Platelet, 2, 580, 500);
  const building::Building& site = s.siteAt(BuildingType::BoneMarrow, 1, 1000, 1000);
  const building::Building& done = s.builtAt(BuildingType::BoneMarrow, 1, 1300, 1000);
  s.builtAt(BuildingType::StemCellCluster, 1, 1600, 1000);
  Bot b = s.bot(1);
  EXPECT_EQ(b.ownedWorkers().size(), 1u);
  EXPECT_EQ(b.ownedCombatUnits().size(), 1u);
  ASSERT_NE(b.findOwnHQ(), nullptr);
  EXPECT_EQ(b.findOwnHQ()->ID, site.ID);  // complete or not, the lowest ID
  EXPECT_EQ(b.completeHQs(), 1);
  EXPECT_EQ(b.activeBuildingTypes(),
            (std::vector<BuildingType>{BuildingType::BoneMarrow, BuildingType::StemCellCluster}));
  // The unfinished site counts as a headquarters here: it is 300 away, while the finished one is
  // about 424 away.
  EXPECT_EQ(b.distanceToOwnHQ(1000, 1300), 300);
  EXPECT_EQ(b.distanceToOwnHQ(1300 + 90, 1000 + 120), 150);
  (void)done;
  Bot lonely = s.bot(3);
  // Without a headquarters the distance is the largest double, so a "nearer than" test against it
  // fails without a special case.
  EXPECT_EQ(lonely.distanceToOwnHQ(0, 0), std::numeric_limits<double>::max());
  EXPECT_EQ(lonely.findOwnHQ(), nullptr);
}

}  // namespace
}  // namespace corv::ai
