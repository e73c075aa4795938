#include "internal/engine/fx/light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <random>

#include "internal/engine/fx/light_reference_test.h"

namespace corv::fx {
namespace {

namespace gr = grevel::render;

float& cell(lightBuffer& lb, int i, int j, int ch) {
  return lb.rgb[(static_cast<size_t>(j) * lb.w + i) * 3 + ch];
}

// World X of the centre of cell i after reset(…, ox = 0, …): the origin lies 4 pixels up-left.
double centreX(int i) { return 4.0 * i - 2; }

Light light(double x, double y, double radius, gr::Color c, double intensity) {
  Light l;
  l.X = x;
  l.Y = y;
  l.Radius = radius;
  l.Color = c;
  l.Intensity = intensity;
  return l;
}

bool allZero(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float f) { return f == 0; });
}

// A buffer holding one uniform combined light over all of it, ready to composite.
lightBuffer uniform(int W, int H, float r, float g, float b) {
  lightBuffer lb;
  lb.reset(W, H, 0, 0);
  lb.mark(0, 0, lb.w - 1, lb.h - 1);
  for (int j = 0; j < lb.h; ++j)
    for (int i = 0; i < lb.w; ++i) {
      cell(lb, i, j, 0) = r;
      cell(lb, i, j, 1) = g;
      cell(lb, i, j, 2) = b;
    }
  lb.area = {0, 0, lb.w, lb.h};
  return lb;
}

TEST(LightBuffer, SizesInCellsAndTiles) {
  struct Case {
    int W, H, w, h, tw, th;
  } cases[] = {{1920, 1080, 482, 272, 61, 34}, {320, 180, 82, 47, 11, 6},      {7, 5, 4, 3, 1, 1},
               {23, 15, 8, 6, 1, 1},           {1923, 1087, 483, 274, 61, 35}, {0, 0, 2, 2, 1, 1}};
  for (const Case& c : cases) {
    lightBuffer lb;
    lb.reset(c.W, c.H, 10, 20);
    EXPECT_EQ(lb.w, c.w);
    EXPECT_EQ(lb.h, c.h);
    EXPECT_EQ(lb.tilesW, c.tw);
    EXPECT_EQ(lb.tilesH, c.th);
    EXPECT_EQ(lb.lit.size(), static_cast<size_t>(c.tw * c.th));
    EXPECT_EQ(lb.rgb.size(), static_cast<size_t>(3 * c.w * c.h));
    EXPECT_EQ(lb.originX, 6);
    EXPECT_EQ(lb.originY, 16);
  }
}

TEST(LightBuffer, LightsThatAddNothing) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const Light cases[] = {
      light(100, 100, 0, {255, 255, 255, 255}, 1),   light(100, 100, 30, {255, 255, 255, 255}, 0),
      light(100, 100, -3, {255, 255, 255, 255}, 1),  light(100, 100, 30, {255, 255, 255, 255}, -1),
      light(nan, 100, 30, {255, 255, 255, 255}, 1),  light(100, inf, 30, {255, 255, 255, 255}, 1),
      light(100, 100, inf, {255, 255, 255, 255}, 1), light(100, 100, 30, {255, 255, 255, 255}, inf),
      light(-900, 100, 30, {255, 255, 255, 255}, 1), light(100, 1e300, 30, {255, 255, 255, 255}, 1),
  };
  for (const Light& l : cases) {
    lightBuffer lb;
    lb.reset(320, 180, 0, 0);
    lb.addRadial(l);
    lb.addLine(l.Color, l.X, l.Y, l.X + 1, l.Y, l.Radius, l.Intensity);
    EXPECT_FALSE(lb.anyLit) << l.X << " " << l.Radius << " " << l.Intensity;
    EXPECT_TRUE(lb.box.Empty());
    EXPECT_TRUE(allZero(lb.rgb));
    Image frame(320, 180);
    frame.Fill({40, 50, 60, 255});
    const Image before = frame;
    lb.bloom();
    lb.composite(frame, 0, 0);
    EXPECT_TRUE(frame == before);
  }
}

