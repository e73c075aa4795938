/*
 * Turns embedded font bytes into cached faces and uses them to draw, measure, cut and wrap
 * strings. Face answers from its cache or, under the same lock, parses the weight's font if needed
 * and generates the face. Text and Outlined draw dark copies first and the coloured string last.
 * Placement, Fit and Wrap share the width that Measure gives, so they agree on rounding.
 */
#include "internal/engine/hudart/text.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "base/lasting.h"
#include "base/utf8.h"
#include "embedded_assets.h"
#include "grevel/render/truetype.h"

namespace corv::hudart {

namespace {

namespace gr = grevel::render;

// Gives an empty view when no embedded file has this path.
std::string_view findAsset(std::string_view path) {
  for (const auto& f : corv::assets::Files()) {
    if (f.path == path) return f.data;
  }
  return {};
}

// Sizes are whole tenths so that keys compare exactly: 14.04 and 13.96 both become 140.
struct faceKey {
  int w;
  int64_t size;  // tenths of a pixel
  bool operator<(const faceKey& o) const { return std::pair(w, size) < std::pair(o.w, o.size); }
};

// The face lock guards both caches. Each weight value's file is parsed once, on its first face.
struct FaceCache {
  std::mutex mu;
  std::map<int, std::shared_ptr<const gr::TrueTypeFont>> fonts;  // parsed, by weight value
  std::map<faceKey, FontFace> faces;
};
FaceCache& faceCache() {
  static auto& c = base::Lasting<FaceCache>();
  return c;
}

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "hudart: %s\n", what.c_str());
  std::abort();
}

// The size in tenths of a pixel, rounded half away from zero; NaN and absurd sizes are held
// to what a face can take.
int64_t tenths(double size) {
  double t = std::round(size * 10);
  // Written as a negation because NaN fails every comparison and so lands here too. Both limits
  // are applied before the cast, which is undefined for a double outside the integer's range.
  if (!(t >= 1)) return 1;
  if (t > 1e6) return 1000000;
  return static_cast<int64_t>(t);
}

// Draws s with its pen at (x, y) in the premultiplied colour p; returns the pen's end.
int64_t drawIn(Image& dst, const FontFace& face, int64_t x, int64_t y, std::string_view s, gr::Pixel p) {
  auto f = face->CopyWithColor(gr::GlyphColor::UniformPremultiplied(p));
  // Whole pixels become 26.6 units by multiplying by 64, in 64 bits so that the product cannot
  // overflow.
  return f->DrawString(dst, static_cast<gr::Fixed>(x * 64), static_cast<gr::Fixed>(y * 64), s).X();
}

gr::Pixel pixelOf(RGBA c) { return gr::Pixel{c.R, c.G, c.B, c.A}; }

