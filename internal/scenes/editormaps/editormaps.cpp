/*
 * Lists a folder's map files as rows of a list screen and hands the chosen one to the editor. The
 * screen calls List, which runs listing: it reads the folder through listMapsIn, checks each file
 * it will show and gives each row a callback into choose. Both ways out, a map row and the
 * blank-map button, set the handover's editor map before they leave for "editor", so the editor
 * finds the new choice and not an older one.
 */
#include "internal/scenes/editormaps/editormaps.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "internal/domain/save/save.h"
#include "internal/scenes/handover/handover.h"
#include "internal/storage/storage.h"

namespace corv::editormaps {

std::string mapsDir() {
  const auto home = save::HomeDir();
  if (!home) return ".corvalinth-maps";
  return save::JoinPath(save::JoinPath(*home, ".corvalinth"), "maps");
}

// Tests the same condition as mapsDir, so the label and the folder agree as long as the home
// folder does not change between the two calls.
std::string mapsDirLabel() { return save::HomeDir() ? ".corvalinth/maps/" : ".corvalinth-maps/"; }

bool isMapName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot);
  if (ext.find_first_of("/\\") != std::string_view::npos) return false;
  return ext == ".json";
}

base::Result<std::vector<mapInfo>> listMapsIn(const std::string& dir) {
  auto names = storage::ReadDir(dir);
  if (!names.ok()) return names.error();
  std::vector<mapInfo> out;
  for (const std::string& name : *names) {
    if (isMapName(name)) out.push_back({name, save::JoinPath(dir, name)});
  }
  // Sorting comes before the cut to kMaxRows, so it decides which maps can be reached. Byte order
  // puts "map-10.json" before "map-2.json".
  std::sort(out.begin(), out.end(), [](const mapInfo& a, const mapInfo& b) { return a.name < b.name; });
  return out;
}

base::Result<std::vector<mapInfo>> listMaps() { return listMapsIn(mapsDir()); }

void choose(listscene::run& r, const std::string& name, const std::string& path) {
  // The file is loaded afresh here, so one damaged or removed after the list was built still ends
  // in the note, with the handover untouched.
  auto snap = save::LoadSnapshot(path);
  if (!snap.ok()) {
    std::string line = "load map failed: " + snap.error().Message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    r.note("Cannot load " + name + ": the file is damaged");
    return;
  }
  handover::SetEditorMap(std::make_unique<save::Snapshot>(std::move(*snap)));
  r.leave("editor");
}

listscene::Listing listing(const std::string& dir, const std::string& label) {
  listscene::Listing l;
  auto maps = listMapsIn(dir);
  if (!maps.ok()) {
    // A folder the editor has not made yet simply holds no maps.
    if (storage::IsNotExist(maps.error())) {
      l.Message = "No maps found in " + label;
    } else {
      l.Message = "Error listing maps: " + maps.error().Message();
    }
    return l;
  }
  if (maps->empty()) {
    l.Message = "No maps found in " + label;
    return l;
  }
  // Only the rows that are shown: the rest cannot be reached, so they are not read.
  const size_t shown = std::min(maps->size(), kMaxRows);
  for (size_t i = 0; i < shown; i++) {
    const mapInfo& m = (*maps)[i];
    std::string row = m.name;
    // Told without building the map's grid and fog, which only the editor needs.
    if (!save::CheckSnapshot(m.path).ok()) row += " - damaged";
    // The callback owns copies of name and path because maps ends with this function. It keeps the
    // bare name, so the " - damaged" mark stays out of the note.
    l.Entries.push_back({row, [name = m.name, path = m.path](listscene::run& r) { choose(r, name, path); }});
  }
  return l;
}

listscene::Config config(std::string dir, std::string label) {
  listscene::Config c;
  c.Name = "editor_map_list";
  c.Background = {18, 12, 12, 255};
  c.Title = "EDIT MAPS";
  c.TitleX = 900;
  c.TitleY = 100;
  c.MessageX = 840;
  c.MessageY = 300;
  c.Leading.push_back({"[ NEW BLANK MAP ]", [](listscene::run& r) {
                         // Null stands for a blank map and also drops a map left by an earlier
                         // choice.
                         handover::SetEditorMap(nullptr);
                         r.leave("editor");
                       }});
  c.MaxRows = kMaxRows;
  c.FirstRowY = 180;
  c.RowStep = 60;
  c.List = [dir = std::move(dir), label = std::move(label)] { return listing(dir, label); };
  return c;
}

grevel::scene::Scene SceneDef() {
  // The folder and label passed here go unused, since List is replaced below; the call supplies
  // the layout and the blank-map button.
  listscene::Config c = config("", "");
  // The folder is found at every start: the home folder may change between runs of the tests.
  c.List = [] { return listing(mapsDir(), mapsDirLabel()); };
  return listscene::SceneDef(std::move(c));
}

}  // namespace corv::editormaps
