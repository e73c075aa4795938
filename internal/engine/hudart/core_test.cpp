#include "internal/engine/hudart/core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/engine/hudart/frame_painter.h"

namespace corv::hudart {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The noise must give the same art on every machine: these values are pinned bit for bit.
TEST(ArtKernel, NoisePins) {
  EXPECT_EQ(hash2(0, 0, 0), 1034634535u);
  EXPECT_EQ(hash2(1, 2, 3), 309278452u);
  EXPECT_EQ(rnd(0, 0, 0), 0.6690239709033948);
  EXPECT_EQ(valueNoise(0, 0.5, 0.5), 0.3145799377310239);
  EXPECT_EQ(fbm(3, 0, 0.5, 0.5), 0.3470126611134047);
}

TEST(ArtKernel, HashWrapsOnNegativeAndExtremeInputs) {
  // Signed inputs are taken as their 32-bit patterns; nothing overflows into undefined territory.
  EXPECT_EQ(hash2(-1, 0, 0), hash2(static_cast<int32_t>(0xFFFFFFFFu), 0, 0));
  EXPECT_NE(hash2(-1, 0, 0), hash2(1, 0, 0));
  EXPECT_NO_FATAL_FAILURE(hash2(INT32_MIN, INT32_MAX, 0xFFFFFFFFu));
  EXPECT_EQ(rnd(0, 0, 0xFFFFFFFFu), static_cast<double>(hash2(0, 0, 0xFFFFFFFFu) & 0xFFFFFF) / 16777215);
}

TEST(ArtKernel, ValueNoiseAndFbm) {
  const struct {
    int32_t x, y;
    uint32_t seed;
  } lattice[] = {{0, 0, 0}, {3, -7, 11}, {-20, 5, 99}, {1000, 1000, 4}};
  for (const auto& c : lattice) {
    EXPECT_EQ(valueNoise(c.seed, c.x, c.y), rnd(c.x, c.y, c.seed)) << c.x << "," << c.y;
  }
  const double pts[][2] = {{0.25, 0.75}, {-3.3, 8.1}, {123.456, -0.001}};
  for (const auto& p : pts) {
    EXPECT_EQ(fbm(1, 5, p[0], p[1]), valueNoise(5, p[0], p[1]));
    for (int oct : {2, 3}) {
      double v = fbm(oct, 5, p[0], p[1]);
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 1);
    }
  }
  // Out-of-range lattice coordinates saturate instead of reaching an undefined conversion.
  EXPECT_TRUE(std::isnan(valueNoise(0, kNaN, 0)));
  double far = valueNoise(0, 1e300, -1e300);
  EXPECT_GE(far, 0);
  EXPECT_LE(far, 1);
}

TEST(ArtKernel, WorleyBoundsAndIds) {
  const uint32_t seed = 42;
  for (double x = -3.7; x < 4; x += 0.61) {
    for (double y = -2.2; y < 3; y += 0.53) {
      WorleyResult w = worley(seed, x, y);
      EXPECT_LE(w.f1, w.f2);
      EXPECT_LT(w.f2, 9);
      // Brute force over a wider neighbourhood: the id is the full hash of the nearest cell.
      double best = 1e9;
      uint32_t bestId = 0;
      for (int cy = static_cast<int>(std::floor(y)) - 2; cy <= static_cast<int>(std::floor(y)) + 2; ++cy) {
        for (int cx = static_cast<int>(std::floor(x)) - 2; cx <= static_cast<int>(std::floor(x)) + 2; ++cx) {
          double fx = cx + 0.15 + 0.7 * rnd(cx, cy, seed);
          double fy = cy + 0.15 + 0.7 * rnd(cx, cy, seed + 7);
          double dd = std::hypot(fx - x, fy - y);
          if (dd < best) best = dd, bestId = hash2(cx, cy, seed + 3);
        }
      }
      EXPECT_EQ(w.f1, best) << x << "," << y;
      EXPECT_EQ(w.id, bestId) << x << "," << y;
    }
  }
}

