/*
 * Leads a player through the opening as a list of steps, each a prompt and a test for being done.
 * observeOpening condenses the world into an openingState, update keeps the first state as the
 * baseline and moves past the steps already met, and openingObjectives writes the list for one
 * race. Those steps point back at the opening they were built for, so it must outlive them and
 * keep its address.
 */
#include "internal/scenes/game/tutorial.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/domain/command/command.h"
#include "internal/engine/ui/rail.h"

namespace corv::game {

// Sets neither grouped nor helpSeen, which the last two steps test, so they have to be supplied
// before the state reaches update.
openingState observeOpening(const world::World& w, int owner, unit::Race race) {
  openingState s;
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive || u.OwnerID != owner) continue;
    if (unit::IsWorker(u.Type)) {
      ++s.workers;
      // Workers skip the command check below: one sent to attack does not count as attacking.
      continue;
    }
    ++s.army;
    auto c = w.Commands.find(id);
    if (c != w.Commands.end() && (c->second.Type == command::CommandType::Attack ||
                                  c->second.Type == command::CommandType::AttackMove)) {
      s.attacking = true;
    }
  }
  const ui::Loadout l = ui::LoadoutFor(race);
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive || b.OwnerID != owner) continue;
    if (b.Type == l.Supply) s.supply = true;
    if (b.Type == l.Extractor) s.extractor = true;
    if (b.Type == l.Barracks) s.barracks = true;
  }
  return s;
}

// Returns the current prompt, empty once finished, and how many steps this call completed.
std::pair<std::string, int> opening::update(const openingState& s) {
  // Must come before the loop, because the worker and army steps measure against start.
  if (!started) {
    started = true;
    start = s;
  }
  int c = 0;
  // Several steps can pass at once: with supply and extractor already standing, the first new
  // worker completes three. Passed steps are not tested again, so losing a building later brings
  // none back.
  while (step < steps.size() && steps[step].done(s)) {
    ++step;
    ++c;
  }
  if (finished()) return {"", c};
  return {steps[step].prompt(s), c};
}

// Looks the key up in the rail's own actions, so the prompt agrees with them; "?" stands in when
// no action matches.
std::string buildKey(unit::Race race, building::BuildingType b) {
  for (const ui::RailAction& a : ui::RailActions(race, b, false)) {
    if (a.Kind == ui::RailBuild && a.Building == b) return a.Hotkey;
  }
  return "?";
}

std::string trainKey(unit::Race race, building::BuildingType producer, unit::UnitType u) {
  for (const ui::RailAction& a : ui::RailActions(race, producer, true)) {
    if (a.Kind == ui::RailTrain && a.Unit == u) return a.Hotkey;
  }
  return "?";
}

// Goes by the first character and knows only capital vowels. The empty check keeps name[0] in
// range.
std::string article(std::string_view name) {
  if (!name.empty() && std::string_view("AEIOU").find(name[0]) != std::string_view::npos) {
    return "an " + std::string(name);
  }
  return "a " + std::string(name);
}

std::vector<objective> openingObjectives(unit::Race race, const opening& op) {
  const ui::Loadout l = ui::LoadoutFor(race);
  const std::string worker(unit::String(l.Worker));
  const std::string combat(unit::String(l.Combat));
  const std::string barracks(building::String(l.Barracks));
  const std::string supply(building::String(l.Supply));
  const std::string extractor(building::String(l.Extractor));
  std::string suffix;
  if (race == unit::Race::Rivuziva) suffix = " — build everything on your silk";
  if (race == unit::Race::Vavuzoviv) suffix = " — it also powers structures built near it";

  const std::string p1 =
      fmt::format("Train another {} ({}): more workers, more energy", worker, trainKey(race, l.HQ, l.Worker));
  const std::string p2 = fmt::format("Select a {} and build {} ({}) to raise your supply{}", worker,
                                     article(supply), buildKey(race, l.Supply), suffix);
  const std::string p3 = fmt::format("Build {} ({}) on a biomass deposit — biomass pays for tech",
                                     article(extractor), buildKey(race, l.Extractor));
  const std::string p4 =
      fmt::format("Build {} ({}) — it trains your army", article(barracks), buildKey(race, l.Barracks));
  const std::string train = trainKey(race, l.Barracks, l.Combat);
  // A pointer, since start is read when a step runs, not when the list is built.
  const opening* o = &op;

  // Copies the text into the prompt, which outlives this function's local strings.
  auto fixed = [](std::string text) { return [text](const openingState&) { return text; }; };
  return {
      {fixed(p1), [o](const openingState& s) { return s.workers > o->start.workers; }},
      {fixed(p2), [](const openingState& s) { return s.supply; }},
      {fixed(p3), [](const openingState& s) { return s.extractor; }},
      {fixed(p4), [](const openingState& s) { return s.barracks; }},
      {[o, barracks, combat, train](const openingState& s) {
         // Counts from the baseline: starting with 2 and now having 4 shows 2/3. The clamp keeps
         // losses from going below 0 and extra units from passing 3.
         const int made = std::clamp(s.army - o->start.army, 0, 3);
         return fmt::format("Select the {} and train {} {}s ({})   {}/{}", barracks, 3, combat, train, made,
                            3);
       },
       [o](const openingState& s) { return s.army - o->start.army > 2; }},
      {fixed("Select your army, press A, and click toward the enemy to attack-move"),
       [](const openingState& s) { return s.attacking; }},
      {fixed("Select your army and press Ctrl+1: press 1 to pick it again from anywhere"),
       [](const openingState& s) { return s.grouped; }},
      {fixed("Destroy every enemy structure to win. Press F1 for your tech tree and every hotkey"),
       [](const openingState& s) { return s.helpSeen; }},
  };
}

}  // namespace corv::game
