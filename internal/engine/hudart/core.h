// The numeric kernel of the HUD art: colour arithmetic, a 32-bit hash with value, fractal and
// cellular noise on top of it, signed-distance shapes, and the pixel writers through which every
// painter touches an image.
//
// Everything here is pure except the pixel writers, which change only the image they are given;
// nothing keeps state between calls, so any number of tasks may use it at once on different
// images or on disjoint rows of one image.
//
// The art must come out the same on every machine, so the arithmetic is plain IEEE double
// precision in the order written (the build forbids contraction into fused multiply-adds), and
// every conversion of a float to an integer goes through the guarded helpers below.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "grevel/render/image.h"

namespace corv::hudart {

// ---- image ----------------------------------------------------------------------------------

// Painters draw into the engine's premultiplied RGBA image.
using Image = grevel::render::Image;

// Address of the pixel (x, y) in image coordinates; the caller checks Contains.
inline uint8_t* pixAt(Image& img, int x, int y) { return img.pix.data() + img.PixOffset(x, y); }
inline const uint8_t* pixAt(const Image& img, int x, int y) { return img.pix.data() + img.PixOffset(x, y); }

// Integer points and rectangles; Max is exclusive.
struct Pt {
  int X = 0;
  int Y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};
struct Rect {
  Pt Min;
  Pt Max;
  friend bool operator==(const Rect&, const Rect&) = default;
};
inline Rect MakeRect(int x0, int y0, int x1, int y1) { return Rect{{x0, y0}, {x1, y1}}; }

// The part of r that lies inside the image (empty when they do not meet).
Rect Clip(const Rect& r, const Image& img);

// ---- colours --------------------------------------------------------------------------------

// A colour of three doubles, nominally 0..1 and never clamped by arithmetic.
struct rgb {
  double r = 0;
  double g = 0;
  double b = 0;
  friend bool operator==(const rgb&, const rgb&) = default;
};
inline rgb add(rgb a, rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline rgb mul(rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

// An 8-bit colour. Whether it is straight or premultiplied is up to the caller: painters take
// straight colours and store premultiplied pixels.
struct RGBA {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};
inline constexpr double kPi = std::numbers::pi;

inline RGBA withAlpha(RGBA c, uint8_t a) {
  c.A = a;
  return c;
}

// ---- guarded conversions --------------------------------------------------------------------

// Truncation toward zero into a signed 32-bit integer. NaN gives 0; values beyond the range
// saturate (an infinity included), so no float ever reaches an undefined cast.
inline int32_t toI32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Truncation toward zero into a byte: NaN and anything below 0 give 0, anything from 255 up 255.
inline uint8_t toByte(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(static_cast<int>(v));
}

// ---- scalar utilities -----------------------------------------------------------------------

// min and max as the painters mean them: a plain comparison, the second operand when the first
// does not win (so a NaN in the first place yields the second).
inline double fmin2(double a, double b) { return a < b ? a : b; }
inline double fmax2(double a, double b) { return a > b ? a : b; }

// NaN maps to 0 so that a broken input paints nothing instead of poisoning a pixel.
inline double clamp01(double v) {
  if (std::isnan(v)) return 0;
  if (v < 0) return 0;
  if (v > 1) return 1;
  return v;
}
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline rgb mixc(rgb a, rgb b, double t) {
  return {a.r * (1 - t) + b.r * t, a.g * (1 - t) + b.g * t, a.b * (1 - t) + b.b * t};
}
inline double smoothstep(double e0, double e1, double x) {
  double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
// -1 below zero, +1 otherwise (zero and NaN give +1).
inline double sign(double x) { return x < 0 ? -1 : 1; }

inline rgb hex(uint32_t v) {
  return {static_cast<double>((v >> 16) & 0xFF) / 255, static_cast<double>((v >> 8) & 0xFF) / 255,
          static_cast<double>(v & 0xFF) / 255};
}
// A colour written as an 8-bit triple.
inline rgb c8(int r, int g, int b) {
  return {static_cast<double>(r) / 255, static_cast<double>(g) / 255, static_cast<double>(b) / 255};
}

// Opaque 8-bit colour of an rgb, each channel clamped and rounded.
inline RGBA straight(rgb c) {
  return {toByte(clamp01(c.r) * 255 + 0.5), toByte(clamp01(c.g) * 255 + 0.5),
          toByte(clamp01(c.b) * 255 + 0.5), 255};
}
inline RGBA premulStraight(RGBA c) {
  return {static_cast<uint8_t>(c.R * c.A / 255), static_cast<uint8_t>(c.G * c.A / 255),
          static_cast<uint8_t>(c.B * c.A / 255), c.A};
}
inline rgb fromRGBA(RGBA c) {
  return {static_cast<double>(c.R) / 255, static_cast<double>(c.G) / 255, static_cast<double>(c.B) / 255};
}
// Premultiplied pixel of a straight float colour at coverage a.
inline RGBA premulPx(double r, double g, double b, double a) {
  a = clamp01(a);
  r = clamp01(r);
  g = clamp01(g);
  b = clamp01(b);
  return {toByte(r * a * 255 + 0.5), toByte(g * a * 255 + 0.5), toByte(b * a * 255 + 0.5),
          toByte(255 * a + 0.5)};
}

// ---- noise ----------------------------------------------------------------------------------

// 32-bit integer hash of a lattice point; all arithmetic wraps modulo 2^32.
inline uint32_t hash2(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = (static_cast<uint32_t>(x) * 668265261u) ^ (static_cast<uint32_t>(y) * 374761393u) ^
               ((seed + 1u) * 2654435769u);
  h ^= h >> 15;
  h *= 739982445u;
  h ^= h >> 12;
  h *= 695872825u;
  h ^= h >> 15;
  return h;
}

// Uniform value of a lattice point in [0, 1], both ends reachable.
inline double rnd(int32_t x, int32_t y, uint32_t seed) {
  return static_cast<double>(hash2(x, y, seed) & 0xFFFFFFu) / 16777215.0;
}

// Smoothly interpolated lattice noise in [0, 1]; at integer points it is the corner value.
double valueNoise(uint32_t seed, double x, double y);

// Sum of `octaves` value-noise layers, each at double frequency and half amplitude, in [0, 1].
double fbm(int octaves, uint32_t seed, double x, double y);

// Cellular noise: distances to the nearest and second-nearest feature point and the full hash of
// the nearest point's cell.
struct WorleyResult {
  double f1;
  double f2;
  uint32_t id;
};
WorleyResult worley(uint32_t seed, double x, double y);

// ---- signed-distance shapes -----------------------------------------------------------------

// Rounded rectangle inscribed in rect, corner radius `radius`.
inline double sdRoundBox(const Rect& rect, double px, double py, double radius) {
  double cx = static_cast<double>(static_cast<int64_t>(rect.Min.X) + rect.Max.X) * 0.5;
  double cy = static_cast<double>(static_cast<int64_t>(rect.Min.Y) + rect.Max.Y) * 0.5;
  double hx = static_cast<double>(static_cast<int64_t>(rect.Max.X) - rect.Min.X) * 0.5 - radius;
  double hy = static_cast<double>(static_cast<int64_t>(rect.Max.Y) - rect.Min.Y) * 0.5 - radius;
  double qx = std::abs(px - cx) - hx;
  double qy = std::abs(py - cy) - hy;
  // hypot(v, 0) is exactly |v|, so the root is only taken off the corners.
  double outside = qx > 0 ? (qy > 0 ? std::hypot(qx, qy) : qx) : fmax2(qy, 0);
  return outside + fmin2(fmax2(qx, qy), 0) - radius;
}

// Rectangle with its four corners cut off at 45 degrees, legs c.
double sdChamferBox(const Rect& rect, double px, double py, double c);

// Distance to the segment a-b and the clamped parameter of the nearest point (0 at a, 1 at b).
struct SegmentResult {
  double dist;
  double t;
};
inline SegmentResult sdSegment(double px, double py, double ax, double ay, double bx, double by) {
  double ex = bx - ax, ey = by - ay;
  double wx = px - ax, wy = py - ay;
  double L = ex * ex + ey * ey;
  double t = 0;
  if (!(L <= 0)) t = clamp01((wx * ex + wy * ey) / L);
  double qx = wx - ex * t, qy = wy - ey * t;
  return {std::sqrt(qx * qx + qy * qy), t};
}

// Capsule of half-width w around a-b.
inline double line(double px, double py, double ax, double ay, double bx, double by, double w) {
  return sdSegment(px, py, ax, ay, bx, by).dist - w;
}
inline double sdCircle(double px, double py, double cx, double cy, double r) {
  return std::hypot(px - cx, py - cy) - r;
}
// Capsule whose half-width runs from ra at a to rb at b.
inline double sdTaper(double px, double py, double ax, double ay, double bx, double by, double ra,
                      double rb) {
  SegmentResult s = sdSegment(px, py, ax, ay, bx, by);
  return s.dist - mix(ra, rb, s.t);
}
// Smooth union of two distances with a fillet of size k.
inline double smin(double a, double b, double k) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (k <= 0 || a == inf || b == inf) return fmin2(a, b);
  double h = clamp01(0.5 + 0.5 * (b - a) / k);
  return mix(b, a, h) - k * h * (1 - h);
}

// ---- pixel writers --------------------------------------------------------------------------

// Premultiplied "over" of the straight colour (r, g, b) at coverage a onto one pixel.
void blend(Image& img, int x, int y, double r, double g, double b, double a);

// Adds light of colour (r, g, b) and strength k, scaled by the pixel's own coverage and never
// above it: transparent pixels stay transparent and alpha never changes.
void addLight(Image& img, int x, int y, double r, double g, double b, double k);

// Fills the shape whose signed distance (in pixels) is sdf(x, y), anti-aliased over a band one
// pixel wide centred on the edge, inside rect.
template <typename SDF>
void fillSDF(Image& img, const Rect& rect, SDF&& sdf, double r, double g, double b, double a) {
  Rect c = Clip(rect, img);
  for (int y = c.Min.Y; y < c.Max.Y; ++y) {
    for (int x = c.Min.X; x < c.Max.X; ++x) {
      double d = sdf(x + 0.5, y + 0.5);
      if (d < 0.5) blend(img, x, y, r, g, b, a * clamp01(0.5 - d));
    }
  }
}

// Inner glow along the inside edge of a rounded rectangle, strongest at the edge and falling off
// exponentially over `width`, nothing deeper than three widths.
void glowRim(Image& img, const Rect& rect, double radius, double width, double r, double g, double b,
             double k);

}  // namespace corv::hudart
