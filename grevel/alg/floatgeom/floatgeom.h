// Float points, rectangles and boxes: mouse positions, entity rectangles, collision volumes and
// curve drawing. Plain values, copied freely; x grows to the right and y grows downwards.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <limits>

namespace grevel::floatgeom {

struct Point2 {
  std::array<double, 2> v{};

  constexpr Point2() = default;
  constexpr Point2(double x, double y) : v{x, y} {}

  constexpr double X() const { return v[0]; }
  constexpr double Y() const { return v[1]; }
  // Coordinate i, 0 for x or 1 for y.
  constexpr double Dim(int i) const { return v[static_cast<size_t>(i)]; }
  constexpr double& operator[](int i) { return v[static_cast<size_t>(i)]; }
  constexpr double operator[](int i) const { return v[static_cast<size_t>(i)]; }

  // The point plus (or minus) every listed point, in list order.
  template <typename... Ps>
  requires(std::convertible_to<Ps, Point2>&&...) constexpr Point2 Add(const Ps&... others) const {
    Point2 out = *this;
    ((out.v[0] += Point2(others).v[0], out.v[1] += Point2(others).v[1]), ...);
    return out;
  }
  template <typename... Ps>
  requires(std::convertible_to<Ps, Point2>&&...) constexpr Point2 Sub(const Ps&... others) const {
    Point2 out = *this;
    ((out.v[0] -= Point2(others).v[0], out.v[1] -= Point2(others).v[1]), ...);
    return out;
  }
  // Both components multiplied by each factor in turn.
  template <typename... Fs>
  requires(std::convertible_to<Fs, double>&&...) constexpr Point2 MulConst(Fs... factors) const {
    Point2 out = *this;
    ((out.v[0] *= static_cast<double>(factors), out.v[1] *= static_cast<double>(factors)), ...);
    return out;
  }

  constexpr double Dot(const Point2& q) const { return v[0] * q.v[0] + v[1] * q.v[1]; }
  double Magnitude() const;
  // The angle of the point seen from the origin, atan2(y, x).
  double ToRadians() const;

  // The point turned about the origin by the sum of the angles, in degrees. With y growing
  // downwards a positive angle turns clockwise on screen.
  template <typename... Ds>
  requires(std::convertible_to<Ds, double>&&...) Point2 Rotate(Ds... degrees)
  const {
    double sum = 0;
    ((sum += static_cast<double>(degrees)), ...);
    return RotateBy(sum);
  }

  friend constexpr bool operator==(const Point2&, const Point2&) = default;

