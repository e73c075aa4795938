#include "internal/engine/terrainart/creep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "grevel/task/pool.h"
#include "internal/engine/terrainart/coarse.h"
#include "internal/engine/terrainart/demo_map.h"

namespace corv::terrainart {
namespace {

using Painter = std::function<void(Image&, int, int, const std::vector<SilkDisc>&, int64_t)>;

struct NamedPainter {
  std::string name;
  Painter paint;
};

const NamedPainter kPainters[] = {{"goo", PaintGoo}, {"power", PaintPower}, {"silk", PaintSilk}};

// A terrain-like ground: tissue colours with a mid alpha in one corner so alpha handling shows.
Image Ground(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.Row(y) + 4 * x;
      p[0] = static_cast<uint8_t>(40 + (x * 7 + y * 3) % 50);
      p[1] = static_cast<uint8_t>(55 + (x * 5 + y * 11) % 40);
      p[2] = static_cast<uint8_t>(30 + (x + y) % 30);
      p[3] = (x < 8 && y < 8) ? 200 : 255;
    }
  }
  return img;
}

int ChangedPixels(const Image& a, const Image& b) {
  int n = 0;
  for (size_t i = 0; i < a.pix.size(); i += 4) {
    if (a.pix[i] != b.pix[i] || a.pix[i + 1] != b.pix[i + 1] || a.pix[i + 2] != b.pix[i + 2]) ++n;
  }
  return n;
}

TEST(Creep, NothingToPaintLeavesTheImageAlone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<SilkDisc>> lists = {
      {},
      {{-500, 40, 100}},               // wholly left of the image
      {{40, 5000, 300}},               // wholly below
      {{1e300, 1e300, 1e300}},         // too far for any integer
      {{nan, 40, 30}, {40, 40, nan}},  // no finite place or size
      {{40, 40, -10}},                 // negative radius
  };
  for (const NamedPainter& p : kPainters) {
    for (size_t i = 0; i < lists.size(); ++i) {
      Image img = Ground(64, 48);
      Image before = img;
      p.paint(img, 100, 200, lists[i], 7);  // image shows world (100..163, 200..247)
      EXPECT_EQ(img.pix, before.pix) << p.name << " list " << i;
    }
  }
}

