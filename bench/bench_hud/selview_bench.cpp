// The selection panel's change detector: building the view of a 200-unit selection and its key,
// which the HUD does every frame inside the world read.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/baseline.h"
#include "internal/domain/world/world.h"
#include "internal/engine/hud/selview.h"

namespace {

// 200 units of six types for player 0, some hurt, selected in spawn order.
void BM_BuildSelView200(benchmark::State& state) {
  auto w = corv::world::NewSized(4000, 4000);
  w->EnsurePlayer(0);
  const corv::unit::UnitType types[] = {corv::unit::UnitType::Mite,        corv::unit::UnitType::Spiderling,
                                        corv::unit::UnitType::Spinnerette, corv::unit::UnitType::Fangboi,
                                        corv::unit::UnitType::TrapDoor,    corv::unit::UnitType::Spiderling};
  std::vector<uint64_t> ids;
  for (int i = 0; i < 200; ++i) {
    corv::unit::Unit* u = w->SpawnUnit(types[i % 6], 0, 100 + (i % 20) * 60.0, 100 + (i / 20) * 60.0);
    u->HP = u->MaxHP - (i % 7);
    ids.push_back(u->ID);
  }
  for (auto _ : state) {
    corv::hud::selView v = corv::hud::buildSelView(*w, 0, ids);
    std::string k = v.key();
    benchmark::DoNotOptimize(k);
  }
}
CORV_BENCHMARK(BM_BuildSelView200, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "internal/engine/hud/icons.h"

namespace {

// Fitting one 100-pixel frame with a soft round body into a 48-pixel icon, as the icon cache does
// once per type and size.
void BM_FitIcon(benchmark::State& state) {
  auto frame = std::make_shared<grevel::render::Image>(100, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const int dx = x - 50, dy = y - 54;
      const int d2 = dx * dx + dy * dy;
      if (d2 > 38 * 38) continue;
      const uint8_t a = d2 > 34 * 34 ? 120 : 255;
      frame->SetColor(x, y, {static_cast<uint8_t>(80 + x), static_cast<uint8_t>(60 + y), 140, a});
    }
  }
  const corv::hud::IconPtr img = frame;
  for (auto _ : state) {
    corv::hud::IconPtr icon = corv::hud::fitIcon(img, 48);
    benchmark::DoNotOptimize(icon);
  }
}
CORV_BENCHMARK(BM_FitIcon, frame_copy)->Unit(benchmark::kMicrosecond);

}  // namespace
