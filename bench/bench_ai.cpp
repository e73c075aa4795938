// The computer opponent's costs: the ring search for a build site runs inside a decision pass,
// under the game server's lock, and its worst case is a crowded base where no site is left.
#include "bench/baseline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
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

// A four-player mid-game: four Hard bots on Aortic Ring play from the start to tick 9,000, when
// every base stands and the first armies are out. A real match cannot hold 800 units under four
// supply caps of 200 for long, so each player is then topped up to 200 units (combat units of its
// faction in a block on its headquarters' side towards the map centre, where its army gathers)
// and 50 structures (supply structures behind its base), and again every 10 passes while the
// benchmark plays on. Made once per process; the benchmark then keeps playing it.
struct MidGame {
  static constexpr uint32_t kPlayTo = 9000;
  static constexpr int kUnitsEach = 200;
  static constexpr int kBuildingsEach = 50;

  std::unique_ptr<corv::world::World> w;
  std::vector<corv::ai::Bot> bots;
  std::vector<corv::unit::Race> races;

  MidGame() {
    using corv::unit::Race;
    races = {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv, Race::RirudiViruzezo};
    w = corv::mapgen::NewMatch(corv::mapgen::Build("Aortic Ring", 7), 7, races);
    for (int p = 0; p < 4; p++) bots.push_back(corv::ai::NewBotAt(p, *w, corv::ai::DifficultyHard));
    while (w->WinnerID < 0 && w->TickNum < kPlayTo) step(-1);
    for (int p = 0; p < 4; p++) topUp(p, races[p]);
  }

  void topUp(int p, corv::unit::Race race) {
    const corv::building::Building* hq = nullptr;
    int units = 0;
    int buildings = 0;
    for (const uint64_t id : corv::world::sortedIDs(w->Buildings)) {
      const corv::building::Building& b = w->Buildings.at(id);
      if (!b.Alive || b.OwnerID != p) continue;
      buildings++;
      if (hq == nullptr && corv::building::IsHQ(b.Type)) hq = &b;
    }
    for (const auto& [id, u] : w->Units) units += u.Alive && u.OwnerID == p;
    if (hq == nullptr) return;
    const double hx = hq->CenterX();
    const double hy = hq->CenterY();
    // Unit from the headquarters towards the map centre, and its normal.
    double dx = w->WorldW / 2.0 - hx;
    double dy = w->WorldH / 2.0 - hy;
    const double len = std::max(1.0, std::hypot(dx, dy));
    dx /= len;
    dy /= len;
    std::vector<corv::unit::UnitType> kinds;
    for (const corv::unit::UnitType t : corv::unit::TypesForRace(race)) {
      const corv::unit::Stats s = corv::unit::StatsFor(t);
      if (!corv::unit::IsWorker(t) && !corv::unit::IsCapital(t) && s.Attack > 0) kinds.push_back(t);
    }
    // The army block: rows of 12 across the way to the centre, 26 apart, from 260 out.
    for (int k = 0; units < kUnitsEach; k++, units++) {
      const double along = 260 + 26.0 * (k / 12);
      const double across = 26.0 * (k % 12 - 5.5);
      const corv::unit::UnitType t = kinds[k % kinds.size()];
      const corv::unit::Stats s = corv::unit::StatsFor(t);
      w->SpawnUnit(t, p, hx + dx * along - dy * across - s.Width / 2.0,
                   hy + dy * along + dx * across - s.Height / 2.0);
    }
    // Supply structures behind the base, rows of 8, 80 apart, from 420 back.
    const corv::building::BuildingType supply = corv::building::RolesFor(race).Supply;
    const corv::building::BuildingStats bs = corv::building::StatsFor(supply);
    for (int k = 0; buildings < kBuildingsEach; k++, buildings++) {
      const double along = -420 - 80.0 * (k / 8);
      const double across = 80.0 * (k % 8 - 3.5);
      const double cx = std::clamp(hx + dx * along - dy * across, 100.0, w->WorldW - 100.0);
      const double cy = std::clamp(hy + dy * along + dx * across, 100.0, w->WorldH - 100.0);
      corv::building::Building* b = w->SpawnBuilding(supply, p, cx - bs.Width / 2.0, cy - bs.Height / 2.0);
      w->CompleteBuilding(b);
    }
    corv::resource::PlayerResources& r = w->EnsurePlayer(p);
    r.MaxSupply = 200;
    r.CurrentSupply = 200;
  }
  int alive() const {
    int n = 0;
    for (const auto& [id, u] : w->Units) n += u.Alive;
    return n;
  }
  int standing() const {
    int n = 0;
    for (const auto& [id, b] : w->Buildings) n += b.Alive;
    return n;
  }
  // One step of the match: every bot but `skip` ticks, then the world steps.
  void step(int skip) {
    for (corv::ai::Bot& b : bots) {
      if (b.PlayerID != skip) b.Tick();
    }
    w->Tick(corv::world::kStepSeconds);
  }
};

// CPU time this thread has used, in milliseconds.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One Hard bot's pass in that world: 200 passes, the world stepped 15 ticks (one Hard interval,
// the other three bots ticking) between them; the measured bot runs only the timed passes.
// p50_ms and p99_ms are the pass's CPU time on its thread: on this shared machine a pass that
// loses its core for a few milliseconds says nothing about the bot. The wall-clock figures are
// kept beside them (wall_p50_ms, wall_p99_ms).
void BM_BotPassHard(benchmark::State& state) {
  static MidGame game;
  constexpr int kMeasured = 1;
  state.counters["units"] = game.alive();
  state.counters["buildings"] = game.standing();
  state.counters["nodes"] = static_cast<double>(game.w->Nodes.size());
  state.counters["tick"] = game.w->TickNum;
  std::vector<double> ms;    // the pass's CPU time on this thread
  std::vector<double> wall;  // and its wall-clock time, which also holds what the busy machine took
  double unitsSum = 0;
  int unitsLeast = game.alive();
  for (auto _ : state) {
    ms.clear();
    wall.clear();
    for (int i = 0; i < 200; i++) {
      for (int t = 0; t < 15; t++) game.step(kMeasured);
      // The armies trade fast at this size; every 10 passes (untimed) the players get back to 200.
      if (i % 10 == 9) {
        for (int p = 0; p < 4; p++) game.topUp(p, game.races[p]);
      }
      unitsSum += game.alive();
      unitsLeast = std::min(unitsLeast, game.alive());
      corv::ai::Bot& b = game.bots[kMeasured];
      const double c0 = threadCpuMs();
      const auto t0 = std::chrono::steady_clock::now();
      b.RunOnce();
      const auto t1 = std::chrono::steady_clock::now();
      const double c1 = threadCpuMs();
      wall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      ms.push_back(c1 - c0);
    }
  }
  const auto pct = [](std::vector<double>& v, size_t num, size_t den) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * num / den)];
  };
  if (!ms.empty()) {
    state.counters["units_mean"] = unitsSum / static_cast<double>(ms.size());
    state.counters["units_least"] = unitsLeast;
    state.counters["p50_ms"] = pct(ms, 1, 2);
    state.counters["p99_ms"] = pct(ms, 99, 100);
    state.counters["max_ms"] = ms.back();
    state.counters["wall_p50_ms"] = pct(wall, 1, 2);
    state.counters["wall_p99_ms"] = pct(wall, 99, 100);
  }
}
CORV_BENCHMARK(BM_BotPassHard, scalar_ops, corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
