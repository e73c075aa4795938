#include "internal/engine/hudart/glyph.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corv::hudart {
namespace {

constexpr RGBA kWhite{255, 255, 255, 255};

// The number of columns of row y, from the left edge, until the first pixel that is neither
// transparent nor outline-dark.
int firstFillColumn(const Image& img, int y) {
  for (int x = 0; x < img.width; ++x) {
    if (img.At(x, y).r > 60) return x;
  }
  return -1;
}

TEST(Glyph, SmallSizesRenderAtFourAndAreCachedThere) {
  auto a = GlyphImage(GlyphBolt, 2, kWhite);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 4);
  EXPECT_EQ(a->height, 4);
  EXPECT_EQ(a->minX, 0);
  EXPECT_EQ(GlyphImage(GlyphBolt, 4, kWhite), a);
  EXPECT_EQ(GlyphImage(GlyphBolt, -3, kWhite), a);
  EXPECT_EQ(GlyphImage(GlyphBolt, 4, kWhite), GlyphImage(GlyphBolt, 4, kWhite));
}

TEST(Glyph, AlphaIsPartOfTheKeyButNotOfThePixels) {
  auto opaque = GlyphImage(GlyphHeart, 24, RGBA{200, 40, 40, 255});
  auto faint = GlyphImage(GlyphHeart, 24, RGBA{200, 40, 40, 10});
  EXPECT_NE(opaque, faint);
  EXPECT_EQ(*opaque, *faint);
}

TEST(Glyph, SharedShapesAndTheFallbackDisc) {
  EXPECT_EQ(*GlyphImage(GlyphShield, 32, kWhite), *GlyphImage(GlyphArmour, 32, kWhite));
  EXPECT_EQ(*GlyphImage(GlyphCrosshair, 32, kWhite), *GlyphImage(GlyphTarget, 32, kWhite));
  auto d28 = GlyphImage(static_cast<Glyph>(28), 40, kWhite);
  auto dneg = GlyphImage(static_cast<Glyph>(-1), 40, kWhite);
  EXPECT_EQ(*d28, *dneg);
  // A centred disc of radius a quarter of the side: the middle row's fill runs from 10 to 30.
  EXPECT_EQ(d28->At(20, 20).a, 255);
  EXPECT_EQ(d28->At(20, 20).r, d28->At(20, 20).g);
  EXPECT_EQ(firstFillColumn(*d28, 20), 10);
  EXPECT_EQ(d28->At(5, 20).a, 0);
  EXPECT_EQ(d28->At(20, 5).a, 0);
  // Every named glyph draws something of its own.
  for (int g = 0; g < GlyphCount; ++g) {
    if (g == GlyphArmour || g == GlyphTarget) continue;
    auto img = GlyphImage(static_cast<Glyph>(g), 36, kWhite);
    EXPECT_NE(*img, *d28) << g;
    EXPECT_NE(*img, *GlyphImage(static_cast<Glyph>(28), 36, kWhite)) << g;
  }
}

TEST(Glyph, OutlineWidthGrowsWithTheSize) {
  // Around the fallback disc (radius a quarter of the side) every pixel outside the fill is
  // the dark outline at 0.85·clamp01(0.5 - (D - ow)) for its distance D: ow is 1 pixel up to
  // 18 pixels and 2 at 36.
  struct Case {
    int size;
    double ow;
  } cases[] = {{12, 1}, {18, 1}, {36, 2}};
  for (const auto& c : cases) {
    auto img = GlyphImage(static_cast<Glyph>(99), c.size, kWhite);
    const double half = c.size / 2.0;
    int dark = 0;
    for (int y = 0; y < c.size; ++y) {
      for (int x = 0; x < c.size; ++x) {
        double D = std::hypot(x + 0.5 - half, y + 0.5 - half) - c.size / 4.0;
        if (D < 0.5) continue;
        double want = 255 * 0.85 * clamp01(0.5 - (D - c.ow));
        auto p = img->At(x, y);
        EXPECT_NEAR(p.a, want, 1) << c.size << ": " << x << "," << y;
        EXPECT_EQ(p.r, 0);
        if (p.a > 100) ++dark;
      }
    }
    EXPECT_GT(dark, 0) << c.size;
  }
}