TEST(Creep, PaintsInsideTheDiscOnlyAndKeepsAlpha) {
  for (const NamedPainter& p : kPainters) {
    Image img = Ground(96, 96);
    Image before = img;
    const SilkDisc disc{130, 140, 40};  // world coordinates; the image's origin is (100, 100)
    p.paint(img, 100, 100, {disc}, 3);
    EXPECT_GT(ChangedPixels(img, before), 0) << p.name;
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 96; ++x) {
        const uint8_t* a = img.Row(y) + 4 * x;
        const uint8_t* b = before.Row(y) + 4 * x;
        ASSERT_EQ(a[3], b[3]) << p.name;
        if (dist(100 + x - disc.X, 100 + y - disc.Y) > disc.R) {
          ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
              << p.name << " outside at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Creep, RadiusZeroPaintsAtMostItsPixel) {
  for (const NamedPainter& p : kPainters) {
    Image img = Ground(16, 16);
    Image before = img;
    p.paint(img, -8, -8, {{-3, 2, 0}}, 11);  // world (-3, 2) is pixel (5, 10)
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (x == 5 && y == 10) continue;
        const uint8_t* a = img.Row(y) + 4 * x;
        const uint8_t* b = before.Row(y) + 4 * x;
        ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << p.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(Creep, ImageBoundsAwayFromTheOrigin) {
  // dst's pixel (x, y) in its own coordinates shows world point (ox + x, oy + y): an image whose
  // bounds start at (10, 20) painted with origin (ox, oy) matches one at (0, 0) painted with
  // origin (ox + 10, oy + 20).
  const std::vector<SilkDisc> discs = {{130, 240, 35}};
  for (const NamedPainter& p : kPainters) {
    Image plain = Ground(64, 48);
    Image shifted = Image::WithBounds(10, 20, 74, 68);
    shifted.pix = plain.pix;
    p.paint(plain, 110, 220, discs, 4);
    p.paint(shifted, 100, 200, discs, 4);
    EXPECT_EQ(plain.pix, shifted.pix) << p.name;
  }
}

// A painter whose task should stop (grevel::task::StopRequested, looked at every 8 rows of a
// disc) leaves the rows past that look alone; the rows before are painted as ever. The disc's
// square starts at row 8: the second look comes after row 23.
TEST(Creep, StopsAtTheNextLookOnceTheTaskShouldStop) {
  const std::vector<SilkDisc> discs = {{128, 128, 120}};
  const Image ground = Ground(256, 256);
  const auto row = [](const Image& img, int y) {
    return std::vector<uint8_t>(img.Row(y), img.Row(y) + 4 * img.width);
  };
  for (const NamedPainter& p : kPainters) {
    SCOPED_TRACE(p.name);
    Image full = ground;
    p.paint(full, 0, 0, discs, 7);
    Image part = ground;
    int looks = 0;
    {
      grevel::task::StopScope stop([&] { return ++looks >= 2; });
      p.paint(part, 0, 0, discs, 7);
    }
    EXPECT_EQ(looks, 2);
    for (int y = 0; y < 24; ++y) EXPECT_EQ(row(part, y), row(full, y)) << "row " << y;
    int paintedAfter = 0;
    for (int y = 24; y < 256; ++y) {
      EXPECT_EQ(row(part, y), row(ground, y)) << "row " << y;
      paintedAfter += row(full, y) != row(ground, y);
    }
    EXPECT_GT(paintedAfter, 100) << "the whole picture paints those rows";
  }
}

TEST(CapLuma, Cases) {
  rgb bright{200, 180, 160};  // luma about 182
  struct Case {
    std::string name;
    rgb c, ground;
    double wantLuma;
  };
  const Case cases[] = {
      {"over dark ground, held at 110", bright, rgb{60, 60, 60}, 110},
      {"over bright ground, held at the ground", bright, rgb{150, 150, 150}, 150},
      {"darker than its ground, untouched", rgb{130, 130, 130}, rgb{140, 140, 140}, 130},
      {"brighter than ground but under 110, untouched", rgb{100, 100, 100}, rgb{50, 50, 50}, 100},
      {"above 110 but not above ground, untouched", rgb{120, 120, 120}, rgb{150, 150, 150}, 120},
  };
  for (const Case& c : cases) {
    rgb out = capLuma(c.c, c.ground);
    EXPECT_NEAR(out.luma(), c.wantLuma, 1e-9) << c.name;
    // Scaling keeps the hue.
    EXPECT_NEAR(out.r / out.g, c.c.r / c.c.g, 1e-12) << c.name;
  }
}

TEST(Goo, OverlappingDiscsPaintTheirCommonPixelsTwice) {
  const SilkDisc disc{60, 50, 45};
  Image twiceInOneCall = Ground(120, 100);
  PaintGoo(twiceInOneCall, 0, 0, {disc, disc}, 5);
  Image onceThenAgain = Ground(120, 100);
  PaintGoo(onceThenAgain, 0, 0, {disc}, 5);
  Image once = onceThenAgain;
  PaintGoo(onceThenAgain, 0, 0, {disc}, 5);
  EXPECT_EQ(twiceInOneCall.pix, onceThenAgain.pix);
  EXPECT_GT(ChangedPixels(twiceInOneCall, once), 0);  // the second coat shows
}

TEST(Goo, ThinRimIsLeftUnpaintedAndPaintedGooIsCapped) {
  rgb ground{70, 80, 50};
  // At the rim the goo thins away whatever the noise.
  EXPECT_FALSE(gooAt(5, ground, 300, 300, 100, 100).painted);
  // Over very bright ground goo never brightens it.
  rgb bright{250, 250, 250};
  for (double x = 0; x < 400; x += 37) {
    GooPixel g = gooAt(5, bright, x, 2 * x, 0, 100);
    if (g.painted) {
      EXPECT_LE(g.c.luma(), bright.luma() + 1e-9);
    }
  }
}

TEST(Silk, WebAtTheCentreAndBeyondTheRim) {
  for (int64_t seed : {0, 3, -9}) {
    SilkWeb centre = silkAt(seed, 0, 0, 80);
    EXPECT_DOUBLE_EQ(centre.tint, 0.12);  // every radial thread meets there
    EXPECT_DOUBLE_EQ(centre.thread, 0.42);
    SilkWeb out = silkAt(seed, 80.01, 0, 80);
    EXPECT_EQ(out.tint, 0);
    EXPECT_EQ(out.thread, 0);
  }
  // Inside, the tint fades towards the rim and threads are thin lines between the sectors.
  EXPECT_DOUBLE_EQ(silkAt(1, 0, 30, 100).tint, 0.12);
  EXPECT_LT(silkAt(1, 0, 95, 100).tint, 0.12);
}

TEST(RoundHalfAway, AgreesWithRound) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          0.49999999999999994,
                          -0.49999999999999994,
                          3.7,
                          -3.7,
                          4503599627370495.5,
                          -4503599627370495.5,
                          0x1p53 + 2,
                          1e300,
                          -1e300,
                          inf,
                          -inf};
  for (double p : cases) EXPECT_EQ(roundHalfAway(p), std::round(p)) << p;
}

TEST(Power, RingAndLatticeLines) {
  // On a lattice line (x = 0 is one of them) deep inside: the faint line strength.
  EXPECT_NEAR(powerAt(0, 5, 0, 200), 0.6 * 0.16, 1e-12);
  // 3 pixels inside the rim the ring is at full strength.
  EXPECT_NEAR(powerAt(17, 17.5, 197, 200), 0.22, 1e-12);
}

TEST(Creep, SeamlessAcrossChunkBorders) {
  // Painting two neighbouring chunks gives the same pixels as painting one chunk over both:
  // every pattern is fixed in world space.
  Map m = DemoMap();
  const int x0 = 600, y0 = 500, w = 96, h = 64, split = 41;
  const std::vector<SilkDisc> discs = {{650, 530, 60}, {700, 560, 35}};
  for (const NamedPainter& p : kPainters) {
    Image whole = Chunk(m, x0, y0, w, h);
    Image left = Chunk(m, x0, y0, split, h);
    Image right = Chunk(m, x0 + split, y0, w - split, h);
    p.paint(whole, x0, y0, discs, m.Seed);
    p.paint(left, x0, y0, discs, m.Seed);
    p.paint(right, x0 + split, y0, discs, m.Seed);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* a = whole.Row(y) + 4 * x;
        const uint8_t* b = x < split ? left.Row(y) + 4 * x : right.Row(y) + 4 * (x - split);
        ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3])
            << p.name << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace corv::terrainart
