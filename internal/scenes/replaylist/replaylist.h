// The replay library, "replay_list": the recorded and exported matches of the replays folder,
// newest first, one button each (the 12 newest at most); choosing one hands its path to the
// viewer and goes to "replay". Built on the list screen (listscene). Only each file's header line
// is read here; the viewer opens the file. A file whose header cannot be read still lists, as
// damaged, so the player sees it is there; the viewer says why it cannot play it.
#pragma once

#include <string>

#include "grevel/scene/scene.h"
#include "internal/domain/replay/replay.h"
#include "internal/scenes/listscene/listscene.h"

namespace corv::replaylist {

// "<name> - <label> (<time>)", the time to the minute as the recording machine's clock showed it,
// or "<name> - damaged" for a header that could not be read.
std::string rowLabel(const replay::Info& info);

// The rows of the replays folder dir, or the message that stands instead.
listscene::Listing listing(const std::string& dir);
// The list screen over the replays folder dir.
listscene::Config config(std::string dir);

// The scene over the player's replays folder.
grevel::scene::Scene SceneDef();

}  // namespace corv::replaylist
