#include "internal/engine/terrainart/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/engine/terrainart/field.h"
#include "internal/engine/terrainart/rows.h"

namespace corv::terrainart {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Hash01, KnownValues) {
  struct Case {
    int64_t ix, iy, seed;
    double want;
  };
  const Case cases[] = {
      {0, 0, 0, 0},  // every step keeps zero at zero
      {0, 0, 1, 0.8833108082136426},
      {1, 2, 3, 0.9698115915808346},
      {-1, -1, 0, 0.4403252935064982},  // negative lattice points hash their two's-complement bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hash01(c.ix, c.iy, c.seed), c.want) << c.ix << "," << c.iy << "," << c.seed;
    EXPECT_EQ(hash01(c.ix, c.iy, c.seed), hash01(c.ix, c.iy, c.seed));
  }
}

TEST(Hash01, ExtremeSeedsWrapAndStayInRange) {
  for (int64_t seed :
       {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), int64_t{-1}}) {
    for (int64_t ix : {std::numeric_limits<int64_t>::min(), int64_t{-7}, int64_t{12345678901}}) {
      double h = hash01(ix, ~ix, seed);
      EXPECT_GE(h, 0);
      EXPECT_LT(h, 1);
    }
  }
  // Offsets added to a seed wrap instead of overflowing.
  EXPECT_EQ(seedAdd(std::numeric_limits<int64_t>::max(), 1), std::numeric_limits<int64_t>::min());
}

TEST(Value, CellCentreAveragesCornersAndLatticeMatchesHash) {
  EXPECT_EQ(value(0, 0.5, 0.5), 0.3867212043907782);
  // At lattice points the noise is the corner's hash, including left of and above the origin,
  // where the cell is found by flooring rather than truncating.
  for (int64_t seed : {0, 9, -4}) {
    for (int ix : {-3, -1, 0, 2, 17}) {
      for (int iy : {-2, 0, 5}) {
        EXPECT_EQ(value(seed, ix, iy), hash01(ix, iy, seed)) << ix << "," << iy;
      }
    }
  }
  // Just left of zero belongs to the cell starting at -1: close to the value at 0, which a
  // truncating lookup would not give.
  EXPECT_NEAR(value(5, -1e-9, 0.25), value(5, 0, 0.25), 1e-6);
}

TEST(FloorFast, AgreesWithFloor) {
  const double cases[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.0,
                          -1.0,
                          -1e-300,
                          2.999999999,
                          -2.000000001,
                          4503599627370495.5,
                          -4503599627370495.5,
                          0x1p52,
                          -0x1p52,
                          1e300,
                          -1e300,
                          kInf,
                          -kInf};
  for (double x : cases) EXPECT_EQ(floorFast(x), std::floor(x)) << x;
  EXPECT_TRUE(std::isnan(floorFast(kNaN)));
}

TEST(Fbm, NormalisesByTheSumOfAmplitudes) {
  const int64_t seed = 42;
  const double x = 3.7, y = -1.25;
  double v0 = value(seed, x, y);
  double v1 = value(seed + 7919, x * 2.03, y * 2.011);
  EXPECT_EQ(fbm(2, seed, x, y), (v0 + 0.5 * v1) / 1.5);

  double total = 0, amp = 1, px = x, py = y;
  for (int i = 0; i < 5; ++i) {
    total += amp * value(seed + 7919 * i, px, py);
    amp *= 0.5;
    px *= 2.03;
    py *= 2.011;
  }
  EXPECT_EQ(fbm(5, seed, x, y), total / 1.9375);
}

TEST(Fbm, SameValueWhateverWasLookedUpBefore) {
  // fbm remembers recent lattice cells per thread; lookups jumping between seeds, octave counts
  // and far-apart points must give what the plain sum of value noise gives.
  auto reference = [](int octaves, int64_t seed, double x, double y) {
    double total = 0, weight = 0, amp = 1;
    for (int i = 0; i < octaves; ++i) {
      total += amp * value(seed + 7919 * i, x, y);
      weight += amp;
      amp *= 0.5;
      x *= 2.03;
      y *= 2.011;
    }
    return total / weight;
  };
  for (int k = 0; k < 3000; ++k) {
    int octaves = 2 + k % 4;
    int64_t seed = (k * 37) % 11 - 5 + (k % 3 == 0 ? 7919 : 0);  // octave seeds that coincide
    double x = ((k * 7919) % 1013) * 0.37 - 150, y = ((k * 104729) % 997) * 0.41 - 200;
    ASSERT_EQ(fbm(octaves, seed, x, y), reference(octaves, seed, x, y)) << k;
  }
}

