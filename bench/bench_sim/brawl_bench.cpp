// A pitched battle: 400 Rivuziva against 400 Rirudi Viruzezo units, melee and ranged mixed, each
// side attack-moving into the other across one field. Time per step over the first 300 steps.
#include "bench/baseline.h"

#include <memory>

#include "internal/domain/world/world.h"

namespace {

using corv::unit::UnitType;
using corv::world::World;

constexpr int kPerSide = 400;
constexpr int kColumns = 20;
constexpr double kSpacing = 40;

// Two blocks of 20 × 20 units, 120 apart, each ordered to attack-move to the far side of the
// other block. Every fourth unit of a row is of the next type, so each row mixes all four.
std::unique_ptr<World> brawlWorld() {
  auto w = corv::world::NewSized(6400, 6400);
  w->EnsurePlayer(0);
  w->EnsurePlayer(1);
  const UnitType sides[2][4] = {
      {UnitType::Spiderling, UnitType::Fangboi, UnitType::Widow, UnitType::Spinnerette},
      {UnitType::Phagocyte, UnitType::Macrophage, UnitType::TCell, UnitType::Neutrophil},
  };
  const double blockW = kColumns * kSpacing;
  const double left = 2400, top = 2800;
  const double right = left + blockW + 120;
  for (int i = 0; i < kPerSide; ++i) {
    const double dx = (i % kColumns) * kSpacing, dy = (i / kColumns) * kSpacing;
    for (int side = 0; side < 2; ++side) {
      const double x = (side == 0 ? left + dx : right + blockW - kSpacing - dx), y = top + dy;
      auto* u = w->SpawnUnit(sides[side][i % 4], side, x, y);
      corv::command::Command c;
      c.Type = corv::command::CommandType::AttackMove;
      c.TargetX = side == 0 ? right + blockW : left - kSpacing;
      c.TargetY = y;
      c.OriginX = x;
      c.OriginY = y;
      w->SetCommand(u->ID, c);
    }
  }
  return w;
}

void BM_Brawl800(benchmark::State& state) {
  auto w = brawlWorld();
  for (auto _ : state) {
    auto payload = w->Tick(corv::world::kStepSeconds);
    benchmark::DoNotOptimize(payload);
  }
  int alive = 0;
  for (const auto& [id, u] : w->Units) alive += u.Alive ? 1 : 0;
  state.counters["alive"] = alive;
}
CORV_BENCHMARK(BM_Brawl800, scalar_ops)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
