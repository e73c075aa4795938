/*
 * Angle conversions for points and the rectangle constructors. Rotation goes through polar form,
 * degrees become radians before any trigonometry, and both constructors pass each axis through
 * Normalise before adding the size.
 */
#include "grevel/alg/floatgeom/floatgeom.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace grevel::floatgeom {

double Point2::Magnitude() const { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

double Point2::ToRadians() const { return std::atan2(v[1], v[0]); }

Point2 Point2::RotateBy(double degrees) const {
  // The origin has an atan2 of 0 and a magnitude of 0, so it stays put.
  double angle = std::atan2(v[1], v[0]) + degrees * std::numbers::pi / 180;
  double m = Magnitude();
  return Point2(std::cos(angle) * m, std::sin(angle) * m);
}

Point2 RadianPoint(double r) { return Point2(std::cos(r), std::sin(r)); }

Point2 AnglePoint(double d) { return RadianPoint(d * std::numbers::pi / 180); }

namespace {

// A corner coordinate and a size, with a negative size turned into the lower corner.
void Normalise(double& at, double& size) {
  if (size < 0) {
    // The corner moves before the sign flips: at 10, size -4 becomes at 6, size 4.
    at += size;
    size = -size;
  }
}

}  // namespace

Rect2 NewRect2WH(double x, double y, double w, double h) {
  Normalise(x, w);
  Normalise(y, h);
  return Rect2{Point2(x, y), Point2(x + w, y + h)};
}

Rect3 NewRect3WH(double x, double y, double z, double w, double h, double d) {
  Normalise(x, w);
  Normalise(y, h);
  Normalise(z, d);
  return Rect3{Point3(x, y, z), Point3(x + w, y + h, z + d)};
}

}  // namespace grevel::floatgeom
