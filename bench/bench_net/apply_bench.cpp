// Applying orders at the start of a step: one move order for a 200-unit army, spread over
// formation slots.
#include "bench/baseline.h"

#include <memory>
#include <vector>

#include "internal/domain/world/world.h"
#include "internal/network/protocol.h"

namespace {

// 200 Spiderlings of player 0 in a 20 × 10 block, with 50 enemy units and a few nodes beside them
// so the order has others to filter out.
std::unique_ptr<corv::world::World> army() {
  auto w = corv::world::NewSized(4000, 4000);
  for (int i = 0; i < 200; ++i) {
    w->SpawnUnit(corv::unit::UnitType::Spiderling, 0, 400 + 30.0 * (i % 20), 400 + 30.0 * (i / 20));
  }
  for (int i = 0; i < 50; ++i) w->SpawnUnit(corv::unit::UnitType::Spiderling, 1, 2400 + 30.0 * i, 2400);
  for (int i = 0; i < 8; ++i) w->SpawnNode(corv::resource::ResourceType::Energy, 3000, 200 + 300.0 * i, 1500);
  return w;
}

void BM_ApplyMove200(benchmark::State& state) {
  auto w = army();
  corv::network::ClientCommand c;
  c.PlayerID = 0;
  c.MsgType = corv::network::MsgMove;
  // The selection in the order a drag box might give it: not sorted.
  for (int i = 200; i >= 1; --i) c.UnitIDs.push_back(static_cast<uint16_t>(i));
  c.TargetY = 2000;
  int k = 0;
  for (auto _ : state) {
    c.TargetX = 1500 + (k++ % 2) * 100;  // a new point each time, as a player clicks again
    corv::network::applyCommand(*w, c);
    benchmark::DoNotOptimize(w->Commands.size());
  }
}
CORV_BENCHMARK(BM_ApplyMove200, scalar_ops);

}  // namespace
