// The effects: small particle stamps, the light pass and the three passes at 1920 × 1080, and
// the cost of a recipe.
//
// Run pinned to one core for the single-core figures (taskset -c N). The light passes take the
// number of row-band workers as their argument; with several, the process CPU time sums the
// workers, so judge those by wall time on free cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "bench/baseline.h"
#include "internal/engine/fx/effects.h"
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
        blendStamp(dst, *stampFor(ShapeSoft, 0, static_cast<float>(s.size)), blend, s.x, s.y, 255, 160, 60,
                   0.8f);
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
CORV_BENCHMARK(BM_LightPassFullScreen, frame_copy)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

// A store filled for a busy battle: airborne particles of every shape (a third lit), decals,
// lines (arcs, beams, strands) and flashes; the three passes into 1920 × 1080, the store's
// clock standing still so every frame steps the same 1/60 s the first pass takes.
void fillStore(Effects& fx, int particles, int decals, int lines, int flashes) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> px(0, 1920), py(0, 1080), v(-60, 60), size(1, 14);
  for (int i = 0; i < particles; ++i) {
    Particle p;
    p.X = px(rng);
    p.Y = py(rng);
    p.Z = 10;
    p.VX = v(rng);
    p.VY = v(rng);
    p.VZ = v(rng);
    p.Life = 1e6f;
    p.Size0 = p.Size1 = size(rng);
    p.Start = p.End = {255, 170, 80};
    p.Alpha0 = p.Alpha1 = 0.8f;
    p.Shape = static_cast<Shape>(i % 5);
    p.Blend = i % 2 ? BlendAdd : BlendOver;
    p.Light = i % 3 == 0 ? 0.5f : 0;
    p.Seed = static_cast<uint16_t>(i);
    fx.parts.push_back(p);
  }
  for (int i = 0; i < decals; ++i) {
    Particle d;
    d.X = px(rng);
    d.Y = py(rng);
    d.Life = 1e6f;
    d.Size0 = d.Size1 = size(rng) * 1.5f;
    d.Start = d.End = {60, 30, 20};
    d.Alpha0 = d.Alpha1 = 0.6f;
    d.Ground = true;
    d.Shape = i % 2 ? ShapeBlob : ShapeSoft;
    fx.decals.push_back(d);
  }
  for (int i = 0; i < lines; ++i) {
    Line l;
    l.X0 = px(rng);
    l.Y0 = py(rng);
    l.X1 = l.X0 + v(rng) * 3;
    l.Y1 = l.Y0 + v(rng) * 3;
    l.Life = 1e6;
    l.Color = {140, 200, 255};
    l.Alpha = 0.9;
    l.Width = i % 3 == 0 ? 4 : 1;
    l.Jag = i % 3 == 0 ? 0.12 : 0;
    l.Branches = i % 3 == 0 ? 2 : 0;
    l.Sag = i % 3 == 2 ? 20 : 0;
    l.Blend = i % 3 == 2 ? BlendOver : BlendAdd;
    l.Light = i % 3 == 0 ? 0.6 : 0;
    l.Seed = i + 1;
    fx.lines.push_back(l);
  }
  for (int i = 0; i < flashes; ++i) {
    flash f;
    f.l.X = px(rng);
    f.l.Y = py(rng);
    f.l.Radius = 40;
    f.l.Color = {255, 220, 160, 255};
    f.l.Intensity = 0.8;
    f.life = 1e6;
    fx.flashes.push_back(f);
  }
}

void passes(benchmark::State& state, int particles, int decals, int lines, int flashes) {
  const int old = corv::draw::setRowWorkerCap(static_cast<int>(state.range(0)));
  Effects fx(nullptr, [] { return 1.0; });
  fillStore(fx, particles, decals, lines, flashes);
  const Image base = ground(1920, 1080);
  Image frame = base;
  for (auto _ : state) {
    state.PauseTiming();
    frame = base;
    state.ResumeTiming();
    for (auto pass : {passGround, passAir, passLight}) fx.drawPass(frame, 0, 0, pass);
  }
  benchmark::DoNotOptimize(frame.pix.data());
  corv::draw::setRowWorkerCap(old);
}

void BM_EffectsPassesS2(benchmark::State& state) { passes(state, 4000, 700, 600, 400); }
CORV_BENCHMARK(BM_EffectsPassesS2, frame_copy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EffectsPassesS1(benchmark::State& state) { passes(state, 1500, 0, 100, 0); }
CORV_BENCHMARK(BM_EffectsPassesS1, frame_copy)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One Vavuzoviv death of a 40-pixel unit: three arcs, sparks, a fireball with its smoke, shards and
// a scorch, every draw from the store's generator. The store is emptied between deaths so none is
// refused.
void BM_RecipeDeathVavuzoviv(benchmark::State& state) {
  Effects fx(nullptr, [] { return 1.0; });
  for (auto _ : state) {
    fx.Death(corv::unit::Race::Vavuzoviv, 960, 540, 40, 0);
    fx.pending.clear();
    fx.lines.clear();
    fx.flashes.clear();
  }
}
CORV_BENCHMARK(BM_RecipeDeathVavuzoviv, scalar_ops)->Unit(benchmark::kMicrosecond);

}  // namespace
