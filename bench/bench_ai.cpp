// The computer opponent's costs: the ring search for a build site runs inside a decision pass,
// under the game server's lock, and its worst case is a crowded base where no site is left.
#include "bench/baseline.h"

#include <memory>

#include "internal/ai/bot.h"
#include "internal/domain/world/world.h"

namespace {

using corv::building::BuildingType;

// A Rirudi Viruzezo headquarters centred on (2000, 2000) in the middle of an 11 × 11 lattice of
// 128-wide structures 160 apart, which covers the whole ring area with gaps of 32, so no 64-wide
// site fits anywhere; 29 more stand far away, for a base of 150.
struct Crowded {
  std::unique_ptr<corv::world::World> w = corv::world::NewSized(4000, 4000);
  const corv::building::Building* hq = nullptr;

  Crowded() {
    auto add = [&](double cx, double cy) {
      auto* b = w->SpawnBuilding(BuildingType::BoneMarrow, 1, cx - 64, cy - 64);
      w->CompleteBuilding(b);
      return b;
    };
    hq = add(2000, 2000);
    for (int i = 0; i < 11; i++) {
      for (int j = 0; j < 11; j++) {
        if (i != 5 || j != 5) add(2000 + 160.0 * (i - 5), 2000 + 160.0 * (j - 5));
      }
    }
    for (int k = 0; k < 29; k++) add(3200 + 160.0 * (k % 4), 200 + 160.0 * (k / 4));
  }
};

void BM_BuildSpotCrowded(benchmark::State& state) {
  Crowded c;
  corv::ai::Bot bot = corv::ai::NewBotAt(1, *c.w, corv::ai::DifficultyHard);
  bot.pass = 1;
  bot.refreshOrder();
  if (bot.order.standing.size() != 150 || bot.findBuildSpot(BuildingType::CapillaryHub, *c.hq)) {
    state.SkipWithError("the base is not crowded: a site was found");
    return;
  }
  for (auto _ : state) {
    auto spot = bot.findBuildSpot(BuildingType::CapillaryHub, *c.hq);
    benchmark::DoNotOptimize(spot);
  }
}
CORV_BENCHMARK(BM_BuildSpotCrowded, scalar_ops)->Unit(benchmark::kMillisecond);

}  // namespace