TEST(ArtKernel, DistanceShapes) {
  // A zero-length segment is a point: distance to a, parameter 0.
  SegmentResult p = sdSegment(4, 7, 1, 3, 1, 3);
  EXPECT_EQ(p.dist, 5);
  EXPECT_EQ(p.t, 0);
  SegmentResult mid = sdSegment(5, 2, 0, 0, 10, 0);
  EXPECT_EQ(mid.dist, 2);
  EXPECT_EQ(mid.t, 0.5);
  EXPECT_EQ(sdSegment(-5, 0, 0, 0, 10, 0).t, 0);
  EXPECT_EQ(sdSegment(15, 0, 0, 0, 10, 0).t, 1);
  EXPECT_EQ(line(5, 2, 0, 0, 10, 0, 0.5), 1.5);
  EXPECT_EQ(sdTaper(10, 3, 0, 0, 10, 0, 4, 1), 2);
  EXPECT_EQ(sdCircle(3, 4, 0, 0, 2), 3);

  const Rect r = MakeRect(0, 0, 10, 20);
  // Radius 0 is the plain rectangle distance: negative inside, zero on the edge.
  EXPECT_EQ(sdRoundBox(r, 5, 10, 0), -5);
  EXPECT_EQ(sdRoundBox(r, 10, 10, 0), 0);
  EXPECT_EQ(sdRoundBox(r, 13, 24, 0), 5);
  // A rounded corner lies inside the plain corner.
  EXPECT_NEAR(sdRoundBox(r, 0, 0, 3), 3 * std::sqrt(2.0) - 3, 1e-12);
  // A chamfer cuts the corner at 45 degrees: the corner point is c/sqrt(2) outside.
  EXPECT_NEAR(sdChamferBox(r, 0, 0, 4), 4 / std::sqrt(2.0), 1e-12);
  EXPECT_EQ(sdChamferBox(r, 5, 10, 4), -5);
}

TEST(ArtKernel, SmoothMinimum) {
  EXPECT_EQ(smin(3, 5, 0), 3);
  EXPECT_EQ(smin(3, 5, -1), 3);
  EXPECT_EQ(smin(kInf, 5, 2), 5);
  EXPECT_EQ(smin(4, kInf, 2), 4);
  for (double k : {0.5, 2.0, 8.0}) EXPECT_EQ(smin(3, 3, k), 3 - k / 4) << k;
  // Far apart, the fillet vanishes.
  EXPECT_EQ(smin(1, 100, 2), 1);
}

TEST(ArtKernel, ScalarUtilities) {
  EXPECT_EQ(clamp01(kNaN), 0);
  EXPECT_EQ(clamp01(-0.5), 0);
  EXPECT_EQ(clamp01(1.5), 1);
  EXPECT_EQ(clamp01(0.25), 0.25);
  EXPECT_EQ(sign(0), 1);
  EXPECT_EQ(sign(-0.0), 1);
  EXPECT_EQ(sign(-2), -1);
  EXPECT_EQ(sign(kNaN), 1);
  EXPECT_EQ(smoothstep(0, 2, 1), 0.5);
  EXPECT_EQ(smoothstep(0, 2, -1), 0);
  EXPECT_EQ(smoothstep(0, 2, 3), 1);
  EXPECT_EQ(hex(0xFF8000), (rgb{1, 128.0 / 255, 0}));

  EXPECT_EQ(toI32(kNaN), 0);
  EXPECT_EQ(toI32(kInf), INT32_MAX);
  EXPECT_EQ(toI32(-kInf), INT32_MIN);
  EXPECT_EQ(toI32(-2.7), -2);
  EXPECT_EQ(toI32(2.7), 2);

  EXPECT_EQ(straight(rgb{-1, 0.5, 2}), (RGBA{0, 128, 255, 255}));
  EXPECT_EQ(premulStraight(RGBA{255, 100, 3, 128}), (RGBA{128, 50, 1, 128}));
  EXPECT_EQ(fromRGBA(RGBA{255, 0, 51, 7}), (rgb{1, 0, 0.2}));
  EXPECT_EQ(premulPx(1, 0.5, 2, 0.5), (RGBA{128, 64, 128, 128}));
  EXPECT_EQ(premulPx(1, 1, 1, kNaN), (RGBA{0, 0, 0, 0}));
  EXPECT_EQ(premulPx(1, 1, 1, 3), (RGBA{255, 255, 255, 255}));
}

TEST(ArtKernel, LightDirection) {
  EXPECT_EQ(kLight.x, -0.5313823645920339);
  EXPECT_EQ(kLight.y, -0.5990128473582927);
  EXPECT_EQ(kLight.z, 0.5990128473582927);
}

RGBA pixel(const Image& img, int x, int y) {
  grevel::render::Pixel p = img.At(x, y);
  return {p.r, p.g, p.b, p.a};
}
void setPixel(Image& img, int x, int y, RGBA c) { img.Set(x, y, {c.R, c.G, c.B, c.A}); }

