// Terrain art: chunk pictures, the minimap thumbnail and the creep painters, on one worker.
// The map is Aortic Ring, converted for the painters as a match would.
#include "bench/baseline.h"

#include <vector>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/engine/terrainart/coarse.h"
#include "internal/engine/terrainart/creep.h"
#include "internal/engine/terrainart/from_map.h"
#include "internal/engine/terrainart/rows.h"

namespace {

using namespace corv::terrainart;

// A 512² chunk at the mouth of slot 0's main base: the walls either side of the choke and the
// plateau's lower edge between them.
constexpr int kChunkX = 3072, kChunkY = 1024, kChunk = 512;
constexpr int64_t kSeed = 20261214;

const Map& Aortic() {
  static const Map m = FromBuiltMap(corv::mapgen::Build("Aortic Ring", kSeed), kSeed);
  return m;
}

static void BM_Chunk512(benchmark::State& state) {
  setRowWorkers(1);
  const Map& m = Aortic();
  for (auto _ : state) {
    Image img = Chunk(m, kChunkX, kChunkY, kChunk, kChunk);
    benchmark::DoNotOptimize(img.pix.data());
  }
  setRowWorkers(0);
  state.counters["mpix_per_s"] = benchmark::Counter(
      static_cast<double>(kChunk) * kChunk * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
CORV_BENCHMARK(BM_Chunk512, frame_copy)->Unit(benchmark::kMillisecond);

static void BM_MapThumbnail256(benchmark::State& state) {
  setRowWorkers(1);
  const Map& m = Aortic();
  for (auto _ : state) {
    Image img = MapThumbnail(m, 256);
    benchmark::DoNotOptimize(img.pix.data());
  }
  setRowWorkers(0);
}
CORV_BENCHMARK(BM_MapThumbnail256, frame_copy)->Unit(benchmark::kMillisecond);

// Each creep benchmark paints one disc that covers the whole chunk onto a fresh copy of the
// chunk's picture (the copy, about 1 MB, is part of the figure, as it is in the renderer).
template <void (*Paint)(Image&, int, int, const std::vector<SilkDisc>&, int64_t)>
static void BM_PaintCreep(benchmark::State& state) {
  static const Image base = Chunk(Aortic(), kChunkX, kChunkY, kChunk, kChunk);
  const std::vector<SilkDisc> discs = {{kChunkX + kChunk / 2.0, kChunkY + kChunk / 2.0, 363}};
  for (auto _ : state) {
    Image img = base;
    Paint(img, kChunkX, kChunkY, discs, Aortic().Seed);
    benchmark::DoNotOptimize(img.pix.data());
  }
}

static void BM_PaintGoo512(benchmark::State& state) { BM_PaintCreep<PaintGoo>(state); }
static void BM_PaintSilk512(benchmark::State& state) { BM_PaintCreep<PaintSilk>(state); }
static void BM_PaintPower512(benchmark::State& state) { BM_PaintCreep<PaintPower>(state); }
CORV_BENCHMARK(BM_PaintGoo512, frame_copy)->Unit(benchmark::kMillisecond);
CORV_BENCHMARK(BM_PaintSilk512, frame_copy)->Unit(benchmark::kMillisecond);
CORV_BENCHMARK(BM_PaintPower512, frame_copy)->Unit(benchmark::kMillisecond);

}  // namespace
