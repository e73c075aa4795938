// Text drawing: HUD-size strings through the default font's glyph cache.
#include "bench/baseline.h"

#include <fmt/format.h>

#include "grevel/render/font.h"

namespace {

using grevel::render::Image;

// 500 texts at 18 px spread over a 1920 × 1080 frame, the kind of strings a HUD shows.
void BM_Text500(benchmark::State& state) {
  // Size and colour are set on a copy, so the shared default generator stays as it was.
  grevel::render::FontGenerator g = grevel::render::DefaultFontGenerator;
  g.Size = 18;
  g.Color = grevel::render::UniformColor({235, 225, 200, 255});
  auto font = g.Generate();
  if (!font.ok()) {
    state.SkipWithError(font.error().Message().c_str());
    return;
  }
  const char* labels[] = {"Energy", "Biomass", "Supply", "Hatchery", "Attack", "Armour", "Queue", "Research"};
  std::vector<std::shared_ptr<grevel::render::Text>> texts;
  for (int i = 0; i < 500; ++i) {
    // 37 shares no factor with 2000, so the first numbers, and with them all 500 strings, differ:
    // i = 499 gives "Hatchery 463 / 249".
    std::string s = fmt::format("{} {} / {}", labels[i % 8], (i * 37) % 2000, 200 + i % 50);
    // Ten columns by fifty rows; the last text starts at (1715, 1032), still inside the frame.
    texts.push_back((*font)->NewText(s, (i % 10) * 190 + 5, (i / 10) * 21 + 3));
  }
  Image frame(1920, 1080);
  int64_t glyphs = 0;
  // Characters of one pass, spaces included, not multiplied by the iterations.
  for (const auto& t : texts) glyphs += static_cast<int64_t>(t->StringLiteral().size());
  for (auto _ : state) {
    for (const auto& t : texts) t->Draw(frame, 0, 0);
    // Exposing the pixel pointer lets ClobberMemory force the writes to happen.
    benchmark::DoNotOptimize(frame.pix.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
  state.counters["glyphs"] = static_cast<double>(glyphs);
}
CORV_BENCHMARK(BM_Text500, frame_copy)->Unit(benchmark::kMillisecond);

}  // namespace
