// Writes saves for the end-to-end tests of load game, through the game model's own writer:
//   corv_savegen DIR COUNT [DAMAGED]
// makes COUNT good saves "save01.json" … in DIR, an hour apart (the last the newest), each a small
// world with a few units, and, when DAMAGED is given, a file "DAMAGED.json" cut off half way.
//   corv_savegen DIR victory
// makes "victory.json": the match's last moments, a 3000 × 2000 world where player 0 has a Foundry in
// the middle and eight Clankers below its left side, and player 1 one weakened Battery Bank to its right.
//   corv_savegen DIR late
// makes "late.json": the frame benchmark's late four-player game on Aortic Ring (1,000 units, 200
// structures), stepped 3 s into the fight round the central clump, for measuring the frame rate of a
// big battle in the whole program.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/late_world.h"
#include "internal/domain/building/building.h"
#include "internal/domain/save/save.h"
#include "internal/domain/world/world.h"

namespace {

int victorySave(const std::string& dir) {
  corv::save::Snapshot s;
  s.Label = "Last stand";
  s.World = corv::world::NewSized(3000, 2000);
  corv::world::World& w = *s.World;
  w.EnsurePlayer(0);
  w.EnsurePlayer(1);
  // The Foundry's centre is the world's middle, so the camera starts there without clamping.
  const auto hq = corv::building::StatsFor(corv::building::BuildingType::Foundry);
  const double hqW = hq.Width, hqH = hq.Height;
  w.CompleteBuilding(
      w.SpawnBuilding(corv::building::BuildingType::Foundry, 0, 1500 - hqW / 2, 1000 - hqH / 2));
  auto* last = w.SpawnBuilding(corv::building::BuildingType::BatteryBank, 1, 1700, 960);
  w.CompleteBuilding(last);
  last->HP = 20;
  for (int k = 0; k < 8; k++)
    w.SpawnUnit(corv::unit::UnitType::Clanker, 0, 1100 + 40 * (k % 4), 1100 + 40 * (k / 4));
  const std::string path = corv::save::JoinPath(dir, "victory.json");
  if (auto r = corv::save::SaveSnapshot(s, path); !r.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error().Message().c_str());
    return 1;
  }
  return 0;
}

int lateSave(const std::string& dir) {
  corv::save::Snapshot s;
  s.Label = "Late battle";
  corv::bench::AorticLate late = corv::bench::aorticRingLate();
  for (int i = 0; i < 60; ++i) (void)late.w->Tick(corv::world::kStepSeconds);
  s.World = std::move(late.w);
  const std::string path = corv::save::JoinPath(dir, "late.json");
  if (auto r = corv::save::SaveSnapshot(s, path); !r.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error().Message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: corv_savegen DIR COUNT [DAMAGED] | corv_savegen DIR victory | corv_savegen DIR late\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (std::string(argv[2]) == "victory") return victorySave(dir);
  if (std::string(argv[2]) == "late") return lateSave(dir);
  const int count = std::atoi(argv[2]);
  std::string good;
  for (int i = 1; i <= count; i++) {
    corv::save::Snapshot s;
    auto t = corv::save::ParseRFC3339("2026-12-01T08:00:00+01:00");
    if (!t.ok()) return 1;
    s.SavedAt = *t;
    s.SavedAt.Unix += 3600 * i;
    s.Label = "Skirmish " + std::to_string(i);
    s.World = corv::world::NewSized(1024, 1024);
    for (int k = 0; k < 3; k++) s.World->SpawnUnit(corv::unit::UnitType::Clanker, 0, 200 + 40 * k, 300);
    char name[32];
    std::snprintf(name, sizeof name, "save%02d.json", i);
    const std::string path = corv::save::JoinPath(dir, name);
    if (auto r = corv::save::SaveSnapshot(s, path); !r.ok()) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error().Message().c_str());
      return 1;
    }
    if (good.empty()) {
      std::ifstream in(path, std::ios::binary);
      good.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  if (argc > 3) {
    std::ofstream out(corv::save::JoinPath(dir, std::string(argv[3]) + ".json"), std::ios::binary);
    out << (good.empty() ? std::string("{\"version\": 1, \"wor") : good.substr(0, good.size() / 2));
  }
  return 0;
}
