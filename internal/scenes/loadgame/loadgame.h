// Load game, "load_game": the saved games, newest first, one button each; choosing one hands the
// loaded save to the match through the hand-over values and goes to "game". Built on the list
// screen (listscene). A file that cannot be loaded is listed last as a damaged save; choosing it
// says so under the list and changes nothing else.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "grevel/scene/scene.h"
#include "internal/domain/save/save.h"
#include "internal/scenes/listscene/listscene.h"

namespace corv::loadgame {

// "<slot> - <label> (<time>)", the time to the second as the saving machine's clock showed it, or
// "<slot> - damaged save".
std::string rowLabel(const save::SlotInfo& s);

// The rows of the saves folder dir (save::ListSlotsIn: newest first, damaged files last), or the
// message that stands instead.
listscene::Listing listing(const std::string& dir);
// The list screen over the saves folder dir.
listscene::Config config(std::string dir);

// Loads path and, on success, hands the save to the match and goes to "game"; on failure logs
// "load failed: <error>" and notes "Cannot load <slot>: the file is damaged".
void choose(listscene::run& r, const std::string& slotName, const std::string& path);

// The scene over the player's saves folder.
grevel::scene::Scene SceneDef();

}  // namespace corv::loadgame
