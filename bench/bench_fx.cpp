// The effect primitives: small particle stamps and the light pass at 1920 × 1080.
//
// Run pinned to one core for the single-core figures (taskset -c N). The light passes take the
// number of row-band workers as their argument; with several, the process CPU time sums the
// workers, so judge those by wall time on free cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "bench/baseline.h"
#include "internal/engine/fx/light.h"
#include "internal/engine/fx/stamps.h"

namespace {

using namespace corv::fx;
namespace gr = grevel::render;

Image ground(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, {uint8_t(40 + x % 60), uint8_t(30 + y % 50), 50, 255});
  return img;
}

Image glowPicture(int size, gr::Color c) {
  Image img(size, size);
  const double r = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x + 0.5 - r, y + 0.5 - r) / r;
      if (d < 1) img.SetColor(x, y, {c.r, c.g, c.b, static_cast<uint8_t>(255 * (1 - d) * (1 - d))});
    }
  return img;
}

// 1,000 soft and blob stamps of radius 1 to 6 over the screen, half of them added.
void BM_StampsSmall1000(benchmark::State& state) {
  Image dst = ground(1920, 1080);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> px(0, 1920), py(0, 1080), size(0.6, 6.4);
  struct S {
    double x, y, size;
  };
  std::vector<S> stamps(1000);
  for (auto& s : stamps) s = {px(rng), py(rng), size(rng)};
  for (auto _ : state) {
    for (size_t i = 0; i < stamps.size(); ++i) {
      const S& s = stamps[i];
      const Blend blend = i % 2 ? BlendAdd : BlendOver;
      if (i % 4 < 2) {
        blendStamp(dst, *stampFor(ShapeSoft, 0, static_cast<float>(s.size)), blend, s.x, s.y, 255, 160, 60, 0.8f);
      } else {
        stampBlob(dst, blend, static_cast<uint16_t>(i), s.x, s.y, s.size, 120, 200, 90, 0.9f);
      }
    }
  }
  benchmark::DoNotOptimize(dst.pix.data());
}
CORV_BENCHMARK(BM_StampsSmall1000, frame_copy)->Unit(benchmark::kMicrosecond);

// Every tile lit: a grid of flashes over the whole screen, gathered, bloomed and composited.
void BM_LightPassFullScreen(benchmark::State& state) {
  const int old = corv::draw::setRowWorkerCap(static_cast<int>(state.range(0)));
  Image frame = ground(1920, 1080);
  lightBuffer lb;
  std::vector<Light> lights;
  for (int y = 0; y < 1080 + 60; y += 60)
    for (int x = 0; x < 1920 + 60; x += 60) {
      Light l;
      l.X = x;
      l.Y = y;
      l.Radius = 48;
      l.Color = {255, static_cast<uint8_t>(120 + x % 120), static_cast<uint8_t>(60 + y % 180), 255};
      l.Intensity = 0.6;
      lights.push_back(l);
    }
  for (auto _ : state) {
    lb.reset(1920, 1080, 0, 0);
    for (const Light& l : lights) lb.addRadial(l);
    lb.bloom();
    lb.composite(frame, 0, 0);
  }
  benchmark::DoNotOptimize(frame.pix.data());
  corv::draw::setRowWorkerCap(old);
}
CORV_BENCHMARK(BM_LightPassFullScreen, frame_copy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A battle's light: 500 kept glows (units, buildings, nodes) and 30 flashes.
void BM_LightPassS1(benchmark::State& state) {
  const int old = corv::draw::setRowWorkerCap(static_cast<int>(state.range(0)));
  Image frame = ground(1920, 1080);
  lightBuffer lb;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> px(0, 1920), py(0, 1080), radius(20, 90);
  const Image glows[] = {glowPicture(6, {90, 200, 255, 255}), glowPicture(10, {255, 120, 60, 255}),
                         glowPicture(16, {160, 255, 120, 255})};
  struct G {
    const Image* img;
    double x, y;
  };
  std::vector<G> kept;
  for (int i = 0; i < 500; ++i) kept.push_back({&glows[i % 3], px(rng), py(rng)});
  std::vector<Light> flashes;
  for (int i = 0; i < 30; ++i) {
    Light l;
    l.X = px(rng);
    l.Y = py(rng);
    l.Radius = radius(rng);
    l.Color = {255, 200, 120, 255};
    l.Intensity = 0.8;
    flashes.push_back(l);
  }
  for (auto _ : state) {
    lb.reset(1920, 1080, 0, 0);
    for (const G& g : kept) lb.addStamp(*g.img, g.x, g.y, 0.5f);
    for (const Light& l : flashes) lb.addRadial(l);
    lb.bloom();
    lb.composite(frame, 0, 0);
  }
  benchmark::DoNotOptimize(frame.pix.data());
  corv::draw::setRowWorkerCap(old);
}
CORV_BENCHMARK(BM_LightPassS1, frame_copy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
