// Particle stamps: cached alpha squares in three styles (soft, puff, blob), blended at a point,
// streaks made of soft stamps, and filled shards. The effect passes call these from several
// row-band workers at once; the braces, the silk platforms and the canopies reuse the stamps
// and the noise for pictures of their own.
//
// Targets are premultiplied RGBA pictures; positions are target pixels (the picture's own
// coordinates, so a band of a frame keeps the frame's numbering); colours are 0..255 floats
// truncated where they are blended; opacities run from 0 to 1. Each drawing routine also takes
// an optional clip rectangle inside the target (a row band's rows); writes never leave it.
//
// Blending is integer, "/" truncating. With k = (trunc(a·256) · coverage) >> 8 per pixel
// (0 leaves the pixel):
//   add:   each colour byte d becomes min(255, d + C·k/255); alpha is kept;
//   over:  each colour byte becomes (C·k + d·(255 − k))/255, alpha k + (255 − k)·d/255.
//
// A non-finite position, size or angle draws nothing.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "internal/engine/draw/kernels.h"
#include "internal/engine/fx/records.h"

namespace corv::fx {

using draw::Box;
using draw::Image;

// An immutable square of 2r + 1 pixels whose centre pixel is (r, r).
struct stamp {
  int r = 0;
  std::vector<uint8_t> a;      // coverage, row by row
  std::vector<uint8_t> shade;  // blob stamps only: brightest at the centre
  std::vector<uint8_t> glint;  // blob stamps only: the glint up and to the left
  int n() const { return 2 * r + 1; }
};

// The largest stamp radius; sizes are clamped to 1..kMaxStampRadius.
inline constexpr int kMaxStampRadius = 56;

// The shared cached stamp for a shape, a seed and a size: radius trunc(size + 0.5) clamped to
// 1..56, variant seed & 3 for puffs and blobs (soft otherwise), built once per process and never
// freed. Null for a NaN or infinite size. Safe from any thread.
const stamp* stampFor(Shape shape, uint16_t seed, float size);
// Makes the stamps' cache, empty (the program's start-up calls it).
void prepareStampCache();

// The builders behind the cache.
stamp softStamp(int r);
stamp puffStamp(int r, uint16_t variant);
stamp blobStamp(int r, uint16_t variant);

// Smooth 2-D value noise in [0, 1); integer points give their corner hash.
double valueNoise(double x, double y);

// The stamp's centre pixel on (floor x, floor y).
void blendStamp(Image& dst, const stamp& st, Blend blend, double x, double y, float r, float g, float b,
                float a);
void blendStamp(Image& dst, const stamp& st, Blend blend, double x, double y, float r, float g, float b,
                float a, const Box& clip);

// A blob: added like any stamp, or laid over with its shading and glint.
void stampBlob(Image& dst, Blend blend, uint16_t seed, double x, double y, double size, float r, float g,
               float b, float a);
void stampBlob(Image& dst, Blend blend, uint16_t seed, double x, double y, double size, float r, float g,
               float b, float a, const Box& clip);

// The stamp points of a streak from the head (x0, y0) to the tail (x1, y1): fn(x, y, opacity)
// for each, n + 1 of them with n = trunc(length / 0.8) + 1, the opacity falling from a to 15 % of
// it. Nothing for a non-finite or absurdly long streak.
template <class F>
void streakStamps(double x0, double y0, double x1, double y1, float a, F&& fn) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const double L = std::hypot(x1 - x0, y1 - y0);
  if (!(L / 0.8 < 1e9)) return;
  const int n = static_cast<int>(L / 0.8) + 1;
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    fn(x0 + t * (x1 - x0), y0 + t * (y1 - y0), static_cast<float>(1 - 0.85 * t) * a);
  }
}

// Soft stamps from the head (x0, y0), at full opacity, to the tail (x1, y1), at 15 %.
void drawStreak(Image& dst, Blend blend, double x0, double y0, double x1, double y1, double size, float r,
                float g, float b, float a);
void drawStreak(Image& dst, Blend blend, double x0, double y0, double x1, double y1, double size, float r,
                float g, float b, float a, const Box& clip);

// A filled four-cornered shard about (x, y), turned by angle radians, facet-shaded, laid over.
void drawShard(Image& dst, double x, double y, double size, double angle, float r, float g, float b, float a);
void drawShard(Image& dst, double x, double y, double size, double angle, float r, float g, float b, float a,
               const Box& clip);

// Whether (px, py) lies inside the quadrilateral of corners (xs[i], ys[i]), either winding;
// points on an edge are inside.
bool inQuad(double px, double py, const double xs[4], const double ys[4]);

}  // namespace corv::fx
