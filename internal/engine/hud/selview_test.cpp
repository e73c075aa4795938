/*
 * Checks how a selection becomes a panel view and how that view becomes a key. The fixture builds
 * a real world with two players, and the tests then write health, experience, meals, queues and
 * research straight into its objects instead of running the simulation. Most cases go through
 * buildSelView, so they cover the choice of view together with its contents. The key test needs no
 * world: it fills views by hand and compares whole strings.
 */
#include "internal/engine/hud/selview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "internal/domain/world/world.h"

namespace corv::hud {
namespace {

using building::BuildingType;
using unit::UnitType;

// GoogleTest makes a new fixture object for each test, so the world, its ids and the spawn counter
// start afresh and no test sees another's units.
class SelView : public testing::Test {
 protected:
  void SetUp() override {
    w = world::NewSized(4000, 4000);
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
  }
  // Places units in a row 60 world units apart, at x = 200, 260, 320 and so on, so that they do
  // not share a spot. Tests hold on to the returned pointer while they spawn more, which relies on
  // the world keeping its units at a fixed address.
  unit::Unit* unitOf(UnitType t, int owner) {
    unit::Unit* u = w->SpawnUnit(t, owner, 200 + 60.0 * n, 200);
    n++;
    return u;
  }
  // Completes the structure at once, because buildingView leaves out power, queue and research
  // below full construction. Tests that want an unfinished one call SpawnBuilding themselves or
  // lower BuiltPercent later.
  building::Building* finished(BuildingType t, int owner, double x, double y) {
    building::Building* b = w->SpawnBuilding(t, owner, x, y);
    w->CompleteBuilding(b);
    return b;
  }
  selView view(std::vector<uint64_t> ids, int viewer = 0) { return buildSelView(*w, viewer, ids); }

