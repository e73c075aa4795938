// Drawing throughput: blending sprites into a full-HD frame, and one frame's heap pass.
#include "bench/baseline.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "grevel/render/blend.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/sprite.h"

namespace {

using namespace grevel::render;

// A small fixed generator so every run places the same sprites.
struct Lcg {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
};

// A 32 × 32 sprite translucent everywhere (alpha 64 … 224), so every pixel takes the full blend.
std::shared_ptr<const Image> TranslucentSprite() {
  auto img = std::make_shared<Image>(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      auto a = static_cast<uint8_t>(64 + (x + y) * 160 / 62);
      img->SetColor(x, y, Color{static_cast<uint8_t>(x * 8), 90, static_cast<uint8_t>(y * 8), a});
    }
  return img;
}

void BM_DrawSprites5000(benchmark::State& state) {
  Image frame(1920, 1080);
  frame.Fill(Pixel{30, 60, 90, 255});
  auto img = TranslucentSprite();
  Lcg rng{42};
  std::vector<std::shared_ptr<Sprite>> sprites;
  for (int i = 0; i < 5000; ++i) {
    sprites.push_back(NewSprite(rng.Next() % (1920 - 32), rng.Next() % (1080 - 32), img));
  }
  for (auto _ : state) {
    for (const auto& s : sprites) s->Draw(frame, 0, 0);
    benchmark::ClobberMemory();
  }
  const double pixels = 5000.0 * 32 * 32;
  state.counters["Mpix/s"] =
      benchmark::Counter(pixels / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::string(BlendRowImplName()));
}
CORV_BENCHMARK(BM_DrawSprites5000, frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A renderable that costs nothing to draw, so the pass measures ordering and culling.
class Marker : public Layered<Renderable> {
 public:
  void Draw(Image&, double, double) override { ++draws; }
  int64_t draws = 0;
};

void BM_HeapSort20000(benchmark::State& state) {
  auto heap = NewDynamicHeap();
  DrawStack stack({heap});
  Lcg rng{7};
  std::vector<std::shared_ptr<Marker>> all;
  for (int i = 0; i < 20000; ++i) {
    auto m = std::make_shared<Marker>();
    m->SetPos(rng.Next() % 4000, rng.Next() % 3000);
    all.push_back(m);
    (void)stack.Draw(m, {static_cast<int64_t>(rng.Next() % 200)});
  }
  stack.PreDraw();
  Image frame(8, 8);
  for (auto _ : state) {
    heap->DrawToScreen(frame, {1000, 1000}, 1920, 1080);
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
CORV_BENCHMARK(BM_HeapSort20000, scalar_ops)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
