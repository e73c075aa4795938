// Integer points, rectangles and directions: the viewport, screen size, sprite-sheet cells and
// font bounds. Plain values, copied freely; x grows to the right and y grows downwards.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace grevel::intgeom {

// Point2 is a pair of signed 64-bit coordinates; index 0 is x, index 1 is y.
struct Point2 {
  std::array<int64_t, 2> v{};

  constexpr Point2() = default;
  constexpr Point2(int64_t x, int64_t y) : v{x, y} {}

  constexpr int64_t X() const { return v[0]; }
  constexpr int64_t Y() const { return v[1]; }
  // Coordinate i, 0 for x or 1 for y.
  constexpr int64_t Dim(int i) const { return v[static_cast<size_t>(i)]; }
  constexpr int64_t& operator[](int i) { return v[static_cast<size_t>(i)]; }
  constexpr int64_t operator[](int i) const { return v[static_cast<size_t>(i)]; }

  // The point plus every listed point; with no arguments, the point itself.
  template <typename... Ps>
  requires(std::convertible_to<Ps, Point2>&&...) constexpr Point2 Add(const Ps&... others) const {
    Point2 out = *this;
    ((out.v[0] += Point2(others).v[0], out.v[1] += Point2(others).v[1]), ...);
    return out;
  }

  friend constexpr bool operator==(const Point2&, const Point2&) = default;
};

// Dir2 is a direction, held as a point.
struct Dir2 {
  Point2 p;

  constexpr Dir2() = default;
  constexpr Dir2(int64_t x, int64_t y) : p(x, y) {}

  constexpr int64_t X() const { return p.X(); }
  constexpr int64_t Y() const { return p.Y(); }
  // The component sum of two directions; joins two of the axis directions into a diagonal.
  constexpr Dir2 And(const Dir2& other) const { return Dir2(p.X() + other.X(), p.Y() + other.Y()); }

  friend constexpr bool operator==(const Dir2&, const Dir2&) = default;
};

inline constexpr Dir2 Up{0, -1};
inline constexpr Dir2 Down{0, 1};
inline constexpr Dir2 Left{-1, 0};
inline constexpr Dir2 Right{1, 0};
inline constexpr Dir2 UpRight = Up.And(Right);
inline constexpr Dir2 DownRight = Down.And(Right);
inline constexpr Dir2 DownLeft = Down.And(Left);
inline constexpr Dir2 UpLeft = Up.And(Left);

struct Rect2 {
  Point2 Min;
  Point2 Max;

  // p pulled into the rectangle axis by axis. The lower bound is checked first, so in a rectangle
  // whose Min exceeds its Max a coordinate below Min becomes Min, and one above Min becomes Max.
  constexpr Point2 Clamp(Point2 p) const {
    for (int i = 0; i < 2; i++) {
      if (p[i] < Min[i]) {
        p[i] = Min[i];
      } else if (p[i] > Max[i]) {
        p[i] = Max[i];
      }
    }
    return p;
  }

  friend constexpr bool operator==(const Rect2&, const Rect2&) = default;
};

// The rectangle spanned by two corners given in any order.
constexpr Rect2 NewRect2(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  Rect2 r;
  r.Min = Point2(x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2);
  r.Max = Point2(x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
  return r;
}

}  // namespace grevel::intgeom
