#include "internal/engine/fx/lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <deque>
#include <limits>

#include "internal/engine/fx/drawlines_test.h"

namespace corv::fx {
namespace {

namespace gr = grevel::render;

// Every generator the line routines make, with the seed it was given and what it drew; a script
// of Int63 values, when set, is served before the real draws.
struct generatorLog {
  int64_t seed;
  std::vector<int64_t> draws;
};
std::vector<generatorLog> gLog;
std::deque<int64_t> gScript;

class recording final : public Rand {
 public:
  recording(int64_t seed, size_t slot) : inner_(seed), slot_(slot) {}
  int64_t Int63() override {
    int64_t v;
    if (!gScript.empty()) {
      v = gScript.front();
      gScript.pop_front();
    } else {
      v = inner_.Int63();
    }
    gLog[slot_].draws.push_back(v);
    return v;
  }

 private:
  SplitMix inner_;
  size_t slot_;
};

std::unique_ptr<Rand> makeRecording(int64_t seed) {
  gLog.push_back({seed, {}});
  return std::make_unique<recording>(seed, gLog.size() - 1);
}

class Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    gScript.clear();
  }
};

Line jaggedLine() {
  Line l;
  l.X0 = 20;
  l.Y0 = 30;
  l.X1 = 180;
  l.Y1 = 90;
  l.Life = 2;
  l.Age = 0.5;
  l.Alpha = 0.8;
  l.Color = {120, 200, 255};
  l.Width = 3;
  l.Jag = 0.15;
  l.Blend = BlendAdd;
  l.Seed = 12345;
  return l;
}

TEST_F(Lines, GeneratorDrawsTheEffectsStream) {
  base::Random want = base::Random::Effects(99);
  SplitMix got(99);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(got.Int63(), want.Int63());
  // A draw of 2^63 − 1 rounds to exactly 1 and is drawn again.
  gScript = {std::numeric_limits<int64_t>::max(), int64_t{1} << 62};
  auto r = makeRecording(5);
  EXPECT_EQ(r->Float64(), 0.5);
  EXPECT_EQ(gLog[0].draws.size(), 2u);
}

TEST_F(Lines, JaggedPathKeepsItsShapeForTwoSteps) {
  const Line l = jaggedLine();
  const auto at4 = l.points(4, makeRecording);
  ASSERT_EQ(at4.size(), 33u);
  EXPECT_EQ(at4.front(), (Point{20, 30}));
  EXPECT_EQ(at4.back(), (Point{180, 90}));
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0].seed, 12345 + 2);
  EXPECT_EQ(gLog[0].draws.size(), 31u);  // one per pair: 1 + 2 + 4 + 8 + 16
  EXPECT_EQ(l.points(5, makeRecording), at4);
  EXPECT_NE(l.points(6, makeRecording), at4);
  // Four levels give 17 points; the displacement stays within jag × length.
  SplitMix gen(3);
  const auto four = jagged(gen, 4, 0, 0, 100, 0, 0.2);
  ASSERT_EQ(four.size(), 17u);
  for (const Point& p : four) EXPECT_LE(std::abs(p.Y), 0.2 * 100 * 2);
  // Coincident ends: the midpoints stay put, and a draw is still taken per pair.
  gLog.clear();
  auto rec = makeRecording(1);
  const auto still = jagged(*rec, 3, 5, 5, 5, 5, 0.5);
  for (const Point& p : still) EXPECT_EQ(p, (Point{5, 5}));
  EXPECT_EQ(gLog[0].draws.size(), 7u);
}

TEST_F(Lines, PathsOfStraightAndSaggingLines) {
  Line l = jaggedLine();
  l.Jag = 0;
  EXPECT_EQ(l.points(9, makeRecording), (std::vector<Point>{{20, 30}, {180, 90}}));
  l.Jag = -1;
  EXPECT_EQ(l.points(9, makeRecording).size(), 2u);
  EXPECT_TRUE(gLog.empty());
  for (double jag : {0.0, 0.3}) {
    l.Jag = jag;
    l.Sag = 24;
    const auto curve = l.points(9, makeRecording);
    ASSERT_EQ(curve.size(), 13u);
    EXPECT_EQ(curve.front(), (Point{20, 30}));
    EXPECT_EQ(curve.back(), (Point{180, 90}));
    EXPECT_DOUBLE_EQ(curve[6].X, 100);
    EXPECT_DOUBLE_EQ(curve[6].Y, 60 + 12);  // halfway to the control point
  }
  EXPECT_TRUE(gLog.empty()) << "a curve draws nothing for its path";
}

