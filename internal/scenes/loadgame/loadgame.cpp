#include "internal/scenes/loadgame/loadgame.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "internal/scenes/handover/handover.h"
#include "internal/storage/storage.h"

namespace corv::loadgame {

base::Result<std::vector<slot>> listSaves(const std::string& dir) {
  auto names = storage::ReadDir(dir);
  if (!names.ok()) {
    if (storage::IsNotExist(names.error())) return std::vector<slot>{};
    return names.error();
  }
  std::vector<slot> out;
  for (const std::string& name : *names) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    slot s;
    s.Info.Slot = name.substr(0, name.size() - 5);
    s.Info.Path = save::JoinPath(dir, name);
    if (auto snap = save::LoadSnapshot(s.Info.Path); snap.ok()) {
      s.Info.SavedAt = snap->SavedAt;
      s.Info.Label = std::move(snap->Label);
    } else {
      s.Damaged = true;
    }
    out.push_back(std::move(s));
  }
  // Newest first; damaged files keep the zero time, which sorts last.
  std::stable_sort(out.begin(), out.end(), [](const slot& a, const slot& b) {
    if (a.Damaged != b.Damaged) return b.Damaged;
    return b.Info.SavedAt < a.Info.SavedAt;
  });
  return out;
}

std::string timeLabel(const save::Timestamp& t) {
  using namespace std::chrono;
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The wall clock of the saving machine: the moment shifted by its offset.
  int64_t local = t.Unix + t.OffsetSeconds;
  int64_t days = local / 86400, secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    days--;
  }
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  unsigned m = static_cast<unsigned>(ymd.month());
  const char* name = m >= 1 && m <= 12 ? months[m - 1] : "Jan";
  return fmt::format("{} {} {:02}:{:02}:{:02}", name, static_cast<unsigned>(ymd.day()), secs / 3600, secs / 60 % 60,
                     secs % 60);
}

std::string rowLabel(const slot& s) {
  if (s.Damaged) return s.Info.Slot + " - damaged save";
  return fmt::format("{} - {} ({})", s.Info.Slot, s.Info.Label, timeLabel(s.Info.SavedAt));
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
  handover::SetPendingSnapshot(std::make_unique<save::Snapshot>(std::move(*snap)));
  r.leave("game");
}

listscene::Listing listing(const std::string& dir) {
  listscene::Listing l;
  auto saves = listSaves(dir);
  if (!saves.ok()) {
    l.Message = "Error listing saves: " + saves.error().Message();
    return l;
  }
  if (saves->empty()) {
    l.Message = "No save games found.";
    return l;
  }
  for (const slot& s : *saves) {
    l.Entries.push_back({rowLabel(s), [name = s.Info.Slot, path = s.Info.Path](listscene::run& r) {
                           choose(r, name, path);
                         }});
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
