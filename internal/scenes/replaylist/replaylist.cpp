#include "internal/scenes/replaylist/replaylist.h"

#include <fmt/format.h>

#include "internal/scenes/handover/handover.h"

namespace corv::replaylist {

std::string rowLabel(const replay::Info& info) {
  // Every header the recorder writes has a time: without one the line did not decode.
  if (info.RecordedAt.IsZero()) return info.Name + " - damaged";
  return fmt::format("{} - {} ({})", info.Name, info.Label,
                     listscene::timeLabel(info.RecordedAt, listscene::Precision::Minutes));
}

listscene::Listing listing(const std::string& dir) {
  listscene::Listing l;
  auto infos = replay::ListIn(dir);
  if (!infos.ok()) {
    l.Message = "Error listing replays: " + infos.error().Message();
    return l;
  }
  if (infos->empty()) {
    l.Message = "No replays found.";
    return l;
  }
  for (const replay::Info& info : *infos) {
    l.Entries.push_back({rowLabel(info), [path = info.Path](listscene::run& r) {
                           handover::SetReplayPath(path);
                           r.leave("replay");
                         }});
  }
  return l;
}

listscene::Config config(std::string dir) {
  listscene::Config c;
  c.Name = "replay_list";
  c.Background = {8, 10, 28, 255};
  c.Title = "REPLAY LIBRARY";
  c.TitleX = 860;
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
  c.List = [] { return listing(replay::DefaultDir()); };
  return listscene::SceneDef(std::move(c));
}

}  // namespace corv::replaylist
