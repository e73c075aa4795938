// The front end's start costs: the main menu from its start to its first frame (background key
// art scaled and darkened, wash, texts, the ten buttons), the credits' rows over the real
// texts, the match set-up's nine faction card pictures, load game's list of twelve late-game
// saves and the editor's map list of ten, which the list screens' first frames wait for; and one
// frame of the map editor.
#include "bench/baseline.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "bench/late_world.h"
#include "embedded_assets.h"
#include "grevel/event/bus.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/cache.h"
#include "grevel/render/drawstack.h"
#include "grevel/config.h"
#include "grevel/mouse/event.h"
#include "grevel/shell/testshell/testshell.h"
#include "grevel/window.h"
#include "internal/engine/draw/heap.h"
#include "internal/domain/save/save.h"
#include "internal/scenes/credits/credits.h"
#include "internal/scenes/editor/editor.h"
#include "internal/scenes/editormaps/editormaps.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/loadgame/loadgame.h"
#include "internal/scenes/menu/menu.h"
#include "internal/scenes/raceselection/raceselection.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace {

namespace gr = grevel::render;

void BM_MenuStart(benchmark::State& state) {
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
  // What the engine's batch loading leaves in the image cache before the menu starts.
  if (!gr::LoadSprite("assets/images/concept/corvalinth-key-art-v1.png") ||
      !gr::LoadSprite("assets/images/icon.png")) {
    state.SkipWithError("the key art is not in the embedded assets");
    for (auto _ : state) {
    }
    return;
  }
  corv::scenetest::FakeWindow win;
  gr::Image frame(1920, 1080);
  for (auto _ : state) {
    corv::menu::forgetBackground();  // a first start: the key art stretched and darkened
    auto stack = gr::NewDrawStack(corv::draw::NewDrawStack());
    gr::SetDrawStack(stack);
    auto callers = grevel::event::NewCallerMap();
    auto bus = grevel::event::NewBus(callers.get());
    auto ctx = std::make_shared<grevel::scene::Context>();
    ctx->Window = &win;
    ctx->Handler = bus.get();
    ctx->CallerMap = callers.get();
    ctx->DrawStack = stack;
    auto run = corv::menu::start(ctx, corv::menu::SystemClock());
    run->waitBound();
    frame.Fill({0, 0, 0, 255});
    stack->PreDraw();
    stack->DrawToScreen(frame, {0, 0}, 1920, 1080);
    benchmark::DoNotOptimize(frame.pix.data());
    bus->Reset();
  }
}
CORV_BENCHMARK(BM_MenuStart, frame_copy)->Unit(benchmark::kMillisecond);

