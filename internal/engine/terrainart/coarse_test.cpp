#include "internal/engine/terrainart/coarse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "grevel/task/pool.h"
#include "internal/engine/terrainart/demo_map.h"

namespace corv::terrainart {
namespace {

// The 8-byte pixel of img at (x, y) as a comparable value.
std::vector<uint8_t> Pixel(const Image& img, int x, int y) {
  const uint8_t* p = img.Row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> Opaque(rgb c) {
  uint8_t row[4];
  putOpaque(row, 0, c);
  return {row[0], row[1], row[2], row[3]};
}

void ExpectSameFields(const slowFields& a, const slowFields& b) {
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(slowFields)), 0);
}

TEST(FloorTo, Cases) {
  struct Case {
    int v, want;
  };
  const Case cases[] = {{0, 0}, {7, 0}, {8, 8}, {13, 8}, {-1, -8}, {-5, -8}, {-8, -8}, {-9, -16}, {-16, -16}};
  for (const Case& c : cases) EXPECT_EQ(floorTo(c.v, 8), c.want) << c.v;
}

TEST(SlowGrid, OffsetsAndSizeLeftOfTheOrigin) {
  slowGrid g = newSlowGrid(11, -5, 3, 16, 16);
  EXPECT_EQ(g.ox, 3);              // lattice starts at x = -8
  EXPECT_EQ(g.oy, 3);              // and at y = 0
  EXPECT_EQ(g.gw, 5);              // (-5 + 16 + 8) div 8 + 3
  EXPECT_EQ(g.cells.size(), 25u);  // rows: (3 + 16 - 0) div 8 + 3
  ExpectSameFields(g.cells[0], slowAt(11, -8, 0));
  ExpectSameFields(g.cells[1 * 5 + 2], slowAt(11, 8, 8));
  // Lattice points come back exactly; the far corner of the valid range is reachable.
  ExpectSameFields(g.at(5, 5), slowAt(11, 0, 8));
  ExpectSameFields(g.at(13, 13), slowAt(11, 8, 16));
  ExpectSameFields(g.at(16 + 8, 16 + 8), g.at(16 + 8, 16 + 8));
}

TEST(SlowGrid, InterpolatesBetweenLatticePoints) {
  slowGrid g = newSlowGrid(11, 0, 0, 16, 16);
  slowFields a = slowAt(11, 0, 0), b = slowAt(11, 8, 0);
  slowFields mid = g.at(4, 0);
  EXPECT_DOUBLE_EQ(mid.moss, lerp(a.moss, b.moss, 0.5));
  EXPECT_DOUBLE_EQ(mid.art1, lerp(a.art1, b.art1, 0.5));
  // Between lattice points the fields stay close to the exact ones.
  slowFields exact = slowAt(11, 4, 3);
  slowFields near = g.at(4, 3);
  EXPECT_NEAR(near.warpX, exact.warpX, 0.5);
  EXPECT_NEAR(near.moss, exact.moss, 0.01);
}

TEST(Chunk, LatticePixelsEqualExactSlowFields) {
  Map m = DemoMap();
  // A chunk over the wall bank and left of zero on neither axis.
  const int x0 = 1003, y0 = 989;
  Image img = Chunk(m, x0, y0, 40, 24);
  for (int y = 0; y < 24; ++y) {
    if ((y0 + y) % 8 != 0) continue;
    for (int x = 0; x < 40; ++x) {
      if ((x0 + x) % 8 != 0) continue;
      double wx = x0 + x, wy = y0 + y;
      EXPECT_EQ(Pixel(img, x, y), Opaque(sampleMapWith(m, wx, wy, slowAt(m.Seed, wx, wy))))
          << wx << "," << wy;
    }
  }
  // A chunk over negative world coordinates.
  Image neg = Chunk(m, -5, 3, 16, 16);
  EXPECT_EQ(Pixel(neg, 5, 5), Opaque(sampleMapWith(m, 0, 8, slowAt(m.Seed, 0, 8))));
  EXPECT_EQ(Pixel(neg, 13, 13), Opaque(sampleMapWith(m, 8, 16, slowAt(m.Seed, 8, 16))));
}

TEST(Chunk, AdjacentChunksHaveNoSeams) {
  Map m = DemoMap();
  // One chunk over a wall and its neighbours cut at odd places, including negative ones.
  const int x0 = -13, y0 = 1061, w = 35, h = 26;
  Image whole = Chunk(m, x0, y0, w, h);
  Image left = Chunk(m, x0, y0, 20, h);
  Image right = Chunk(m, x0 + 20, y0, w - 20, h);
  Image top = Chunk(m, x0, y0, w, 11);
  Image bottom = Chunk(m, x0, y0 + 11, w, h - 11);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto want = Pixel(whole, x, y);
      ASSERT_EQ(x < 20 ? Pixel(left, x, y) : Pixel(right, x - 20, y), want) << x << "," << y;
      ASSERT_EQ(y < 11 ? Pixel(top, x, y) : Pixel(bottom, x, y - 11), want) << x << "," << y;
    }
  }
}