TEST(Glyph, WhiteFillIsShadedFromTopToBottom) {
  // The battery's body spans v = -0.62 to 0.85; column 19 of a 64-pixel glyph (u = -0.39) is
  // inside it and clear of the slot.
  const int size = 64;
  auto img = GlyphImage(GlyphBattery, size, kWhite);
  // Rows above v = -0.2 (y <= 25) saturate to pure white: the shade is above 1 there.
  for (int y = 14; y <= 25; ++y) EXPECT_EQ(img->At(19, y), (grevel::render::Pixel{255, 255, 255, 255})) << y;
  // Below, each row is white times 1.12 - 0.15·(1 + v): row 58 (v = 0.828) about 0.846.
  for (int y : {40, 50, 58}) {
    double v = (y + 0.5 - 32) / 32;
    double want = (1.12 - 0.15 * (1 + v)) * 255;
    auto p = img->At(19, y);
    EXPECT_EQ(p.a, 255) << y;
    EXPECT_NEAR(p.r, want, 1) << y;
    EXPECT_EQ(p.r, p.b) << y;
    EXPECT_EQ(img->At(40, y), p) << "the shade depends on the row only";
  }
  // At the bottom row itself (v = 0.98) the factor is 0.822.
  EXPECT_NEAR(1.12 - 0.15 * (1 + (63.5 - 32) / 32), 0.82, 0.005);
}

TEST(Glyph, PolygonDistanceSigns) {
  const V2 square[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  struct Case {
    double u, v, want;
  } cases[] = {
      {0, 0, -1},              // centre: one unit from every side, inside
      {0.5, 0, -0.5},          // inside, nearest the right side
      {2, 0, 1},               // outside to the right
      {2, 2, std::sqrt(2.0)},  // outside off a corner
      {1, 0, 0},               // on an edge
      {-1, -1, 0},             // on a vertex
  };
  for (const auto& c : cases) EXPECT_NEAR(sdPolygon(square, c.u, c.v), c.want, 1e-12) << c.u << "," << c.v;
  // The same square given the other way round gives the same distances.
  const V2 reversed[] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_NEAR(sdPolygon(reversed, c.u, c.v), c.want, 1e-12);
  // One vertex: the distance to that point, always outside.
  const V2 one[] = {{0.5, 0.5}};
  EXPECT_NEAR(sdPolygon(one, 0.5, 1.5), 1, 1e-12);
  // The helpers built on it.
  EXPECT_NEAR(box(0, 0, -1, -1, 1, 1), -1, 1e-12);
  EXPECT_NEAR(box(4, 5, -1, -1, 1, 1), 5, 1e-12);
  EXPECT_NEAR(ring(0.5, 0, 0, 0, 0.5, 0.1), -0.1, 1e-12);
  EXPECT_LT(arrowHead(0.7, 0, 0.8, 0, 1, 0, 0.6), 0);  // just behind the tip: inside
  EXPECT_GT(arrowHead(0.9, 0, 0.8, 0, 1, 0, 0.6), 0);  // beyond the tip: outside
}

TEST(Glyph, ManyTasksShareTheCache) {
  std::vector<std::thread> ts;
  std::vector<std::shared_ptr<const Image>> got(8);
  for (int i = 0; i < 8; ++i) {
    ts.emplace_back([i, &got] {
      for (int g = 0; g < GlyphCount; ++g) GlyphImage(static_cast<Glyph>(g), 20 + i % 2, RGBA{1, 2, 3, 255});
      got[static_cast<size_t>(i)] = GlyphImage(GlyphFlame, 48, RGBA{9, 9, 9, 255});
    });
  }
  for (auto& t : ts) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

}  // namespace
}  // namespace corv::hudart