TEST_F(Lines, JaggedLinesFlickerAndBranchFromInteriorPoints) {
  for (double sag : {0.0, 30.0}) {
    Line l = jaggedLine();
    l.Sag = sag;
    l.Branches = 3;
    const float fading = static_cast<float>((1 - 0.5 / 2) * 0.8);
    float lo = 2, hi = 0;
    for (int64_t frame = 0; frame < 200; ++frame) {
      gLog.clear();
      std::vector<lineStroke> strokes;
      planLine(strokes, l, frame, 320, 180, 0, 0, makeRecording);
      ASSERT_EQ(strokes.size(), 4u);
      const auto& path = strokes[0].points;
      ASSERT_EQ(path.size(), sag != 0 ? 13u : 33u);
      const float ratio = strokes[0].alpha / fading;
      lo = std::min(lo, ratio);
      hi = std::max(hi, ratio);
      ASSERT_GE(ratio, 0.55f - 1e-6f);
      ASSERT_LE(ratio, 1.0f + 1e-6f);
      // The generators: flicker (Seed ^ frame), the path (frame / 2 + Seed) unless a curve, then
      // the branches (Seed · 31 + frame / 2).
      ASSERT_EQ(gLog.front().seed, l.Seed ^ frame);
      ASSERT_EQ(gLog.back().seed, l.Seed * 31 + frame / 2);
      for (size_t b = 1; b < strokes.size(); ++b) {
        const Point start = strokes[b].points.front();
        auto it = std::find(path.begin() + 1, path.end() - 1, start);
        ASSERT_NE(it, path.end() - 1) << "branch " << b << " at frame " << frame;
        EXPECT_EQ(strokes[b].points.size(), 17u);
        EXPECT_DOUBLE_EQ(strokes[b].line.Width, 3 * 0.6);
        EXPECT_FLOAT_EQ(strokes[b].alpha, static_cast<float>(0.7 * strokes[0].alpha));
      }
    }
    EXPECT_LT(lo, 0.6f);
    EXPECT_GT(hi, 0.95f);
  }
  // The extremes of the branch start: the first and the last interior point. The flicker draw
  // and the 31 draws of the path come first, then the branch's integer.
  Line l = jaggedLine();
  l.Branches = 1;
  for (auto [draw, index] : {std::pair<int64_t, size_t>{0, 1}, {30, 31}}) {
    gScript.assign(32, int64_t{1} << 40);
    gScript.push_back(draw);
    std::vector<lineStroke> strokes;
    planLine(strokes, l, 8, 320, 180, 0, 0, makeRecording);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[1].points.front(), strokes[0].points[index]);
  }
}

TEST_F(Lines, CullingAndBrokenLines) {
  struct Case {
    double x0, y0, x1, y1;
    bool drawn;
  } cases[] = {
      {10, 10, 50, 10, true},
      {-500, 10, -400, 10, false},  // reach 3 + 4 + 50: still far off to the left
      {-60, 10, -5, 10, true},      // within its reach of the left edge
      {400, 10, 500, 10, false},
      {std::nan(""), 10, 50, 10, false},
      {10, 10, std::numeric_limits<double>::infinity(), 10, false},
  };
  for (const Case& c : cases) {
    Line l = jaggedLine();
    l.Jag = 0;
    l.X0 = c.x0;
    l.Y0 = c.y0;
    l.X1 = c.x1;
    l.Y1 = c.y1;
    std::vector<lineStroke> strokes;
    planLine(strokes, l, 1, 320, 180, 0, 0);
    EXPECT_EQ(!strokes.empty(), c.drawn) << c.x0 << "," << c.x1;
    Image img(320, 180);
    drawLines(img, std::span<const Line>(&l, 1), 1, 0, 0);
  }
  // A seed at the top of the range wraps instead of overflowing.
  Line l = jaggedLine();
  l.Seed = std::numeric_limits<int64_t>::max();
  l.Branches = 2;
  std::vector<lineStroke> strokes;
  planLine(strokes, l, 7, 320, 180, 0, 0);
  EXPECT_EQ(strokes.size(), 3u);
}

