// The menu font cache and TextImage.
#include <bit>
#include <map>
#include <mutex>
#include <tuple>

#include "base/lasting.h"
#include "internal/engine/ui/button.h"

namespace corv::ui {

namespace gr = grevel::render;

namespace {

// Cache key: two requests share a font when weight, size bits and all four colour channels agree.
// By bits, 0.0 and -0.0 are two keys.
struct fontKey {
  double size;
  bool bold;
  gr::Color c;
  // Sizes compare by their bits, so that even a NaN size is one key.
  auto tie() const { return std::tuple(std::bit_cast<uint64_t>(size), bold, c.r, c.g, c.b, c.a); }
  bool operator<(const fontKey& o) const { return tie() < o.tie(); }
};

// Guards the map. Font holds it from lookup to insertion, so two callers asking for the same key
// do not both generate the font.
std::mutex fontCacheMu;
std::map<fontKey, std::shared_ptr<gr::Font>>& fontCache() {
  static auto& m = base::Lasting<std::map<fontKey, std::shared_ptr<gr::Font>>>();
  return m;
}

}  // namespace

std::shared_ptr<gr::Font> Font(bool bold, gr::Color c, double size) {
  std::scoped_lock lock(fontCacheMu);
  fontKey key{size, bold, c};
  auto it = fontCache().find(key);
  if (it != fontCache().end()) return it->second;
  gr::FontGenerator g = gr::DefaultFontGenerator;
  g.RawFile = hudart::TTF(bold ? hudart::WeightBold : hudart::WeightMedium);
  g.File.clear();
  static_cast<gr::FontOptions&>(g) = gr::FontOptions{};
  g.Size = size;
  g.Color = gr::UniformColor(c);
  auto made = g.Generate();
  // The fallback is stored under the key too, so a failed generation is not tried again for it.
  std::shared_ptr<gr::Font> f = made.ok() ? *made : gr::DefaultFont();
  fontCache().emplace(key, f);
  return f;
}

// Metrics are in 1/64 pixel and round up: 65 becomes 2, 64 becomes 1. The three spare pixels leave
// a margin around text drawn from x = 1.
hudart::Image TextImage(std::string_view s, hudart::Weight w, hudart::RGBA c, double size) {
  hudart::FontFace face = hudart::Face(w, size);
  const auto m = face->Metrics();
  const int a = (m.Ascent + 63) >> 6;
  const int d = (m.Descent + 63) >> 6;
  hudart::Image img(hudart::Measure(face, s) + 3, a + d + 3);
  hudart::Text(img, face, 1, a + 1, s, c);
  return img;
}

}  // namespace corv::ui
