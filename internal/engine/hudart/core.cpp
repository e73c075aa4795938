/*
 * Implements the noise, the clipping and the pixel writers that painters build on. Noise starts
 * from the lattice hash: valueNoise blends four corner values, fbm stacks layers of it, and worley
 * places one feature point per cell. The writers check the image bounds themselves, so callers may
 * pass points outside; glowRim turns distances into strengths for addLight.
 */
#include "internal/engine/hudart/core.h"

#include <algorithm>

namespace corv::hudart {

Rect Clip(const Rect& r, const Image& img) {
  Rect c{{std::max(r.Min.X, img.minX), std::max(r.Min.Y, img.minY)},
         {std::min(r.Max.X, img.MaxX()), std::min(r.Max.Y, img.MaxY())}};
  // When the two do not meet, Max lands below Min. Raising it gives an empty rectangle: 10..20
  // against an image of 0..4 becomes 10..10, so loops over it do not run.
  if (c.Max.X < c.Min.X) c.Max.X = c.Min.X;
  if (c.Max.Y < c.Min.Y) c.Max.Y = c.Min.Y;
  return c;
}

double valueNoise(uint32_t seed, double x, double y) {
  double xf = std::floor(x), yf = std::floor(y);
  int32_t ix = toI32(xf), iy = toI32(yf);
  double fx = x - xf, fy = y - yf;
  // This weight has zero slope at 0 and 1, which hides creases along the lattice lines. The
  // fraction comes from the floored double, not the saturated integer, so it stays within 0..1 for
  // huge inputs.
  double sx = fx * fx * (3 - 2 * fx);
  double sy = fy * fy * (3 - 2 * fy);
  // Neighbours wrap like the hash does, so the far edge of the lattice stays defined.
  int32_t ix1 = static_cast<int32_t>(static_cast<uint32_t>(ix) + 1u);
  int32_t iy1 = static_cast<int32_t>(static_cast<uint32_t>(iy) + 1u);
  double c00 = rnd(ix, iy, seed);
  double c10 = rnd(ix1, iy, seed);
  double c01 = rnd(ix, iy1, seed);
  double c11 = rnd(ix1, iy1, seed);
  return mix(mix(c00, c10, sx), mix(c01, c11, sx), sy);
}

double fbm(int octaves, uint32_t seed, double x, double y) {
  double amplitude = 1, total = 0, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    total += valueNoise(seed + 131u * static_cast<uint32_t>(i), x, y) * amplitude;
    norm += amplitude;
    amplitude *= 0.5;
    // The factor is slightly off 2 and the shift differs per axis, so the lattices of the layers
    // do not line up: x = 0 is sampled at 17.1, then at 51.813.
    x = x * 2.03 + 17.1;
    y = y * 2.03 + 5.7;
  }
  // Three octaves weigh 1 + 0.5 + 0.25 = 1.75, and dividing by that returns the sum to 0..1. At
  // least one octave is required, as none gives 0/0.
  return total / norm;
}

WorleyResult worley(uint32_t seed, double x, double y) {
  int32_t cx0 = toI32(std::floor(x)), cy0 = toI32(std::floor(y));
  // 9 exceeds any distance within the 3x3 block, which stays below 2.7. A NaN coordinate fails
  // both comparisons and returns these values.
  WorleyResult res{9, 9, 0};
  for (int dy = -1; dy <= 1; ++dy) {
    int32_t cy = static_cast<int32_t>(static_cast<uint32_t>(cy0) + static_cast<uint32_t>(dy));
    for (int dx = -1; dx <= 1; ++dx) {
      int32_t cx = static_cast<int32_t>(static_cast<uint32_t>(cx0) + static_cast<uint32_t>(dx));
      // Feature points stay within 0.15..0.85 of their cell, so this 3x3 neighbourhood always
      // holds the nearest two.
      double fx = static_cast<double>(cx) + 0.15 + 0.7 * rnd(cx, cy, seed);
      double fy = static_cast<double>(cy) + 0.15 + 0.7 * rnd(cx, cy, seed + 7u);
      double dist = std::hypot(fx - x, fy - y);
      if (dist < res.f1) {
        // The old nearest must move to second place before it is overwritten. On a tie the first
        // cell visited keeps the id.
        res.f2 = res.f1;
        res.f1 = dist;
        res.id = hash2(cx, cy, seed + 3u);
      } else if (dist < res.f2) {
        res.f2 = dist;
      }
    }
  }
  return res;
}

