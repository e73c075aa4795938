// A review sheet of the effect primitives for a person to look at: every stamp shape and variant
// from radius 1 to 56, streaks, shards, and lines of each kind over a dark ground. The checks are
// only what a glance would confirm.
#include <gtest/gtest.h>

#include "internal/engine/fx/fxscene_test.h"

namespace corv::fx {
namespace {

TEST(FxReview, PrimitivesSheet) {
  const int W = 1280, H = 1000;
  Image sheet(W, H);
  sheet.Fill({18, 14, 22, 255});
  const int radii[] = {1, 2, 4, 8, 14, 24, 40, 56};
  // Rows: soft over and added, puff variants 0..3 (over), blob variants 0..3 (over, shaded).
  struct Row {
    Shape shape;
    uint16_t variant;
    Blend blend;
    float r, g, b;
  } rows[] = {
      {ShapeSoft, 0, BlendOver, 230, 200, 160}, {ShapeSoft, 0, BlendAdd, 255, 140, 40},
      {ShapePuff, 0, BlendOver, 170, 170, 180}, {ShapePuff, 1, BlendOver, 170, 170, 180},
      {ShapePuff, 2, BlendOver, 120, 200, 120}, {ShapePuff, 3, BlendOver, 120, 200, 120},
      {ShapeBlob, 0, BlendOver, 150, 40, 60},   {ShapeBlob, 1, BlendOver, 150, 40, 60},
      {ShapeBlob, 2, BlendOver, 80, 160, 70},   {ShapeBlob, 3, BlendOver, 80, 160, 70},
  };
  // Two columns of rows: the radii grow to the right.
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const int y = 62 + static_cast<int>(i % 5) * 118;
    int x = (i < 5 ? 10 : 650);
    for (int radius : radii) {
      x += radius + 6;
      if (r.shape == ShapeBlob) {
        stampBlob(sheet, r.blend, r.variant, x, y, radius, r.r, r.g, r.b, 1);
      } else {
        blendStamp(sheet, *stampFor(r.shape, r.variant, static_cast<float>(radius)), r.blend, x, y, r.r, r.g,
                   r.b, 0.9f);
      }
      x += radius;
    }
  }
  // Streaks: sparks falling and flying, additive and over.
  for (int i = 0; i < 8; ++i) {
    const double x = 40 + i * 70, y = 660;
    drawStreak(sheet, i % 2 ? BlendAdd : BlendOver, x, y, x - 10 - i * 4, y - 20 - i * 6, 1 + i * 0.4, 255,
               200 - i * 15, 80, 1);
  }
  // Shards at turning angles, sizes 3 to 14.
  for (int i = 0; i < 10; ++i)
    drawShard(sheet, 640 + i * 62, 650, 3 + i * 1.2, i * 0.6, 120 + i * 12, 170, 210, 1);
  // Lines: straight over, straight added wide, sagging silk, a jagged arc with branches, and a
  // jagged sagging arc.
  std::vector<Line> lines;
  auto add = [&](double x0, double y0, double x1, double y1, RGB c, double width, Blend blend, double jag,
                 int branches, double sag) {
    Line l;
    l.X0 = x0;
    l.Y0 = y0;
    l.X1 = x1;
    l.Y1 = y1;
    l.Life = 1;
    l.Color = c;
    l.Width = width;
    l.Alpha = 1;
    l.Jag = jag;
    l.Branches = branches;
    l.Sag = sag;
    l.Blend = blend;
    l.Seed = 77 + static_cast<int64_t>(lines.size());
    lines.push_back(l);
  };
  add(40, 740, 600, 760, {220, 220, 230}, 1, BlendOver, 0, 0, 0);
  add(40, 800, 600, 800, {255, 80, 40}, 6, BlendAdd, 0, 0, 0);
  add(660, 720, 1240, 720, {235, 235, 240}, 1, BlendOver, 0, 0, 40);
  add(40, 900, 600, 880, {120, 190, 255}, 2, BlendAdd, 0.12, 3, 0);
  add(660, 860, 1240, 880, {255, 230, 120}, 3, BlendAdd, 0.08, 2, 50);
  drawLines(sheet, lines, 12, 0, 0);
  ASSERT_TRUE(fxscene::writeReview(sheet, "fx_primitives.png"));
  EXPECT_NE(sheet.At(10 + 1 + 6, 62), (grevel::render::Pixel{18, 14, 22, 255}));
}

}  // namespace
}  // namespace corv::fx