TEST(Chunk, EmptySizeIsTransparentAndUnpainted) {
  Map m = DemoMap();
  struct Case {
    int w, h, wantW, wantH;
  };
  const Case cases[] = {{0, 0, 1, 1}, {-3, -3, 1, 1}, {0, 10, 1, 10}, {10, 0, 10, 1}, {-100000, 5, 1, 5}};
  for (const Case& c : cases) {
    int yields = 0;
    Image img = CoarseChunk(m, 10, 10, c.w, c.h, 1, [&] { ++yields; });
    ASSERT_EQ(img.width, c.wantW);
    ASSERT_EQ(img.height, c.wantH);
    EXPECT_EQ(img.pix, std::vector<uint8_t>(4 * c.wantW * c.wantH, 0));
    EXPECT_EQ(yields, 0);
  }
}

TEST(CoarseChunk, YieldCounts) {
  Map m = DemoMap();
  struct Case {
    int w, h, step, want;
  };
  const Case cases[] = {
      {4, 20, 1, 2},      // after rows 7 and 15
      {3, 8, 0, 1},       // step 0 is full resolution too
      {512, 512, 4, 32},  // 130 lattice rows: 16 yields; 512 image rows every 32: 16 more
  };
  for (const Case& c : cases) {
    int yields = 0;
    Image img = CoarseChunk(m, 100, 200, c.w, c.h, c.step, [&] { ++yields; });
    EXPECT_EQ(yields, c.want) << c.w << "x" << c.h << " step " << c.step;
    EXPECT_EQ(img.width, c.w);
  }
  // No callback is fine.
  Image img = CoarseChunk(m, 0, 0, 16, 16, 2, nullptr);
  EXPECT_EQ(img.width, 16);
}

// Once the task should stop (grevel::task::StopRequested, looked at right after each yield) the
// painter returns at that look: the rows painted so far are the whole picture's, the others are
// left transparent.
TEST(CoarseChunk, StopsAtTheNextLookOnceTheTaskShouldStop) {
  Map m = DemoMap();
  struct Case {
    int step, stopAt, rowsPainted;
  };
  const Case cases[] = {
      {1, 4, 32},   // full resolution: a look every 8 rows
      {4, 3, 0},    // while the lattice is sampled (16 looks), before any row is filled
      {4, 18, 64},  // then a look every 32 filled rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << ", stopped at look " << c.stopAt);
    const Image full = CoarseChunk(m, 100, 200, 512, 512, c.step, nullptr);
    int looks = 0;
    Image part;
    {
      grevel::task::StopScope stop([&] { return ++looks >= c.stopAt; });
      part = CoarseChunk(m, 100, 200, 512, 512, c.step, nullptr);
    }
    EXPECT_EQ(looks, c.stopAt);
    ASSERT_EQ(part.width, 512);
    ASSERT_EQ(part.height, 512);
    const size_t painted = size_t{4} * 512 * c.rowsPainted;
    EXPECT_TRUE(std::equal(part.pix.begin(), part.pix.begin() + painted, full.pix.begin()));
    EXPECT_TRUE(std::all_of(part.pix.begin() + painted, part.pix.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(CoarseChunk, LatticePixelsMatchFullResolutionAndFillIsOpaque) {
  Map m = DemoMap();
  const int x0 = 1190, y0 = 380, w = 50, h = 30;
  Image full = Chunk(m, x0, y0, w, h);
  for (int s : {2, 4, 8}) {
    Image coarse = CoarseChunk(m, x0, y0, w, h, s, nullptr);
    for (int y = 0; y < h; y += s) {
      for (int x = 0; x < w; x += s)
        ASSERT_EQ(Pixel(coarse, x, y), Pixel(full, x, y)) << s << ":" << x << "," << y;
    }
    for (size_t i = 3; i < coarse.pix.size(); i += 4) ASSERT_EQ(coarse.pix[i], 255);
  }
}

TEST(CoarseChunk, StepAboveEightIsClampedToEight) {
  // A larger step would sample past the slow grid; it paints as step 8.
  Map m = DemoMap();
  Image eight = CoarseChunk(m, -7, 13, 41, 19, 8, nullptr);
  for (int s : {9, 16, 1000}) {
    int yields = 0;
    Image big = CoarseChunk(m, -7, 13, 41, 19, s, [&] { ++yields; });
    EXPECT_EQ(big.pix, eight.pix) << s;
  }
}

}  // namespace
}  // namespace corv::terrainart
