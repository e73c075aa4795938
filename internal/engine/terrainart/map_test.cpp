#include "internal/engine/terrainart/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "internal/engine/terrainart/rows.h"

namespace corv::terrainart {
namespace {

const double kInfinity = std::numeric_limits<double>::infinity();

void ExpectSameColour(rgb a, rgb b) {
  EXPECT_EQ(a.r, b.r);
  EXPECT_EQ(a.g, b.g);
  EXPECT_EQ(a.b, b.b);
}

Plateaus Square() { return NewPlateaus({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}); }

TEST(Plateaus, SquareHeights) {
  Plateaus p = Square();
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_EQ(p.boxes[0].minX, -240);
  EXPECT_EQ(p.boxes[0].maxY, 340);
  struct Case {
    double x, y, want;
  };
  const Case cases[] = {
      {50, 50, 50},           // centre: 50 from every edge
      {10, 30, 10},           // nearer the left edge
      {150, 50, -50},         // outside, to the right
      {340, 50, -240},        // on the grown box's edge, still counted
      {400, 50, -kInfinity},  // beyond the grown box
      {100, 50, 0},           // on an edge
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(p.height(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(Plateaus, EvenOddAndLargestOverOutlines) {
  // A ring drawn as one outline that doubles back: the inner square counts as outside.
  Plateaus ring = NewPlateaus({{{0, 0},
                                {300, 0},
                                {300, 300},
                                {0, 300},
                                {0, 0},
                                {100, 100},
                                {100, 200},
                                {200, 200},
                                {200, 100},
                                {100, 100}}});
  EXPECT_LT(ring.height(150, 150), 0);
  EXPECT_GT(ring.height(50, 150), 0);
  // Two outlines: the one the point is inside wins over the one it is outside.
  Plateaus two =
      NewPlateaus({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{120, 0}, {220, 0}, {220, 100}, {120, 100}}});
  EXPECT_DOUBLE_EQ(two.height(110, 50), -10);
  EXPECT_DOUBLE_EQ(two.height(130, 50), 10);
  // Outlines without vertices or with one never break the lookup.
  Plateaus odd = NewPlateaus({{}, {{5, 5}}});
  EXPECT_EQ(odd.height(1000, 1000), -kInfinity);
  EXPECT_DOUBLE_EQ(odd.height(5, 8), -3);
}

// Height the plain way: every edge measured, the nearest kept, the even-odd rule for the side.
double ReferenceHeight(const std::vector<std::vector<Vertex>>& outlines, double x, double y) {
  double result = -kInfinity;
  for (const auto& o : outlines) {
    double minX = kInfinity, minY = kInfinity, maxX = -kInfinity, maxY = -kInfinity;
    for (const Vertex& v : o) {
      minX = std::min(minX, v.x), minY = std::min(minY, v.y);
      maxX = std::max(maxX, v.x), maxY = std::max(maxY, v.y);
    }
    if (x < minX - 240 || x > maxX + 240 || y < minY - 240 || y > maxY + 240) continue;
    double dist = kInfinity;
    bool inside = false;
    for (size_t i = 0; i < o.size(); ++i) {
      const Vertex& prev = o[(i + o.size() - 1) % o.size()];
      const Vertex& cur = o[i];
      dist = std::min(dist, segDist(x, y, prev.x, prev.y, cur.x, cur.y));
      if ((y < prev.y) != (y < cur.y) && x < cur.x + (prev.x - cur.x) * (y - cur.y) / (prev.y - cur.y))
        inside = !inside;
    }
    result = std::max(result, inside ? dist : -dist);
  }
  return result;
}

TEST(Plateaus, HeightMatchesMeasuringEveryEdgeInAnyOrder) {
  // A star with many edges and a thin sliver; points are visited jumping between the two sets
  // and across the picture, so nothing remembered from an earlier point may leak into a result.
  std::vector<Vertex> star;
  for (int i = 0; i < 40; ++i) {
    double a = i * 2 * 3.141592653589793 / 40, r = i % 2 ? 120 : 260;
    star.push_back({400 + r * std::cos(a), 300 + r * std::sin(a)});
  }
  const std::vector<std::vector<Vertex>> setA = {star, {{700, 100}, {705, 100}, {705, 600}}};
  const std::vector<std::vector<Vertex>> setB = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, star};
  Plateaus a = NewPlateaus(setA), b = NewPlateaus(setB);
  for (int pass = 0; pass < 2; ++pass) {
    for (int j = 0; j < 40; ++j) {
      for (int i = 0; i < 40; ++i) {
        double x = pass ? 1000 - 25.3 * i : 25.3 * i - 120, y = 21.7 * ((j * 7 + i) % 40) - 150;
        ASSERT_EQ(a.height(x, y), ReferenceHeight(setA, x, y)) << x << "," << y;
        ASSERT_EQ(b.height(y, x), ReferenceHeight(setB, y, x)) << y << "," << x;
      }
    }
  }
}

TEST(SegDist, Cases) {
  struct Case {
    double px, py, ax, ay, bx, by, want;
  };
  const Case cases[] = {
      {5, 3, 0, 0, 10, 0, 3},   // beside the segment
      {-3, 4, 0, 0, 10, 0, 5},  // before its start
      {13, 4, 0, 0, 10, 0, 5},  // past its end
      {3, 4, 0, 0, 0, 0, 5},    // a segment of length 0
      {5, 5, 0, 0, 10, 10, 0},  // on it
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(segDist(c.px, c.py, c.ax, c.ay, c.bx, c.by), c.want);
}

TEST(ApplyPlateaus, FarPointUnchangedNearPointsChanged) {
  Plateaus p = Square();
  rgb c{50, 60, 40};
  ExpectSameColour(applyPlateaus(p, 3, c, 400, 50), c);  // outside the grown box
  ExpectSameColour(applyPlateaus(p, 3, c, -500, -500), c);
  rgb top = applyPlateaus(p, 3, c, 50, 50);
  EXPECT_GT(top.luma(), c.luma());  // raised ground is lighter
  rgb skirt = applyPlateaus(p, 3, c, 152, 50);
  EXPECT_LT(skirt.luma(), c.luma());  // its foot is shaded
}

TEST(Walls, BinsHoldAscendingIndicesOfNearDiscs) {
  Walls w = NewWalls({{100, 100, 20}, {150, 120, 10}, {1000, 1000, 5}});
  const auto& bin = w.bins.at(Walls::binKey(0, 0));
  EXPECT_EQ(bin, (std::vector<int>{0, 1}));
  // The third disc, with its 30-unit margin, reaches from 965 to 1035 on each axis: bins 6.
  EXPECT_EQ(w.bins.at(Walls::binKey(6, 6)), std::vector<int>{2});
  EXPECT_EQ(w.bins.count(Walls::binKey(3, 3)), 0u);
}

TEST(Walls, DepthCases) {
  Walls w = NewWalls({{100, 100, 40}, {120, 100, 80}, {-170, -10, 25}});
  // At a disc's centre the depth is at least its radius; an overlapping disc may go deeper.
  EXPECT_GE(w.depth(100, 100), 40);
  EXPECT_DOUBLE_EQ(w.depth(100, 100), 60);
  EXPECT_DOUBLE_EQ(w.depth(120, 100), 80);
  EXPECT_DOUBLE_EQ(w.depth(-170, -10), 25);  // bins left of and above the origin
  EXPECT_DOUBLE_EQ(w.depth(-170, 10), 5);
  EXPECT_DOUBLE_EQ(w.depth(230, 100), -30);  // exact out to 30 beyond a disc
  EXPECT_EQ(w.depth(2000, 2000), -kInfinity);
  EXPECT_EQ(NewWalls({}).depth(0, 0), -kInfinity);
}

TEST(Walls, RadiusZeroDiscIsFiledWithinThirtyUnits) {
  // Centre near a bin corner: the 30-unit square spans bins 0..1 across and -1..0 down.
  Walls w = NewWalls({{159, 5, 0}});
  EXPECT_EQ(w.bins.size(), 4u);
  EXPECT_DOUBLE_EQ(w.depth(159, 5), 0);
  EXPECT_DOUBLE_EQ(w.depth(170, 5), -11);
  EXPECT_DOUBLE_EQ(w.depth(159, -10), -15);
  EXPECT_EQ(w.depth(159, 200), -kInfinity);
}

TEST(Walls, DiscWithoutFinitePlaceIsNeverFiled) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Walls w = NewWalls({{nan, 5, 10}, {5, 5, kInfinity}, {50, 50, 10}});
  EXPECT_EQ(w.discs.size(), 3u);
  EXPECT_DOUBLE_EQ(w.depth(50, 50), 10);
  for (const auto& [key, idx] : w.bins) EXPECT_EQ(idx, std::vector<int>{2});
}

TEST(ApplyWalls, UnchangedBeyondThirtyUnitsChangedInside) {
  Walls w = NewWalls({{300, 300, 50}, {360, 300, 40}});
  rgb c{50, 60, 40};
  // Points more than 30 units outside every disc (without the wobble).
  for (auto [x, y] : std::vector<std::pair<double, double>>{{300, 381}, {431, 300}, {200, 300}, {2000, 0}}) {
    ExpectSameColour(applyWalls(w, 9, c, x, y), c);
  }
  // Deep inside, the bank's body replaces the ground entirely.
  rgb in = applyWalls(w, 9, c, 320, 300);
  EXPECT_NE(in.r, c.r);
  EXPECT_LT(std::fabs(in.luma() - mix(wallDark, wallLight, 0.5).luma()), 30);
  // Just beyond the lower-right rim lies the drop shadow; the upper-left side has none as far out.
  rgb shadow = applyWalls(w, 9, c, 412, 332);
  EXPECT_LT(shadow.luma(), c.luma());
}

TEST(SampleMapWith, PlainMapIsTheTissue) {
  Map m{800, 600, 12345, nullptr, nullptr};
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {400, 300}, {799, 17}}) {
    slowFields s = slowAt(m.Seed, x, y);
    ExpectSameColour(sampleMapWith(m, x, y, s), sampleWith(m.W, m.H, m.Seed, x, y, s));
  }
}

TEST(SampleMapWith, PlateausThenWalls) {
  Map m{800, 600, 5, std::make_shared<const Walls>(NewWalls({{50, 50, 30}})),
        std::make_shared<const Plateaus>(Square())};
  slowFields s = slowAt(5, 40, 45);
  rgb want =
      applyWalls(*m.Walls, 5, applyPlateaus(*m.High, 5, sampleWith(800, 600, 5, 40, 45, s), 40, 45), 40, 45);
  ExpectSameColour(sampleMapWith(m, 40, 45, s), want);
}

TEST(Thumbnail, SamplesFourPointsPerPixelAtTheMapStep) {
  std::mutex mu;
  std::set<std::pair<double, double>> seen;
  int calls = 0;
  Image img = thumbnail(4000, 2000, 100, [&](double x, double y) {
    std::scoped_lock lock(mu);
    ++calls;
    seen.insert({x, y});
    return rgb{x / 40, y / 20, 7};
  });
  ASSERT_EQ(img.width, 100);
  ASSERT_EQ(img.height, 100);
  EXPECT_EQ(calls, 4 * 100 * 100);
  // Pixel (0, 0) averages 40-unit steps across and 20-unit steps down.
  for (auto p : std::vector<std::pair<double, double>>{{10, 5}, {30, 5}, {10, 15}, {30, 15}, {3970, 1995}}) {
    EXPECT_TRUE(seen.count(p)) << p.first << "," << p.second;
  }
  // Pixel (i, j) averages to (i + 0.5, j + 0.5) in the sampler's units.
  const uint8_t* p = img.Row(20) + 4 * 60;
  EXPECT_EQ(p[0], 61);  // 60.5 rounds up
  EXPECT_EQ(p[1], 21);
  EXPECT_EQ(p[2], 7);
  EXPECT_EQ(p[3], 255);
}

TEST(MapThumbnail, SizeBelowOneIsOnePixel) {
  Map m{300, 200, 1, nullptr, nullptr};
  for (int size : {0, -4}) {
    Image img = MapThumbnail(m, size);
    EXPECT_EQ(img.width, 1);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(img.pix[3], 255);
  }
  // A map without size still gives a picture.
  Image empty = MapThumbnail(Map{0, -5, 1, nullptr, nullptr}, 4);
  EXPECT_EQ(empty.width, 4);
}

TEST(MapThumbnail, WallsAreOneFlatTintAndPlateausLifted) {
  // One wall disc covering the whole map: every sample is inside it.
  Map walled{400, 400, 3, std::make_shared<const Walls>(NewWalls({{200, 200, 400}})), nullptr};
  Image img = MapThumbnail(walled, 8);
  for (size_t i = 0; i < img.pix.size(); i += 4) {
    EXPECT_EQ(img.pix[i + 0], 93);
    EXPECT_EQ(img.pix[i + 1], 95);
    EXPECT_EQ(img.pix[i + 2], 66);
    EXPECT_EQ(img.pix[i + 3], 255);
  }
  Map plain{400, 400, 3, nullptr, nullptr};
  Map high{400, 400, 3, nullptr,
           std::make_shared<const Plateaus>(NewPlateaus({{{-10, -10}, {410, -10}, {410, 410}, {-10, 410}}}))};
  Image a = MapThumbnail(plain, 4), b = MapThumbnail(high, 4);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      rgb sum;
      for (auto [ax, ay] :
           std::vector<std::pair<double, double>>{{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
        sum = sum.add(mix(sample(400, 400, 3, 100 * (i + ax), 100 * (j + ay)), plateauTint, 0.3).scale(1.2));
      }
      NRGBA want = toNRGBA(sum.scale(0.25));
      const uint8_t* p = b.Row(j) + 4 * i;
      EXPECT_EQ(p[0], want.r);
      EXPECT_EQ(p[1], want.g);
      EXPECT_EQ(p[2], want.b);
    }
  }
  EXPECT_NE(a.pix, b.pix);
}

}  // namespace
}  // namespace corv::terrainart
