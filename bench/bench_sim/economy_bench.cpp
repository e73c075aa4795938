// A large economy: ten bases of one player, each with two energy nodes and twenty workers
// gathering, stepped for 600 steps.
#include "bench/baseline.h"

#include <memory>

#include "internal/domain/world/world.h"

namespace {

using corv::world::World;

std::unique_ptr<World> economyWorld() {
  auto w = corv::world::NewSized(6400, 6400);
  w->EnsurePlayer(0);
  // Ten Bone Marrows on a 5 × 2 grid, 1200 apart.
  for (int i = 0; i < 10; ++i) {
    const double x = 400 + 1200.0 * (i % 5), y = 1600 + 2400.0 * (i / 5);
    auto* hq = w->SpawnBuilding(corv::building::BuildingType::BoneMarrow, 0, x, y);
    w->CompleteBuilding(hq);
    // Two energy nodes at fixed offsets from the headquarters' corner.
    const uint64_t nodes[2] = {
        w->SpawnNode(corv::resource::ResourceType::Energy, x + 300, y + 40, 100000)->ID,
        w->SpawnNode(corv::resource::ResourceType::Energy, x + 40, y + 300, 100000)->ID,
    };
    for (int k = 0; k < 20; ++k) {
      // Workers in two rows beside the headquarters, half on each node.
      const double ux = x + 140 + 12.0 * (k % 10), uy = y + 140 + 20.0 * (k / 10);
      auto* u = w->SpawnUnit(corv::unit::UnitType::Platelet, 0, ux, uy);
      corv::command::Command c;
      c.Type = corv::command::CommandType::Gather;
      c.TargetID = nodes[k % 2];
      w->SetCommand(u->ID, c);
    }
  }
  return w;
}

void BM_Economy200(benchmark::State& state) {
  int delivered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = economyWorld();
    state.ResumeTiming();
    for (int i = 0; i < 600; ++i) {
      auto payload = w->Tick(corv::world::kStepSeconds);
      benchmark::DoNotOptimize(payload);
    }
    state.PauseTiming();
    delivered = w->Players[0].Energy;
    w.reset();
    state.ResumeTiming();
  }
  // Time per step, and the energy banked in one run as a check that the workers work.
  state.counters["per_step"] = benchmark::Counter(600.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["energy"] = delivered;
}
CORV_BENCHMARK(BM_Economy200, scalar_ops, corv::bench::PerIteration(600))
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
