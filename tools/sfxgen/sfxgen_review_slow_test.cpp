// A review sheet of every generated sound, for a person to look at: one row per sound with its
// name, its waveform and its spectrogram (log frequency, 40 Hz at the bottom to 16 kHz at the
// top; brighter is louder). Written to the build folder as sfx_review.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/png_write.h"
#include "grevel/render/font.h"
#include "grevel/render/image.h"
#include "tools/sfxgen/analysis.h"
#include "tools/sfxgen/sounds.h"

namespace sfxgen {
namespace {

namespace render = grevel::render;

constexpr int kLabelW = 230, kWaveW = 560, kSpecW = 560, kRowH = 110, kGap = 6;

// A dark-to-bright colour ramp for decibels from -90 to 0.
render::Color Heat(double db) {
  const double x = std::clamp((db + 90) / 90, 0.0, 1.0);
  const auto c = [](double v) { return uint8_t(std::clamp(v, 0.0, 1.0) * 255); };
  return {c(1.5 * x - 0.2), c(2.0 * x - 0.9), c(x < 0.5 ? 0.4 + x : 2.4 - 2.6 * x), 255};
}

void Waveform(render::Image& img, int x0, int y0, const Buffer& s) {
  const int mid = y0 + kRowH / 2;
  for (int x = 0; x < kWaveW; ++x) img.SetColor(x0 + x, mid, {60, 60, 70, 255});
  for (int x = 0; x < kWaveW; ++x) {
    const size_t a = s.size() * size_t(x) / kWaveW, b = std::max(a + 1, s.size() * size_t(x + 1) / kWaveW);
    double lo = 0, hi = 0;
    for (size_t i = a; i < b && i < s.size(); ++i) lo = std::min(lo, s[i]), hi = std::max(hi, s[i]);
    const int top = mid - int(hi * (kRowH / 2 - 2)), bottom = mid - int(lo * (kRowH / 2 - 2));
    for (int y = top; y <= bottom; ++y) img.SetColor(x0 + x, y, {120, 220, 140, 255});
  }
}

void Spectrogram(render::Image& img, int x0, int y0, const Buffer& s) {
  // Short windows for effects (time detail), long ones for music (pitch detail).
  const size_t n = s.size() < size_t(kRate) ? 512 : 2048;
  const double fLo = 40, fHi = 16000;
  for (int x = 0; x < kSpecW; ++x) {
    const size_t centre = s.size() * size_t(x) / kSpecW;
    const size_t at = centre > n / 2 ? centre - n / 2 : 0;
    const auto p = analysis::PowerSpectrum(s, at, n);
    for (int y = 0; y < kRowH; ++y) {
      const double f = fLo * std::pow(fHi / fLo, double(kRowH - 1 - y) / (kRowH - 1));
      const size_t k = std::min(p.size() - 1, size_t(f * n / kRate));
      const double db = 10 * std::log10(p[k] / (n * n / 16.0) + 1e-12);
      img.SetColor(x0 + x, y0 + y, Heat(db));
    }
  }
}

TEST(SfxgenReviewTest, SheetOfEverySound) {
  const auto sounds = MakeAll();
  const int w = kLabelW + kWaveW + kSpecW + 4 * kGap;
  const int h = int(sounds.size()) * (kRowH + kGap) + kGap + 24;
  render::Image img(w, h);
  img.Fill(render::Premultiply({18, 18, 24, 255}));
  auto font = render::DefaultFont();
  font->DrawString(img, kGap * 64, 16 * 64, "sound");
  font->DrawString(img, (kLabelW + 2 * kGap) * 64, 16 * 64, "waveform");
  font->DrawString(img, (kLabelW + kWaveW + 3 * kGap) * 64, 16 * 64, "spectrogram, 40 Hz - 16 kHz (log)");
  for (size_t r = 0; r < sounds.size(); ++r) {
    const auto& snd = sounds[r];
    const int y0 = 24 + kGap + int(r) * (kRowH + kGap);
    const std::string name = std::filesystem::path(snd.path).stem().string();
    font->DrawString(img, kGap * 64, (y0 + 40) * 64, name);
    font->DrawString(img, kGap * 64, (y0 + 62) * 64,
                     fmt::format("{:.2f} s{}", double(snd.samples.size()) / kRate, snd.loop ? ", loop" : ""));
    Waveform(img, kLabelW + 2 * kGap, y0, snd.samples);
    Spectrogram(img, kLabelW + kWaveW + 3 * kGap, y0, snd.samples);
  }
  // Straight RGBA for the file: every pixel is opaque, so premultiplied equals straight.
  const std::string out = std::string(CORV_SFX_DIR) + "/../sfx_review.png";
  ASSERT_TRUE(base::WritePNG(out, img.width, img.height, img.pix.data(), img.stride).ok());
  std::printf("review sheet: %s\n", out.c_str());
}

}  // namespace
}  // namespace sfxgen