TEST(VesselSigned, FlatPatchIsFarFromAnyVessel) {
  // At this scale the 2-pixel steps do not move the noise at all.
  EXPECT_EQ(vesselSigned(3, 7, 0, 0, 1e300), 1e9);
  // Elsewhere the sign tells the side of the contour and the size is a distance in pixels.
  double d = vesselSigned(4, 601, 1234, 567, 780);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_LT(std::fabs(d), 1e6);
}

TEST(Worley, DistancesAreOrderedAndWithinTheCellBlock) {
  for (double x : {0.0, -13.5, 400.25}) {
    for (double y : {0.0, 77.0, -900.5}) {
      WorleyDist w = worley(211, x, y, 62);
      EXPECT_LE(w.f1, w.f2);
      EXPECT_GE(w.f1, 0);
      EXPECT_LE(w.f2, 2 * std::sqrt(2.0));  // both points lie in the 3 × 3 block
    }
  }
}

TEST(Smoothstep, Cases) {
  for (double x : {-1e9, 0.0, 5.0, 6.0, 1e9}) EXPECT_EQ(smoothstep(5, 5, x), 0) << x;
  struct Case {
    double e0, e1, x, want;
  };
  const Case cases[] = {
      {0, 1, -1, 0},
      {0, 1, 0.5, 0.5},
      {0, 1, 2, 1},
      // A falling step is 1 below its upper edge and 0 above its lower one.
      {0.44, 0.06, 0.01, 1},
      {0.44, 0.06, 0.5, 0},
      {0.44, 0.06, 0.25, 0.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(smoothstep(c.e0, c.e1, c.x), c.want) << c.e0 << " " << c.x;
}

TEST(ClampByte, Cases) {
  struct Case {
    double v;
    int want;
  };
  const Case cases[] = {
      {kNaN, 0},    {-kInf, 0},    {-3, 0},      {0, 0},     {0.49, 0},  {0.5, 1},    {1.49, 1},
      {127.5, 128}, {254.49, 254}, {254.5, 255}, {255, 255}, {300, 255}, {kInf, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(clampByte(c.v), c.want) << c.v;
  NRGBA p = toNRGBA({kNaN, 300, 10.4});
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.g, 255);
  EXPECT_EQ(p.b, 10);
  EXPECT_EQ(p.a, 255);
}

TEST(ColourUtilities, MixScaleAddLuma) {
  rgb a{10, 20, 30}, b{110, 220, 330};
  rgb m = mix(a, b, 0.25);
  EXPECT_EQ(m.r, 35);
  EXPECT_EQ(m.g, 70);
  EXPECT_EQ(m.b, 105);
  rgb s = a.scale(2).add({1, 1, 1});
  EXPECT_EQ(s.r, 21);
  EXPECT_EQ(s.b, 61);
  EXPECT_DOUBLE_EQ(rgb({100, 100, 100}).luma(), 100);
  EXPECT_DOUBLE_EQ(rgb({255, 0, 0}).luma(), 0.2126 * 255);
}

TEST(EdgeFalloff, BorderOutsideAndInside) {
  const int w = 1000, h = 800;
  struct Case {
    double x, y, want;
  };
  const Case cases[] = {
      {0, 400, 0.42},        {w, 400, 0.42},
      {500, 0, 0.42},        {500, h, 0.42},
      {-50, 400, 0.42},      {500, 2000, 0.42},  // outside the map
      {260, 260, 1},         {500, 400, 1},
      {w - 260, h - 260, 1}, {130, 400, 0.42 + 0.58 * 0.5},  // half way in
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(edgeFalloff(w, h, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(Sample, SameColourInAnyOrderAndFromAnyThread) {
  // The shader keeps small per-thread caches of cell blocks; the order and the thread that
  // samples a point must never show in its colour.
  struct Point {
    double x, y;
    int64_t seed;
  };
  std::vector<Point> points;
  for (int y = -70; y < 200; y += 13) {
    for (int x = -130; x < 300; x += 7)
      points.push_back({x + 0.25, static_cast<double>(y), x % 2 == 0 ? 5 : -5});
  }
  auto paint = [&](const std::vector<size_t>& order) {
    std::vector<rgb> out(points.size());
    for (size_t i : order) out[i] = sample(600, 400, points[i].seed, points[i].x, points[i].y);
    return out;
  };
  std::vector<size_t> forward(points.size()), backward(points.size());
  for (size_t i = 0; i < points.size(); ++i) forward[i] = i, backward[i] = points.size() - 1 - i;
  std::vector<rgb> a = paint(forward), b = paint(backward), c;
  std::thread t([&] { c = paint(backward); });
  t.join();
  for (size_t i = 0; i < points.size(); ++i) {
    ASSERT_TRUE(a[i].r == b[i].r && a[i].g == b[i].g && a[i].b == b[i].b) << i;
    ASSERT_TRUE(a[i].r == c[i].r && a[i].g == c[i].g && a[i].b == c[i].b) << i;
  }
}

TEST(Field, DegenerateSizeIsOneOpaquePixel) {
  Image img = Field(0, -3, 99);
  ASSERT_EQ(img.width, 1);
  ASSERT_EQ(img.height, 1);
  ASSERT_EQ(img.pix.size(), 4u);
  EXPECT_EQ(img.pix[3], 255);
  NRGBA want = toNRGBA(sample(1, 1, 99, 0, 0));
  EXPECT_EQ(img.pix[0], want.r);
  EXPECT_EQ(img.pix[1], want.g);
  EXPECT_EQ(img.pix[2], want.b);
}

TEST(Field, PixelsAreTheSampledTissueAndOpaque) {
  const int w = 40, h = 30;
  Image img = Field(w, h, -77);
  for (int y = 0; y < h; y += 7) {
    for (int x = 0; x < w; x += 9) {
      NRGBA want = toNRGBA(sample(w, h, -77, x, y));
      const uint8_t* p = img.Row(y) + 4 * x;
      EXPECT_EQ(p[0], want.r);
      EXPECT_EQ(p[1], want.g);
      EXPECT_EQ(p[2], want.b);
    }
  }
  for (size_t i = 3; i < img.pix.size(); i += 4) ASSERT_EQ(img.pix[i], 255);
}

TEST(Field, SameBytesForAnyNumberOfWorkers) {
  setRowWorkers(1);
  Image one = Field(61, 37, 20260903);
  Image again = Field(61, 37, 20260903);
  setRowWorkers(5);  // uneven bands: 37 rows over 5 workers
  Image five = Field(61, 37, 20260903);
  setRowWorkers(64);  // more workers than rows
  Image many = Field(61, 37, 20260903);
  setRowWorkers(0);
  EXPECT_EQ(one.pix, again.pix);
  EXPECT_EQ(one.pix, five.pix);
  EXPECT_EQ(one.pix, many.pix);
}

TEST(ForEachRow, CoversEveryRowOnceInBands) {
  for (int workers : {1, 3, 8}) {
    setRowWorkers(workers);
    for (int n : {0, 1, 7, 8, 9, 100}) {
      std::vector<int> hits(n, 0);
      std::mutex mu;
      int bands = 0;
      forEachRow(n, [&](int y0, int y1) {
        std::scoped_lock lock(mu);
        ++bands;
        EXPECT_LT(y0, y1);
        for (int y = y0; y < y1; ++y) ++hits[y];
      });
      for (int y = 0; y < n; ++y) EXPECT_EQ(hits[y], 1) << "row " << y << " n " << n;
      EXPECT_LE(bands, std::min(workers, std::max(n, 0)));
    }
  }
  setRowWorkers(0);
}

}  // namespace
}  // namespace corv::terrainart
