// The art generator's unit sheets: one type at 100-pixel cells, all 56 frames with the team and
// glow sheets, at 2 × 2 samples per pixel.
#include <benchmark/benchmark.h>

#include "bench/baseline.h"

#include "tools/artgen/kit/generate.h"

namespace {

void BM_ArtgenUnitSheet100(benchmark::State& state) {
  const auto t = corv::unit::UnitType::Fangboi;
  const auto layout = corv::artgen::LayoutFor(t, 100);
  for (auto _ : state) {
    auto s = corv::artgen::RenderUnitSheets(t, layout);
    benchmark::DoNotOptimize(s.body.px.data());
  }
}
CORV_BENCHMARK(BM_ArtgenUnitSheet100, frame_copy)->Unit(benchmark::kMillisecond);

}  // namespace
