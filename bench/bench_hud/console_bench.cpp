// The resource tab, the command card and the tooltip repainted at 1920 × 1080 with faces, cells,
// glyphs, icons and the tooltip's frame already cached: what the frame that repaints one of them
// costs. Each iteration clears the panel picture first, as the panel does before it hands it to
// the painter. BM_TooltipFrame measures the one cost that is not cached: a tooltip frame of a size
// not seen before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/domain/building/building.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/ui/rail.h"

namespace {

using namespace corv;

// A HUD whose tab, card and tooltip the benchmark can reach.
class consoleHUD : public hud::HUD {
 public:
  using HUD::HUD;
  using HUD::resources;
  using HUD::tips;

  void setBank(const resource::PlayerResources& b) { bank = b; }
  // The card's picture with no research under way and the bank set.
  void paintCard(hud::Image& img, std::span<const ui::RailAction> rail, int hover, int armed) {
    card.paint(img, rail, hover, armed, none, bank ? &*bank : nullptr);
  }
  hud::Image cardPicture() const {
    const hud::hudLayout& l = Layout();
    return hud::Image(l.cardScreen.Max.X - l.cardScreen.Min.X, l.cardScreen.Max.Y - l.cardScreen.Min.Y);
  }
  hud::Image tabPicture() const {
    const hud::hudLayout& l = Layout();
    return hud::Image(l.res.Max.X - l.res.Min.X, l.res.Max.Y - l.res.Min.Y);
  }

 private:
  std::optional<resource::PlayerResources> bank;
  hud::selView none;
};

struct rig {
  explicit rig(unit::Race race) {
    static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
    grevel::fileutil::SetAssetFS(&tree);
    world = world::NewSized(4000, 3000);
    world->EnsurePlayer(0);
    auto ctx = std::make_shared<grevel::scene::Context>();  // no window: the 1920 × 1080 layout
    ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
    hud = std::make_unique<consoleHUD>(ctx, *world, race);
  }
  std::unique_ptr<world::World> world;
  std::unique_ptr<consoleHUD> hud;
};

void clear(hud::Image& img) { std::fill(img.pix.begin(), img.pix.end(), uint8_t{0}); }

void BM_PaintResources(benchmark::State& state) {
  rig r(unit::Race::RirudiViruzezo);
  const hud::resourceView v{1250, 3120, 915, 1410, 78, 78, true, 4503};
  hud::Image img = r.hud->tabPicture();
  r.hud->resources.paint(img, v);
  for (auto _ : state) {
    clear(img);
    r.hud->resources.paint(img, v);
    benchmark::DoNotOptimize(img.pix.data());
  }
}
CORV_BENCHMARK(BM_PaintResources, frame_copy)->Unit(benchmark::kMicrosecond);

// A worker's full card: seven structures and the advanced one with icons and price bands (three
// short of funds, one locked), the five orders with glyphs, every slot with its hotkey chip.
void BM_PaintCard(benchmark::State& state) {
  rig r(unit::Race::Vavuzoviv);
  const resource::PlayerResources bank{160, 40, 12, 20};
  r.hud->setBank(bank);
  std::vector<ui::RailAction> rail;
  for (ui::RailAction& a : ui::RailActions(unit::Race::Vavuzoviv, building::BuildingType::EggSac, false)) {
    if (a.Kind == ui::RailTrain) continue;
    a.Name = std::string(building::String(a.Building));
    a.Cost = building::CostFor(a.Building);
    if (!bank.CanAfford(a.Cost)) {
      a.Disabled = true;
      a.Reason = "FUNDS";
    }
    rail.push_back(a);
  }
  if (!rail.empty()) {
    rail.back().Disabled = true;
    rail.back().Reason = "TECH";
  }
  rail = ui::PadTo(std::move(rail), 10);
  for (ui::RailAction& a : ui::CommandCard()) rail.push_back(a);
  hud::Image img = r.hud->cardPicture();
  r.hud->paintCard(img, rail, 1, -1);  // faces, cells, glyphs, icons and the dimmed icon
  for (auto _ : state) {
    clear(img);
    r.hud->paintCard(img, rail, 1, -1);
    benchmark::DoNotOptimize(img.pix.data());
  }
}
CORV_BENCHMARK(BM_PaintCard, frame_copy)->Unit(benchmark::kMicrosecond);

// A train slot's tooltip (title and hotkey, cost row, four body lines, a warning), its frame
// cached, as the panel repaints it when the record changes.
void BM_PaintTooltip(benchmark::State& state) {
  rig r(unit::Race::Vavuzoviv);
  ui::RailAction a;
  a.Kind = ui::RailTrain;
  a.Unit = unit::UnitType::Clanker;
  a.Name = "Clanker";
  a.Hotkey = "C";
  const unit::Stats st = unit::StatsFor(a.Unit);
  a.Cost = {st.CostEnergy, st.CostBiomass};
  a.Supply = st.Supply;
  a.Time = st.BuildTime;
  a.Disabled = true;
  a.Reason = "FUNDS";
  const hud::tooltip t = r.hud->tips.forAction(a);
  const auto size = r.hud->tips.sizeOf(t);
  hud::Image img(size.w, size.h);
  r.hud->tips.paint(img, size.wrapped, t);  // the frame, faces and glyphs
  for (auto _ : state) {
    clear(img);
    r.hud->tips.paint(img, size.wrapped, t);
    benchmark::DoNotOptimize(img.pix.data());
  }
}
CORV_BENCHMARK(BM_PaintTooltip, frame_copy)->Unit(benchmark::kMicrosecond);

// The first paint of a tooltip frame of a new size: what the frame that first shows a tooltip of
// that height pays once per layout.
void BM_TooltipFrame(benchmark::State& state) {
  rig r(unit::Race::Vavuzoviv);
  for (auto _ : state) {
    r.hud->tips.invalidate();  // forgets the frames painted
    benchmark::DoNotOptimize(r.hud->tips.frame(400, 200).get());
  }
}
CORV_BENCHMARK(BM_TooltipFrame, frame_copy)->Unit(benchmark::kMicrosecond);

}  // namespace
