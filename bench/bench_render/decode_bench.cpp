// Decoding a sprite sheet as the game ships them: 700 × 800 straight RGBA, made by our own PNG
// writer, through the PNG decoder and the premultiply of ToImage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/png_write.h"
#include "bench/baseline.h"
#include "grevel/render/decode.h"
#include "grevel/render/decode_stb.h"

namespace {

// A sheet of 10 × 10 frames of 70 × 80: soft-edged shapes with shading, outlines and flat
// transparent margins, like the procedural art.
std::string SpriteSheetPNG() {
  const int w = 700, h = 800;
  std::vector<uint8_t> px(size_t(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int fx = x % 70, fy = y % 80, frame = (y / 80) * 10 + x / 70;
      const double dx = (fx - 35) / 26.0, dy = (fy - 42) / (30.0 + frame % 7);
      const double d = std::sqrt(dx * dx + dy * dy);
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      if (d > 1.05) continue;
      const double shade = 0.55 + 0.45 * (1 - d) + 0.1 * std::sin(frame + fx * 0.3);
      p[0] = static_cast<uint8_t>(std::clamp(180 * shade + (frame * 7) % 40, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(70 * shade + (fy % 9 == 0 ? 30 : 0), 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(90 * shade + d * 40, 0.0, 255.0));
      p[3] = d > 0.95 ? static_cast<uint8_t>((1.05 - d) * 2550) : d > 0.88 ? 255 : 240;
      if (d > 0.88 && d <= 0.95) p[0] = p[1] = p[2] = 30;  // outline
    }
  }
  return *base::EncodePNG(w, h, px.data());
}

void BM_DecodePNG700x800(benchmark::State& state) {
  const std::string png = SpriteSheetPNG();
  for (auto _ : state) {
    std::istringstream in(png);
    auto d = grevel::render::DecodePNG(in);
    if (!d.ok()) {
      state.SkipWithError(d.error().Message().c_str());
      break;
    }
    grevel::render::Image img = grevel::render::ToImage(std::move(*d));
    benchmark::DoNotOptimize(img.pix.data());
  }
  state.counters["file_kB"] = static_cast<double>(png.size()) / 1024.0;
}
CORV_BENCHMARK(BM_DecodePNG700x800, scalar_ops)->Unit(benchmark::kMillisecond);

// The same sheet through stb_image, the path of builds without libpng: for comparison.
void BM_DecodePNG700x800Stb(benchmark::State& state) {
  const std::string png = SpriteSheetPNG();
  for (auto _ : state) {
    auto d = grevel::render::StbDecode(grevel::render::decodecheck::Format::PNG, png);
    if (!d.ok()) {
      state.SkipWithError(d.error().Message().c_str());
      break;
    }
    grevel::render::Image img = grevel::render::ToImage(std::move(*d));
    benchmark::DoNotOptimize(img.pix.data());
  }
}
CORV_BENCHMARK(BM_DecodePNG700x800Stb, scalar_ops)->Unit(benchmark::kMillisecond);

}  // namespace