double sdChamferBox(const Rect& rect, double px, double py, double c) {
  double cx = static_cast<double>(static_cast<int64_t>(rect.Min.X) + rect.Max.X) * 0.5;
  double cy = static_cast<double>(static_cast<int64_t>(rect.Min.Y) + rect.Max.Y) * 0.5;
  double qx = std::abs(px - cx) - static_cast<double>(static_cast<int64_t>(rect.Max.X) - rect.Min.X) * 0.5;
  double qy = std::abs(py - cy) - static_cast<double>(static_cast<int64_t>(rect.Max.Y) - rect.Min.Y) * 0.5;
  double d = fmax2(qx, qy);
  if (qx > 0 && qy > 0) d = std::hypot(qx, qy);
  // The second term is the distance to the 45-degree cut. At the bare corner qx and qy are 0, so c
  // = 4 gives 4/1.414, about 2.83 outside.
  return fmax2(d, (qx + qy + c) / 1.4142135623730951);
}

void blend(Image& img, int x, int y, double r, double g, double b, double a) {
  // A NaN coverage or strength paints nothing, like a zero one.
  if (!(a > 0) || !img.Contains(x, y)) return;
  a = clamp01(a);
  uint8_t* px = pixAt(img, x, y);
  const double cs[3] = {r, g, b};
  for (int k = 0; k < 3; ++k) {
    // The stored byte is already premultiplied, so only the new colour is multiplied by a. Colour
    // 0.5 at coverage 0.5 over nothing stores 64.
    double v = clamp01(clamp01(cs[k]) * a + (static_cast<double>(px[k]) / 255) * (1 - a));
    px[k] = toByte(v * 255 + 0.5);
  }
  double v = clamp01(a + (static_cast<double>(px[3]) / 255) * (1 - a));
  px[3] = toByte(v * 255 + 0.5);
}

void addLight(Image& img, int x, int y, double r, double g, double b, double k) {
  if (!(k > 0) || !img.Contains(x, y)) return;
  uint8_t* px = pixAt(img, x, y);
  double A = px[3];
  if (A == 0) return;
  const double cs[3] = {r, g, b};
  for (int c = 0; c < 3; ++c) {
    // With alpha 128, a channel of 100 lit by colour 1 at k = 0.5 would reach 164 and stops at
    // 128, keeping the pixel validly premultiplied.
    px[c] = toByte(0.5 + fmin2(cs[c] * k * A + px[c], A));
  }
}

void glowRim(Image& img, const Rect& rect, double radius, double width, double r, double g, double b,
             double k) {
  Rect grown{{rect.Min.X - 1, rect.Min.Y - 1}, {rect.Max.X + 1, rect.Max.Y + 1}};
  Rect c = Clip(grown, img);
  for (int y = c.Min.Y; y < c.Max.Y; ++y) {
    for (int x = c.Min.X; x < c.Max.X; ++x) {
      double d = sdRoundBox(rect, x + 0.5, y + 0.5, radius);
      // Strength is k at the edge and about 0.05 k at three widths, where it is cut off. With a
      // width of 0 only d = 0 passes, and the resulting NaN makes addLight paint nothing.
      if (d >= -3 * width && d <= 0) addLight(img, x, y, r, g, b, std::exp(d / width) * k);
    }
  }
}

}  // namespace corv::hudart
