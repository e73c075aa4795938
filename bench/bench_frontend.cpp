// The front end's start costs: the main menu from its start to its first frame (background key
// art scaled and darkened, wash, texts, the ten buttons), and the credits' rows over the real
// texts.
#include "bench/baseline.h"

#include "embedded_assets.h"
#include "grevel/event/bus.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/cache.h"
#include "grevel/render/drawstack.h"
#include "internal/engine/draw/heap.h"
#include "internal/scenes/credits/credits.h"
#include "internal/scenes/menu/menu.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace {

namespace gr = grevel::render;

void BM_MenuStart(benchmark::State& state) {
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
  // What the engine's batch loading leaves in the image cache before the menu starts.
  if (!gr::LoadSprite("assets/images/concept/corvalinth-key-art-v1.png") || !gr::LoadSprite("assets/images/icon.png")) {
    state.SkipWithError("the key art is not in the embedded assets");
    for (auto _ : state) {
    }
    return;
  }
  corv::scenetest::FakeWindow win;
  gr::Image frame(1920, 1080);
  for (auto _ : state) {
    corv::menu::forgetBackground();  // a first start: the key art stretched and darkened
    auto stack = gr::NewDrawStack(corv::draw::NewDrawStack());
    gr::SetDrawStack(stack);
    auto callers = grevel::event::NewCallerMap();
    auto bus = grevel::event::NewBus(callers.get());
    auto ctx = std::make_shared<grevel::scene::Context>();
    ctx->Window = &win;
    ctx->Handler = bus.get();
    ctx->CallerMap = callers.get();
    ctx->DrawStack = stack;
    auto run = corv::menu::start(ctx, corv::menu::SystemClock());
    run->waitBound();
    frame.Fill({0, 0, 0, 255});
    stack->PreDraw();
    stack->DrawToScreen(frame, {0, 0}, 1920, 1080);
    benchmark::DoNotOptimize(frame.pix.data());
    bus->Reset();
  }
}
CORV_BENCHMARK(BM_MenuStart, frame_copy)->Unit(benchmark::kMillisecond);

void BM_CreditsPage(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) {
    auto p = corv::credits::page();
    rows = p.size();
    benchmark::DoNotOptimize(p.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
CORV_BENCHMARK(BM_CreditsPage, scalar_ops)->Unit(benchmark::kMillisecond);

}  // namespace
