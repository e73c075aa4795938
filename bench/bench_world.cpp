// Writing and reading a whole world: the replay recorder writes one every 20 steps under the game
// server's lock, and loading a save parses and restores one.
#include "bench/baseline.h"

#include <memory>
#include <string>

#include "bench/late_world.h"
#include "internal/domain/world/world.h"

namespace {

using corv::bench::bigWorld;
using corv::world::World;

void BM_WorldToJSON(benchmark::State& state) {
  auto w = bigWorld();
  size_t bytes = 0;
  for (auto _ : state) {
    auto j = corv::world::ToJSON(*w);
    if (!j.ok()) state.SkipWithError(j.error().Message().c_str());
    bytes = j->size();
    benchmark::DoNotOptimize(j->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes);
}
CORV_BENCHMARK(BM_WorldToJSON, scalar_ops)->Unit(benchmark::kMillisecond);

void BM_WorldFromJSON(benchmark::State& state) {
  auto w = bigWorld();
  const std::string text = *corv::world::ToJSON(*w);
  for (auto _ : state) {
    auto r = corv::world::FromJSON(text);
    if (!r.ok()) {
      state.SkipWithError(r.error().Message().c_str());
      break;
    }
    (*r)->Restore();
    benchmark::DoNotOptimize(r->get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
CORV_BENCHMARK(BM_WorldFromJSON, scalar_ops)->Unit(benchmark::kMillisecond);

}  // namespace
