// The simulation step with many units walking, and one separation pass over a packed crowd.
#include "bench/baseline.h"

#include <memory>
#include <vector>

#include "internal/domain/pathfinding/formation.h"
#include "internal/domain/world/test_access.h"
#include "internal/domain/world/world.h"

namespace {

using corv::world::World;

// 500 Spiderlings in a block on the left of an open 6400 × 6400 world, each ordered to its slot
// of a block on the right.
std::unique_ptr<World> marchingWorld() {
  auto w = corv::world::NewSized(6400, 6400);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  constexpr int kUnits = 500;
  const auto slots = corv::pathfinding::FormationOffsets(kUnits, 28);
  for (int i = 0; i < kUnits; ++i) {
    auto* u =
        w->SpawnUnit(corv::unit::UnitType::Spiderling, i % 2, 600 + slots[i].first, 3200 + slots[i].second);
    corv::command::Command c;
    c.Type = corv::command::CommandType::Move;
    c.TargetX = 5800 + slots[i].first;
    c.TargetY = 3200 + slots[i].second;
    c.OriginX = u->X;
    c.OriginY = u->Y;
    w->SetCommand(u->ID, c);
  }
  return w;
}

void BM_Move500(benchmark::State& state) {
  auto w = marchingWorld();
  for (auto _ : state) {
    auto payload = w->Tick(corv::world::kStepSeconds);
    benchmark::DoNotOptimize(payload);
  }
}
CORV_BENCHMARK(BM_Move500, scalar_ops)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Separation1000(benchmark::State& state) {
  auto w = corv::world::NewSized(6400, 6400);
  std::vector<std::pair<double, double>> start;
  for (int i = 0; i < 1000; ++i) {
    // A 40 × 25 block of 20-wide units side by side: each overlaps its neighbours' drawn bodies.
    const double x = 2000 + 20.0 * (i % 40), y = 2000 + 20.0 * (i / 40);
    w->SpawnUnit(corv::unit::UnitType::Spiderling, i % 3 == 0 ? 1 : 0, x, y);
    start.emplace_back(x, y);
  }
  for (auto _ : state) {
    state.PauseTiming();
    size_t k = 0;
    for (auto& [id, u] : w->Units) u.Move(start[k].first, start[k].second), ++k;
    state.ResumeTiming();
    corv::world::WorldTestAccess(*w).separateUnits();
  }
}
CORV_BENCHMARK(BM_Separation1000, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
