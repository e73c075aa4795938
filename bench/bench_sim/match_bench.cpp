// Match set-up on each built-in map, and the headline figure of the simulation: one full step of
// a four-player fight on Aortic Ring.
#include "bench/baseline.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/world/world.h"

namespace {

using corv::building::BuildingType;
using corv::command::Command;
using corv::command::CommandType;
using corv::mapgen::Map;
using corv::unit::Race;
using corv::unit::UnitType;
using corv::world::World;

constexpr int64_t kSeed = 20261214;

// Build and NewMatch, a full slate of players of every faction in turn.
void BM_BuildMatch(benchmark::State& state) {
  const auto maps = corv::mapgen::Catalogue();
  const auto& info = maps.at(static_cast<size_t>(state.range(0)));
  std::vector<Race> races;
  for (int i = 0; i < info.Players; ++i) races.push_back(static_cast<Race>(i % 3));
  size_t entities = 0;
  for (auto _ : state) {
    const Map m = corv::mapgen::Build(info.Name, kSeed);
    auto w = corv::mapgen::NewMatch(m, kSeed, races);
    entities = w->NextID;
    benchmark::DoNotOptimize(w.get());
  }
  state.SetLabel(info.Name);
  state.counters["entities"] = static_cast<double>(entities);
}
CORV_BENCHMARK(BM_BuildMatch, scalar_ops)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// Each faction's fighters for the big fight: a mix of melee, ranged and one heavy type.
std::array<UnitType, 4> Army(Race r) {
  switch (r) {
    case Race::Rivuziva:
      return {UnitType::Spiderling, UnitType::Spinnerette, UnitType::Fangboi, UnitType::Widow};
    case Race::RirudiViruzezo:
      return {UnitType::Phagocyte, UnitType::TCell, UnitType::Neutrophil, UnitType::Macrophage};
    default:
      return {UnitType::Clanker, UnitType::Buzzer, UnitType::Zapper, UnitType::Bugbot};
  }
}

constexpr int kPlayers = 4;
constexpr int kUnitsPerPlayer = 200;
constexpr int kBuildingsPerPlayer = 25;
constexpr int kWarmup = 160;  // steps before the timing starts: the armies meet
constexpr int kTimed = 600;

// Places up to `count` complete structures of player p on open ground round its base sites.
void RaiseBase(World& w, const Map& m, int p, Race race, int count) {
  const size_t perSlot = m.BaseSites.size() / m.Starts.size();
  int placed = 0;
  // Cycle through the faction's structures, leaving out the headquarters and the extractor.
  const int first = static_cast<int>(corv::mapgen::HQFor(race));
  const std::array<int, 6> kinds = {1, 2, 3, 4, 6, 7};
  for (size_t s = 0; s < perSlot && placed < count; ++s) {
    const auto site = m.BaseSites[p * perSlot + s];
    // Rings of candidate corners round the site, nearest first.
    for (int ring = 1; ring <= 8 && placed < count; ++ring) {
      for (int dy = -ring; dy <= ring && placed < count; ++dy) {
        for (int dx = -ring; dx <= ring && placed < count; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
          const auto type = static_cast<BuildingType>(first + kinds[placed % kinds.size()]);
          const double x = site[0] + dx * 130.0 - 40, y = site[1] + dy * 130.0 - 40;
          if (w.CanPlace(type, x, y)) continue;
          w.CompleteBuilding(w.SpawnBuilding(type, p, x, y));
          ++placed;
        }
      }
    }
  }
}

// Aortic Ring with four players: each with its headquarters and five workers gathering, about 24
// more structures round its bases, and 195 fighters that attack-move into the centre, where the
// four armies meet.
std::unique_ptr<World> Battle() {
  const Map m = corv::mapgen::Build("Aortic Ring", kSeed);
  const std::vector<Race> races = {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv, Race::Rivuziva};
  auto w = corv::mapgen::NewMatch(m, kSeed, races);
  const double cx = m.W / 2.0, cy = m.H / 2.0;
  for (int p = 0; p < kPlayers; ++p) {
    RaiseBase(*w, m, p, races[p], kBuildingsPerPlayer - 1);
    // The army stands in a block of 15 × 13, 1000 from the centre towards its own start.
    const double sx = m.Starts[p][0], sy = m.Starts[p][1];
    const double len = std::hypot(sx - cx, sy - cy);
    const double ax = cx + (sx - cx) / len * 1000, ay = cy + (sy - cy) / len * 1000;
    const auto army = Army(races[p]);
    for (int i = 0; i < kUnitsPerPlayer - 5; ++i) {
      const double x = ax - 225 + 30.0 * (i % 15), y = ay - 195 + 30.0 * (i / 15);
      auto* u = w->SpawnUnit(army[i % army.size()], p, x, y);
      Command c;
      c.Type = CommandType::AttackMove;
      c.TargetX = cx - 40 + 20.0 * p;
      c.TargetY = cy - 40 + 20.0 * p;
      c.OriginX = x;
      c.OriginY = y;
      w->SetCommand(u->ID, c);
    }
  }
  return w;
}

void BM_StepAorticRing800(benchmark::State& state) {
  std::vector<double> ms;
  size_t units = 0, buildings = 0, alive = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = Battle();
    units = w->Units.size();
    buildings = w->Buildings.size();
    for (int i = 0; i < kWarmup; ++i) w->Tick(corv::world::kStepSeconds);
    state.ResumeTiming();
    for (int i = 0; i < kTimed; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      auto payload = w->Tick(corv::world::kStepSeconds);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(payload);
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    state.PauseTiming();
    alive = 0;
    for (const auto& [id, u] : w->Units) alive += u.Alive;
    w.reset();
    state.ResumeTiming();
  }
  double total = 0;
  for (double t : ms) total += t;
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
  state.counters["mean_ms"] = total / static_cast<double>(ms.size());
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["units"] = static_cast<double>(units);
  state.counters["buildings"] = static_cast<double>(buildings);
  state.counters["alive_at_end"] = static_cast<double>(alive);
}
CORV_BENCHMARK(BM_StepAorticRing800, scalar_ops, corv::bench::PerIteration(kTimed),
               corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
