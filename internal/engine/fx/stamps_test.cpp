#include "internal/engine/fx/stamps.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "internal/engine/fx/stamps_reference_test.h"

namespace corv::fx {
namespace {

namespace gr = grevel::render;

uint8_t cov(const stamp& st, int x, int y) { return st.a[static_cast<size_t>(y) * st.n() + x]; }

TEST(Stamps, RadiusAndVariantFromSizeAndSeed) {
  struct Case {
    Shape shape;
    uint16_t seed;
    float size;
    int r;
  } cases[] = {
      {ShapeSoft, 0, 0.4f, 1}, {ShapeSoft, 0, 1.5f, 2},   {ShapeSoft, 0, 56.6f, 56},
      {ShapeSoft, 0, 0.0f, 1}, {ShapeSoft, 0, -3.0f, 1},  {ShapeSoft, 0, 900.0f, 56},
      {ShapePuff, 6, 3.0f, 3}, {ShapeBlob, 9, 12.2f, 12},
  };
  for (const Case& c : cases) {
    const stamp* st = stampFor(c.shape, c.seed, c.size);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->r, c.r) << "size " << c.size;
    EXPECT_EQ(stampFor(c.shape, c.seed, c.size), st) << "cached";
  }
  // A puff with seed 6 is variant 2; a soft stamp ignores the seed; unknown shapes are soft.
  EXPECT_EQ(stampFor(ShapePuff, 6, 3.0f), stampFor(ShapePuff, 2, 3.0f));
  EXPECT_NE(stampFor(ShapePuff, 6, 3.0f), stampFor(ShapePuff, 1, 3.0f));
  EXPECT_EQ(stampFor(ShapePuff, 6, 3.0f)->a, puffStamp(3, 2).a);
  EXPECT_EQ(stampFor(ShapeSoft, 5, 3.0f), stampFor(ShapeSoft, 0, 3.0f));
  EXPECT_EQ(stampFor(ShapeStreak, 3, 3.0f), stampFor(ShapeSoft, 0, 3.0f));
  EXPECT_EQ(stampFor(static_cast<Shape>(9), 3, 3.0f), stampFor(ShapeSoft, 0, 3.0f));
  EXPECT_EQ(stampFor(ShapeBlob, 7, 5.0f)->a, blobStamp(5, 3).a);
  // A broken size gives no stamp at all.
  EXPECT_EQ(stampFor(ShapeSoft, 0, std::numeric_limits<float>::quiet_NaN()), nullptr);
  EXPECT_EQ(stampFor(ShapeBlob, 0, std::numeric_limits<float>::infinity()), nullptr);
}

TEST(Stamps, SoftStampValues) {
  const stamp one = softStamp(1);
  EXPECT_EQ(one.a, (std::vector<uint8_t>{3, 78, 3, 78, 255, 78, 3, 78, 3}));
  EXPECT_TRUE(one.shade.empty());
  const stamp two = softStamp(2);
  std::vector<uint8_t> middle(two.a.begin() + 10, two.a.begin() + 15);
  EXPECT_EQ(middle, (std::vector<uint8_t>{33, 179, 255, 179, 33}));
}

TEST(Stamps, ValueNoise) {
  EXPECT_EQ(valueNoise(0, 0), 0.0);
  const double h10 = std::sin(127.1) * 43758.5453;
  EXPECT_EQ(valueNoise(1, 0), h10 - std::floor(h10));
  EXPECT_NEAR(valueNoise(1, 0), 0.3256, 1e-4);
  // Integer points give their corner hash; everything stays in [0, 1).
  const double h23 = std::sin(127.1 * 2 + 311.7 * -3) * 43758.5453;
  EXPECT_EQ(valueNoise(2, -3), h23 - std::floor(h23));
  for (double y = -5; y < 5; y += 0.37)
    for (double x = -5; x < 5; x += 0.41) {
      const double v = valueNoise(x, y);
      ASSERT_GE(v, 0.0);
      ASSERT_LT(v, 1.0);
    }
}

TEST(Stamps, PuffAndBlobShapesFitTheirSquares) {
  for (int r : {1, 6, 56})
    for (uint16_t variant = 0; variant < 4; ++variant) {
      const size_t cells = static_cast<size_t>(2 * r + 1) * (2 * r + 1);
      const stamp puff = puffStamp(r, variant);
      const stamp blob = blobStamp(r, variant);
      ASSERT_EQ(puff.a.size(), cells);
      EXPECT_TRUE(puff.shade.empty() && puff.glint.empty());
      ASSERT_EQ(blob.a.size(), cells);
      ASSERT_EQ(blob.shade.size(), cells);
      ASSERT_EQ(blob.glint.size(), cells);
      EXPECT_GT(cov(puff, r, r), 0) << r << "/" << variant;
      EXPECT_EQ(cov(blob, r, r), 255) << r << "/" << variant;
      if (r >= 6) {
        // The corners of the square lie outside both shapes; the blob's glint sits up and left.
        for (int c : {0, 2 * r}) {
          EXPECT_EQ(cov(puff, c, c), 0);
          EXPECT_EQ(cov(blob, c, 0), 0);
          EXPECT_EQ(cov(blob, 0, c), 0);
        }
        const size_t spot =
            static_cast<size_t>(r - r * 0.37) * (2 * r + 1) + static_cast<size_t>(r - r * 0.36);
        EXPECT_GT(blob.glint[spot], 100);
        EXPECT_EQ(blob.glint[static_cast<size_t>(r + r / 2) * (2 * r + 1) + r + r / 2], 0);
        EXPECT_GT(blob.shade[static_cast<size_t>(r) * (2 * r + 1) + r], 250);
        size_t covered = 0;
        for (size_t i = 0; i < cells; ++i)
          if (blob.a[i] > 0) {
            ++covered;
            EXPECT_GE(blob.shade[i], 140);
          }
        EXPECT_GT(covered, cells / 3);
      }
    }
  EXPECT_NE(puffStamp(6, 0).a, puffStamp(6, 1).a);
  EXPECT_NE(blobStamp(6, 0).a, blobStamp(6, 2).a);
}

Image filled(int w, int h, gr::Pixel p) {
  Image img(w, h);
  img.Fill(p);
  return img;
}

TEST(Stamps, BlendAddAndOverAtTheCentre) {
  const stamp one = softStamp(1);
  struct Case {
    Blend blend;
    float a;
    gr::Pixel want;
  } cases[] = {
      {BlendAdd, 1.0f, {255, 10, 10, 255}},
      {BlendOver, 1.0f, {255, 0, 0, 255}},
      // Half opacity: k = (128 · 255) >> 8 = 127.
      {BlendAdd, 0.5f, {255, 10, 10, 255}},
      {BlendOver, 0.5f, {227, 5, 5, 255}},
      {BlendAdd, 0.0f, {200, 10, 10, 255}},
  };
  for (const Case& c : cases) {
    Image img = filled(3, 3, {200, 10, 10, 255});
    blendStamp(img, one, c.blend, 1.5, 1.2, 255, 0, 0, c.a);
    EXPECT_EQ(img.At(1, 1), c.want) << int(c.blend) << " at " << c.a;
  }
  // Over on a transparent pixel builds up alpha; add leaves alpha alone.
  Image clear(3, 3);
  blendStamp(clear, one, BlendOver, 1, 1, 100, 50, 0, 1);
  EXPECT_EQ(clear.At(1, 1), (gr::Pixel{100, 50, 0, 255}));
  EXPECT_EQ(clear.At(0, 1), (gr::Pixel{30, 15, 0, 78}));  // coverage 78: k = 78
  Image clear2(3, 3);
  blendStamp(clear2, one, BlendAdd, 1, 1, 100, 50, 0, 1);
  EXPECT_EQ(clear2.At(1, 1), (gr::Pixel{100, 50, 0, 0}));
}

TEST(Stamps, PlacementAndClipping) {
  const stamp one = softStamp(1);
  const gr::Pixel black{0, 0, 0, 255};
  // x = -0.5 is column -1: only its right column reaches column 0.
  Image img = filled(4, 4, black);
  blendStamp(img, one, BlendAdd, -0.5, 1.5, 255, 255, 255, 1);
  EXPECT_EQ(img.At(0, 1), (gr::Pixel{78, 78, 78, 255}));
  EXPECT_EQ(img.At(0, 0).r, 3);
  EXPECT_EQ(img.At(1, 1), black);
  // Wholly outside, non-finite or absurdly far: nothing.
  const Image before = filled(4, 4, black);
  for (double x : {-2.0, 5.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300}) {
    Image t = before;
    blendStamp(t, one, BlendOver, x, 1, 255, 255, 255, 1);
    stampBlob(t, BlendOver, 0, x, 1, 1, 255, 255, 255, 1);
    if (!std::isfinite(x) || std::abs(x) > 1e100) {
      drawShard(t, x, 1, 3, 0.4, 255, 255, 255, 1);
      drawStreak(t, BlendAdd, x, 1, 1, 1, 1, 255, 255, 255, 1);
    }
    if (!std::isfinite(x)) {
      drawShard(t, 1, 1, x, 0.4, 255, 255, 255, 1);
      drawShard(t, 1, 1, 2, x, 255, 255, 255, 1);
      drawStreak(t, BlendAdd, 1, 1, 2, 2, x, 255, 255, 255, 1);
    }
    EXPECT_TRUE(t == before) << x;
  }
  // A clip keeps writes inside it, and a picture with its own origin is addressed in its
  // own coordinates.
  Image band = filled(8, 8, black);
  blendStamp(band, *stampFor(ShapeSoft, 0, 3), BlendAdd, 4, 4, 255, 255, 255, 1, {0, 3, 8, 5});
  for (int y = 0; y < 8; ++y) EXPECT_EQ(band.At(4, y) != black, y == 3 || y == 4) << y;
  Image moved = Image::WithBounds(-10, -10, -6, -6);
  moved.Fill(black);
  blendStamp(moved, one, BlendAdd, -8, -8, 255, 0, 0, 1);
  EXPECT_EQ(moved.At(-8, -8), (gr::Pixel{255, 0, 0, 255}));
}

TEST(Stamps, BlobShadingOverAndPlainAdd) {
  const stamp* st = stampFor(ShapeBlob, 1, 6);
  Image over(20, 20), add(20, 20), plain(20, 20);
  stampBlob(over, BlendOver, 1, 10, 10, 6, 100, 100, 100, 1);
  stampBlob(add, BlendAdd, 1, 10, 10, 6, 100, 100, 100, 1);
  blendStamp(plain, *st, BlendAdd, 10, 10, 100, 100, 100, 1);
  EXPECT_EQ(add, plain);
  // Over: the centre is shaded at its brightest, the glint up and to the left adds light.
  const size_t n = st->n();
  const unsigned s = st->shade[6 * n + 6];
  EXPECT_EQ(over.At(10, 10).r, std::min(255u, 100 * s / 255 + st->glint[6 * n + 6]));
  EXPECT_GT(over.At(8, 8).r, over.At(12, 12).r);
}

TEST(Stamps, StreakStampPoints) {
  std::vector<std::array<double, 3>> pts;
  auto record = [&](double x, double y, float op) { pts.push_back({x, y, op}); };
  streakStamps(0, 0, 8, 0, 1.0f, record);
  ASSERT_EQ(pts.size(), 12u);  // n = 11: one every 8/11 pixel
  EXPECT_EQ(pts.front()[2], 1.0);
  EXPECT_NEAR(pts.back()[2], 0.15, 1e-6);
  EXPECT_EQ(pts.back()[0], 8.0);
  EXPECT_NEAR(pts[1][0], 8.0 / 11, 1e-12);
  pts.clear();
  streakStamps(3, 4, 3, 4, 0.5f, record);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0][0], pts[1][0]);
  EXPECT_EQ(pts[0][1], pts[1][1]);
  pts.clear();
  streakStamps(0, 0, std::nan(""), 0, 1.0f, record);
  streakStamps(0, 0, 1e300, 0, 1.0f, record);
  EXPECT_TRUE(pts.empty());
  // The picture: the head is brighter than the tail.
  Image img(20, 5);
  drawStreak(img, BlendAdd, 15, 2, 3, 2, 1, 255, 255, 255, 1);
  EXPECT_GT(img.At(15, 2).r, img.At(3, 2).r);
  EXPECT_GT(img.At(3, 2).r, 0);
}