 private:
  Point2 RotateBy(double degrees) const;
};

// The unit point at angle r radians, (cos r, sin r).
Point2 RadianPoint(double r);
// The unit point at angle d degrees.
Point2 AnglePoint(double d);

// Float minimum and maximum: NaN in either input gives NaN, and -0 is taken as less than +0.
// Written so that the usual case (two different numbers) is a select without a branch to
// mispredict: collision trees take thousands of these per update.
inline double Min(double a, double b) {
  if (a != b) [[likely]] {
    double r = a < b ? a : b;
    if (a == a && b == b) [[likely]]
      return r;
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Equal: only the zeros can differ, by sign.
  return std::signbit(a) ? a : b;
}
inline double Max(double a, double b) {
  if (a != b) [[likely]] {
    double r = a > b ? a : b;
    if (a == a && b == b) [[likely]]
      return r;
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::signbit(a) ? b : a;
}

struct Point3 {
  std::array<double, 3> v{};

  constexpr Point3() = default;
  constexpr Point3(double x, double y, double z) : v{x, y, z} {}

  constexpr double X() const { return v[0]; }
  constexpr double Y() const { return v[1]; }
  constexpr double Z() const { return v[2]; }
  // Coordinate i, 0 for x, 1 for y or 2 for z.
  constexpr double Dim(int i) const { return v[static_cast<size_t>(i)]; }
  constexpr double& operator[](int i) { return v[static_cast<size_t>(i)]; }
  constexpr double operator[](int i) const { return v[static_cast<size_t>(i)]; }

  // Component-wise minimum (maximum) of this point and every listed point.
  template <typename... Ps>
  requires(std::convertible_to<Ps, Point3>&&...) Point3 LesserOf(const Ps&... others)
  const {
    Point3 out = *this;
    (out.LesserInPlace(Point3(others)), ...);
    return out;
  }
  template <typename... Ps>
  requires(std::convertible_to<Ps, Point3>&&...) Point3 GreaterOf(const Ps&... others)
  const {
    Point3 out = *this;
    (out.GreaterInPlace(Point3(others)), ...);
    return out;
  }

  friend constexpr bool operator==(const Point3&, const Point3&) = default;

 private:
  void LesserInPlace(const Point3& o);
  void GreaterInPlace(const Point3& o);
};

inline void Point3::LesserInPlace(const Point3& o) {
  for (size_t i = 0; i < 3; i++) v[i] = Min(v[i], o.v[i]);
}
inline void Point3::GreaterInPlace(const Point3& o) {
  for (size_t i = 0; i < 3; i++) v[i] = Max(v[i], o.v[i]);
}

// Dir2 is a direction, held as a point.
struct Dir2 {
  Point2 p;

  constexpr Dir2() = default;
  constexpr Dir2(double x, double y) : p(x, y) {}

  constexpr double X() const { return p.X(); }
  constexpr double Y() const { return p.Y(); }
  // The component sum of two directions; joins two of the axis directions into a diagonal.
  constexpr Dir2 And(const Dir2& other) const { return Dir2(p.X() + other.X(), p.Y() + other.Y()); }

  friend constexpr bool operator==(const Dir2&, const Dir2&) = default;
};

inline constexpr Dir2 Up{0.0, -1.0};
inline constexpr Dir2 Down{0.0, 1.0};
inline constexpr Dir2 Left{-1.0, 0.0};
inline constexpr Dir2 Right{1.0, 0.0};
inline constexpr Dir2 UpRight = Up.And(Right);
inline constexpr Dir2 DownRight = Down.And(Right);
inline constexpr Dir2 DownLeft = Down.And(Left);
inline constexpr Dir2 UpLeft = Up.And(Left);

struct Rect2 {
  Point2 Min;
  Point2 Max;

  constexpr double W() const { return Max[0] - Min[0]; }
  constexpr double H() const { return Max[1] - Min[1]; }
  constexpr double Span(int i) const { return Max[i] - Min[i]; }
  // Both corners moved by p.
  constexpr Rect2 Shift(const Point2& p) const { return Rect2{Min.Add(p), Max.Add(p)}; }

  friend constexpr bool operator==(const Rect2&, const Rect2&) = default;
};

struct Rect3 {
  Point3 Min;
  Point3 Max;

  constexpr double W() const { return Max[0] - Min[0]; }
  constexpr double H() const { return Max[1] - Min[1]; }
  constexpr double D() const { return Max[2] - Min[2]; }
  constexpr double Span(int i) const { return Max[i] - Min[i]; }
  // The volume, W x H x D.
  constexpr double Space() const { return W() * H() * D(); }

  // True when r2 lies inside this box, faces included.
  constexpr bool ContainsRect(const Rect3& r2) const {
    for (int i = 0; i < 3; i++) {
      if (!(Min[i] <= r2.Min[i] && Max[i] >= r2.Max[i])) return false;
    }
    return true;
  }
  // True when the boxes overlap with positive depth on every axis; boxes that only touch on a
  // face, an edge or a corner do not intersect.
  constexpr bool Intersects(const Rect3& r2) const {
    for (int i = 0; i < 3; i++) {
      if (Min[i] >= r2.Max[i] || Max[i] <= r2.Min[i]) return false;
    }
    return true;
  }
  // The bounding box of both boxes.
  Rect3 GreaterOf(const Rect3& r2) const { return Rect3{Min.LesserOf(r2.Min), Max.GreaterOf(r2.Max)}; }

  friend constexpr bool operator==(const Rect3&, const Rect3&) = default;
};

// Rectangles from a corner and a size. A negative size extends towards the lower coordinates,
// so Min is always the smaller corner.
Rect2 NewRect2WH(double x, double y, double w, double h);
Rect3 NewRect3WH(double x, double y, double z, double w, double h, double d);

}  // namespace grevel::floatgeom