TEST(ArtKernel, Blend) {
  Image img(2, 2);
  setPixel(img, 0, 0, {10, 20, 30, 40});
  Image before = img;
  blend(img, 0, 0, 1, 1, 1, 0);
  blend(img, 0, 0, 1, 1, 1, -1);
  blend(img, 0, 0, 1, 1, 1, kNaN);
  blend(img, 2, 0, 1, 1, 1, 1);
  blend(img, 0, -1, 1, 1, 1, 1);
  EXPECT_EQ(img.pix, before.pix);

  // Full coverage writes the clamped colour, opaque.
  blend(img, 0, 0, 1.5, 0.2, -3, 1);
  EXPECT_EQ(pixel(img, 0, 0), (RGBA{255, 51, 0, 255}));
  // Half coverage over transparent is the premultiplied half colour.
  blend(img, 1, 1, 1, 0.5, 0, 0.5);
  EXPECT_EQ(pixel(img, 1, 1), (RGBA{128, 64, 0, 128}));
  // Coverage above 1 counts as 1.
  blend(img, 1, 0, 0, 0, 1, 7);
  EXPECT_EQ(pixel(img, 1, 0), (RGBA{0, 0, 255, 255}));
}

TEST(ArtKernel, WritersUseTheImageBounds) {
  // An image whose corner is not at the origin: writers address pixels in its own coordinates.
  Image img = Image::WithBounds(10, 20, 12, 22);
  blend(img, 10, 20, 1, 1, 1, 1);
  blend(img, 0, 0, 1, 1, 1, 1);
  EXPECT_EQ(pixel(img, 10, 20), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(pixel(img, 11, 21), (RGBA{0, 0, 0, 0}));
  fillSDF(
      img, MakeRect(0, 0, 100, 100), [](double, double) { return -1.0; }, 0, 0, 1, 1);
  EXPECT_EQ(pixel(img, 11, 21), (RGBA{0, 0, 255, 255}));
}

TEST(ArtKernel, AddLight) {
  Image img(3, 1);
  setPixel(img, 0, 0, {250, 250, 250, 255});
  setPixel(img, 1, 0, {0, 0, 0, 0});
  setPixel(img, 2, 0, {100, 40, 0, 128});
  // 250 plus 20 of light stops at the pixel's alpha.
  addLight(img, 0, 0, 1, 0, 0, 20.0 / 255);
  EXPECT_EQ(pixel(img, 0, 0), (RGBA{255, 250, 250, 255}));
  // Transparent pixels stay transparent; zero, negative or NaN strength and outside points do nothing.
  addLight(img, 1, 0, 1, 1, 1, 1);
  EXPECT_EQ(pixel(img, 1, 0), (RGBA{0, 0, 0, 0}));
  Image before = img;
  addLight(img, 2, 0, 1, 1, 1, 0);
  addLight(img, 2, 0, 1, 1, 1, -1);
  addLight(img, 2, 0, 1, 1, 1, kNaN);
  addLight(img, 3, 0, 1, 1, 1, 1);
  EXPECT_EQ(img.pix, before.pix);
  // Light scales with the pixel's coverage and never lifts a channel above it.
  addLight(img, 2, 0, 1, 0.25, 0, 0.5);
  EXPECT_EQ(pixel(img, 2, 0), (RGBA{128, 56, 0, 128}));
}

TEST(ArtKernel, FillSDFCoverageAtTheEdge) {
  const struct {
    double d;
    uint8_t alpha;
  } cases[] = {{0.5, 0}, {0.75, 0}, {0.0, 128}, {-0.5, 255}, {-3, 255}};
  for (const auto& c : cases) {
    Image img(2, 2);
    fillSDF(
        img, MakeRect(0, 0, 1, 1), [&](double, double) { return c.d; }, 1, 1, 1, 1);
    EXPECT_EQ(img.At(0, 0).a, c.alpha) << "d=" << c.d;
    EXPECT_EQ(img.At(1, 0).a, 0) << "outside the rectangle";
  }
  // Evaluated at pixel centres and clipped to the image.
  Image img(4, 4);
  fillSDF(
      img, MakeRect(-10, -10, 10, 10), [](double x, double y) { return sdCircle(x, y, 0, 0, 2); }, 1, 0, 0,
      1);
  EXPECT_EQ(pixel(img, 0, 0), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 3, 3), (RGBA{0, 0, 0, 0}));
}

TEST(ArtKernel, GlowRimStaysInsideAndNeverLightsTransparency) {
  Image img(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if (x != 10 || y != 10) setPixel(img, x, y, {0, 0, 0, 255});
  glowRim(img, MakeRect(2, 2, 18, 18), 3, 1, 1, 1, 1, 1);
  EXPECT_EQ(pixel(img, 1, 10), (RGBA{0, 0, 0, 255})) << "outside the rectangle";
  EXPECT_EQ(pixel(img, 10, 10), (RGBA{0, 0, 0, 0})) << "transparent";
  EXPECT_GT(pixel(img, 2, 10).R, pixel(img, 3, 10).R) << "strongest at the edge";
  EXPECT_GT(pixel(img, 3, 10).R, 0);
  EXPECT_EQ(pixel(img, 6, 10).R, 0) << "deeper than three widths";
}

}  // namespace
}  // namespace corv::hudart