TEST_F(Lines, StrokesOneStampPerPixelOfLength) {
  Line l;
  l.Color = {200, 100, 50};
  l.Blend = BlendOver;
  l.X0 = 2;
  l.Y0 = 5;
  l.X1 = 12;
  l.Y1 = 5;
  // Stamps at 2 + 10j/11 for j = 0..10: the end point itself gets none, so column 12 (the end)
  // is covered only by the edge of the stamp centred on column 11.
  Image img(16, 10);
  strokeLine(img, std::vector<Point>{{2, 5}, {12, 5}}, l, 0, 0, 1);
  EXPECT_EQ(img.At(13, 5).a, 0);
  EXPECT_GT(img.At(12, 5).a, 0);
  EXPECT_GT(img.At(1, 5).a, 0);
  EXPECT_EQ(img.At(0, 5).a, 0);
  // An over line's width plays no part: the thin stamp only.
  for (double width : {0.0, 6.0}) {
    Line wide = l;
    wide.Width = width;
    Image other(16, 10);
    strokeLine(other, std::vector<Point>{{2, 5}, {12, 5}}, wide, 0, 0, 1);
    EXPECT_TRUE(other == img) << width;
  }
  // An additive line of width 6 adds a glow beyond the thin stamp's reach; its core is whitened.
  Line add = l;
  add.Blend = BlendAdd;
  add.Width = 6;
  Image glow(16, 12), core(16, 12);
  strokeLine(glow, std::vector<Point>{{2, 5}, {12, 5}}, add, 0, 0, 1);
  add.Width = 1;
  strokeLine(core, std::vector<Point>{{2, 5}, {12, 5}}, add, 0, 0, 1);
  EXPECT_GT(glow.At(7, 9).r, 0);
  EXPECT_EQ(core.At(7, 9).r, 0);
  EXPECT_EQ(core.At(7, 5).r, 255);
  EXPECT_GT(core.At(7, 5).b, 200);  // 50 whitened to 200
}

TEST_F(Lines, ClippedStrokeEqualsStampingEveryPoint) {
  // Long segments through a small target, at an offset, into a band: the skipped stamps are
  // exactly those that could not touch it.
  const std::vector<Point> path{{-3000, -1700}, {400, 300}, {410, 2000}, {-50, 90}, {-50, 90}, {60, 95}};
  Line l;
  l.Color = {255, 180, 90};
  l.Blend = BlendAdd;
  l.Width = 5;
  for (const Box& clip : {Box{0, 0, 200, 120}, Box{0, 100, 200, 104}}) {
    Image fast(200, 120), slow(200, 120);
    strokeLine(fast, path, l, -20, -10, 0.9f, clip);
    const stamp* thin = stampFor(ShapeSoft, 0, 1);
    const stamp* wide = stampFor(ShapeSoft, 0, 5);
    for (size_t s = 0; s + 1 < path.size(); ++s) {
      const double dx = path[s + 1].X - path[s].X, dy = path[s + 1].Y - path[s].Y;
      const int n = static_cast<int>(std::hypot(dx, dy)) + 1;
      for (int j = 0; j < n; ++j) {
        const double x = path[s].X + 20 + static_cast<double>(j) / n * dx;
        const double y = path[s].Y + 10 + static_cast<double>(j) / n * dy;
        blendStamp(slow, *wide, BlendAdd, x, y, 255, 180, 90, static_cast<float>(0.32 * 0.9f), clip);
        blendStamp(slow, *thin, BlendAdd, x, y, 255 + 0.75f * 0, 180 + 0.75f * 75, 90 + 0.75f * 165, 0.9f,
                   clip);
      }
    }
    EXPECT_TRUE(fast == slow);
    EXPECT_FALSE(fast == Image(200, 120));
  }
}

}  // namespace
}  // namespace corv::fx
