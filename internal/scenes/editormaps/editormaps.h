// The editor's map list, "editor_map_list": the door to the map editor. It lists the map files
// the editor saved, by name, and opens the chosen one (or a blank map) in the editor, handing it
// over as the map to edit. Built on the list screen (listscene). A file that cannot be loaded is
// listed as damaged; choosing it says so under the list and changes nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "grevel/scene/scene.h"
#include "internal/scenes/listscene/listscene.h"

namespace corv::editormaps {

// One map file of the list.
struct mapInfo {
  std::string name;  // the file name, ".json" included
  std::string path;  // the folder joined with the name
};

// Map rows shown at most, under the blank-map button.
inline constexpr size_t kMaxRows = 10;

// The maps folder: "<home>/.corvalinth/maps", or ".corvalinth-maps" in the working folder when
// the home folder is unknown. The editor saves there.
std::string mapsDir();
// How the list names that folder to the player: ".corvalinth/maps/" or ".corvalinth-maps/".
std::string mapsDirLabel();

// Whether a file name ends in exactly ".json" (upper case differs): the part from its last dot,
// when no "/" or "\" follows that dot.
bool isMapName(std::string_view name);

// The ".json" files of dir, sorted by name in byte order. A folder that cannot be read (one that
// does not exist too) is the error, with no list.
base::Result<std::vector<mapInfo>> listMapsIn(const std::string& dir);
// The same over mapsDir().
base::Result<std::vector<mapInfo>> listMaps();

// The rows of the folder dir (named label to the player), or the message that stands instead:
// "No maps found in <label>" for a missing folder or no maps, "Error listing maps: <error>"
// when it cannot be read. Only the shown rows are read, each checked as loading would check it
// (save::CheckSnapshot) to tell damaged files.
listscene::Listing listing(const std::string& dir, const std::string& label);
// The list screen over the folder dir, with the blank-map button first.
listscene::Config config(std::string dir, std::string label);

// Loads path and, on success, hands the map to the editor and goes to "editor"; on failure logs
// "load map failed: <error>" and notes "Cannot load <name>: the file is damaged".
void choose(listscene::run& r, const std::string& name, const std::string& path);

// The scene over the player's maps folder.
grevel::scene::Scene SceneDef();

}  // namespace corv::editormaps
