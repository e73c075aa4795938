// The tutorial's opening: eight objectives shown one after the other in the HUD's objective
// banner (train a worker, raise supply, take biomass, build the barracks, train three soldiers,
// attack-move, make a control group, open the help). Each frame the scene observes the player's
// forces inside the world read and advances the sequence; several objectives may pass in one frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"

namespace corv::game {

// What the objectives test, observed once a frame.
struct openingState {
  int workers = 0;         // live workers (unit types 0, 10, 20)
  int army = 0;            // other live units
  bool supply = false;     // a live supply building of the faction, at any build progress
  bool extractor = false;  // the same for the extractor
  bool barracks = false;   // the same for the barracks
  bool attacking = false;  // a live non-worker unit's current order is attack or attack-move
  bool grouped = false;    // control group 1 has a member (filled by the frame loop)
  bool helpSeen = false;   // the help overlay was opened in this match (filled by the frame loop)
};

struct objective {
  std::function<std::string(const openingState&)> prompt;
  std::function<bool(const openingState&)> done;
};

// Stays where it was made: its objectives point back at its start.
struct opening {
  opening() = default;
  opening(const opening&) = delete;
  opening& operator=(const opening&) = delete;

  std::vector<objective> steps;
  size_t step = 0;
  bool started = false;
  openingState start;  // the state of the first frame

  // Advances past every objective the state satisfies; returns the current prompt (empty once all
  // are done) and how many objectives this call completed.
  std::pair<std::string, int> update(const openingState& s);
  bool finished() const { return step >= steps.size(); }
};

// The owner's forces as the objectives see them; grouped and helpSeen are left false.
openingState observeOpening(const world::World& w, int owner, unit::Race race);

// The eight objectives of the race. Two of them compare with op's start, so op must outlive them
// (the scene stores them as op's own steps).
std::vector<objective> openingObjectives(unit::Race race, const opening& op);

// The hotkey of the build action for b in the race's build menu, "?" when it has none.
std::string buildKey(unit::Race race, building::BuildingType b);
// The hotkey of the train action for u at the selected producer, "?" when it has none.
std::string trainKey(unit::Race race, building::BuildingType producer, unit::UnitType u);
// "an " before a name starting with a capital vowel, else "a ".
std::string article(std::string_view name);

}  // namespace corv::game