// The code points of s, as byte slices.
std::vector<std::string_view> characters(std::string_view s) {
  // The slices point into s, so its bytes must outlive the result.
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    base::DecodeRune(s, i, n);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string_view TTF(Weight w) {
  static const std::string_view bold = findAsset("assets/fonts/hud-bold.ttf");
  static const std::string_view medium = findAsset("assets/fonts/hud-medium.ttf");
  return w == WeightBold ? bold : medium;
}

FontFace Face(Weight w, double size) {
  FaceCache& cache = faceCache();
  // Held through parsing and generating, so threads that miss on the same key at once still end up
  // with one face.
  std::scoped_lock lock(cache.mu);
  faceKey key{static_cast<int>(w), tenths(size)};
  auto it = cache.faces.find(key);
  if (it != cache.faces.end()) return it->second;
  auto parsed = cache.fonts.find(key.w);
  if (parsed == cache.fonts.end()) {
    auto ttf = gr::ParseTrueTypeView(TTF(w));
    if (!ttf.ok()) fatal("the embedded HUD font does not parse: " + ttf.error().Message());
    parsed = cache.fonts.emplace(key.w, *ttf).first;
  }
  // Every size of a weight is made from its one parsed font: a face of its own over the same
  // bytes, in the same FreeType library.
  gr::FontGenerator g;
  g.RawFile = TTF(w);
  // Taken from the key, not the argument, so the face does not depend on which of several near
  // sizes was asked for first.
  g.Size = static_cast<double>(key.size) / 10;
  g.DPI = 72;
  g.Hinting = gr::Hinting::Full;
  g.Color = gr::UniformColor(gr::Color{255, 255, 255, 255});
  auto f = g.GenerateFrom(parsed->second);
  if (!f.ok()) fatal("the embedded HUD font makes no face: " + f.error().Message());
  FontFace face = *f;
  cache.faces.emplace(key, face);
  return face;
}

int Text(Image& dst, const FontFace& face, int x, int y, std::string_view s, RGBA c) {
  if (face == nullptr) return x;
  // The shadow is drawn first so that the text covers it where they overlap.
  drawIn(dst, face, int64_t{x} + 1, int64_t{y} + 1, s, gr::Pixel{0, 0, 0, 170});
  int64_t end = drawIn(dst, face, x, y, s, pixelOf(premulStraight(c)));
  // 32-bit arithmetic that wraps instead of overflowing.
  return static_cast<int32_t>(static_cast<uint32_t>(end) + 63u) >> 6;
}

int TextRight(Image& dst, const FontFace& face, int x, int y, std::string_view s, RGBA c) {
  return Text(dst, face, x - Measure(face, s), y, s, c);
}

int TextCentre(Image& dst, const FontFace& face, int x, int y, std::string_view s, RGBA c) {
  return Text(dst, face, x - Measure(face, s) / 2, y, s, c);
}

void Outlined(Image& dst, const FontFace& face, int x, int y, std::string_view s, RGBA c) {
  if (face == nullptr) return;
  // Four sides plus the lower right diagonal, all drawn before the coloured text covers the
  // middle.
  static constexpr int offsets[5][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {1, 1}};
  auto dark = face->CopyWithColor(gr::GlyphColor::UniformPremultiplied(gr::Pixel{0, 0, 0, 220}));
  for (const auto& o : offsets) {
    dark->DrawString(dst, static_cast<gr::Fixed>((int64_t{x} + o[0]) * 64),
                     static_cast<gr::Fixed>((int64_t{y} + o[1]) * 64), s);
  }
  drawIn(dst, face, x, y, s, pixelOf(premulStraight(c)));
}

int Measure(const FontFace& face, std::string_view s) {
  if (face == nullptr) return 0;
  // Adding 63 before the shift rounds up: 64 units give 1 pixel, 65 give 2.
  return (face->MeasureString(s) + 63) >> 6;
}

int Ascent(const FontFace& face) {
  if (face == nullptr) return 0;
  return (face->Metrics().Ascent + 63) >> 6;
}

// Drops one code point at a time from the end and measures the whole candidate again with its
// ellipsis. The fallback to the first character is not measured, so it may be wider than maxW.
std::string Fit(const FontFace& face, std::string_view s, int maxW) {
  if (Measure(face, s) <= maxW) return std::string(s);
  std::vector<std::string_view> cs = characters(s);
  size_t n = cs.size();
  while (n > 1) {
    --n;
    std::string t;
    for (size_t i = 0; i < n; ++i) t += cs[i];
    t += "\u2026";
    if (Measure(face, t) <= maxW) return t;
  }
  return cs.empty() ? std::string() : std::string(cs[0]);
}

std::vector<std::string> Wrap(const FontFace& face, std::string_view s, int maxW) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = s.find(' ', i);
    if (end == std::string_view::npos) end = s.size();
    std::string_view word = s.substr(i, end - i);
    i = end;
    // The joined line is measured as a whole, space included. An empty line skips the test, which
    // lets an overlong word in.
    if (!line.empty() && Measure(face, line + " " + std::string(word)) > maxW) {
      lines.push_back(std::move(line));
      line = std::string(word);
    } else if (line.empty()) {
      line = std::string(word);
    } else {
      line += " ";
      line += word;
    }
  }
  // The loop pushes a line only when the next word does not fit, so the last one is still pending
  // here. Input of spaces alone leaves it empty and gives no lines.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void Blit(Image& dst, const Image* src, int x, int y) {
  if (src == nullptr) return;
  grevel::render::DrawImage(dst, *src, x, y);
}

}  // namespace corv::hudart