TEST(LightBuffer, RadialFalloff) {
  lightBuffer lb;
  lb.reset(320, 180, 0, 0);
  // One cell of radius on a cell centre: the whole colour times the intensity there, nothing on
  // the four neighbours.
  lb.addRadial(light(centreX(10), centreX(7), 4, {200, 100, 50, 9}, 0.5));
  EXPECT_EQ(cell(lb, 10, 7, 0), 100.0f);
  EXPECT_EQ(cell(lb, 10, 7, 1), 50.0f);
  EXPECT_EQ(cell(lb, 10, 7, 2), 25.0f);
  for (auto [i, j] : {std::pair{9, 7}, {11, 7}, {10, 6}, {10, 8}}) EXPECT_EQ(cell(lb, i, j, 0), 0.0f);
  EXPECT_EQ(lb.box, (Box{9, 6, 13, 10}));
  // Radius 2 (and 1) pixels still reach 0.75 cell: on the border of two cells, both get
  // (1 − 0.25 / 0.5625)².
  for (double radius : {2.0, 1.0}) {
    lightBuffer b;
    b.reset(320, 180, 0, 0);
    b.addRadial(light(centreX(20) + 2, centreX(5), radius, {255, 0, 0, 255}, 1));
    const double f = 1 - 0.25 / 0.5625;
    EXPECT_EQ(cell(b, 20, 5, 0), static_cast<float>(f * f) * 255.0f);
    EXPECT_EQ(cell(b, 21, 5, 0), cell(b, 20, 5, 0));
    EXPECT_EQ(cell(b, 22, 5, 0), 0.0f);
  }
}

TEST(LightBuffer, GlowPictures) {
  lightBuffer lb;
  lb.reset(320, 180, 0, 0);
  Image glow(3, 2);
  glow.Set(0, 0, {10, 20, 30, 255});
  glow.Set(1, 0, {90, 90, 90, 0});  // alpha 0 adds nothing, whatever its colour bytes
  glow.Set(2, 1, {4, 4, 4, 4});
  // Corner at world (18, 9): cell (round(22 / 4), round(13 / 4)) = (6, 3).
  lb.addStamp(glow, 18, 9, 2.0f);
  EXPECT_EQ(cell(lb, 6, 3, 0), 20.0f);
  EXPECT_EQ(cell(lb, 6, 3, 2), 60.0f);
  EXPECT_EQ(cell(lb, 7, 3, 0), 0.0f);
  EXPECT_EQ(cell(lb, 8, 4, 1), 8.0f);
  EXPECT_EQ(lb.box, (Box{6, 3, 10, 6}));
  // Partly off the buffer: the cells inside still light; wholly off, or empty: nothing.
  lb.addStamp(glow, -10, -6, 1.0f);
  EXPECT_EQ(cell(lb, 0, 0, 0), 4.0f);
  lightBuffer off;
  off.reset(320, 180, 0, 0);
  off.addStamp(glow, -40, 0, 1.0f);
  off.addStamp(Image(), 50, 50, 1.0f);
  off.addStamp(glow, std::nan(""), 50, 1.0f);
  EXPECT_FALSE(off.anyLit);
}

TEST(LightBuffer, LineLightIsSpotsOfEqualShare) {
  // 60 pixels: n = 11, so 12 spots 60/11 apart at intensity / sqrt(11).
  lightBuffer line, spots;
  line.reset(320, 180, 0, 0);
  spots.reset(320, 180, 0, 0);
  const gr::Color c{255, 128, 0, 255};
  line.addLine(c, 30, 40, 90, 40, 10, 2);
  for (int i = 0; i <= 11; ++i) spots.addRadial(light(30 + i / 11.0 * 60, 40, 10, c, 2 / std::sqrt(11.0)));
  EXPECT_EQ(line.rgb, spots.rgb);
  lightBuffer eleven;
  eleven.reset(320, 180, 0, 0);
  for (int i = 0; i <= 10; ++i) eleven.addRadial(light(30 + i / 10.0 * 60, 40, 10, c, 2 / std::sqrt(10.0)));
  EXPECT_NE(line.rgb, eleven.rgb);
}

