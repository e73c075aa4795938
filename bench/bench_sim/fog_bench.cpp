// The fog-of-war phase of one step: four players with 250 sight sources each (units and
// structures, some of them fliers) on a 6400 × 6400 map with plateaus. Per player, part of the
// army stands in clumps and the rest is spread over the map, so both the skipping of identical
// sources and plain reveals are measured.
#include "bench/baseline.h"

#include <cstdint>
#include <memory>

#include "internal/domain/world/test_access.h"
#include "internal/domain/world/world.h"

namespace {

using corv::building::BuildingType;
using corv::unit::UnitType;
using corv::world::World;

// A small deterministic generator, so every run measures the same map.
struct lcg {
  uint64_t s;
  double next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / static_cast<double>(uint64_t{1} << 53);
  }
};

std::unique_ptr<World> fogWorld() {
  auto w = corv::world::NewSized(6400, 6400);
  w->SetPlateaus({
      corv::world::Plateau{{{1200, 1200}, {2200, 1300}, {2100, 2300}, {1300, 2100}}},
      corv::world::Plateau{{{4200, 4100}, {5300, 4300}, {5100, 5200}, {4100, 5000}}},
      corv::world::Plateau{{{2800, 600}, {3600, 600}, {3600, 1400}, {2800, 1400}}},
  });
  const UnitType kinds[] = {UnitType::Clanker,   UnitType::Buzzer, UnitType::Zapper,    UnitType::Spiderling,
                            UnitType::Dendritic, UnitType::TCell,  UnitType::Mainframe, UnitType::Wrenchling};
  const BuildingType sites[] = {BuildingType::Foundry, BuildingType::BatteryBank, BuildingType::Antenna,
                                BuildingType::Firewall};
  lcg r{12345};
  for (int p = 0; p < 4; ++p) {
    w->EnsurePlayer(p);
    const double baseX = p % 2 == 0 ? 800 : 5600;
    const double baseY = p < 2 ? 800 : 5600;
    // 30 structures around the base.
    for (int i = 0; i < 30; ++i) {
      auto* b =
          w->SpawnBuilding(sites[i % 4], p, baseX - 600 + 1200 * r.next(), baseY - 600 + 1200 * r.next());
      if (i % 5 == 0) {
        b->BuiltPercent = r.next();
      } else {
        b->BuiltPercent = 1;
      }
    }
    // 220 units: half in five clumps, half spread over the map.
    for (int i = 0; i < 220; ++i) {
      double x, y;
      if (i < 110) {
        const double cx = 600 + 5200 * ((p * 5 + i % 5) % 7) / 6.0;
        const double cy = 600 + 5200 * ((p * 3 + i % 5) % 5) / 4.0;
        x = cx + 160 * r.next();
        y = cy + 160 * r.next();
      } else {
        x = 6300 * r.next();
        y = 6300 * r.next();
      }
      w->SpawnUnit(kinds[(i + p) % 8], p, x, y);
    }
  }
  return w;
}

void BM_Fog4x250(benchmark::State& state) {
  auto w = fogWorld();
  corv::world::WorldTestAccess(*w).updateFog();  // every grid made, every source list sized
  for (auto _ : state) {
    corv::world::WorldTestAccess(*w).updateFog();
    benchmark::ClobberMemory();
  }
  state.counters["sources"] = 1000;
  int reveals = 0;
  for (int p = 0; p < 4; ++p) {
    w->Fog->Update(p, corv::world::WorldTestAccess(*w).fogSources[p]);
    reveals += w->Fog->lastReveals();
  }
  state.counters["reveals/step"] = reveals;
}
CORV_BENCHMARK(BM_Fog4x250, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
