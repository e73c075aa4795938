// The draw stacks' kernels and the world heap's frame.
//
// Run pinned to one core for the single-core figures (taskset -c N); BM_HeapFrameS1/8 lets the
// row bands use eight workers (its process CPU time sums them, so judge it by wall time on free
// cores). Pixel rates are reported as items per second, their ratios per pixel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>

#include "bench/baseline.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/draw/kernels.h"
#include "internal/engine/draw/sprites.h"

namespace {

using namespace corv::draw;
namespace gr = grevel::render;

Image background(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
  return img;
}

// A d × d body: a disc whose inner part (60 % of the disc's pixels) is opaque, inside a
// translucent team glow ring.
std::shared_ptr<const Image> body(int d, gr::Color team) {
  auto img = std::make_shared<Image>(d, d);
  const double r = d / 2.0;
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      const double q = std::hypot(x + 0.5 - r, y + 0.5 - r) / r;
      if (q >= 1) continue;
      const uint8_t a = q < 0.775 ? 255 : static_cast<uint8_t>(40 + 150 * (1 - q) / 0.225);
      img->Set(x, y, gr::Premultiply({team.r, team.g, team.b, a}));
    }
  return img;
}

void BM_BlendOverTranslucent(benchmark::State& state) {
  Image dst = background(1920, 1080);
  auto src = std::make_shared<Image>(80, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) {
      const uint8_t a = static_cast<uint8_t>(20 + (x * 3 + y * 2) % 200);
      src->Set(x, y, gr::Premultiply({200, 120, 40, a}));
    }
  int64_t px = 0;
  int i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 64; ++k, ++i) blendOver(dst, *src, (i * 97) % 1800, (i * 53) % 960);
    px += 64 * 80 * 80;
  }
  benchmark::DoNotOptimize(dst.pix.data());
  state.SetItemsProcessed(px);
  state.SetLabel(std::string(Kernels().name));
}
CORV_BENCHMARK(BM_BlendOverTranslucent, frame_copy, corv::bench::PerItem());

void BM_DarkenShadows(benchmark::State& state) {
  Image dst = background(1920, 1080);
  Alpha m(80, 28);
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 80; ++x) m.Row(y)[x] = static_cast<uint8_t>(1 + (x + 5 * y) % 140);
  int64_t px = 0;
  int i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 64; ++k, ++i) darkenAlpha(dst, m, (i * 97) % 1800, (i * 53) % 1040);
    px += 64 * 80 * 28;
  }
  benchmark::DoNotOptimize(dst.pix.data());
  state.SetItemsProcessed(px);
  state.SetLabel(std::string(Kernels().name));
}
CORV_BENCHMARK(BM_DarkenShadows, frame_copy, corv::bench::PerItem());

// Ordering 6,000 renderables on the world heap: every ground y changes each frame.
void BM_HeapSort6000(benchmark::State& state) {
  drawHeap h(false);
  std::vector<std::shared_ptr<depthSprite>> sprites;
  auto img = body(48, {200, 60, 60, 255});
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> gy(0, 4000);
  const int64_t layers[] = {10, 20, 22, 25, 30};
  for (int i = 0; i < 6000; ++i) {
    auto s = newDepthSprite();
    s->Place(img, 0, 0, gy(rng));
    h.Add(s, {layers[i % 5]});
    sprites.push_back(s);
  }
  h.PreDraw();
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& s : sprites) s->Place(img, 0, 0, gy(rng));
    state.ResumeTiming();
    h.order();
  }
}
CORV_BENCHMARK(BM_HeapSort6000, scalar_ops)->Unit(benchmark::kMillisecond);

// One world frame at 1920 × 1080: 500 bodies of 48 to 100 pixels with prepared runs, their
// shadows and 1,000 small marks. Body art is shared per size and team, as the unit renderers
// share it per type and team (here up to 159 distinct pictures). The argument is the number of
// row-band workers.
void BM_HeapFrameS1(benchmark::State& state) {
  const int old = setRowWorkerCap(static_cast<int>(state.range(0)));
  drawHeap h(false);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> size(48, 100), px(0, 1900), py(0, 1060);
  const gr::Color teams[] = {{190, 60, 70, 255}, {70, 150, 200, 255}, {200, 170, 60, 255}};
  std::vector<RenderablePtr> keep;
  std::map<std::pair<int, int>, RunsPtr> art;
  for (int i = 0; i < 500; ++i) {
    const int d = size(rng);
    RunsPtr& runs = art[{d, i % 3}];
    if (!runs) runs = prepareSpriteRuns(body(d, teams[i % 3]));
    auto img = runs->img;
    auto s = newDepthSprite();
    const double x = px(rng) - d / 2.0, y = py(rng) - d / 2.0;
    s->SetPrepared(runs);
    s->Place(img, x, y, y + d);
    h.Add(s, {20});
    auto m = std::make_shared<Alpha>(d, d / 3);
    for (auto& b : m->pix) b = 90;
    auto sh = newShadowSprite();
    sh->Place(m, x + d * 0.2, y + d * 0.8);
    h.Add(sh, {10});
    keep.push_back(s);
    keep.push_back(sh);
  }
  auto bar = std::make_shared<Image>(24, 4);
  bar->Fill({40, 200, 60, 255});
  for (int i = 0; i < 1000; ++i) {
    auto mk = newSwapSprite(bar, px(rng), py(rng));
    h.Add(mk, {25});
    keep.push_back(mk);
  }
  Image target = background(1920, 1080);
  h.PreDraw();
  for (auto _ : state) h.DrawToScreen(target, {0, 0}, 1920, 1080);
  benchmark::DoNotOptimize(target.pix.data());
  setRowWorkerCap(old);
}
CORV_BENCHMARK(BM_HeapFrameS1, frame_copy)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
