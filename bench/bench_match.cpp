// The match scene's per-tick and per-frame work: the replay recorder takes a frame of the world
// every 20 steps while the game server holds its write lock, and the notices' watch compares the
// player's forces once a frame inside the world read.
#include "bench/baseline.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/late_world.h"
#include "internal/domain/replay/replay.h"
#include "internal/scenes/game/notices.h"

namespace {

using corv::bench::bigWorld;

// One frame of the late-game world: its JSON and the write to the replay file.
void BM_RecorderSnapLate(benchmark::State& state) {
  auto w = bigWorld();
  std::string dir = (std::filesystem::temp_directory_path() / "corv-bench-match-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = dir + "/replay-1.jsonl";
  auto rec = corv::replay::NewRecorder(path, "bench", 20);
  if (!rec.ok()) {
    state.SkipWithError(rec.error().Message().c_str());
    return;
  }
  for (auto _ : state) (*rec)->Snap(*w);
  state.counters["frames"] = (*rec)->FramesWrote;
  (void)(*rec)->Close();
  std::error_code ec;
  state.counters["frame_bytes"] =
      static_cast<double>(std::filesystem::file_size(path, ec)) / std::max(1, (*rec)->FramesWrote);
  std::filesystem::remove_all(dir, ec);
}
// 100 frames write about 70 MB.
CORV_BENCHMARK(BM_RecorderSnapLate, scalar_ops)->Iterations(100)->Unit(benchmark::kMillisecond);

// The player's 400 units and 100 buildings (and a rival's as many), with two units dying or
// coming back and one structure finishing or falling back each frame.
void BM_OwnedWatchSync(benchmark::State& state) {
  auto w = corv::world::NewSized(6400, 6400);
  std::vector<uint64_t> units;
  std::vector<uint64_t> buildings;
  for (int owner = 0; owner < 2; ++owner) {
    for (int i = 0; i < 400; ++i) {
      const auto t = static_cast<corv::unit::UnitType>(i % corv::unit::NumUnitTypes);
      auto* u = w->SpawnUnit(t, owner, 15.0 * (i % 400) + 10, 3000.0 * owner + 200 + 3 * (i / 40));
      if (owner == 0) units.push_back(u->ID);
    }
    for (int i = 0; i < 100; ++i) {
      const auto t = static_cast<corv::building::BuildingType>(16 + i % 8);  // Vavuzoviv: power is asked
      auto* b = w->SpawnBuilding(t, owner, 150.0 * (i % 40) + 20, 3000.0 * owner + 1000 + 150.0 * (i / 40));
      w->CompleteBuilding(b);
      if (owner == 0) buildings.push_back(b->ID);
    }
  }
  w->SettleFields();
  corv::game::ownedWatch watch;
  watch.sync(*w, 0, 1.0 / 60);
  size_t k = 0;
  for (auto _ : state) {
    auto& a = w->Units.at(units[k % units.size()]);
    auto& b = w->Units.at(units[(k * 7 + 3) % units.size()]);
    a.Alive = !a.Alive;
    b.Alive = !b.Alive;
    auto& s = w->Buildings.at(buildings[k % buildings.size()]);
    s.BuiltPercent = s.BuiltPercent >= 1 ? 0.5 : 1;
    ++k;
    auto news = watch.sync(*w, 0, 1.0 / 60);
    benchmark::DoNotOptimize(news);
  }
}
CORV_BENCHMARK(BM_OwnedWatchSync, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
