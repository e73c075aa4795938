// The resource tab, the command card and the tooltip repainted at 1920 × 1080 with faces, cells,
// glyphs, icons and the tooltip's frame already cached: what the frame that repaints one of them
// costs. Each iteration clears the panel picture first, as the panel does before it hands it to
// the painter. BM_TooltipFrame measures the one cost that is not cached: a tooltip frame of a size
// not seen before.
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

namespace {

using namespace corv;

// A HUD whose tab, card and tooltip painters the benchmark can call.
class consoleHUD : public hud::HUD {
 public:
  using HUD::HUD;
  using HUD::paintResources;

  hud::Image tabPicture() const {
    return hud::Image(layout.res.Max.X - layout.res.Min.X, layout.res.Max.Y - layout.res.Min.Y);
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
  r.hud->paintResources(img, v);
  for (auto _ : state) {
    clear(img);
    r.hud->paintResources(img, v);
    benchmark::DoNotOptimize(img.pix.data());
  }
}
CORV_BENCHMARK(BM_PaintResources, frame_copy)->Unit(benchmark::kMicrosecond);

}  // namespace