TEST(LightBuffer, ToneMappedScreenBlend) {
  struct Case {
    float r, g, b;
    gr::Pixel under, want;
  } cases[] = {
      {255, 0, 0, {0, 0, 0, 255}, {152, 0, 0, 255}},
      {775.2f, 0, 0, {0, 0, 0, 255}, {255, 0, 0, 255}},
      {5000, 0, 0, {0, 0, 0, 255}, {255, 0, 0, 255}},
      {255, 255, 255, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {0, 255, 0, {100, 100, 100, 200}, {100, 192, 100, 200}},
      {1.49f, 0, 0, {0, 0, 0, 255}, {0, 0, 0, 255}},  // under 1.5: untouched
      {1.5f, 0, 0, {0, 0, 0, 255}, {1, 0, 0, 255}},
      {0.5f, 0.5f, 0.49f, {9, 9, 9, 255}, {9, 9, 9, 255}},
  };
  for (const Case& c : cases) {
    for (bool reference : {false, true}) {
      lightBuffer lb = uniform(9, 8, c.r, c.g, c.b);
      Image frame(9, 8);
      frame.Fill(c.under);
      if (reference) {
        lightReference::composite(lb, frame, 0, 0);
      } else {
        lb.composite(frame, 0, 0);
      }
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(frame.At(x, y), c.want) << c.r << " at " << x << "," << y;
    }
  }
}

// The last pixel column and row sample the cells beyond them: at every width and height modulo 4
// the buffer must reach that far, or the light stops one pixel short of the target's edge.
TEST(LightBuffer, LightReachesTheLastColumnAndRowAtEverySize) {
  for (int W : {20, 21, 22, 23, 3}) {
    for (int H : {12, 13, 14, 15, 3}) {
      for (bool reference : {false, true}) {
        lightBuffer lb = uniform(W, H, 255, 0, 0);
        Image frame(W, H);
        frame.Fill({0, 0, 0, 255});
        if (reference) {
          lightReference::composite(lb, frame, 0, 0);
        } else {
          lb.composite(frame, 0, 0);
        }
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
            ASSERT_EQ(frame.At(x, y).r, 152)
                << W << "x" << H << (reference ? " reference" : "") << " at " << x << "," << y;
      }
    }
  }
}

TEST(LightBuffer, MarginLightBlursOnScreen) {
  lightBuffer lb;
  lb.reset(64, 64, 100, 100);
  // Three pixels left of the screen: cell 0, the margin.
  lb.addRadial(light(97, 132, 2, {255, 255, 255, 255}, 4));
  ASSERT_EQ(lb.box.x0, 0);
  Image frame(64, 64);
  frame.Fill({0, 0, 0, 255});
  lb.bloom();
  lb.composite(frame, 100, 100);
  EXPECT_GT(frame.At(0, 32).r, 0);
  EXPECT_EQ(frame.At(63, 0).r, 0);
}

TEST(LightBuffer, ResetClearsWhatWasLitAndKeepsItsPlanes) {
  lightBuffer lb;
  lb.reset(320, 180, 0, 0);
  const float* planes = lb.rgb.data();
  for (int frame = 0; frame < 3; ++frame) {
    lb.addRadial(light(40 + frame * 90, 90, 30, {255, 200, 100, 255}, 2));
    lb.bloom();
    Image img(320, 180);
    lb.composite(img, 0, 0);
    lb.reset(320, 180, 5, 5);
    EXPECT_TRUE(allZero(lb.rgb)) << frame;
    EXPECT_FALSE(lb.anyLit);
    EXPECT_TRUE(lb.box.Empty() && lb.area.Empty());
    EXPECT_EQ(lb.rgb.data(), planes);
  }
  // Light added after the bloom, beyond what it worked on, is cleared as well.
  lb.addRadial(light(40, 40, 8, {255, 200, 100, 255}, 2));
  lb.bloom();
  lb.addRadial(light(280, 150, 8, {255, 200, 100, 255}, 2));
  lb.reset(320, 180, 0, 0);
  EXPECT_TRUE(allZero(lb.rgb));
  lb.reset(640, 360, 0, 0);
  EXPECT_EQ(lb.w, 162);
}

// Random lights of every kind into a target of the given size and offset; queued when keep is
// given, which holds the glow pictures until the bloom.
void scatter(lightBuffer& lb, std::mt19937& rng, int W, int H, int ox, int oy,
             std::deque<Image>* keep = nullptr) {
  std::uniform_real_distribution<double> ux(ox - 40, ox + W + 40), uy(oy - 40, oy + H + 40), ur(0.5, 90),
      ui(0.001, 1.5);
  std::uniform_int_distribution<int> byte(0, 255), count(0, 25);
  const int n = count(rng);
  for (int i = 0; i < n; ++i) {
    const gr::Color c{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)),
                      static_cast<uint8_t>(byte(rng)), 255};
    // Some lights are too faint to show, so tiles stay dark.
    const double k = i % 3 == 0 ? ui(rng) * 0.01 : ui(rng);
    switch (i % 4) {
      case 0:
      case 1:
        if (keep != nullptr) {
          lb.queueRadial(light(ux(rng), uy(rng), ur(rng), c, k));
        } else {
          lb.addRadial(light(ux(rng), uy(rng), ur(rng), c, k));
        }
        break;
      case 2:
        if (keep != nullptr) {
          lb.queueLine(c, ux(rng), uy(rng), ux(rng), uy(rng), ur(rng) / 4, k);
        } else {
          lb.addLine(c, ux(rng), uy(rng), ux(rng), uy(rng), ur(rng) / 4, k);
        }
        break;
      default: {
        Image glow(1 + byte(rng) % 9, 1 + byte(rng) % 7);
        for (int y = 0; y < glow.height; ++y)
          for (int x = 0; x < glow.width; ++x) {
            const uint8_t a = static_cast<uint8_t>(byte(rng));
            glow.Set(x, y, {static_cast<uint8_t>(a / 2), static_cast<uint8_t>(a / 3), a, a});
          }
        if (keep != nullptr) {
          keep->push_back(std::move(glow));
          lb.queueStamp(keep->back(), ux(rng), uy(rng), static_cast<float>(k));
        } else {
          lb.addStamp(glow, ux(rng), uy(rng), static_cast<float>(k));
        }
      }
    }
  }
}

