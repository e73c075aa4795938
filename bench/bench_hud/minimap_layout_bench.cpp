// The HUD's geometry: painting the minimap panel (ten times a second, inside the world read), making
// the minimap's three tinted terrain pictures (whenever the minimap's size changes) and computing
// the layout (at every resize and scale change).
#include "bench/baseline.h"

#include <memory>

#include "internal/domain/fog/fog.h"
#include "internal/domain/world/world.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hud/minimap.h"

namespace {

using corv::hud::Image;

// A 270 px terrain picture with some variation in every channel.
Image terrain(int size) {
  Image img(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      img.Set(x, y,
              {static_cast<uint8_t>(60 + (x * 7 + y) % 90), static_cast<uint8_t>(40 + (x + y * 3) % 70),
               static_cast<uint8_t>(50 + (x ^ y) % 60), 255});
    }
  }
  return img;
}

// A 4000 × 4000 match of four players: 600 units, 300 structures and 80 nodes spread over the
// map; player 0 has explored the left half and sees a band through the middle.
std::unique_ptr<corv::world::World> busyWorld() {
  auto w = corv::world::NewSized(4000, 4000);
  for (int p = 0; p < 4; ++p) w->EnsurePlayer(p);
  uint32_t h = 12345;
  auto next = [&h](int mod) {
    h = h * 1664525u + 1013904223u;
    return static_cast<double>((h >> 8) % static_cast<uint32_t>(mod));
  };
  for (int i = 0; i < 80; ++i) {
    w->SpawnNode(i % 3 == 0 ? corv::resource::ResourceType::Biomass : corv::resource::ResourceType::Energy,
                 next(3900) + 50, next(3900) + 50, 500);
  }
  const corv::building::BuildingType kinds[] = {corv::building::BuildingType::EggSac,
                                                corv::building::BuildingType::CapillaryHub,
                                                corv::building::BuildingType::BatteryBank};
  for (int i = 0; i < 300; ++i) {
    corv::building::Building* b = w->SpawnBuilding(kinds[i % 3], i % 4, next(3800), next(3800));
    b->BuiltPercent = 1;
  }
  const corv::unit::UnitType types[] = {corv::unit::UnitType::Spiderling, corv::unit::UnitType::Clanker,
                                        corv::unit::UnitType::TCell, corv::unit::UnitType::Bugbot};
  for (int i = 0; i < 600; ++i) w->SpawnUnit(types[i % 4], i % 4, next(3950), next(3950));
  corv::fog::Grid& g = w->Fog->Grid(0);
  for (int y = 0; y < 4000; y += 300) {
    for (int x = 0; x < 2000; x += 300) g.RevealCircle(x, y, 320);
  }
  g.ClearVisible();
  for (int x = 0; x < 4000; x += 300) g.RevealCircle(x, 2000, 400);
  return w;
}

void BM_PaintMinimap270(benchmark::State& state) {
  const auto w = busyWorld();
  const corv::hud::minimapArt art = corv::hud::newMinimapArt(terrain(270), 9);
  Image dst(270, 270);
  for (auto _ : state) {
    corv::hud::paintMinimap(dst, art, *w, 0);
    benchmark::DoNotOptimize(dst.pix.data());
  }
}
CORV_BENCHMARK(BM_PaintMinimap270, frame_copy)->Unit(benchmark::kMicrosecond);

void BM_NewMinimapArt(benchmark::State& state) {
  const Image src = terrain(270);
  for (auto _ : state) {
    corv::hud::minimapArt art = corv::hud::newMinimapArt(src, 9);
    benchmark::DoNotOptimize(art.unseen.pix.data());
  }
}
CORV_BENCHMARK(BM_NewMinimapArt, frame_copy)->Unit(benchmark::kMicrosecond);

void BM_ComputeHUDLayout(benchmark::State& state) {
  int w = 1280;
  for (auto _ : state) {
    corv::hud::hudLayout l = corv::hud::computeHUDLayoutAt(w, 720 + (w & 7), 1.2);
    benchmark::DoNotOptimize(l.pods.data());
    w = w == 2560 ? 1280 : w + 1;
  }
}
CORV_BENCHMARK(BM_ComputeHUDLayout, scalar_ops)->Unit(benchmark::kNanosecond);

}  // namespace