void BM_CreditsPage(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) {
    auto p = corv::credits::page();
    rows = p.size();
    benchmark::DoNotOptimize(p.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
CORV_BENCHMARK(BM_CreditsPage, scalar_ops)->Unit(benchmark::kMillisecond);

// The nine card pictures at scale 1 as the set-up paints them at its start. The plates, cells,
// faces and unit icons come from the program's caches, as on every start after the first; the
// first paint in the process, which fills them, is reported as cold_ms.
void BM_FactionCards9(benchmark::State& state) {
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
  auto t0 = std::chrono::steady_clock::now();
  auto first = corv::raceselection::paintCards(1);
  double cold = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  benchmark::DoNotOptimize(first[0][0].get());
  for (auto _ : state) {
    auto cards = corv::raceselection::paintCards(1);
    benchmark::DoNotOptimize(cards[2][2].get());
  }
  state.counters["cold_ms"] = cold;
}
CORV_BENCHMARK(BM_FactionCards9, frame_copy)->Unit(benchmark::kMillisecond);

// A folder of `count` saves of the late-game world (about 1.5 MB each) named "<stem><i>.json";
// false when they cannot be written. Adds their size to bytes.
bool lateSaves(const std::filesystem::path& dir, int count, const std::string& stem, uint64_t& bytes) {
  std::filesystem::create_directories(dir);
  for (int i = 0; i < count; i++) {
    corv::save::Snapshot s;
    s.Label = "Late game " + std::to_string(i);
    s.World = corv::bench::bigWorld();
    std::string path = (dir / (stem + std::to_string(i) + ".json")).string();
    if (!corv::save::SaveSnapshot(s, path).ok()) return false;
    bytes += std::filesystem::file_size(path);
  }
  return true;
}

// Load game's rows over twelve saves of the late-game world: every file read and checked as
// loading would check it (its world decoded, never restored), sorted, and labelled.
void BM_ListSlots12Late(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("corv-bench-saves-" + std::to_string(::getpid()));
  uint64_t bytes = 0;
  if (!lateSaves(dir, 12, "late", bytes)) {
    state.SkipWithError("cannot write the saves");
    for (auto _ : state) {
    }
    fs::remove_all(dir);
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    auto list = corv::loadgame::listing(dir.string());
    rows = list.Entries.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["mb_per_save"] = static_cast<double>(bytes) / 12 / 1e6;
  fs::remove_all(dir);
}
CORV_BENCHMARK(BM_ListSlots12Late, scalar_ops)->Unit(benchmark::kMillisecond);

// The editor's map list over eleven late-game maps: the ten shown rows each checked for damage,
// the eleventh never read.
void BM_MapList10Late(benchmark::State& state) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("corv-bench-maps-" + std::to_string(::getpid()));
  uint64_t bytes = 0;
  if (!lateSaves(dir, 11, "map-", bytes)) {
    state.SkipWithError("cannot write the maps");
    for (auto _ : state) {
    }
    fs::remove_all(dir);
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    auto list = corv::editormaps::listing(dir.string(), ".corvalinth/maps/");
    rows = list.Entries.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
  fs::remove_all(dir);
}
CORV_BENCHMARK(BM_MapList10Late, scalar_ops)->Unit(benchmark::kMillisecond);

// The map editor's frame handler with 500 placed entities in view, on the in-memory window shell:
// the camera's step, the ground's cull and the node, unit and building renderers' sync. The art
// comes from the embedded assets, loaded before timing; the ground is painted flat, and all of
// it before timing, so no painter runs while the frame is measured.
void BM_EditorFrame500(benchmark::State& state) {
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
  grevel::shell::testshell::Screen screen({1920, 1080});
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  grevel::Window w;
  auto [cfg, err] = grevel::NewConfig();
  cfg.Screen.Width = 1920;
  cfg.Screen.Height = 1080;
  w.ApplyConfig(cfg);
  w.eventHandler = bus.get();
  w.CallerMap = callers.get();
  auto stack = gr::NewDrawStack(corv::draw::NewDrawStack());
  w.DrawStack = stack;
  std::thread driver([&] {
    grevel::shell::testshell::Main(screen, [&](grevel::shell::screen::Screen& s) { w.lifecycleLoop(s); });
  });
  while (!w.ShellWindow() && !w.quitCh.IsClosed()) std::this_thread::yield();

  auto ctx = std::make_shared<grevel::scene::Context>();
  ctx->Window = &w;
  ctx->Handler = bus.get();
  ctx->CallerMap = callers.get();
  ctx->DrawStack = stack;
  ctx->State = &w.State;
  corv::editorscene::Options opts;
  opts.terrain.painter = [](const corv::terrainart::Map&, int, int, int cw, int ch) {
    gr::Image img(cw, ch);
    img.Fill({40, 20, 24, 255});
    return img;
  };
  corv::handover::SetEditorMap(nullptr);
  corv::renderer::prewarmUnitArt();  // every sheet decoded here, not by the renderer's task while timing
  grevel::mouse::SetLatestEvent(
      grevel::mouse::NewEvent(960, 540, grevel::mouse::ButtonNone, grevel::mouse::Press));
  auto run = corv::editorscene::start(ctx, opts);
  run->waitBound();
  // 500 entities over the whole view, outside the panel: each brush in turn on a 25 × 20 grid.
  int placed = 0;
  for (int row = 0; row < 20; row++) {
    for (int col = 0; col < 25; col++) {
      run->key(static_cast<uint32_t>(corv::editorscene::kKey1 + placed % 6));
      double x = 360 + col * 62.0, y = 20 + row * 52.0;
      run->press(x, y, grevel::mouse::ButtonLeft);
      placed++;
    }
  }
  run->terrain()->waitUntil([&] { return run->terrain()->pieces.size() == 16; });
  // Two frames settle the renderers (first sight of every entity, art banks painted).
  run->frame(1.0 / 60);
  run->frame(1.0 / 60);
  for (auto _ : state) run->frame(1.0 / 60);
  size_t placedNow = 0, drawn = 0;
  run->inspect([&](const corv::world::World& wd, const corv::renderer::NodeRenderer& n,
                   const corv::renderer::UnitRenderer& u, const corv::renderer::BuildingRenderer& b) {
    placedNow = wd.Units.size() + wd.Buildings.size() + wd.Nodes.size();
    drawn = n.entities().size() + u.views().size() + b.views().size();
  });
  state.counters["entities"] = static_cast<double>(placedNow);
  state.counters["drawn"] = static_cast<double>(drawn);
  bus->Reset();
  run.reset();
  w.Quit();
  driver.join();
}
CORV_BENCHMARK(BM_EditorFrame500, scalar_ops)->Unit(benchmark::kMillisecond);

}  // namespace