TEST(LightBuffer, FastPassesEqualTheReference) {
  std::mt19937 rng(20261215);
  struct Size {
    int W, H;
  } sizes[] = {{320, 180}, {317, 181}, {33, 7}, {1, 1}, {2, 3}, {129, 66}};
  const int before = draw::setRowWorkerCap(0);
  const int split = lightBuffer::setSplitRounds(0);
  int litFrames = 0;
  for (int round = 0; round < 40; ++round) {
    const Size s = sizes[round % 6];
    // Each plane's two rounds blur as one task or as two, the second following the first.
    lightBuffer::setSplitRounds(round / 6 % 2);
    std::uniform_int_distribution<int> off(-500, 500);
    const int ox = off(rng), oy = off(rng);
    lightBuffer fast;
    // Reused across frames, as in the game: the second frame clears what the first lit.
    fast.reset(s.W, s.H, ox, oy);
    scatter(fast, rng, s.W, s.H, ox, oy);
    fast.bloom();
    fast.reset(s.W, s.H, ox, oy);
    scatter(fast, rng, s.W, s.H, ox, oy);
    lightBuffer slow = fast;
    fast.bloom();
    lightReference::bloom(slow);
    ASSERT_EQ(fast.area, slow.area);
    ASSERT_EQ(fast.rgb, slow.rgb) << round;
    ASSERT_EQ(fast.halo, slow.halo) << round;
    Image frame(s.W, s.H);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : frame.pix) b = static_cast<uint8_t>(byte(rng));
    Image a = frame, b = frame, one = frame;
    fast.composite(a, ox, oy);
    lightReference::composite(slow, b, ox, oy);
    ASSERT_TRUE(a == b) << "round " << round << " " << s.W << "x" << s.H;
    // One band gives the same bytes as eight.
    lightBuffer single = slow;
    draw::setRowWorkerCap(1);
    single.composite(one, ox, oy);
    draw::setRowWorkerCap(0);
    ASSERT_TRUE(one == a);
    // So do bands of any rows, as a frame's row bands cut them, even across a row pair.
    lightBuffer banded = slow;
    Image rows = frame;
    if (banded.prepareComposite(rows))
      for (int y = 0; y < s.H;) {
        const int next = y + 1 + (y + round) % 5;
        banded.compositeRows(rows, y, next);
        y = next;
      }
    ASSERT_TRUE(rows == a) << "round " << round;
    if (!(a == frame)) ++litFrames;
  }
  draw::setRowWorkerCap(before);
  lightBuffer::setSplitRounds(split);
  EXPECT_GT(litFrames, 10);
}

