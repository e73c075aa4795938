// Sprite art loading: one unit sheet read from the asset tree, one glow cell filtered down to its
// stamp, and every unit type's and every building's and node's art built from an empty cache.
#include "bench/baseline.h"

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/nodeart.h"
#include "internal/engine/renderer/unitart.h"

namespace {

void useAssets() {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
}

// The 700 × 800 sheet of a unit with 100-pixel cells, read and premultiplied.
void BM_ReadPNGSheet(benchmark::State& state) {
  useAssets();
  const std::string path = "assets/sprites/units/fangboi.png";
  auto first = corv::draw::readPNG(path);
  if (!first.ok() || first->width != 700 || first->height != 800) {
    state.SkipWithError("the 700 × 800 fangboi sheet is not in the asset tree");
    return;
  }
  for (auto _ : state) {
    auto img = corv::draw::readPNG(path);
    benchmark::DoNotOptimize(img);
  }
}
CORV_BENCHMARK(BM_ReadPNGSheet, scalar_ops)->Unit(benchmark::kMillisecond);

// A 296-pixel cell of the largest sheet filtered to its 74-pixel glow stamp size.
void BM_ResampleGlow296to74(benchmark::State& state) {
  useAssets();
  auto sheet = corv::draw::readPNG("assets/sprites/units/erythrocyte.png");
  if (!sheet.ok()) {
    state.SkipWithError(sheet.error().Message().c_str());
    return;
  }
  const corv::draw::Image cell = corv::draw::crop(*sheet, {296, 296, 592, 592});
  for (auto _ : state) {
    auto out = corv::draw::resample(cell, 74, 74);
    benchmark::DoNotOptimize(out);
  }
}
CORV_BENCHMARK(BM_ResampleGlow296to74, frame_copy)->Unit(benchmark::kMillisecond);

// All 33 unit types from an empty cache.
void BM_LoadUnitArtAll(benchmark::State& state) {
  useAssets();
  for (auto _ : state) {
    corv::renderer::resetUnitArtCache();
    for (int t = 0; t < corv::unit::NumUnitTypes; ++t) {
      auto art = corv::renderer::unitArtFor(static_cast<corv::unit::UnitType>(t));
      if (!art) state.SkipWithError("a unit type has no art");
      benchmark::DoNotOptimize(art);
    }
  }
  corv::renderer::resetUnitArtCache();
}
// Several loads per run: the first touches fresh memory for every sheet, which on a virtual machine
// costs as much again as the work.
CORV_BENCHMARK(BM_LoadUnitArtAll, frame_copy)->Unit(benchmark::kMillisecond)->MinTime(3);

// All 24 building types from an empty cache, and the two resource nodes.
void BM_LoadBuildingArtAll(benchmark::State& state) {
  useAssets();
  for (auto _ : state) {
    corv::renderer::resetBuildingArtCache();
    for (int t = 0; t < corv::building::NumBuildingTypes; ++t) {
      auto art = corv::renderer::buildingArtFor(static_cast<corv::building::BuildingType>(t));
      if (!art) state.SkipWithError("a building type has no art");
      benchmark::DoNotOptimize(art);
    }
    for (const char* name : {corv::renderer::EnergyNodeArt, corv::renderer::BiomassNodeArt}) {
      auto art = corv::renderer::loadNodeArt(name);
      if (!art) state.SkipWithError("a resource node has no art");
      benchmark::DoNotOptimize(art);
    }
  }
  corv::renderer::resetBuildingArtCache();
}
CORV_BENCHMARK(BM_LoadBuildingArtAll, frame_copy)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
