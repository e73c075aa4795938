// The HUD's small art: a cell painted for the first time, a cached cell, a glyph rendered
// without its cache, a HUD face at a new size, and a screenful of shadowed HUD text.
#include "bench/baseline.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/glyph.h"
#include "internal/engine/hudart/text.h"

namespace {

using namespace corv::hudart;

// The process's resident memory in kilobytes, from /proc.
long residentKB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A 64-pixel cell painted and filtered, as Cell does on a cache miss (the hover look: the
// glow and the lift).
void BM_CellFirstPaint64(benchmark::State& state) {
  Theme t = ThemeFor(corv::unit::Race::Vavuzoviv);
  for (auto _ : state) {
    Image img = paintCell(64, CellHover, t);
    benchmark::DoNotOptimize(img.pix.data());
  }
}
CORV_BENCHMARK(BM_CellFirstPaint64, frame_copy)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CellCached(benchmark::State& state) {
  Theme t = ThemeFor(corv::unit::Race::Rivuziva);
  Cell(64, CellActive, t);
  for (auto _ : state) {
    auto img = Cell(64, CellActive, t);
    benchmark::DoNotOptimize(img.get());
  }
}
CORV_BENCHMARK(BM_CellCached, scalar_ops)->Unit(benchmark::kNanosecond)->UseRealTime();

void BM_GlyphImage64(benchmark::State& state) {
  for (auto _ : state) {
    Image img = paintGlyph(GlyphBurst, 64, RGBA{240, 200, 90, 255});
    benchmark::DoNotOptimize(img.pix.data());
  }
}
CORV_BENCHMARK(BM_GlyphImage64, frame_copy)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The HUD face of a size not asked for before, as Face makes it on a miss (the weight's font
// was parsed by an earlier call). Each iteration asks for a size of its own, a tenth of a pixel
// above the last, so the face cache grows by one face an iteration: the count is fixed.
// The counter kb_per_face is the growth of the resident memory per face made.
void BM_HudFaceNewSize(benchmark::State& state) {
  static int next = 0;
  Face(WeightMedium, 18);
  const long before = residentKB();
  for (auto _ : state) {
    auto face = Face(WeightMedium, 40 + 0.1 * next++);
    benchmark::DoNotOptimize(face.get());
  }
  state.counters["kb_per_face"] =
      static_cast<double>(residentKB() - before) / static_cast<double>(state.iterations());
}
CORV_BENCHMARK(BM_HudFaceNewSize, scalar_ops)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 100 shadowed 20-character strings at 18 pixels onto a 1920 × 1080 picture.
void BM_HudText18(benchmark::State& state) {
  auto face = Face(WeightMedium, 18);
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    std::string s = "Minerals " + std::to_string(1000 + i * 37) + " / Sup";
    s.resize(20, 'x');
    lines.push_back(s);
  }
  Image dst(1920, 1080);
  const RGBA colour{230, 236, 240, 255};
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) Text(dst, face, 20 + (i % 5) * 360, 30 + (i / 5) * 50, lines[i], colour);
    benchmark::DoNotOptimize(dst.pix.data());
  }
}
CORV_BENCHMARK(BM_HudText18, frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
