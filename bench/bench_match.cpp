// The match scene's per-tick and per-frame work: the replay recorder takes a frame of the world
// every 20 steps while the game server holds its write lock, the notices' watch compares the
// player's forces once a frame inside the world read, and the scene's whole frame, its main world
// read and its start, on the test shell in a four-player late-game world.
#include "bench/baseline.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/late_world.h"
#include "grevel/key/state.h"
#include "internal/domain/replay/replay.h"
#include "internal/domain/save/save.h"
#include "internal/engine/draw/heap.h"
#include "internal/network/fake_time_test.h"
#include "internal/scenes/game/notices.h"
#include "internal/scenes/game/scene.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"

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

// ---- the match scene's frame ----

namespace scenebench {

using namespace std::chrono_literals;

// A window of the test shell that keeps its viewport.
class viewWindow : public corv::scenetest::FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  void SetViewport(grevel::intgeom::Point2 p) override {
    std::scoped_lock l(mu_);
    view_ = p;
  }
  grevel::intgeom::Point2 Viewport() const override {
    std::scoped_lock l(mu_);
    return view_;
  }

 private:
  mutable std::mutex mu_;
  grevel::intgeom::Point2 view_{0, 0};
};

// The late-game world with its four players filed.
std::unique_ptr<corv::world::World> fourPlayers() {
  auto w = bigWorld();
  for (int p = 0; p < 4; ++p) w->EnsurePlayer(p);
  return w;
}

// One run of the match scene on the test shell: the server steps only when told.
struct sceneRun {
  explicit sceneRun(std::unique_ptr<corv::save::Snapshot> snap) {
    auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
    cancel = stop;
    ctx->Ctx = c;
    ctx->Window = &win;
    ctx->Handler = bus.get();
    ctx->CallerMap = callers.get();
    ctx->State = &keys;
    ctx->DrawStack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
    corv::handover::SetPendingSnapshot(std::move(snap));
    hooks.Clock = &clock;
    hooks.LocalMatch = [this] {
      corv::game::localSetup ls;
      ls.Time = &serverTime;
      ls.ReplayDir = "/nonexistent-corv-bench";  // no replay: the recorder is not what is measured
      return corv::game::newLocalMatch(ls);
    };
    s = corv::game::start(ctx, hooks);
  }
  ~sceneRun() {
    corv::game::finish(s);
    s.reset();
    bus->WaitIdle();
    cancel();
  }
  void frame() {
    clock.Advance(std::chrono::nanoseconds(16666667));
    s->handler->WithLock([&] { s->frame(1.0 / 60); });
  }

  std::unique_ptr<grevel::event::CallerMap> callers = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus = grevel::event::NewBus(callers.get());
  viewWindow win{1920, 1080};
  grevel::key::State keys;
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  grevel::task::ManualTime clock{grevel::task::TimePoint{} + std::chrono::hours(1)};
  corv::network::TestTime serverTime;
  corv::game::sceneHooks hooks;
  std::shared_ptr<corv::game::sceneState> s;
};

std::unique_ptr<corv::save::Snapshot> lateSave() {
  auto snap = std::make_unique<corv::save::Snapshot>();
  snap->World = fourPlayers();
  return snap;
}

void percentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Frames at 60 a second while the server steps 20 times a second with its three computer players;
// whole says whether the whole frame is timed or only its main world read, settled whether the
// terrain's first painting is waited for (else the frames are measured while it goes on beside them).
void frames(benchmark::State& state, bool whole, bool settled = true) {
  sceneRun run(lateSave());
  // Select a handful of the player's units, so the selection, the card and the waypoints work too.
  std::vector<uint64_t> mine;
  run.s->m->read([&](const corv::world::World& w) {
    for (const auto& [id, u] : w.Units)
      if (u.OwnerID == 0 && mine.size() < 12) mine.push_back(id);
  });
  run.s->m->player->Select(mine);
  for (int i = 0; i < 30; ++i) {  // the first frames paint the sprite banks and the minimap
    if (i % 3 == 0) run.serverTime.Run(50ms);
    run.frame();
  }
  // The terrain's first painting runs on the pools: the frames are measured once it has settled.
  // The wait paints too, as the background painters may get no processor on a busy machine.
  const auto waitStart = std::chrono::steady_clock::now();
  if (settled) run.s->terrain->waitUntil([&] { return run.s->terrain->tasksRunning() == 0; });
  state.counters["painters_before"] = run.s->terrain->tasksRunning();
  state.counters["paint_wait_s"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
  std::vector<double> ms, cpu;
  int64_t k = 0;
  for (auto _ : state) {
    if (k++ % 3 == 0) run.serverTime.Run(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    const auto c0 = corv::game::threadCPU();
    run.frame();
    const double seconds = whole
                               ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()
                               : std::chrono::duration<double>(run.s->lastRead).count();
    const double busy = whole ? std::chrono::duration<double>(corv::game::threadCPU() - c0).count()
                              : std::chrono::duration<double>(run.s->lastReadCPU).count();
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
    cpu.push_back(busy * 1e3);
  }
  // The same percentiles of the frame thread's own processor time: what the frame costs apart from
  // the time the shared machine gave its core to others.
  std::sort(cpu.begin(), cpu.end());
  if (!cpu.empty()) {
    state.counters["p50_cpu_ms"] = cpu[cpu.size() / 2];
    state.counters["p99_cpu_ms"] = cpu[std::min(cpu.size() - 1, cpu.size() * 99 / 100)];
  }
  state.counters["painters_after"] = run.s->terrain->tasksRunning();
  percentiles(state, ms);
}

void BM_FrameWorldRead4p(benchmark::State& state) { frames(state, false); }
CORV_BENCHMARK(BM_FrameWorldRead4p, scalar_ops, corv::bench::PerIteration(),
               corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

void BM_FrameHandler4p(benchmark::State& state) { frames(state, true); }
CORV_BENCHMARK(BM_FrameHandler4p, scalar_ops, corv::bench::PerIteration(),
               corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

// The whole frame while the terrain's painters are still at work on the map.
void BM_FrameHandlerWhilePainting4p(benchmark::State& state) { frames(state, true, false); }
CORV_BENCHMARK(BM_FrameHandlerWhilePainting4p, scalar_ops, corv::bench::PerIteration(),
               corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

// From a late-game save file to the scene's first frame: loading the save, the match with its
// server and three opponents, the camera, renderers, input handler and HUD, and one frame.
void BM_GameSceneStart(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "corv-bench-scene-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = dir + "/late.json";
  {
    auto snap = lateSave();
    snap->Label = "late";
    if (auto r = corv::save::SaveSnapshot(*snap, path); !r.ok()) {
      state.SkipWithError(r.error().Message().c_str());
      return;
    }
  }
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto loaded = corv::save::LoadSnapshot(path);
    if (!loaded.ok()) {
      state.SkipWithError(loaded.error().Message().c_str());
      break;
    }
    auto run = std::make_unique<sceneRun>(std::make_unique<corv::save::Snapshot>(std::move(*loaded)));
    run->frame();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    run.reset();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
CORV_BENCHMARK(BM_GameSceneStart, scalar_ops)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace scenebench

}  // namespace
