// Collision trees at the size of a busy scene: 10,000 spaces of 16 to 64 pixels scattered over a
// 4096 x 4096 world, probed under the pointer and moved a few pixels at a time, as units do.
#include "bench/baseline.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "grevel/collision/tree.h"

namespace {

using grevel::collision::NewMouseProbe;
using grevel::collision::NewUnassignedSpace;
using grevel::collision::Space;
using grevel::collision::Tree;

constexpr int kSpaces = 10000;
constexpr double kWorld = 4096;

// The spaces are returned as well as added, because BM_RTreeUpdate10k has to hand the tree the
// same objects it already holds. Each benchmark seeds its own generator with a constant, so its
// layout repeats from run to run.
std::vector<std::shared_ptr<Space>> Scatter(Tree& t, std::mt19937& rng) {
  std::uniform_real_distribution<double> pos(0, kWorld);
  std::uniform_real_distribution<double> size(16, 64);
  std::vector<std::shared_ptr<Space>> spaces;
  spaces.reserve(kSpaces);
  for (int i = 0; i < kSpaces; i++) {
    spaces.push_back(NewUnassignedSpace(pos(rng), pos(rng), size(rng), size(rng)));
    t.Add(spaces.back());
  }
  return spaces;
}

void BM_RTreeProbe10k(benchmark::State& state) {
  Tree t;
  std::mt19937 rng(1);
  auto spaces = Scatter(t, rng);
  std::uniform_real_distribution<double> pos(0, kWorld);
  std::vector<std::shared_ptr<Space>> probes;
  // Built before the timed loop so that drawing positions costs it nothing. The count must match
  // the mask 4095 below and stay a power of two: index 4096 wraps to 4096 & 4095 = 0.
  for (int i = 0; i < 4096; i++) probes.push_back(NewMouseProbe(pos(rng), pos(rng)));
  size_t i = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    auto found = t.Hits(probes[i++ & 4095]);
    hits += static_cast<int64_t>(found.size());
    benchmark::DoNotOptimize(found.data());
  }
  state.SetItemsProcessed(state.iterations());
  // A mean space is 40 x 40 pixels, so 10,000 of them cover about 16.0 of the world's 16.8 million
  // square pixels: a point meets roughly 0.95 on average.
  state.counters["hits_per_probe"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
CORV_BENCHMARK(BM_RTreeProbe10k, scalar_ops);

void BM_RTreeUpdate10k(benchmark::State& state) {
  Tree t;
  std::mt19937 rng(2);
  auto spaces = Scatter(t, rng);
  std::uniform_real_distribution<double> step(-4, 4);
  // Both ends are inclusive, hence the - 1.
  std::uniform_int_distribution<size_t> pick(0, kSpaces - 1);
  for (auto _ : state) {
    const auto& s = spaces[pick(rng)];
    double x = s->X() + step(rng);
    double y = s->Y() + step(rng);
    auto r = t.UpdateSpace(s, x, y, s->Location.W(), s->Location.H());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
CORV_BENCHMARK(BM_RTreeUpdate10k, scalar_ops);

}  // namespace
