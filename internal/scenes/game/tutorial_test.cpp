/*
 * Checks the opening's sequence through its public calls: the exact prompts of three races, the
 * advance of update over a scripted run of frames, the soldier counter, what observeOpening reads
 * from a world, and the key and article helpers. Where an opening is used, it is made first and
 * then filled by openingObjectives with that same object, because two objectives read its start.
 * The first update records that start, so a baseline state has to go in before any later state is
 * judged. States are written as positional aggregates in the field order of openingState, so a
 * field added in the middle would shift these rows.
 */
#include "internal/scenes/game/tutorial.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "internal/domain/command/command.h"
#include "internal/engine/ui/rail.h"

namespace corv::game {
namespace {

using building::BuildingType;
using unit::Race;
using unit::UnitType;

// Compares whole strings, so a renamed unit or building, a changed hotkey or a reworded prompt
// fails here and the table has to follow.
TEST(Opening, EveryFactionsPromptsReadExactly) {
  struct Case {
    Race race;
    std::array<const char*, 8> prompts;
  };
  const Case cases[] = {
      {Race::Rivuziva,
       {"Train another Mite (Q): more workers, more energy",
        "Select a Mite and build a Cocoon Cluster (B) to raise your supply — build everything on your silk",
        "Build a Silk Extractor (X) on a biomass deposit — biomass pays for tech",
        "Build a Silk Mill (V) — it trains your army",
        "Select the Silk Mill and train 3 Spiderlings (Q)   0/3",
        "Select your army, press A, and click toward the enemy to attack-move",
        "Select your army and press Ctrl+1: press 1 to pick it again from anywhere",
        "Destroy every enemy structure to win. Press F1 for your tech tree and every hotkey"}},
      {Race::RirudiViruzezo,
       {"Train another Platelet (Q): more workers, more energy",
        "Select a Platelet and build a Capillary Hub (B) to raise your supply",
        "Build a Hemoglobin Pump (X) on a biomass deposit — biomass pays for tech",
        "Build a Stem Cell Cluster (V) — it trains your army",
        "Select the Stem Cell Cluster and train 3 Phagocytes (Q)   0/3",
        "Select your army, press A, and click toward the enemy to attack-move",
        "Select your army and press Ctrl+1: press 1 to pick it again from anywhere",
        "Destroy every enemy structure to win. Press F1 for your tech tree and every hotkey"}},
      {Race::Vavuzoviv,
       {"Train another Wrenchling (Q): more workers, more energy",
        "Select a Wrenchling and build a Battery Bank (B) to raise your supply — it also powers structures "
        "built "
        "near it",
        "Build a Drill Rig (X) on a biomass deposit — biomass pays for tech",
        "Build an Assembly Line (V) — it trains your army",
        "Select the Assembly Line and train 3 Clankers (Q)   0/3",
        "Select your army, press A, and click toward the enemy to attack-move",
        "Select your army and press Ctrl+1: press 1 to pick it again from anywhere",
        "Destroy every enemy structure to win. Press F1 for your tech tree and every hotkey"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(unit::String(c.race)));
    opening op;
    op.steps = openingObjectives(c.race, op);
    ASSERT_EQ(op.steps.size(), 8u);
    // Five workers, no army and every flag false. As the first frame it becomes the start, so "one
    // worker more" does not hold yet and update reports 0 completed.
    const openingState start{5, 0};
    EXPECT_EQ(op.update(start), std::make_pair(std::string(c.prompts[0]), 0));
    // The prompts are called directly, without advancing, so all eight are read against the same
    // state. The army equals the start's, which is why the fifth reads "0/3".
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(op.steps[i].prompt(start), c.prompts[i]) << "objective " << i + 1;
  }
}

// One opening lives through all the frames, so each row depends on the rows before it and their
// order matters.
TEST(Opening, AdvancesThroughEveryObjectiveThatHolds) {
  opening op;
  op.steps = openingObjectives(Race::Vavuzoviv, op);
  // The fifth prompt up to its counter, with the three spaces that separate them; the frames
  // append "0/3" and so on.
  const std::string p5 = "Select the Assembly Line and train 3 Clankers (Q)   ";
  struct Frame {
    const char* what;
    openingState s;
    std::string prompt;
    // Objectives passed by this one call, not the running total; over all the rows the column adds
    // up to the eight objectives.
    int completed;
  };
  // Only the F1 press, made long before objective 8 comes up, is remembered by the scene from then on.
  const Frame frames[] = {
      {"the first frame is the start", {5, 2}, "Train another Wrenchling (Q): more workers, more energy", 0},
      {"nothing new", {5, 2}, "Train another Wrenchling (Q): more workers, more energy", 0},
      {"a worker more",
       {6, 2, false, false, false, false, false, true},
       "Select a Wrenchling and build a Battery Bank (B) to raise your supply — it also powers structures "
       "built "
       "near it",
       1},
      {"supply, extractor and barracks at once", {6, 2, true, true, true, false, false, true}, p5 + "0/3", 3},
      {"two soldiers", {6, 4, true, true, true, false, false, true}, p5 + "2/3", 0},
      {"one of them lost", {6, 3, true, true, true, false, false, true}, p5 + "1/3", 0},
      {"below the start", {6, 0, true, true, true, false, false, true}, p5 + "0/3", 0},
      {"three soldiers",
       {6, 5, true, true, true, false, false, true},
       "Select your army, press A, and click toward the enemy to attack-move",
       1},
      {"attack-moving; help seen earlier",
       {6, 5, true, true, true, true, false, true},
       "Select your army and press Ctrl+1: press 1 to pick it again from anywhere",
       1},
      {"grouped: objectives 7 and 8 together", {6, 5, true, true, true, true, true, true}, "", 2},
      {"finished stays finished", {0, 0}, "", 0},
  };
  // The start is 5 workers and 2 soldiers. Army 4 therefore reads 4 - 2 = "2/3", a loss brings it
  // back to "1/3", army 0 is held at "0/3", and army 5 completes the objective. The last frame
  // satisfies nothing, yet the prompt stays empty, because a passed objective is not tested again.
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(op.update(f.s), std::make_pair(f.prompt, f.completed));
  }
  EXPECT_TRUE(op.finished());
}

// The counter is the army's growth since the start, held between 0 and 3. From a start of 4, army
// 2 gives -2 and shows 0, army 6 shows 2, and army 40 gives 36 and shows 3.
TEST(Opening, TheSoldierCounterStaysBetweenNoneAndThree) {
  opening op;
  op.steps = openingObjectives(Race::Rivuziva, op);
  // Fixes the start at 4 soldiers. Without this call the start would keep its default army of 0,
  // and an army of 5 would read "3/3" instead of "1/3".
  op.update(openingState{5, 4});
  const std::pair<int, const char*> cases[] = {{0, "0/3"}, {2, "0/3"}, {5, "1/3"},
                                               {6, "2/3"}, {7, "3/3"}, {40, "3/3"}};
  for (const auto& [army, want] : cases) {
    // Asks the fifth step directly; through update, "3/3" could not be seen, since three new
    // soldiers complete the objective.
    const std::string p = op.steps[4].prompt(openingState{5, army});
    // The counter is always the last three characters, as both of its numbers have one digit.
    EXPECT_EQ(p.substr(p.size() - 3), want) << "army " << army;
  }
}

// One world holds a counterexample for each rule: a rival's unit and building, a dead unit and
// building, and a worker with an attack order. The expected counts hold only if each of them is
// left out.
TEST(Opening, ObservesOnlyTheOwnersLiveForces) {
  auto w = world::NewSized(3000, 3000);
  // Every order gets the same target, so the cases differ by command type alone.
  auto order = [&](uint64_t id, command::CommandType t) {
    command::Command c;
    c.Type = t;
    c.TargetX = 900;
    c.TargetY = 900;
    w->SetCommand(id, c);
  };
  auto unitOf = [&](UnitType t, int owner) { return w->SpawnUnit(t, owner, 100, 100)->ID; };
  // Its ID is not needed; it only makes the worker count 2, so counting differs from merely
  // finding one.
  unitOf(UnitType::Wrenchling, 0);
  const uint64_t worker = unitOf(UnitType::Wrenchling, 0);
  const uint64_t soldier = unitOf(UnitType::Clanker, 0);
  const uint64_t rival = unitOf(UnitType::Clanker, 1);
  const uint64_t dead = unitOf(UnitType::Clanker, 0);
  // The dead unit stays in Units with its flag cleared, so the observer has to test Alive and not
  // just presence.
  w->Units.at(dead).Alive = false;
  order(worker, command::CommandType::Attack);  // workers never count as attacking
  order(rival, command::CommandType::Attack);
  order(dead, command::CommandType::AttackMove);
  w->SpawnBuilding(BuildingType::BatteryBank, 0, 500, 500);   // a site counts at once
  w->SpawnBuilding(BuildingType::AssemblyLine, 1, 900, 500);  // a rival's barracks does not
  // Right owner and right type but not alive, so the extractor flag must stay false.
  w->SpawnBuilding(BuildingType::DrillRig, 0, 1500, 500)->Alive = false;

  struct Case {
    const char* what;
    // Empty means the soldier has no entry in Commands at all.
    std::optional<command::CommandType> soldierOrder;
    bool attacking;
  };
  const Case cases[] = {
      {"no order", std::nullopt, false},
      {"a move", command::CommandType::Move, false},
      {"a patrol", command::CommandType::Patrol, false},
      {"an attack", command::CommandType::Attack, true},
      {"an attack-move", command::CommandType::AttackMove, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The world is shared by the cases, so the previous order has to go first; otherwise a rerun
    // with "no order" elsewhere in the table would see an old one. The orders of the worker, the
    // rival and the dead unit stay throughout, so the rows expecting false also prove that those
    // are ignored.
    w->Commands.erase(soldier);
    if (c.soldierOrder) order(soldier, *c.soldierOrder);
    const openingState s = observeOpening(*w, 0, Race::Vavuzoviv);
    EXPECT_EQ(s.workers, 2);
    EXPECT_EQ(s.army, 1);
    EXPECT_EQ(s.attacking, c.attacking);
    EXPECT_TRUE(s.supply);
    EXPECT_FALSE(s.extractor);
    EXPECT_FALSE(s.barracks);
    // Both flags come from the frame loop, so the observer must leave them false.
    EXPECT_FALSE(s.grouped || s.helpSeen);
  }
}

// The same letters must hold for every race, with the buildings and units taken from the race's
// own loadout.
TEST(Opening, KeysAndArticles) {
  for (Race r : {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv}) {
    SCOPED_TRACE(std::string(unit::String(r)));
    const ui::Loadout l = ui::LoadoutFor(r);
    EXPECT_EQ(buildKey(r, l.Supply), "B");
    EXPECT_EQ(buildKey(r, l.Extractor), "X");
    EXPECT_EQ(buildKey(r, l.Barracks), "V");
    EXPECT_EQ(trainKey(r, l.HQ, l.Worker), "Q");
    EXPECT_EQ(trainKey(r, l.Barracks, l.Combat), "Q");
  }
  // A building outside the race's build menu and a unit its producer does not train both give "?"
  // rather than an empty key.
  EXPECT_EQ(buildKey(Race::Rivuziva, BuildingType::Foundry), "?");
  EXPECT_EQ(trainKey(Race::Rivuziva, BuildingType::SilkMill, UnitType::Clanker), "?");

  // The choice goes by the first letter as written, not by sound: "Unit" gets "an", and a
  // lower-case vowel gets "a".
  const std::pair<const char*, const char*> articles[] = {
      {"Assembly Line", "an Assembly Line"}, {"Egg Sac", "an Egg Sac"}, {"Unit", "an Unit"},
      {"Silk Mill", "a Silk Mill"},          {"ostrich", "a ostrich"},  {"", "a "},
  };
  for (const auto& [name, want] : articles) EXPECT_EQ(article(name), want);
}

}  // namespace
}  // namespace corv::game
