// The HUD's per-frame update when nothing on screen changed: what every frame of a quiet match
// costs inside the world read.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/baseline.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/ui/rail.h"

namespace {

// 100 selected units of four types, a rail of 15 actions built for them, the cursor over the
// middle of the screen; the first frames paint everything, the measured ones find nothing new.
void BM_HUDUpdateIdle(benchmark::State& state) {
  auto w = corv::world::NewSized(4000, 4000);
  w->EnsurePlayer(0);
  const corv::unit::UnitType types[] = {corv::unit::UnitType::Mite, corv::unit::UnitType::Spiderling,
                                        corv::unit::UnitType::Spinnerette, corv::unit::UnitType::Fangboi};
  std::vector<uint64_t> ids;
  for (int i = 0; i < 100; ++i) {
    corv::unit::Unit* u = w->SpawnUnit(types[i % 4], 0, 100 + (i % 10) * 60.0, 100 + (i / 10) * 60.0);
    u->HP = u->MaxHP - (i % 5);
    ids.push_back(u->ID);
  }
  std::vector<corv::ui::RailAction> rail = corv::ui::CommandCard();
  for (const auto& a :
       corv::ui::RailActions(corv::unit::Race::Rivuziva, corv::building::BuildingType::EggSac, true))
    rail.push_back(a);
  rail.resize(15);

  auto ctx = std::make_shared<grevel::scene::Context>();
  ctx->DrawStack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
  auto hud = corv::hud::NewHUD(ctx, *w, corv::unit::Race::Rivuziva);
  const corv::resource::PlayerResources res{400, 250, 60, 100};
  hud->SetRail(rail, ids);
  hud->SetCursor(960, 400);
  for (int i = 0; i < 8; ++i) hud->Update(*w, res, ids, 0, 0, 1920, 1080, 1.0 / 60);
  for (auto _ : state) {
    hud->SetRail(rail, ids);
    hud->SetArmed(-1);
    hud->SetCursor(960, 400);
    hud->Update(*w, res, ids, 0, 0, 1920, 1080, 1.0 / 60);
  }
}
CORV_BENCHMARK(BM_HUDUpdateIdle, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
