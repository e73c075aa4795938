// Replays and the quicksave: opening a 30-minute replay in the viewer (the pass over its frame
// lines and its first world, with the process's peak memory), decoding one late-game frame as the
// viewer's task does ahead of the one shown, and writing a late-game quicksave through the save
// seam as F5 does it (encoded, then written atomically).
#include "bench/baseline.h"

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/late_world.h"
#include "internal/domain/replay/playback.h"
#include "internal/domain/replay/replay.h"
#include "internal/domain/save/save.h"
#include "internal/scenes/game/scene.h"
#include "internal/storage/storage.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder removed at the end of the benchmark.
struct tempDir {
  std::string path;
  tempDir() {
    std::string t = (fs::temp_directory_path() / "corv-bench-replay-XXXXXX").string();
    if (::mkdtemp(t.data()) != nullptr) path = t;
  }
  ~tempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The process's peak resident memory in MB since the last reset (VmHWM).
double peakMB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}
// Resets the peak to what is resident now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A match of 1,800 frames (30 minutes at one a second) that grows from an empty map to the
// late-game world: a tenth more of its units and structures every three minutes.
std::string record30min(const std::string& dir) {
  const std::string path = dir + "/replay-1.jsonl";
  auto rec = corv::replay::NewRecorder(path, "Auto-recorded session", 20);
  if (!rec.ok()) return "";
  auto w = corv::world::NewSized(6400, 6400);
  for (int i = 0; i < 30; ++i)
    w->SpawnNode(static_cast<corv::resource::ResourceType>(i % 2), 200.0 * i + 100, 6000, 1500);
  int units = 0, buildings = 0;
  for (int f = 0; f < 1800; ++f) {
    if (f % 180 == 0) {
      for (int end = buildings + 15; buildings < end; ++buildings) {
        const int i = buildings;
        const auto t = static_cast<corv::building::BuildingType>(i % corv::building::NumBuildingTypes);
        auto* b = w->SpawnBuilding(t, i % 4, 140.0 * (i % 45) + 20, 140.0 * (i / 45) + 20);
        if (i % 3 != 0) w->CompleteBuilding(b);
      }
      for (int end = units + 100; units < end; ++units) {
        const int i = units;
        const auto t = static_cast<corv::unit::UnitType>(i % corv::unit::NumUnitTypes);
        auto* u = w->SpawnUnit(t, i % 4, 31.7 * (i % 200) + 3.25, 700 + 23.3 * (i / 200) + 0.1 * i);
        if (i % 3 != 0) {
          corv::command::Command c;
          c.Type = corv::command::CommandType::AttackMove;
          c.TargetX = 5000.5 - i;
          c.TargetY = 3000.25 + i;
          c.OriginX = u->X;
          c.OriginY = u->Y;
          for (int k = 0; k < 8; ++k) c.Path.push_back({10 + k, 20 + k});
          w->SetCommand(u->ID, c);
        }
        if (i % 2 == 0) w->AttackStates[u->ID] = corv::combat::AttackState{0.013 * (i % 50)};
      }
    }
    for (auto& [id, u] : w->Units) u.X = std::min(6300.0, u.X + 0.5);
    w->TickNum = static_cast<uint32_t>(20 * f);
    (*rec)->Snap(*w);
  }
  if (!(*rec)->Close().ok()) return "";
  return path;
}

// Index and first frame of a 30-minute replay, as the viewer opens it; peak_mb is the process's
// peak resident memory while opening.
void BM_ReplayOpen30min(benchmark::State& state) {
  tempDir dir;
  if (dir.path.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = record30min(dir.path);
  if (path.empty()) {
    state.SkipWithError("recording failed");
    return;
  }
  ::malloc_trim(0);
  double peak = 0;
  size_t frames = 0;
  for (auto _ : state) {
    resetPeak();
    auto r = corv::replay::Open(path);
    if (!r.ok()) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
    frames = r->Index.Frames.size();
    benchmark::DoNotOptimize(r->First);
    peak = std::max(peak, peakMB());
  }
  std::error_code ec;
  state.counters["file_mb"] = static_cast<double>(fs::file_size(path, ec)) / (1024.0 * 1024.0);
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["peak_mb"] = peak;
}
CORV_BENCHMARK(BM_ReplayOpen30min, scalar_ops)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// One late-game frame read from its file and decoded, as the viewer's task does ahead of the frame
// shown.
void BM_ReplayFrameDecode(benchmark::State& state) {
  tempDir dir;
  const std::string path = dir.path + "/replay-1.jsonl";
  auto w = corv::bench::bigWorld();
  w->TickNum = 36000;
  {
    auto rec = corv::replay::NewRecorder(path, "Auto-recorded session", 20);
    if (dir.path.empty() || !rec.ok()) {
      state.SkipWithError("cannot record");
      return;
    }
    (*rec)->Snap(*w);
    (void)(*rec)->Close();
  }
  auto idx = corv::replay::IndexFile(path);
  if (!idx.ok() || idx->Frames.empty()) {
    state.SkipWithError("no frame");
    return;
  }
  for (auto _ : state) {
    corv::replay::FrameReader src(path);
    auto f = src.FrameAt(idx->Frames[0]);
    if (!f.ok()) {
      state.SkipWithError(f.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(*f);
  }
  state.counters["frame_bytes"] = static_cast<double>(idx->Frames[0].Length);
}
CORV_BENCHMARK(BM_ReplayFrameDecode, scalar_ops)->Unit(benchmark::kMillisecond);

// A late-game quicksave as F5 makes it: the world encoded (the match does it inside the server's
// read), then the "quicksave" slot replaced atomically through the storage seam, in a temporary
// home folder.
void BM_QuicksaveLate(benchmark::State& state) {
  tempDir dir;
  if (dir.path.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const char* home = std::getenv("HOME");
  const std::string oldHome = home ? home : "";
  ::setenv("HOME", dir.path.c_str(), 1);
  const auto w = corv::bench::bigWorld();
  const corv::resource::PlayerResources mine = corv::game::resourcesOf(*w, 0);
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = corv::game::encodeQuicksave(*w, mine, 0);
    if (!text.ok()) {
      state.SkipWithError(text.error().Message().c_str());
      break;
    }
    if (auto r = corv::game::writeQuicksave(*text); !r.ok()) {
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    bytes = text->size();
  }
  if (home) {
    ::setenv("HOME", oldHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  state.counters["save_bytes"] = static_cast<double>(bytes);
}
CORV_BENCHMARK(BM_QuicksaveLate, scalar_ops)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
