#include "grevel/render/line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace grevel::render {
namespace {

constexpr Color kRed{255, 0, 0, 255};
constexpr Pixel kRedPix{255, 0, 0, 255};

struct Shape {
  int64_t x, y;  // sprite position
  int w, h;
  std::set<std::pair<int, int>> set;  // pixels that are not transparent
};

Shape Of(const std::shared_ptr<Sprite>& s) {
  Shape out{static_cast<int64_t>(s->X()), static_cast<int64_t>(s->Y()), 0, 0, {}};
  auto img = s->GetRGBA();
  out.w = img->width;
  out.h = img->height;
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x) {
      if (img->At(x, y).a != 0) out.set.insert({x, y});
    }
  }
  return out;
}

TEST(LineTest, SpriteSizesAndPlaces) {
  struct Case {
    const char* name;
    std::shared_ptr<Sprite> sprite;
    int64_t x, y;
    int w, h;
    size_t setPixels;
  };
  Case cases[] = {
      {"thick horizontal", NewThickLine(0, 0, 10, 0, kRed, 1), -1, -1, 13, 3, 13 * 3},
      {"a point", NewLine(5, 5, 5, 5, kRed), 5, 5, 1, 1, 1},
      {"a thick point", NewThickLine(5, 5, 5, 5, kRed, 2), 3, 3, 5, 5, 25},
      {"backwards steep", NewLine(3, 8, 0, 0, kRed), 0, 0, 4, 9, 9},
      {"vertical", NewLine(4, 2, 4, 12, kRed), 4, 2, 1, 11, 11},
      {"thick vertical", NewThickLine(4, 12, 4, 2, kRed, 1), 3, 1, 3, 13, 39},
      {"fractional ends", NewLine(1.5, 2.25, 4.75, 2.25, kRed), 1, 2, 4, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shape s = Of(c.sprite);
    EXPECT_EQ(s.x, c.x);
    EXPECT_EQ(s.y, c.y);
    EXPECT_EQ(s.w, c.w);
    EXPECT_EQ(s.h, c.h);
    EXPECT_EQ(s.set.size(), c.setPixels);
    for (auto [x, y] : s.set) EXPECT_EQ(c.sprite->GetRGBA()->At(x, y), kRedPix) << x << "," << y;
  }
}

TEST(LineTest, SteepLineRunsBetweenItsEnds) {
  Shape s = Of(NewLine(3, 8, 0, 0, kRed));
  EXPECT_TRUE(s.set.count({3, 8}));
  EXPECT_TRUE(s.set.count({0, 0}));
  // One pixel per row, each a step of at most one column from the last: a connected line.
  int lastX = -1;
  for (int y = 0; y <= 8; ++y) {
    int inRow = 0, x = -1;
    for (int i = 0; i < 4; ++i) {
      if (s.set.count({i, y})) ++inRow, x = i;
    }
    EXPECT_EQ(inRow, 1) << "row " << y;
    if (lastX >= 0) {
      EXPECT_LE(std::abs(x - lastX), 1) << "row " << y;
    }
    lastX = x;
  }
}

TEST(LineTest, ColourProgressRunsFromFirstToSecondPoint) {
  // Red carries the progress: 255 at the first end point, 0 at the second.
  Colorer ramp = [](double p) { return Color{static_cast<uint8_t>(std::lround(p * 255)), 0, 0, 255}; };
  auto forward = NewColoredLine(0, 0, 10, 0, ramp, 0)->GetRGBA();
  EXPECT_EQ(forward->At(0, 0).r, 255);
  EXPECT_EQ(forward->At(10, 0).r, 0);
  EXPECT_EQ(forward->At(5, 0).r, 128);
  auto backward = NewColoredLine(10, 0, 0, 0, ramp, 0)->GetRGBA();
  EXPECT_EQ(backward->At(10, 0).r, 255);
  EXPECT_EQ(backward->At(0, 0).r, 0);
  auto diagonal = NewColoredLine(0, 8, 8, 0, ramp, 0)->GetRGBA();
  EXPECT_EQ(diagonal->At(0, 8).r, 255);
  EXPECT_EQ(diagonal->At(8, 0).r, 0);
}

TEST(LineTest, CoordinatesThatCannotBeDrawnGiveAnEmptySprite) {
  EXPECT_TRUE(NewLine(NAN, 0, 10, 10, kRed)->GetRGBA()->Empty());
  EXPECT_TRUE(NewLine(0, 0, INFINITY, 10, kRed)->GetRGBA()->Empty());
  EXPECT_TRUE(NewLine(0, 0, 1e12, 10, kRed)->GetRGBA()->Empty());
}

// The nearest and farthest set pixel from the circle's centre. Arc points are rounded to
// whole pixels, so a ring at distance r lands within r ± 0.71.
std::pair<double, double> RingSpan(const Image& img, double cx, double cy) {
  double lo = 1e9, hi = -1;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.At(x, y).a == 0) continue;
      double d = std::hypot(x - cx, y - cy);
      lo = std::min(lo, d), hi = std::max(hi, d);
    }
  }
  return {lo, hi};
}

TEST(CircleTest, RingsLieInsideTheRadius) {
  auto thin = NewCircle(kRed, 10, 0);
  EXPECT_EQ(thin->X(), 0);
  EXPECT_EQ(thin->Y(), 0);
  auto img = thin->GetRGBA();
  ASSERT_EQ(img->width, 20);
  ASSERT_EQ(img->height, 20);
  auto [lo, hi] = RingSpan(*img, 10, 10);
  EXPECT_GE(lo, 9 - 0.71);
  EXPECT_LE(hi, 9 + 0.71);
  // Closed: every one of 36 directions from the centre meets the ring.
  for (int a = 0; a < 360; a += 10) {
    double r = a * M_PI / 180;
    int x = static_cast<int>(std::lround(10 + 9 * std::cos(r)));
    int y = static_cast<int>(std::lround(10 + 9 * std::sin(r)));
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) near = near || img->At(x + dx, y + dy) == kRedPix;
    EXPECT_TRUE(near) << a << " degrees";
  }
  auto thick = NewCircle(kRed, 10, 2)->GetRGBA();
  auto [tlo, thi] = RingSpan(*thick, 10, 10);
  EXPECT_GE(tlo, 7 - 0.71);
  EXPECT_LE(thi, 9 + 0.71);
  EXPECT_LT(tlo, 7.3);  // the inner edge is there, not only the outer one
}

TEST(CircleTest, ArcsAndOffsets) {
  // A quarter from angle 0 turns clockwise on screen: right, then down.
  Image quarter(40, 40);
  DrawCurve(quarter, kRed, 10, 0, 0, 0.25, {5, 7});
  int set = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (quarter.At(x, y).a == 0) continue;
      ++set;
      EXPECT_GE(x, 15) << x << "," << y;  // centre (15, 17)
      EXPECT_GE(y, 17) << x << "," << y;
    }
  }
  EXPECT_GT(set, 10);
  // Pixels that fall outside the picture are skipped, not wrapped or written out of bounds.
  Image small(6, 6);
  DrawCircle(small, kRed, 10, 3);
  EXPECT_EQ(small.At(0, 0), Pixel{});
  EXPECT_TRUE(NewCircle(kRed, 0, 1)->GetRGBA()->Empty());
}

}  // namespace
}  // namespace grevel::render
