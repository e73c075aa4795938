// Sprite art loading: one unit sheet read from the asset tree, one glow cell filtered down to its
// stamp, and every unit type's and every building's and node's art built from an empty cache. The
// unit renderer: a team-painted bank of a 100-pixel type and of the capital, and a match frame.
#include "bench/baseline.h"

#include "embedded_assets.h"
#include "grevel/collision/tree.h"
#include "grevel/event/bus.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "grevel/task/context.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/nodeart.h"
#include "internal/engine/renderer/unitart.h"
#include "internal/engine/renderer/units.h"

namespace {

void useAssets() {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
}

// The 700 × 800 sheet of a unit with 100-pixel cells, read and premultiplied.
void BM_ReadPNGSheet(benchmark::State& state) {
  useAssets();
  const std::string path = "assets/sprites/units/fangboi.png";
  auto first = corv::draw::readPNG(path);
  if (!first.ok() || first->width != 700 || first->height != 800) {
    state.SkipWithError("the 700 × 800 fangboi sheet is not in the asset tree");
    return;
  }
  for (auto _ : state) {
    auto img = corv::draw::readPNG(path);
    benchmark::DoNotOptimize(img);
  }
}
CORV_BENCHMARK(BM_ReadPNGSheet, scalar_ops)->Unit(benchmark::kMillisecond);

// A 296-pixel cell of the largest sheet filtered to its 74-pixel glow stamp size.
void BM_ResampleGlow296to74(benchmark::State& state) {
  useAssets();
  auto sheet = corv::draw::readPNG("assets/sprites/units/erythrocyte.png");
  if (!sheet.ok()) {
    state.SkipWithError(sheet.error().Message().c_str());
    return;
  }
  const corv::draw::Image cell = corv::draw::crop(*sheet, {296, 296, 592, 592});
  for (auto _ : state) {
    auto out = corv::draw::resample(cell, 74, 74);
    benchmark::DoNotOptimize(out);
  }
}
CORV_BENCHMARK(BM_ResampleGlow296to74, frame_copy)->Unit(benchmark::kMillisecond);

// All 33 unit types from an empty cache.
void BM_LoadUnitArtAll(benchmark::State& state) {
  useAssets();
  for (auto _ : state) {
    corv::renderer::resetUnitArtCache();
    for (int t = 0; t < corv::unit::NumUnitTypes; ++t) {
      auto art = corv::renderer::unitArtFor(static_cast<corv::unit::UnitType>(t));
      if (!art) state.SkipWithError("a unit type has no art");
      benchmark::DoNotOptimize(art);
    }
  }
  corv::renderer::resetUnitArtCache();
}
// Several loads per run: the first touches fresh memory for every sheet, which on a virtual machine
// costs as much again as the work.
CORV_BENCHMARK(BM_LoadUnitArtAll, frame_copy)->Unit(benchmark::kMillisecond)->MinTime(3);

// All 24 building types from an empty cache, and the two resource nodes.
void BM_LoadBuildingArtAll(benchmark::State& state) {
  useAssets();
  for (auto _ : state) {
    corv::renderer::resetBuildingArtCache();
    for (int t = 0; t < corv::building::NumBuildingTypes; ++t) {
      auto art = corv::renderer::buildingArtFor(static_cast<corv::building::BuildingType>(t));
      if (!art) state.SkipWithError("a building type has no art");
      benchmark::DoNotOptimize(art);
    }
    for (const char* name : {corv::renderer::EnergyNodeArt, corv::renderer::BiomassNodeArt}) {
      auto art = corv::renderer::loadNodeArt(name);
      if (!art) state.SkipWithError("a resource node has no art");
      benchmark::DoNotOptimize(art);
    }
  }
  corv::renderer::resetBuildingArtCache();
}
CORV_BENCHMARK(BM_LoadBuildingArtAll, frame_copy)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace

// ---- ground and mist ----------------------------------------------------------------------------

#include <chrono>
#include <random>
#include <thread>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/draw/kernels.h"
#include "internal/engine/renderer/fog.h"
#include "internal/engine/renderer/terrain.h"

namespace {

corv::renderer::Image groundFrame() {
  corv::renderer::Image img(1920, 1080);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      img.Set(x, y, {static_cast<uint8_t>(60 + x % 90), static_cast<uint8_t>(30 + y % 70), 50, 255});
  return img;
}

// A 1920 × 1080 view with 70 % of its cells fogged (the left 45 columns of 65 explored or never
// seen, the rest clear), shaded once per iteration, on 1 band or 8.
void BM_MistFullScreen(benchmark::State& state) {
  const int old = corv::draw::setRowWorkerCap(static_cast<int>(state.range(0)));
  corv::renderer::Image frame = groundFrame();
  corv::renderer::fogField f;
  f.cw = 65;
  f.ch = 38;
  f.x = 32;
  f.y = -32;
  std::mt19937 rng(4);
  for (int j = 0; j < f.ch; ++j)
    for (int i = 0; i < f.cw; ++i) {
      const bool fogged = i < 46;
      f.dark.push_back(fogged ? static_cast<uint8_t>(i < 44 ? (rng() % 2 ? 100 : 190) : 64) : 0);
      f.unexp.push_back(fogged && i < 30 ? 255 : 0);
    }
  corv::renderer::mistTexture();
  double t = 0;
  for (auto _ : state) {
    corv::renderer::drawMistFog(frame, f, -100, -50, t);
    t += 1.0 / 60;
  }
  benchmark::DoNotOptimize(frame.pix.data());
  corv::draw::setRowWorkerCap(old);
}
CORV_BENCHMARK(BM_MistFullScreen, frame_copy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The per-frame fog sync of a still camera over a mid-match grid: the window's alphas computed and
// compared, no repaint.
void BM_FogSyncNoRepaint(benchmark::State& state) {
  corv::fog::Manager m = corv::fog::NewManager(8192, 6144);
  corv::fog::Grid& g = m.Grid(0);
  std::mt19937 rng(9);
  for (int i = 0; i < 300; ++i) g.RevealCircle(rng() % 8192, rng() % 6144, 100 + rng() % 300);
  g.ClearVisible();
  for (int i = 0; i < 60; ++i) g.RevealCircle(2000 + rng() % 2000, 1000 + rng() % 1200, 100 + rng() % 250);
  auto ctx = std::make_shared<grevel::scene::Context>();
  ctx->DrawStack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
  corv::renderer::FogRenderer fog(ctx, &m, 0);
  fog.Sync(2000, 1000, 1920, 1080);
  auto first = fog.overlay->field.load();
  for (auto _ : state) fog.Sync(2000, 1000, 1920, 1080);
  if (fog.overlay->field.load() != first) state.SkipWithError("the still view repainted");
}
CORV_BENCHMARK(BM_FogSyncNoRepaint, scalar_ops)->Unit(benchmark::kMicrosecond);

// The creep keys of 108 chunks (a 5760 × 4320 world) against 200 discs that do not change: the
// per-frame cost once every overlay is painted. No effects engine.
void BM_CreepKeys(benchmark::State& state) {
  auto r = std::make_shared<corv::renderer::TerrainRenderer>();
  r->now = [] { return 0.0; };
  r->overlay = [](corv::renderer::Image&, int, int, const std::vector<corv::terrainart::SilkDisc>&,
                  const std::vector<corv::terrainart::SilkDisc>&,
                  const std::vector<corv::terrainart::SilkDisc>&, int64_t) {};
  auto plain = std::make_shared<const corv::renderer::Image>(1, 1);
  for (int y = 0; y < 4320; y += 512)
    for (int x = 0; x < 5760; x += 512) {
      auto p = std::make_shared<corv::renderer::terrainPiece>();
      p->x = x;
      p->y = y;
      p->sprite = corv::draw::newOpaqueSprite(
          std::make_shared<const corv::renderer::Image>(std::min(512, 5760 - x), std::min(512, 4320 - y)), x,
          y);
      r->pieces.push_back(p);
    }
  std::mt19937 rng(2);
  std::vector<corv::world::Creep> creep;
  std::vector<corv::world::PowerField> power;
  for (int i = 0; i < 150; ++i)
    creep.push_back({double(rng() % 5760), double(rng() % 4320), double(30 + rng() % 300), 0,
                     i % 2 ? corv::world::CreepKind::Silk : corv::world::CreepKind::Tissue});
  for (int i = 0; i < 50; ++i) power.push_back({double(rng() % 5760), double(rng() % 4320), 380, 1});
  r->SyncCreep(creep, power);
  r->waitUntil([&] { return r->tasksRunning() == 0; });
  for (auto _ : state) r->SyncCreep(creep, power);
  if (r->tasksRunning() != 0) state.SkipWithError("unchanged creep started a repaint");
}
CORV_BENCHMARK(BM_CreepKeys, scalar_ops)->Unit(benchmark::kMicrosecond);

// From DrawTerrain until every chunk under a 1920 × 1080 view at the first headquarters of
// Capillary Crossing is on stack 0, with the real painter (wall time, as a player waits). The
// scene then ends and the painters stop before the next iteration.
void BM_TerrainFirstView(benchmark::State& state) {
  const int64_t seed = 11;
  const corv::mapgen::Map m = corv::mapgen::Build("Capillary Crossing", seed);
  auto w = corv::mapgen::NewMatch(m, seed, {});
  const double cx = m.Starts[0][0], cy = m.Starts[0][1];
  const int vx = std::clamp(int(cx) - 960, 0, std::max(0, m.W - 1920));
  const int vy = std::clamp(int(cy) - 540, 0, std::max(0, m.H - 1080));
  const auto overlaps = [&](int x, int y) {
    return x < vx + 1920 && vx < x + 512 && y < vy + 1080 && vy < y + 512;
  };
  int need = 0;
  for (int y = 0; y < m.H; y += 512)
    for (int x = 0; x < m.W; x += 512) need += overlaps(x, y);
  double total = 0;
  for (auto _ : state) {
    auto ctx = std::make_shared<grevel::scene::Context>();
    auto [c, cancel] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    ctx->DrawStack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
    const auto t0 = std::chrono::steady_clock::now();
    auto r = corv::renderer::DrawTerrain(ctx, *w, cx, cy);
    r->Cull(vx, vy, 1920, 1080);
    // Polled, not waitUntil: a wait would paint chunks itself, and the player has no such help.
    for (bool done = false; !done;) {
      {
        std::lock_guard lk(r->mu);
        int have = 0;
        for (const auto& p : r->pieces) have += overlaps(p->x, p->y);
        done = have == need;
      }
      if (!done) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    cancel();
    r->waitUntil([&] { return r->tasksRunning() == 0; });
    state.ResumeTiming();
  }
  state.counters["wall_ms"] = 1e3 * total / static_cast<double>(state.iterations());
}
CORV_BENCHMARK(BM_TerrainFirstView, frame_copy, corv::bench::FromCounter("wall_ms", 1e-3))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

// ---- the unit renderer ----------------------------------------------------------------------------

namespace {

corv::renderer::UnitArtPtr artFor(corv::unit::UnitType t, int cell, benchmark::State& state) {
  useAssets();
  auto art = corv::renderer::unitArtFor(t);
  if (!art || !art->frames[0][0] || art->frames[0][0]->width != cell) {
    state.SkipWithError("the type's art is missing or not of the expected cell size");
    return nullptr;
  }
  return art;
}

}  // namespace

// One owner's bank of a 100-pixel type: 56 frames team-painted (paint, body) and their runs.
void BM_UnitBank100(benchmark::State& state) {
  auto art = artFor(corv::unit::UnitType::Fangboi, 100, state);
  if (!art) return;
  int owner = 0;
  for (auto _ : state) {
    auto bank = corv::renderer::UnitRenderer::paintBank(art, owner++ & 3);
    benchmark::DoNotOptimize(bank);
  }
}
CORV_BENCHMARK(BM_UnitBank100, frame_copy)->Unit(benchmark::kMillisecond);

// One owner's bank of the largest type, whose cells are 296 pixels.
void BM_UnitBankCapital(benchmark::State& state) {
  auto art = artFor(corv::unit::UnitType::Erythrocyte, 296, state);
  if (!art) return;
  int owner = 0;
  for (auto _ : state) {
    auto bank = corv::renderer::UnitRenderer::paintBank(art, owner++ & 3);
    benchmark::DoNotOptimize(bank);
  }
}
CORV_BENCHMARK(BM_UnitBankCapital, frame_copy)->Unit(benchmark::kMillisecond);

// One match frame of the unit renderer for 1,000 walking units of four owners (10 % flying, some
// selected, hurt, braced or under effects), banks already painted: SyncInterpolated, SyncBraces
// and SyncStatus.
void BM_SyncUnits1000(benchmark::State& state) {
  using corv::unit::UnitType;
  useAssets();
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree tree;
  auto ctx = std::make_shared<grevel::scene::Context>();
  auto [taskCtx, cancel] = grevel::task::WithCancel(grevel::task::Context::Background());
  ctx->Ctx = taskCtx;
  ctx->CallerMap = callers.get();
  ctx->Handler = bus.get();
  ctx->CollisionTree = &tree;
  ctx->DrawStack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
  {
    corv::renderer::UnitRenderer r(ctx, false);
    double wall = 0;
    r.frameNow = [&wall] { return wall; };
    r.now = [&wall] { return wall; };

    auto w = corv::world::NewSized(6000, 6000);
    const UnitType ground[] = {UnitType::Mite,  UnitType::Fangboi, UnitType::Phagocyte,
                               UnitType::TCell, UnitType::Clanker, UnitType::Wrenchling};
    const UnitType flying[] = {UnitType::Buzzer, UnitType::Dendritic};
    corv::renderer::Selection sel;
    for (int i = 0; i < 1000; ++i) {
      const UnitType t = i % 10 == 0 ? flying[(i / 10) % 2] : ground[i % 6];
      auto* u = w->SpawnUnit(t, i % 4, 100.0 + (i % 40) * 140, 100.0 + (i / 40) * 140);
      if (i % 10 == 3) sel[u->ID] = true;
      if (i % 7 == 0) u->HP = u->MaxHP / 2;
      if (i % 25 == 1) u->Braced = true;
    }
    std::map<uint64_t, std::vector<corv::ability::Effect>> effects;
    for (const auto& [id, u] : w->Units)
      if (id % 9 == 0) effects[id] = {corv::ability::Effect{corv::ability::AbilityType::Slow, 1e9, 0.5}};
    w->RestoreEffects(effects);

    std::vector<corv::network::InterpolatedUnit> list;
    auto frame = [&](double dx) {
      wall += 1.0 / 60;
      list.clear();
      for (auto& [id, u] : w->Units) {
        u.X += dx;
        list.push_back(
            {static_cast<uint16_t>(id & 0xFFFF), static_cast<uint16_t>(u.Type), u.X, u.Y, u.HP, 0});
      }
      r.SyncInterpolated(list, sel, w->Units);
      r.SyncBraces(w->Units);
      r.SyncStatus(w.get(), sel);
    };
    frame(0);  // paints every bank
    int i = 0;
    for (auto _ : state) frame((i++ % 60) < 30 ? 0.6 : -0.6);
  }
  cancel();
}
CORV_BENCHMARK(BM_SyncUnits1000, scalar_ops)->Unit(benchmark::kMicrosecond);

// ---- the building renderer ----------------------------------------------------------------------

#include "internal/engine/renderer/buildings.h"

namespace {

// One frame of the building renderer for 200 finished structures of four owners, 20 of them
// damaged (burning) and 10 selected, banks already painted.
void BM_SyncBuildings200(benchmark::State& state) {
  using corv::building::BuildingType;
  useAssets();
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree tree;
  auto ctx = std::make_shared<grevel::scene::Context>();
  auto [taskCtx, cancel] = grevel::task::WithCancel(grevel::task::Context::Background());
  ctx->Ctx = taskCtx;
  ctx->CallerMap = callers.get();
  ctx->Handler = bus.get();
  ctx->CollisionTree = &tree;
  ctx->DrawStack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
  {
    corv::renderer::BuildingRenderer r(ctx);
    double wall = 0;
    r.frameNow = [&wall] { return wall; };
    std::map<uint64_t, corv::building::Building> m;
    corv::renderer::Selection sel;
    for (int i = 0; i < 200; ++i) {
      const auto t = static_cast<BuildingType>(i % 24);
      const uint64_t id = static_cast<uint64_t>(i + 1);
      corv::building::Building b =
          corv::building::New(id, t, i % 4, 100.0 + (i % 20) * 300, 100.0 + (i / 20) * 300);
      b.Alive = true;
      b.BuiltPercent = 1;
      b.MaxHP = corv::building::StatsFor(t).MaxHP;
      b.HP = i % 10 == 0 ? b.MaxHP / 3 : b.MaxHP;
      if (i % 20 == 5) sel[id] = true;
      m.emplace(id, b);
    }
    r.Sync(m, sel);  // paints every bank and the web platform
    for (auto _ : state) {
      wall += 1.0 / 60;
      r.Sync(m, sel);
      // The effects store would be drained by the draw loop; keep it from filling up.
      std::scoped_lock lock(r.effects()->mu);
      r.effects()->pending.clear();
    }
  }
  cancel();
}
CORV_BENCHMARK(BM_SyncBuildings200, scalar_ops)->Unit(benchmark::kMicrosecond);

// The 312-pixel silk-web platform painted with its shadow mask and runs.
void BM_PlatformArt(benchmark::State& state) {
  for (auto _ : state) {
    auto art = corv::renderer::paintPlatformArt();
    benchmark::DoNotOptimize(art);
  }
}
CORV_BENCHMARK(BM_PlatformArt, frame_copy)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- nodes and canopies -------------------------------------------------------------------------

#include "internal/engine/renderer/canopy.h"
#include "internal/engine/renderer/nodes.h"

namespace {

// One frame of the node renderer over 50 standing nodes: nothing to make or remove.
void BM_SyncNodes50(benchmark::State& state) {
  useAssets();
  auto ctx = std::make_shared<grevel::scene::Context>();
  ctx->DrawStack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
  corv::renderer::NodeRenderer r(ctx);
  std::map<uint64_t, corv::resource::Node> m;
  for (int i = 0; i < 50; ++i) {
    corv::resource::Node n;
    n.ID = static_cast<uint64_t>(i + 1);
    n.Type = static_cast<corv::resource::ResourceType>(i % 2);
    n.X = 100.0 + (i % 10) * 200;
    n.Y = 100.0 + (i / 10) * 200;
    n.Amount = 1000;
    m.emplace(n.ID, n);
  }
  r.Sync(m);
  for (auto _ : state) r.Sync(m);
}
CORV_BENCHMARK(BM_SyncNodes50, scalar_ops)->Unit(benchmark::kMicrosecond);

// A canopy of radius 150 painted (300 × 300 pixels).
void BM_CanopyImage150(benchmark::State& state) {
  for (auto _ : state) {
    auto img = corv::renderer::canopyImage(150, true, 1);
    benchmark::DoNotOptimize(img);
  }
}
CORV_BENCHMARK(BM_CanopyImage150, scalar_ops)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- combat feedback --------------------------------------------------------------------------------

#include "internal/engine/renderer/deaths.h"
#include "internal/engine/renderer/feedback.h"
#include "internal/engine/renderer/fx_combat.h"

namespace {

struct benchScene {
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  benchScene() {
    auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = stop;
    ctx->DrawStack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
  }
  ~benchScene() { cancel(); }
  // What piles up between iterations: queued renderables and the effects store.
  void reset(corv::fx::Effects& e) {
    ctx->DrawStack->Clear();
    std::scoped_lock lock(e.mu);
    e.pending.clear();
    e.parts.clear();
    e.decals.clear();
    e.lines.clear();
    e.flashes.clear();
  }
};

// One frame of a big fight, sound stubbed: 100 shots in flight, then 200 attacks of every weapon
// kind between 400 units and 10 defences, and the frame's step.
void BM_CombatFrame(benchmark::State& state) {
  using corv::unit::UnitType;
  benchScene s;
  corv::renderer::FXRenderer r(s.ctx);
  r.play = [](corv::audio::SFX) {};
  corv::renderer::FXRenderer::EntityMap units, buildings;
  corv::renderer::FXRenderer::TypeMap types;
  const UnitType kinds[] = {UnitType::Mite,         UnitType::Spinnerette, UnitType::Widow,
                            UnitType::TCell,        UnitType::MastCell,    UnitType::Buzzer,
                            UnitType::Zapper,       UnitType::Selfwright,  UnitType::Phagocyte,
                            UnitType::DaddyLongLegs};
  for (uint64_t id = 1; id <= 400; ++id) {
    auto e = std::make_shared<grevel::entities::Entity>();
    const double x = 100 + (id % 20) * 60.0, y = 100 + (id / 20) * 45.0;
    e->Rect = grevel::floatgeom::Rect2{{x, y}, {x + 28, y + 28}};
    units[id] = e;
    types[id] = kinds[id % 10];
  }
  std::vector<corv::state::CombatEvent> events;
  for (int i = 0; i < 200; ++i)
    events.push_back(
        {static_cast<uint16_t>(1 + (i * 7) % 400), static_cast<uint16_t>(1 + (i * 13 + 5) % 400)});
  const corv::renderer::beamStyle bolt = corv::renderer::styleForAttacker(UnitType::TCell);
  const corv::renderer::beamStyle lob = corv::renderer::styleForAttacker(UnitType::Widow);
  std::vector<bool> flags(200);
  for (int i = 0; i < 200; i += 9) flags[i] = true;
  for (auto _ : state) {
    state.PauseTiming();
    s.reset(*r.effects());
    while (r.shots().size() > 100) r.advanceImpacts(1);
    for (int i = static_cast<int>(r.shots().size()); i < 100; ++i)
      r.launch(i % 2 ? bolt : lob, 100 + i * 9, 200, 600, 500 - i * 3, 28, i % 4 == 0 ? 20 : 0,
               i % 2 ? 0 : 80, i % 2 ? 3.5 : 5.5);
    state.ResumeTiming();
    r.SetGlancing(flags);
    r.HandleEvents(events, units, buildings, types);
    r.Update(1.0 / 60);
  }
}
CORV_BENCHMARK(BM_CombatFrame, scalar_ops)->Unit(benchmark::kMicrosecond);

// The watcher's frame over 1,000 living units of three factions and two players, 20 of which
// died since the last frame.
void BM_DeathWatcher1000(benchmark::State& state) {
  using corv::unit::UnitType;
  benchScene s;
  corv::renderer::FXRenderer r(s.ctx);
  corv::renderer::DeathWatcher dw(s.ctx);
  double wall = 0;
  dw.now = [&wall] { return wall; };
  dw.SetViewer(0);
  auto w = corv::world::NewSized(6000, 6000);
  w->Fog->Grid(0).RevealCircle(3000, 3000, 6000);
  const UnitType kinds[] = {UnitType::Mite,  UnitType::Fangboi, UnitType::Phagocyte,
                            UnitType::TCell, UnitType::Clanker, UnitType::Zapper};
  int n = 0;
  auto spawn = [&] {
    w->SpawnUnit(kinds[n % 6], n % 2, 100.0 + (n % 40) * 140, 100.0 + (n / 40 % 40) * 140);
    ++n;
  };
  for (int i = 0; i < 1000; ++i) spawn();
  dw.Sync(w.get(), &r);
  std::vector<uint64_t> ids;
  for (auto _ : state) {
    state.PauseTiming();
    s.reset(*r.effects());
    ids = corv::world::sortedIDs(w->Units);
    for (int i = 0; i < 20; ++i) w->Units.erase(ids[static_cast<size_t>(i) * 47 % ids.size()]);
    wall += 1.0 / 60;
    state.ResumeTiming();
    dw.Sync(w.get(), &r);
    state.PauseTiming();
    while (w->Units.size() < 1000) spawn();
    dw.Sync(w.get(), &r);
    state.ResumeTiming();
  }
}
CORV_BENCHMARK(BM_DeathWatcher1000, scalar_ops)->Unit(benchmark::kMicrosecond);

// One redraw of the order lines of 12 selected units with 16 queued orders each.
void BM_WaypointRedraw12(benchmark::State& state) {
  using corv::command::Command;
  using corv::command::CommandType;
  benchScene s;
  corv::renderer::WaypointRenderer wp(s.ctx);
  auto w = corv::world::NewSized(4000, 4000);
  std::vector<uint64_t> sel;
  for (int i = 0; i < 12; ++i) {
    auto* u = w->SpawnUnit(corv::unit::UnitType::Clanker, 0, 200.0 + i * 150, 300);
    for (int k = 0; k <= 16; ++k) {
      Command c;
      c.Type = k % 5 == 4 ? CommandType::AttackMove : (k % 7 == 3 ? CommandType::Patrol : CommandType::Move);
      c.TargetX = 200.0 + i * 150 + (k % 2) * 60;
      c.TargetY = 340.0 + k * 45;
      w->QueueCommand(u->ID, c);
    }
    sel.push_back(u->ID);
  }
  for (auto _ : state) {
    state.PauseTiming();
    s.ctx->DrawStack->Clear();
    for (int i = 0; i < 3; ++i) wp.Sync(w.get(), sel, 0);
    state.ResumeTiming();
    wp.Sync(w.get(), sel, 0);
  }
  if (wp.lines().size() != 12 * 17) state.SkipWithError("the routes are not all drawn");
}
CORV_BENCHMARK(BM_WaypointRedraw12, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
