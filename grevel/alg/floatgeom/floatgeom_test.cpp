/*
 * Pins the edge behaviour of the geometry types: negative sizes, touching against overlapping
 * boxes, NaN and signed zeros, and empty argument lists. Results that trigonometry may round are
 * compared with a small tolerance.
 */
#include "grevel/alg/floatgeom/floatgeom.h"

#include <cmath>

#include <gtest/gtest.h>

namespace grevel::floatgeom {
namespace {

Rect3 Cube(double x, double y, double z) { return NewRect3WH(x, y, z, 1, 1, 1); }

TEST(FloatGeom, NewRectWHTakesNegativeSizesTowardsLowerCorner) {
  EXPECT_EQ(NewRect3WH(10, 10, 0, -4, 2, 1), (Rect3{{6, 10, 0}, {10, 12, 1}}));
  EXPECT_EQ(NewRect3WH(1, 2, 3, 4, 5, 6), (Rect3{{1, 2, 3}, {5, 7, 9}}));
  EXPECT_EQ(NewRect3WH(0, 0, 0, -1, -2, -3), (Rect3{{-1, -2, -3}, {0, 0, 0}}));
  // Each axis is handled on its own: x 5 with width -5 spans 0 to 5, while y 5 with height 3 still
  // spans 5 to 8.
  EXPECT_EQ(NewRect2WH(5, 5, -5, 3), (Rect2{{0, 5}, {5, 8}}));
  EXPECT_EQ(NewRect2WH(5, 5, 2, -3), (Rect2{{5, 2}, {7, 5}}));
}

TEST(FloatGeom, IntersectsNeedsPositiveOverlapOnEveryAxis) {
  struct Case {
    const char* name;
    Rect3 other;
    bool want;
  };
  const Rect3 unit = Cube(0, 0, 0);
  // Boxes that share only a face fail because the comparison rejects equality. The flat box at z 1
  // fails that way, but at z 0.5 it lies strictly between 0 and 1 and so counts as intersecting,
  // although it has no volume.
  const Case cases[] = {
      {"face on x", Cube(1, 0, 0), false},
      {"face on y", Cube(0, -1, 0), false},
      {"face on z", Cube(0, 0, 1), false},
      {"edge", Cube(1, 1, 0), false},
      {"corner", Cube(1, 1, 1), false},
      {"apart", Cube(5, 5, 5), false},
      {"overlap", Cube(0.5, 0.5, 0.5), true},
      {"itself", unit, true},
      {"inside", NewRect3WH(0.25, 0.25, 0.25, 0.5, 0.5, 0.5), true},
      {"around", NewRect3WH(-1, -1, -1, 3, 3, 3), true},
      {"thin overlap", Cube(0.999, 0, 0), true},
      {"flat box on a face", NewRect3WH(0, 0, 1, 1, 1, 0), false},
      {"flat box through the middle", NewRect3WH(0, 0, 0.5, 1, 1, 0), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unit.Intersects(c.other), c.want) << c.name;
    EXPECT_EQ(c.other.Intersects(unit), c.want) << c.name << " (swapped)";
  }
}

TEST(FloatGeom, ContainsRectIncludesFaces) {
  const Rect3 unit = Cube(0, 0, 0);
  EXPECT_TRUE(unit.ContainsRect(unit));
  EXPECT_TRUE(unit.ContainsRect(NewRect3WH(0, 0, 0, 1, 0.5, 0.5)));
  // A box shrunk to a point inside the unit cube counts as contained.
  EXPECT_TRUE(unit.ContainsRect(NewRect3WH(0.5, 0.5, 0.5, 0, 0, 0)));
  // x runs from 0.5 to 1.5, past the upper face at 1; one axis is enough to fail.
  EXPECT_FALSE(unit.ContainsRect(NewRect3WH(0.5, 0, 0, 1, 1, 1)));
  EXPECT_FALSE(unit.ContainsRect(NewRect3WH(0, 0, -0.1, 1, 1, 1)));
  EXPECT_FALSE(Cube(0.5, 0, 0).ContainsRect(unit));
}

TEST(FloatGeom, BoundingBoxAndExtents) {
  Rect3 a{{0, 5, -1}, {2, 6, 1}};
  Rect3 b{{-3, 7, 0}, {1, 9, 4}};
  EXPECT_EQ(a.GreaterOf(b), (Rect3{{-3, 5, -1}, {2, 9, 4}}));
  EXPECT_EQ(b.GreaterOf(a), a.GreaterOf(b));
  EXPECT_EQ(a.W(), 2);
  EXPECT_EQ(a.H(), 1);
  EXPECT_EQ(a.D(), 2);
  EXPECT_EQ(a.Span(2), 2);
  EXPECT_EQ(a.Space(), 4);
  Rect2 r{{1, 2}, {4, 8}};
  EXPECT_EQ(r.W(), 3);
  EXPECT_EQ(r.H(), 6);
  EXPECT_EQ(r.Span(1), 6);
  EXPECT_EQ(r.Shift({-1, 10}), (Rect2{{0, 12}, {3, 18}}));
}

TEST(FloatGeom, LesserAndGreaterFollowFloatMinMax) {
  Point3 p{1, -2, 3};
  EXPECT_EQ(p.LesserOf(), p);
  // Per axis: x is the least of 1, 0 and 2, y of -2, 0 and -5, z of 3, 5 and 4.
  EXPECT_EQ(p.LesserOf(Point3{0, 0, 5}, Point3{2, -5, 4}), Point3(0, -5, 3));
  EXPECT_EQ(p.GreaterOf(Point3{0, 0, 5}, Point3{2, -5, 4}), Point3(2, 0, 5));

  // A NaN anywhere wins, whatever its position in the list.
  Point3 nanX{NAN, 0, 0};
  EXPECT_TRUE(std::isnan(p.LesserOf(nanX).X()));
  EXPECT_TRUE(std::isnan(nanX.LesserOf(p).X()));
  // The NaN is met first and must survive the later comparison with 9.
  EXPECT_TRUE(std::isnan(p.GreaterOf(nanX, Point3{9, 9, 9}).X()));
  // Only the x component is poisoned; y is still the smaller of -2 and 0.
  EXPECT_EQ(p.LesserOf(nanX).Y(), -2);

  // -0 is less than +0, in either order.
  Point3 neg{-0.0, -0.0, -0.0};
  Point3 pos{0.0, 0.0, 0.0};
  // -0 and +0 compare equal, so the sign bit has to tell them apart.
  EXPECT_TRUE(std::signbit(pos.LesserOf(neg).X()));
  EXPECT_TRUE(std::signbit(neg.LesserOf(pos).X()));
  EXPECT_FALSE(std::signbit(pos.GreaterOf(neg).X()));
  EXPECT_FALSE(std::signbit(neg.GreaterOf(pos).X()));
}

TEST(FloatGeom, PointArithmetic) {
  Point2 p{3, 4};
  EXPECT_EQ(p.Add(Point2{1, 1}, Point2{0.5, -2}), Point2(4.5, 3));
  EXPECT_EQ(p.Sub(Point2{1, 1}, Point2{0.5, -2}), Point2(1.5, 5));
  EXPECT_EQ(p.Sub(), p);
  EXPECT_EQ(p.MulConst(2, 0.5, -3), Point2(-9, -12));
  EXPECT_EQ(p.MulConst(), p);
  EXPECT_EQ(p.Dot(Point2{-1, 2}), 5);
  EXPECT_EQ(p.Magnitude(), 5);
  EXPECT_EQ(p.Dim(0), 3);
  EXPECT_EQ(p.Dim(1), 4);
}

TEST(FloatGeom, AnglesAndRotation) {
  // y grows downwards, so +90 degrees takes the x axis to the bottom of the screen.
  Point2 r = Point2{1, 0}.Rotate(90);
  EXPECT_NEAR(r.X(), 0, 1e-12);
  EXPECT_NEAR(r.Y(), 1, 1e-12);

  // The angles are summed, and the magnitude is kept.
  Point2 q = Point2{0, -2}.Rotate(30, 60, 90);
  EXPECT_NEAR(q.X(), 0, 1e-12);
  EXPECT_NEAR(q.Y(), 2, 1e-12);
  // No angles sum to 0, so both sides run the same computation and match exactly. Against the
  // plain 3 a tolerance is needed, because the point is rebuilt from its angle and magnitude.
  EXPECT_EQ(Point2(3, 4).Rotate(), Point2(3, 4).Rotate(0));
  EXPECT_NEAR(Point2(3, 4).Rotate(0).X(), 3, 1e-12);

  EXPECT_NEAR(AnglePoint(180).X(), -1, 1e-12);
  EXPECT_NEAR(AnglePoint(180).Y(), 0, 1e-12);
  EXPECT_EQ(RadianPoint(0), Point2(1, 0));
  EXPECT_NEAR(Point2(0, 5).ToRadians(), M_PI / 2, 1e-15);
  EXPECT_NEAR(Point2(-1, 0).ToRadians(), M_PI, 1e-15);
}

TEST(FloatGeom, Directions) {
  EXPECT_EQ(UpRight, Dir2(1, -1));
  EXPECT_EQ(DownRight, Dir2(1, 1));
  EXPECT_EQ(DownLeft, Dir2(-1, 1));
  EXPECT_EQ(UpLeft, Dir2(-1, -1));
}

}  // namespace
}  // namespace grevel::floatgeom
