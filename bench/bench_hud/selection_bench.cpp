// The selection panel repainted at 1920 × 1080 with faces, cells, glyphs and icons already cached:
// what a new selection, or a change within one, costs the frame that paints it. Each iteration
// clears the panel picture first, as the panel does before it hands it to the painter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench/baseline.h"
#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_readouts.h"

namespace {

using namespace corv;
using unit::UnitType;

// A HUD whose selection panel the benchmark can paint.
class selectionHUD : public hud::HUD {
 public:
  using HUD::HUD;
  hud::Image paintOnce(const hud::selView& v) {
    const hud::hudLayout& l = Layout();
    hud::Image img(l.sel.Max.X - l.sel.Min.X, l.sel.Max.Y - l.sel.Min.Y);
    selection.paint(img, v);
    return img;
  }
  void repaint(hud::Image& img, const hud::selView& v) {
    std::fill(img.pix.begin(), img.pix.end(), uint8_t{0});
    selection.paint(img, v);
  }
};

struct rig {
  explicit rig(unit::Race race) {
    static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
    grevel::fileutil::SetAssetFS(&tree);
    world = world::NewSized(4000, 3000);
    world->EnsurePlayer(0);
    auto ctx = std::make_shared<grevel::scene::Context>();  // no window: the 1920 × 1080 layout
    ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
    hud = std::make_unique<selectionHUD>(ctx, *world, race);
  }
  std::unique_ptr<world::World> world;
  std::unique_ptr<selectionHUD> hud;
};

void run(benchmark::State& state, unit::Race race, const hud::selView& v) {
  rig r(race);
  hud::Image img = r.hud->paintOnce(v);  // faces, cells, glyphs and icons
  for (auto _ : state) {
    r.hud->repaint(img, v);
    benchmark::DoNotOptimize(img.pix.data());
  }
}

// A veteran Widow digesting a Clanker, with its trait chips and two status notes.
void BM_PaintSelectionCard(benchmark::State& state) {
  hud::selView v;
  v.kind = hud::selUnit;
  v.own = true;
  v.utype = UnitType::Widow;
  const unit::Stats s = unit::StatsFor(v.utype);
  v.maxHP = s.MaxHP;
  v.hp = s.MaxHP * 7 / 10;
  v.armour = s.Armor;
  v.attack = s.Attack;
  v.rng = s.AttackRange;
  v.speed = s.Speed;
  v.rank = unit::Rank::Veteran;
  v.hasMeal = true;
  v.meal = UnitType::Clanker;
  v.mealPct = 35;
  v.notes = {{"Webbed 4s", hud::kNoteWebbed}, {"On high ground: +25% range", hud::kNoteHighGround}};
  run(state, unit::Race::Rivuziva, v);
}
CORV_BENCHMARK(BM_PaintSelectionCard, frame_copy)->Unit(benchmark::kMicrosecond);

// 120 units of four types, some hurt and some nearly dead: 35 tiles and the overflow cell.
void BM_PaintGroup120(benchmark::State& state) {
  hud::selView v;
  v.kind = hud::selGroup;
  v.own = true;
  const UnitType types[] = {UnitType::Clanker, UnitType::Buzzer, UnitType::Zapper, UnitType::Wrenchling};
  for (int i = 0; i < 120; ++i) {
    const UnitType t = types[i % 4];
    const int maxHP = unit::StatsFor(t).MaxHP;
    v.tiles.push_back({static_cast<uint64_t>(1000 + i), t, i % 5 == 4 ? maxHP / 5 : maxHP, maxHP});
  }
  hud::sortTiles(v.tiles);
  v.utype = v.tiles.front().typ;
  run(state, unit::Race::Vavuzoviv, v);
}
CORV_BENCHMARK(BM_PaintGroup120, frame_copy)->Unit(benchmark::kMicrosecond);

// Nothing selected: the emblem and the four counts.
void BM_PaintOverview(benchmark::State& state) {
  hud::selView v;
  v.kind = hud::selOverview;
  v.own = true;
  v.army = 48;
  v.workers = 22;
  v.structures = 17;
  v.busy = 5;
  run(state, unit::Race::RirudiViruzezo, v);
}
CORV_BENCHMARK(BM_PaintOverview, frame_copy)->Unit(benchmark::kMicrosecond);

}  // namespace
