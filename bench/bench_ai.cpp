// The computer opponent's costs: the ring search for a build site runs inside a decision pass,
// under the game server's lock, and its worst case is a crowded base where no site is left.
#include "bench/baseline.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "internal/ai/bot.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/world/types.h"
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

// A four-player mid-game: four Hard bots on Aortic Ring, played from the start until about 800
// units stand (or tick 30,000). Made once per process; the benchmark then keeps playing it.
struct MidGame {
  std::unique_ptr<corv::world::World> w;
  std::vector<corv::ai::Bot> bots;

  MidGame() {
    using corv::unit::Race;
    const std::vector<Race> races{Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv, Race::RirudiViruzezo};
    w = corv::mapgen::NewMatch(corv::mapgen::Build("Aortic Ring", 7), 7, races);
    for (int p = 0; p < 4; p++) bots.push_back(corv::ai::NewBotAt(p, *w, corv::ai::DifficultyHard));
    while (w->WinnerID < 0 && w->TickNum < 30000 && alive() < 800) step();
  }
  int alive() const {
    int n = 0;
    for (const auto& [id, u] : w->Units) n += u.Alive;
    return n;
  }
  void step() {
    for (corv::ai::Bot& b : bots) b.Tick();
    w->Tick(corv::world::kStepSeconds);
  }
};

// One Hard bot's pass in that world: 200 passes, the world stepped 15 ticks (one Hard interval,
// every bot ticking) between them; only the measured bot's RunOnce is timed.
void BM_BotPassHard(benchmark::State& state) {
  static MidGame game;
  state.counters["units"] = game.alive();
  state.counters["buildings"] = static_cast<double>(game.w->Buildings.size());
  state.counters["tick"] = game.w->TickNum;
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < 200; i++) {
      for (int t = 0; t < 15; t++) game.step();
      corv::ai::Bot& b = game.bots[1];
      const auto t0 = std::chrono::steady_clock::now();
      b.RunOnce();
      const auto t1 = std::chrono::steady_clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
}
CORV_BENCHMARK(BM_BotPassHard, scalar_ops, corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
