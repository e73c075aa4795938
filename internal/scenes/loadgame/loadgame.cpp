/*
 * Builds the rows of a saves folder for the list screen and acts on the one chosen. The config's
 * List calls listing, which reads the folder and binds each row to choose; choose loads the file
 * again and passes the snapshot on through the hand-over values. A failed load leaves those values
 * and the current scene as they were.
 */
#include "internal/scenes/loadgame/loadgame.h"

#include <fmt/format.h>

#include <cstdio>

#include "internal/scenes/handover/handover.h"

namespace corv::loadgame {

std::string rowLabel(const save::SlotInfo& s) {
  if (s.Damaged) return s.Slot + " - damaged save";
  return fmt::format("{} - {} ({})", s.Slot, s.Label,
                     listscene::timeLabel(s.SavedAt, listscene::Precision::Seconds));
}

void choose(listscene::run& r, const std::string& slotName, const std::string& path) {
  auto snap = save::LoadSnapshot(path);
  if (!snap.ok()) {
    std::string line = "load failed: " + snap.error().Message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    r.note("Cannot load " + slotName + ": the file is damaged");
    return;
  }
  // The snapshot is put in place before leave asks for the scene that takes it over; snap is moved
  // from here.
  handover::SetPendingSnapshot(std::make_unique<save::Snapshot>(std::move(*snap)));
  r.leave("game");
}

listscene::Listing listing(const std::string& dir) {
  listscene::Listing l;
  auto saves = save::ListSlotsIn(dir);
  if (!saves.ok()) {
    l.Message = "Error listing saves: " + saves.error().Message();
    return l;
  }
  if (saves->empty()) {
    l.Message = "No save games found.";
    return l;
  }
  for (const save::SlotInfo& s : *saves) {
    // Name and path are captured by value, because s points into saves, which ends with this
    // function while the rows outlive it.
    l.Entries.push_back(
        {rowLabel(s), [name = s.Slot, path = s.Path](listscene::run& r) { choose(r, name, path); }});
  }
  return l;
}

listscene::Config config(std::string dir) {
  listscene::Config c;
  c.Name = "load_game";
  c.Background = {8, 10, 28, 255};
  c.Title = "LOAD GAME";
  c.TitleX = 880;
  c.TitleY = 100;
  c.MessageX = 860;
  c.MessageY = 300;
  c.MaxRows = 12;
  c.FirstRowY = 180;
  c.RowStep = 60;
  c.List = [dir = std::move(dir)] { return listing(dir); };
  return c;
}

grevel::scene::Scene SceneDef() {
  listscene::Config c = config("");
  // The folder is found at every start: the home folder may change between runs of the tests.
  c.List = [] { return listing(save::DefaultDir()); };
  return listscene::SceneDef(std::move(c));
}

}  // namespace corv::loadgame
