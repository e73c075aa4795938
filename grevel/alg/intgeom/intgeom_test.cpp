/*
 * Checks that corners given in any order yield an ordered rectangle, that clamping treats each
 * axis alone, even in an inverted rectangle, and that point sums and diagonal directions come out
 * exactly.
 */
#include "grevel/alg/intgeom/intgeom.h"

#include <gtest/gtest.h>

namespace grevel::intgeom {
namespace {

TEST(IntGeom, NewRect2NormalisesCorners) {
  struct Case {
    int64_t x1, y1, x2, y2;
    Point2 min, max;
  };
  // The first two cases swap the same corners; the last has only its x order reversed.
  const Case cases[] = {
      {5, 1, 2, 9, {2, 1}, {5, 9}},
      {2, 9, 5, 1, {2, 1}, {5, 9}},
      {0, 0, 0, 0, {0, 0}, {0, 0}},
      {-3, -4, -7, 8, {-7, -4}, {-3, 8}},
  };
  for (const Case& c : cases) {
    Rect2 r = NewRect2(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(r.Min, c.min) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    EXPECT_EQ(r.Max, c.max) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
}

TEST(IntGeom, ClampPullsEachAxisIn) {
  Rect2 box{{0, 0}, {100, 100}};
  struct Case {
    Point2 in, want;
  };
  const Case cases[] = {
      {{-10, 500}, {0, 100}},
      {{50, 50}, {50, 50}},
      {{100, 0}, {100, 0}},
      {{101, -1}, {100, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(box.Clamp(c.in), c.want) << c.in.X() << "," << c.in.Y();

  // An inverted rectangle tests the lower bound first: anything below Min lands on Min, and only
  // what lies beyond Min as well goes to Max.
  Rect2 inverted{{10, 10}, {0, 0}};
  EXPECT_EQ(inverted.Clamp({5, 5}), Point2(10, 10));
  // x 20 is not below Min 10 but exceeds Max 0, so it becomes 0; y -20 is below Min, so it becomes
  // 10.
  EXPECT_EQ(inverted.Clamp({20, -20}), Point2(0, 10));
}

TEST(IntGeom, PointAddAndDims) {
  Point2 p{3, -4};
  EXPECT_EQ(p.Add(), p);
  EXPECT_EQ(p.Add(Point2{1, 1}, Point2{-10, 20}), Point2(-6, 17));
  EXPECT_EQ(p.Dim(0), 3);
  EXPECT_EQ(p.Dim(1), -4);
}

TEST(IntGeom, Directions) {
  EXPECT_EQ(UpRight, Dir2(1, -1));
  EXPECT_EQ(DownRight, Dir2(1, 1));
  EXPECT_EQ(DownLeft, Dir2(-1, 1));
  EXPECT_EQ(UpLeft, Dir2(-1, -1));
}

}  // namespace
}  // namespace grevel::intgeom
