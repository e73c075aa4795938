// The in-match HUD bar (1920x300 with three screens) painted in one band, per faction.
#include "bench/baseline.h"

#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/frame_painter.h"

namespace {

using namespace corv::hudart;

// Rectangles are left, top, right, bottom: neighbouring pods overlap by 20 pixels (340 to 360 and
// 1460 to 1480), all three end at the bar's bottom edge, and each screen lies inside its pod.
Frame hudBar() {
  Frame f;
  f.W = 1920;
  f.H = 300;
  f.Pods = {MakeRect(0, 44, 360, 300), MakeRect(340, 104, 1480, 300), MakeRect(1460, 44, 1920, 300)};
  f.Screens = {MakeRect(22, 70, 338, 282), MakeRect(372, 132, 1448, 282), MakeRect(1484, 70, 1898, 282)};
  f.Scale = 1;
  f.Seed = 1;
  return f;
}

// The frame and theme are built once before the loop, so the timing holds the painting plus
// creating and freeing each result picture.
void paintPanel(benchmark::State& state, corv::unit::Race race) {
  Frame f = hudBar();
  Theme t = ThemeFor(race);
  for (auto _ : state) {
    Image img = PaintBands(f, t, 1);
    benchmark::DoNotOptimize(img.pix.data());
  }
  // One iteration counts 1920 × 300 / 1e6 = 0.576 megapixels; kIsRate divides the total by elapsed
  // time, so 10 ms per paint reads 57.6.
  state.counters["mpix_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * f.W * f.H / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void BM_PaintPanelRivuziva(benchmark::State& state) { paintPanel(state, corv::unit::Race::Rivuziva); }
void BM_PaintPanelRirudi(benchmark::State& state) { paintPanel(state, corv::unit::Race::RirudiViruzezo); }
void BM_PaintPanelVavuzoviv(benchmark::State& state) { paintPanel(state, corv::unit::Race::Vavuzoviv); }

// UseRealTime makes wall time the basis of the rate counter too.
CORV_BENCHMARK(BM_PaintPanelRivuziva, frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
CORV_BENCHMARK(BM_PaintPanelRirudi, frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
CORV_BENCHMARK(BM_PaintPanelVavuzoviv, frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