// Queued lights are added by the bloom's bands, each its own rows: the planes and the frame are
// those of adding every light at once and blooming slowly, whatever the bands.
TEST(LightBuffer, QueuedLightsGatherLikeLightsAddedAtOnce) {
  std::mt19937 rng(71);
  struct Size {
    int W, H;
  } sizes[] = {{320, 180}, {317, 181}, {33, 7}, {2, 3}, {129, 66}};
  const int before = draw::setRowWorkerCap(0);
  const int split = lightBuffer::setSplitRounds(0);
  int litFrames = 0;
  for (int round = 0; round < 30; ++round) {
    const Size s = sizes[round % 5];
    std::uniform_int_distribution<int> off(-500, 500);
    const int ox = off(rng), oy = off(rng);
    draw::setRowWorkerCap(std::array{1, 3, 8}[round % 3]);
    lightBuffer::setSplitRounds(round / 3 % 2);
    lightBuffer queued, atOnce;
    std::deque<Image> keep;
    // The second frame of each buffer clears what its first lit.
    for (int frame = 0; frame < 2; ++frame) {
      const std::mt19937 at = rng;
      keep.clear();
      queued.reset(s.W, s.H, ox, oy);
      scatter(queued, rng, s.W, s.H, ox, oy, &keep);
      rng = at;
      atOnce.reset(s.W, s.H, ox, oy);
      scatter(atOnce, rng, s.W, s.H, ox, oy);
      ASSERT_EQ(queued.box, atOnce.box) << round;
      ASSERT_EQ(queued.anyLit, atOnce.anyLit) << round;
      queued.bloom();
      lightReference::bloom(atOnce);
      ASSERT_EQ(queued.rgb, atOnce.rgb) << round << " frame " << frame;
      ASSERT_EQ(queued.halo, atOnce.halo) << round << " frame " << frame;
    }
    Image frame(s.W, s.H);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : frame.pix) b = static_cast<uint8_t>(byte(rng));
    Image a = frame, b = frame;
    queued.composite(a, ox, oy);
    lightReference::composite(atOnce, b, ox, oy);
    ASSERT_TRUE(a == b) << "round " << round << " " << s.W << "x" << s.H;
    if (!(a == frame)) ++litFrames;
  }
  draw::setRowWorkerCap(before);
  lightBuffer::setSplitRounds(split);
  EXPECT_GT(litFrames, 8);
}

TEST(LightBuffer, BlurBandsEqualOneBand) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> v(-1, 300);
  const int w = 150, h = 90;
  std::vector<float> plane(static_cast<size_t>(w) * h * 3);
  for (float& f : plane) f = v(rng);
  const Box area{3, 5, 141, 88};
  std::vector<float> eight = plane, one = plane, ref = plane, tmp(plane.size());
  const int before = draw::setRowWorkerCap(8);
  lightBuffer::boxBlurArea(eight, tmp, w, 5, area);
  draw::setRowWorkerCap(1);
  lightBuffer::boxBlurArea(one, tmp, w, 5, area);
  draw::setRowWorkerCap(before);
  lightReference::boxBlurArea(ref, tmp, w, 5, area);
  EXPECT_EQ(eight, one);
  EXPECT_EQ(eight, ref);
  // Outside the area nothing changed; inside, the edge fades (cells beyond count as 0).
  EXPECT_EQ(eight[0], plane[0]);
  EXPECT_EQ(eight[(static_cast<size_t>(89) * w + 10) * 3], plane[(static_cast<size_t>(89) * w + 10) * 3]);
  std::vector<float> flat(plane.size(), 30.0f);
  lightBuffer::boxBlurArea(flat, tmp, w, 1, area);
  EXPECT_FLOAT_EQ(flat[(static_cast<size_t>(40) * w + 50) * 3], 30.0f);
  EXPECT_FLOAT_EQ(flat[(static_cast<size_t>(40) * w + 3) * 3], 20.0f);
}

}  // namespace
}  // namespace corv::fx