  std::unique_ptr<world::World> w;
  int n = 0;
};

TEST_F(SelView, KindFollowsWhatIsAlive) {
  unit::Unit* a = unitOf(UnitType::Spiderling, 0);
  unit::Unit* b = unitOf(UnitType::Mite, 0);
  unit::Unit* dead = unitOf(UnitType::Spiderling, 0);
  // The unit stays in the world's map with its flag cleared, so this exercises the Alive check.
  // The id 999999 in the table covers the other path, a lookup that finds nothing.
  dead->Alive = false;
  building::Building* s1 = finished(BuildingType::SilkMill, 0, 1000, 1000);
  building::Building* s2 = finished(BuildingType::EggSac, 0, 1400, 1000);
  building::Building* gone = finished(BuildingType::VenomGland, 0, 1800, 1000);
  gone->Alive = false;

  struct {
    const char* name;
    std::vector<uint64_t> ids;
    selKind kind;
  } cases[] = {
      {"empty", {}, selOverview},
      {"dead and unknown", {dead->ID, gone->ID, 999999}, selOverview},
      {"one unit with structures", {s1->ID, a->ID, s2->ID}, selUnit},
      {"one living unit beside a dead one", {dead->ID, b->ID}, selUnit},
      {"two units with structures", {s1->ID, a->ID, b->ID, s2->ID}, selGroup},
      {"structures only", {gone->ID, s2->ID, s1->ID}, selBuilding},
  };
  for (const auto& c : cases) EXPECT_EQ(view(c.ids).kind, c.kind) << c.name;

  EXPECT_EQ(view({s1->ID, a->ID, s2->ID}).utype, UnitType::Spiderling);
  const selView g = view({s1->ID, a->ID, b->ID, s2->ID});
  // Four ids went in, but the two structures leave no tile once units are present.
  ASSERT_EQ(g.tiles.size(), 2u);
  EXPECT_EQ(view({gone->ID, s2->ID, s1->ID}).btype, BuildingType::EggSac)
      << "first living structure in order";
  // Selecting a dead unit still yields a view owned by the viewer, since it comes from overview
  // and not from the unit.
  const selView o = view({dead->ID});
  EXPECT_TRUE(o.own);
  EXPECT_EQ(o.owner, 0);
}

TEST_F(SelView, UnitCard) {
  unit::Unit* u = unitOf(UnitType::Spiderling, 0);
  u->HP = 17;
  // Health and speed are set to values of the test's own, so a view that read the type's table
  // instead of the living unit would fail.
  u->Speed = 33.5;
  const selView v = view({u->ID});
  EXPECT_TRUE(v.own);
  EXPECT_EQ(v.owner, 0);
  EXPECT_EQ(v.hp, 17);
  EXPECT_EQ(v.maxHP, u->MaxHP);
  EXPECT_EQ(v.armour, u->Armor);
  EXPECT_EQ(v.attack, u->Attack);
  EXPECT_EQ(v.rng, u->Range);
  EXPECT_EQ(v.speed, 33.5);
  EXPECT_FALSE(v.hasMeal);

  unit::Unit* enemy = unitOf(UnitType::Spiderling, 1);
  EXPECT_FALSE(view({enemy->ID}).own);
  EXPECT_EQ(view({enemy->ID}).owner, 1);
}

TEST_F(SelView, Rank) {
  unit::Unit* u = unitOf(UnitType::Spiderling, 0);
  const int V = unit::Value(UnitType::Spiderling);
  // With a value of zero the thresholds below would fall together and the table would prove
  // nothing, so the test stops here.
  ASSERT_GT(V, 0);
  struct {
    int xp;
    unit::Rank want;
  } cases[] = {{0, unit::Rank::Regular},
               {V - 1, unit::Rank::Regular},
               {V, unit::Rank::Veteran},
               {3 * V - 1, unit::Rank::Veteran},
               {3 * V, unit::Rank::Elite}};
  for (const auto& c : cases) {
    u->XP = c.xp;
    EXPECT_EQ(view({u->ID}).rank, c.want) << c.xp;
  }
  // A type without a price never ranks up. The Mite costs something, so look for a free type.
  for (int t = 0; t < 40; t++) {
    const auto ut = static_cast<UnitType>(t);
    // The test on hit points passes over numbers whose stats are empty, so that they are not
    // mistaken for free units.
    if (unit::StatsFor(ut).MaxHP > 0 && unit::Value(ut) <= 0) {
      EXPECT_EQ(unit::RankFor(ut, 1000000), unit::Rank::Regular) << t;
    }
  }
  // The rank stays out of the key.
  u->XP = 0;
  const std::string k = view({u->ID}).key();
  // Goes from Regular straight to Elite, the widest change of rank in this test, and the key must
  // still stay the same.
  u->XP = 3 * V;
  EXPECT_EQ(view({u->ID}).key(), k);
}

TEST_F(SelView, Gut) {
  unit::Unit* u = unitOf(UnitType::Spiderling, 0);
  struct {
    double left, total;
    // The third case shows that the share is cut, not rounded: 99.9 becomes 99. The last two have
    // a total of zero and below, where the guard must answer 0 whatever is left.
    int pct;
  } cases[] = {{10, 10, 0}, {2.5, 10, 75}, {0.01, 10, 99}, {0, 10, 100}, {3, 0, 0}, {3, -1, 0}};
  for (const auto& c : cases) {
    u->Gut = unit::Gut{UnitType::Platelet, 1, 40, c.left, c.total};
    const selView v = view({u->ID});
    EXPECT_TRUE(v.hasMeal);
    EXPECT_EQ(v.meal, UnitType::Platelet);
    EXPECT_EQ(v.mealPct, c.pct) << c.left << "/" << c.total;
  }
}

TEST_F(SelView, Structures) {
  // An Assembly Line far from any power: a powered-type producer standing idle.
  building::Building* line = finished(BuildingType::AssemblyLine, 0, 2400, 2400);
  // Covers a structure that can train but has an empty queue: producer is set, while progress and
  // remaining keep their zeros.
  selView v = view({line->ID});
  EXPECT_EQ(v.kind, selBuilding);
  EXPECT_TRUE(v.own);
  EXPECT_EQ(v.armour, 2);
  EXPECT_EQ(v.built, 1);
  EXPECT_TRUE(v.unpowered);
  EXPECT_TRUE(v.producer);
  EXPECT_TRUE(v.queue.empty());
  EXPECT_EQ(v.maxQueue, w->Producers[line->ID].MaxQueue);
  EXPECT_EQ(v.progress, 0);
  EXPECT_EQ(v.remaining, 0);
  // The other player's view of the same structure returns before the power and producer lookups,
  // so both fields keep their defaults.
  EXPECT_EQ(view({line->ID}, 1).unpowered, false) << "an enemy's structure is never shown unpowered";
  EXPECT_FALSE(view({line->ID}, 1).producer);

  // A queue.
  w->Producers[line->ID].Queue = {{UnitType::Wrenchling, 20, 5}, {UnitType::Clanker, 30, 0}};
  // The head has run 5 of its 20 seconds, which gives 0.25 and 15 left. The second entry has its
  // own times and must influence neither number.
  v = view({line->ID});
  EXPECT_EQ(v.queue, (std::vector<UnitType>{UnitType::Wrenchling, UnitType::Clanker}));
  EXPECT_DOUBLE_EQ(v.progress, 0.25);
  EXPECT_DOUBLE_EQ(v.remaining, 15);
  w->Producers[line->ID].Queue = {{UnitType::Wrenchling, 0, 5}};
  EXPECT_EQ(view({line->ID}).progress, 0) << "no time total";

  // Research overwrites the queue's progress.
  w->Producers[line->ID].Queue = {{UnitType::Wrenchling, 20, 5}};
  const upgrade::UpgradeType k = upgrade::All()[3];
  // With 30 of 40 done the research gives 0.75 and 10 left, against 0.25 and 15 from the queue, so
  // the numbers show which of the two was used.
  w->Research[line->ID] = world::ResearchJob{k, 0, 30, 40};
  // Set for player 0, the viewer: the level is looked up under the viewer's number.
  w->Upgrades[0][k].Level = 1;
  v = view({line->ID});
  EXPECT_TRUE(v.researching);
  EXPECT_EQ(v.upgrade, k);
  EXPECT_DOUBLE_EQ(v.progress, 0.75);
  EXPECT_DOUBLE_EQ(v.remaining, 10);
  EXPECT_EQ(v.researchLevel, 1);
  EXPECT_EQ(v.maxLv, upgrade::DefinitionFor(k)->MaxLevel);
  w->Research[line->ID] = world::ResearchJob{k, 0, 30, 0};
  EXPECT_EQ(view({line->ID}).progress, 0) << "no research total";

  // The same structure unfinished: no queue, research or power warning.
  line->BuiltPercent = 0.5;
  // The queue and the research job are still stored in the world, so the empty fields below prove
  // the early return and not a lack of data.
  v = view({line->ID});
  EXPECT_EQ(v.built, 0.5);
  EXPECT_FALSE(v.unpowered);
  EXPECT_FALSE(v.producer);
  EXPECT_FALSE(v.researching);
  EXPECT_TRUE(v.queue.empty());
  EXPECT_EQ(v.progress, 0);
}

// Player 0 has three workers of different factions and one living fighter; the dead and the enemy
// Spiderling must not be counted.
TEST_F(SelView, Overview) {
  unitOf(UnitType::Mite, 0);
  unitOf(UnitType::Platelet, 0);
  unitOf(UnitType::Wrenchling, 0);
  unitOf(UnitType::Spiderling, 0);
  unitOf(UnitType::Spiderling, 0)->Alive = false;
  unitOf(UnitType::Spiderling, 1);
  building::Building* mill = finished(BuildingType::SilkMill, 0, 1000, 1000);
  building::Building* gland = finished(BuildingType::VenomGland, 0, 1400, 1000);
  w->SpawnBuilding(BuildingType::EggSac, 0, 1800, 1000);  // unfinished, counts
  finished(BuildingType::EggSac, 1, 3000, 3000);
  // One structure is busy through its queue and the other through research, so a busy count of 2
  // needs both branches of overview.
  w->Producers[mill->ID].Queue = {{UnitType::Spiderling, 10, 1}};
  w->Research[gland->ID] = world::ResearchJob{upgrade::All()[0], 0, 1, 10};

  const selView v = overview(*w, 0);
  EXPECT_EQ(v.kind, selOverview);
  EXPECT_EQ(v.workers, 3);
  EXPECT_EQ(v.army, 1);
  EXPECT_EQ(v.structures, 3);
  EXPECT_EQ(v.busy, 2);
  // Compares all fields at once: an empty selection must give the same value as a direct call.
  EXPECT_EQ(v, buildSelView(*w, 0, {}));
}

// The group mixes owners, and tiles are counted by type across both: the two Mites belong to
// different players yet stand together, ahead of the single Spinnerette.
TEST_F(SelView, GroupOrderAndOwner) {
  std::vector<unit::Unit*> us = {unitOf(UnitType::Spiderling, 1), unitOf(UnitType::Mite, 0),
                                 unitOf(UnitType::Spiderling, 1), unitOf(UnitType::Spinnerette, 1),
                                 unitOf(UnitType::Spiderling, 1), unitOf(UnitType::Mite, 1)};
  std::vector<uint64_t> ids;
  for (auto* u : us) ids.push_back(u->ID);
  const selView v = view(ids);
  ASSERT_EQ(v.kind, selGroup);
  EXPECT_TRUE(v.own) << "one own member among enemies";
  EXPECT_EQ(v.owner, 1) << "owner of the first selected unit";
  // Three Spiderlings, two Mites, one Spinnerette; ids ascending within a type.
  std::vector<std::pair<UnitType, uint64_t>> want = {
      {UnitType::Spiderling, us[0]->ID}, {UnitType::Spiderling, us[2]->ID},
      {UnitType::Spiderling, us[4]->ID}, {UnitType::Mite, us[1]->ID},
      {UnitType::Mite, us[5]->ID},       {UnitType::Spinnerette, us[3]->ID}};
  ASSERT_EQ(v.tiles.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(v.tiles[i].typ, want[i].first) << i;
    EXPECT_EQ(v.tiles[i].id, want[i].second) << i;
  }
  EXPECT_EQ(v.utype, UnitType::Spiderling);

  // The order is the same whatever order the ids come in.
  std::mt19937 rng(7);
  for (int r = 0; r < 10; r++) {
    std::shuffle(ids.begin(), ids.end(), rng);
    // Compares the tiles alone, because the owner follows the first selected unit and may change
    // with the shuffle.
    EXPECT_EQ(view(ids).tiles, v.tiles);
  }

  // Equal counts: the lower type number first.
  unit::Unit* web = unitOf(UnitType::Spinnerette, 0);
  unit::Unit* mite = unitOf(UnitType::Mite, 0);
  // The Spinnerette is spawned first and selected first, yet the Mite must lead: with one unit of
  // each, the type number decides.
  const selView two = view({web->ID, mite->ID});
  EXPECT_EQ(two.tiles[0].typ, UnitType::Mite);
  EXPECT_EQ(two.utype, UnitType::Mite);
  EXPECT_FALSE(view({web->ID, mite->ID}, 1).own);
}

// Spells out the entire string, so adding, moving or rounding a field differently breaks this test
// and the expected text must change with it.
TEST(SelViewKey, Format) {
  selView v;
  v.kind = selBuilding;
  v.own = true;
  v.owner = 2;
  v.btype = BuildingType::AssemblyLine;
  v.hp = 300;
  v.maxHP = 500;
  v.armour = 2;
  v.attack = 0;
  v.rng = 2.5;    // a half rounds to even
  v.speed = 3.5;  // and up to even
  v.built = 1;
  v.producer = true;
  v.maxQueue = 5;
  v.queue = {UnitType::Wrenchling, UnitType::Mite};
  v.progress = 0.125;  // 12.5 % -> 12
  v.remaining = 9.6;
  v.notes = {{"Webbed", kNoteWebbed}, {"High", kNoteHighGround}};
  // The rounded fields read 2 for the range, 4 for the speed, 12 for the progress and 10 for the
  // 9.6 seconds left. The queue follows as ,20,0 and the notes close the string.
  EXPECT_EQ(v.key(), "2|true|2|0|17|300/500|2|0|2|4|100|true|5|false|0|12|10|0|0|0|0,20,0~Webbed~High");

  selView g;
  g.kind = selGroup;
  g.tiles = {{7, UnitType::Mite, 40, 40},
             {9, UnitType::Mite, 39, 40},
             {11, UnitType::Mite, 5, 0},
             {12, UnitType::Mite, 4, 40}};
  // In eighths, 40 of 40 is 8, 39 of 40 is 7 and 4 of 40 is 32 / 40 = 0. The third tile has no
  // maximum and takes the guard's 0.
  EXPECT_EQ(g.key(), "3|false|0|0|0|0/0|0|0|0|0|0|false|0|false|0|0|0|0|0|0|0;7:8;9:7;11:0;12:0");

  // Left out of the key: research level, max level, power, rank, meal, tile types, note colours.
  selView h = v;
  h.researchLevel = 2;
  h.maxLv = 3;
  h.unpowered = true;
  h.rank = unit::Rank::Elite;
  h.meal = UnitType::Platelet;
  h.hasMeal = true;
  h.mealPct = 40;
  h.notes[0].c = kNoteMarked;
  EXPECT_EQ(h.key(), v.key());
  selView gt = g;
  gt.tiles[0].typ = UnitType::Spiderling;
  gt.tiles[1].hp = 36;  // still 7 eighths
  EXPECT_EQ(gt.key(), g.key());
  // 34 × 8 / 40 is 6.8 and cuts to 6, one step below the 7 that both 39 and 36 give, so this time
  // the key has to differ.
  gt.tiles[1].hp = 34;
  EXPECT_NE(gt.key(), g.key());
}

}  // namespace
}  // namespace corv::hud
