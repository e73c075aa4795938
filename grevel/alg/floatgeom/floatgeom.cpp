#include "grevel/alg/floatgeom/floatgeom.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace grevel::floatgeom {

double Point2::Magnitude() const { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

double Point2::ToRadians() const { return std::atan2(v[1], v[0]); }

Point2 Point2::RotateBy(double degrees) const {
  double angle = std::atan2(v[1], v[0]) + degrees * std::numbers::pi / 180;
  double m = Magnitude();
  return Point2(std::cos(angle) * m, std::sin(angle) * m);
}

Point2 RadianPoint(double r) { return Point2(std::cos(r), std::sin(r)); }

Point2 AnglePoint(double d) { return RadianPoint(d * std::numbers::pi / 180); }

double Min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0 && b == 0) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

double Max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0 && b == 0) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

void Point3::LesserInPlace(const Point3& o) {
  for (size_t i = 0; i < 3; i++) v[i] = Min(v[i], o.v[i]);
}

void Point3::GreaterInPlace(const Point3& o) {
  for (size_t i = 0; i < 3; i++) v[i] = Max(v[i], o.v[i]);
}

namespace {

// A corner coordinate and a size, with a negative size turned into the lower corner.
void Normalise(double& at, double& size) {
  if (size < 0) {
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
