// The whole frame the player gets in a late four-player game: the world read (every renderer, the
// effects' feed and the HUD) and the draw of the three stacks into a 1920 × 1080 picture.
#include "bench/baseline.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench/late_world.h"
#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/renderer/startup.h"
#include "internal/engine/renderer/units.h"
#include "internal/engine/ui/rail.h"
#include "tests/framedriver/driver.h"

namespace {

using corv::framedriver::DrawTimes;
using corv::framedriver::Driver;

constexpr int kSettleSteps = 60;  // 3 s of game time before the frames: the armies meet
constexpr int kWarmup = 120;      // frames before the measured ones: banks and icons painted
constexpr int kMeasured = 600;

// What the camera holds: living units and structures overlapping the view, and the share of the
// view's fog cells the viewer does not see now.
struct View {
  double units = 0, structures = 0, fogged = 0;
};
View held(const Driver& d, corv::world::World& w) {
  View v;
  const double x0 = d.camX, y0 = d.camY, x1 = x0 + d.ScreenW(), y1 = y0 + d.ScreenH();
  for (const auto& [id, u] : w.Units)
    v.units += u.Alive && u.X + u.Width > x0 && u.X < x1 && u.Y + u.Height > y0 && u.Y < y1;
  for (const auto& [id, b] : w.Buildings)
    v.structures += b.Alive && b.X + b.Width > x0 && b.X < x1 && b.Y + b.Height > y0 && b.Y < y1;
  int cells = 0, hidden = 0;
  for (int y = static_cast<int>(y0) / 32; y < static_cast<int>(y1) / 32; ++y)
    for (int x = static_cast<int>(x0) / 32; x < static_cast<int>(x1) / 32; ++x) {
      ++cells;
      hidden += w.Fog->Grid(0).CellState(x, y) != corv::fog::State::Visible;
    }
  v.fogged = cells > 0 ? static_cast<double>(hidden) / cells : 0;
  return v;
}

double pct(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// Aortic Ring late in a four-player game, stepped into the fight at the centre; the camera on it
// (about 500 units and 60 structures in view, fog over most of it), the full HUD with twelve of
// the viewer's units selected. The world steps at 20 Hz outside the measured spans.
void BM_FrameLateGame4P(benchmark::State& state) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  corv::renderer::Init();
  // The match's unit renderer loads every type's art on a task as the scene starts; the driver's
  // does not, and a type first met in a death inside the read would be loaded there.
  corv::renderer::prewarmUnitArt();
  std::map<std::string, std::vector<double>> ms;
  View atStart, atEnd;
  for (auto _ : state) {
    state.PauseTiming();
    corv::bench::AorticLate late = corv::bench::aorticRingLate();
    corv::world::World& w = *late.w;
    const auto& m = late.map;
    for (int i = 0; i < kSettleSteps; ++i) (void)w.Tick(corv::world::kStepSeconds);
    Driver d(std::move(late.w), 0, corv::unit::Race::Vavuzoviv, 1920, 1080);
    d.camX = m.W / 2 - 960;
    d.camY = m.H / 2 - 540;
    std::vector<uint64_t> twelve;
    for (uint64_t id : late.armies[0])
      if (twelve.size() < 12 && w.Units.count(id) && w.Units.at(id).Alive) twelve.push_back(id);
    d.Player().Select(twelve);
    d.Player().AssignGroup(1, twelve);
    d.rail = corv::ui::PadTo(corv::ui::CommandCard(), 15);
    d.cursorX = 960;
    d.cursorY = 500;
    corv::framedriver::Image frame;
    for (int f = 0; f < kWarmup; ++f) {
      if (f % 3 == 0) d.Step();
      d.FrameOnly();
      d.Draw(frame);
    }
    d.Settle();
    atStart = held(d, w);
    state.ResumeTiming();
    for (int f = 0; f < kMeasured; ++f) {
      if (f % 3 == 0) {
        state.PauseTiming();
        d.Step();
        state.ResumeTiming();
      }
      const auto t0 = std::chrono::steady_clock::now();
      const corv::framedriver::FrameTimes ft = d.FrameOnly();
      const DrawTimes dt = d.Draw(frame);
      const auto t1 = std::chrono::steady_clock::now();
      ms["frame"].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      ms["read"].push_back(ft.read * 1e3);
      ms["draw"].push_back(dt.total * 1e3);
      ms["terrain"].push_back(dt.terrain * 1e3);
      ms["world"].push_back(dt.world * 1e3);
      ms["screen"].push_back(dt.screen * 1e3);
      ms["sprites"].push_back(dt.sprites() * 1e3);
      ms["ground"].push_back(dt.ground * 1e3);
      ms["air"].push_back(dt.air * 1e3);
      ms["light"].push_back(dt.light * 1e3);
      ms["mist"].push_back(dt.mist * 1e3);
    }
    state.PauseTiming();
    atEnd = held(d, w);
    state.ResumeTiming();
  }
  for (const char* k : {"read", "draw"}) {
    state.counters[std::string(k) + "_p50_ms"] = pct(ms[k], 0.50);
    state.counters[std::string(k) + "_p99_ms"] = pct(ms[k], 0.99);
  }
  for (const char* k : {"frame", "terrain", "world", "screen", "sprites", "ground", "air", "light", "mist"})
    state.counters[std::string(k) + "_p50_ms"] = pct(ms[k], 0.50);
  state.counters["units_in_view"] = atStart.units;
  state.counters["units_in_view_end"] = atEnd.units;
  state.counters["structures_in_view"] = atStart.structures;
  state.counters["fogged_share"] = atStart.fogged;
  grevel::fileutil::SetAssetFS(nullptr);
}
CORV_BENCHMARK(BM_FrameLateGame4P, frame_copy, corv::bench::PerIteration(kMeasured),
               corv::bench::FromCounter("draw_p50_ms", 1e-3, "draw_p50_ratio"),
               corv::bench::FromCounter("draw_p99_ms", 1e-3, "draw_p99_ratio"),
               corv::bench::FromCounter("read_p50_ms", 1e-3, "read_p50_ratio"),
               corv::bench::FromCounter("read_p99_ms", 1e-3, "read_p99_ratio"))
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