TEST(Stamps, ShardFillsPixelsOnItsEdges) {
  // With size 25 at (0.5, 0.75), the centre of pixel (15, 14) lies exactly on the edge from the
  // second corner to the third (the cross product is 0): it counts as inside.
  Image img = Image::WithBounds(-40, -40, 40, 40);
  drawShard(img, 0.5, 0.75, 25, 0, 200, 100, 50, 1);
  EXPECT_EQ(img.At(15, 14).a, 255);
  EXPECT_EQ(img.At(16, 14).a, 0);
  EXPECT_EQ(img.At(14, 14).a, 0);
  // Facet shading at angle 0: m = 1, colour C + 18 capped.
  EXPECT_EQ(img.At(0, 0), (gr::Pixel{218, 118, 68, 255}));
  EXPECT_EQ(img.At(-30, 0).a, 0);
  // Half opacity over a transparent ground: A = 127.
  Image half(10, 10);
  drawShard(half, 5, 5, 4, 0, 0, 0, 0, 0.5f);
  EXPECT_EQ(half.At(5, 5), (gr::Pixel{8, 8, 8, 127}));
}

TEST(Stamps, InQuadEitherWinding) {
  const double cw[2][4] = {{0, 4, 4, 0}, {0, 0, 4, 4}};
  const double ccw[2][4] = {{0, 0, 4, 4}, {0, 4, 4, 0}};
  struct Case {
    double x, y;
    bool in;
  } cases[] = {{2, 2, true},  {0, 2, true},       {4, 4, true},   {2, 0, true},
               {5, 2, false}, {-0.001, 2, false}, {2, 4.5, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(inQuad(c.x, c.y, cw[0], cw[1]), c.in) << c.x << "," << c.y;
    EXPECT_EQ(inQuad(c.x, c.y, ccw[0], ccw[1]), c.in) << c.x << "," << c.y;
  }
}

// The vector rows against the plain form: every shape and radius, both blends, random grounds
// (malformed pixels too), opacities, colours, clips and positions, half off the picture.
TEST(Stamps, BlendStampEqualsTheReference) {
  std::mt19937 rng(71);
  std::uniform_int_distribution<int> byte(0, 255), radius(1, kMaxStampRadius), shape(0, 2);
  std::uniform_real_distribution<double> pos(-20, 60), alpha(-0.1, 1.1), colour(-10, 300);
  for (int round = 0; round < 400; ++round) {
    Image ground(41, 23);
    for (auto& b : ground.pix) b = static_cast<uint8_t>(byte(rng));
    const Shape kinds[] = {ShapeSoft, ShapePuff, ShapeBlob};
    const stamp* st =
        stampFor(kinds[shape(rng)], static_cast<uint16_t>(byte(rng)), static_cast<float>(radius(rng)));
    ASSERT_NE(st, nullptr);
    const Blend blend = round % 2 == 0 ? BlendOver : BlendAdd;
    const double x = pos(rng), y = pos(rng) / 2;
    const float a = static_cast<float>(alpha(rng));
    const float r = static_cast<float>(colour(rng)), g = static_cast<float>(colour(rng)),
                b = static_cast<float>(colour(rng));
    const Box clip = round % 3 == 0 ? Box{3, 2, 30, 17} : draw::BoundsOf(ground);
    Image fast = ground, slow = ground;
    blendStamp(fast, *st, blend, x, y, r, g, b, a, clip);
    blendStampReference(slow, *st, blend, x, y, r, g, b, a, clip);
    ASSERT_TRUE(fast == slow) << "round " << round;
  }
}

}  // namespace
}  // namespace corv::fx
