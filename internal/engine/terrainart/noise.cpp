#include "internal/engine/terrainart/noise.h"

#include <cmath>
#include <limits>

namespace corv::terrainart {

namespace {

// The corner hashes of the last cell each octave seed looked up, per painting thread. A picture
// is painted row by row and most octaves span many pixels, so most lookups find their cell here.
// The slot depends only on the seed; the corners are a pure function of seed and cell, so the
// cache never changes a result.
struct CornerEntry {
  bool valid = false;
  int64_t seed = 0, ix = 0, iy = 0;
  double a = 0, b = 0, c = 0, d = 0;
};
constexpr int kCornerSlotBits = 8;
thread_local CornerEntry cornerCache[1 << kCornerSlotBits];

inline double valueCached(int64_t seed, double x, double y) {
  using namespace hash_detail;
  double x0 = floorFast(x), y0 = floorFast(y);
  int64_t ix = static_cast<int64_t>(x0), iy = static_cast<int64_t>(y0);
  double sx = fade(x - x0), sy = fade(y - y0);
  uint64_t hs = static_cast<uint64_t>(seed) * kSeed;
  CornerEntry& e = cornerCache[hs >> (64 - kCornerSlotBits)];
  if (!e.valid || e.seed != seed || e.ix != ix || e.iy != iy) {
    uint64_t hx0 = static_cast<uint64_t>(ix) * kX, hx1 = hx0 + kX;
    uint64_t hy0 = static_cast<uint64_t>(iy) * kY, hy1 = hy0 + kY;
    e.a = finish(hx0 ^ hs ^ hy0);
    e.b = finish(hx1 ^ hs ^ hy0);
    e.c = finish(hx0 ^ hs ^ hy1);
    e.d = finish(hx1 ^ hs ^ hy1);
    e.valid = true;
    e.seed = seed, e.ix = ix, e.iy = iy;
  }
  return lerp(lerp(e.a, e.b, sx), lerp(e.c, e.d, sx), sy);
}

// fbm at three points at once. The points of a vessel gradient lie 2 pixels apart on lattices
// hundreds of pixels wide, so they nearly always share their cell in every octave and its four
// corner hashes are computed once. Each point's sum is formed exactly as fbm forms it.
void fbmThree(int octaves, int64_t seed, const double (&xs)[3], const double (&ys)[3], double (&out)[3]) {
  using namespace hash_detail;
  double px[3] = {xs[0], xs[1], xs[2]}, py[3] = {ys[0], ys[1], ys[2]};
  double total[3] = {0, 0, 0};
  double amplitude = 1, weight = 0;
  for (int i = 0; i < octaves; ++i) {
    uint64_t hs = static_cast<uint64_t>(seedAdd(seed, int64_t{7919} * i)) * kSeed;
    bool have = false;
    int64_t cx = 0, cy = 0;
    double a = 0, b = 0, c = 0, d = 0;
    for (int k = 0; k < 3; ++k) {
      double x0 = floorFast(px[k]), y0 = floorFast(py[k]);
      int64_t ix = static_cast<int64_t>(x0), iy = static_cast<int64_t>(y0);
      if (!have || ix != cx || iy != cy) {
        uint64_t hx0 = static_cast<uint64_t>(ix) * kX, hx1 = hx0 + kX;
        uint64_t hy0 = static_cast<uint64_t>(iy) * kY, hy1 = hy0 + kY;
        a = finish(hx0 ^ hs ^ hy0);
        b = finish(hx1 ^ hs ^ hy0);
        c = finish(hx0 ^ hs ^ hy1);
        d = finish(hx1 ^ hs ^ hy1);
        cx = ix, cy = iy, have = true;
      }
      double sx = fade(px[k] - x0), sy = fade(py[k] - y0);
      total[k] += amplitude * lerp(lerp(a, b, sx), lerp(c, d, sx), sy);
    }
    weight += amplitude;
    amplitude *= 0.5;
    for (int k = 0; k < 3; ++k) {
      px[k] *= 2.03;
      py[k] *= 2.011;
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = total[k] / weight;
}

}  // namespace

double fbm(int octaves, int64_t seed, double x, double y) {
  double amplitude = 1, total = 0, weight = 0;
  for (int i = 0; i < octaves; ++i) {
    total += amplitude * valueCached(seedAdd(seed, int64_t{7919} * i), x, y);
    weight += amplitude;
    amplitude *= 0.5;
    x *= 2.03;
    y *= 2.011;
  }
  return total / weight;
}

double vesselSigned(int octaves, int64_t seed, double x, double y, double scale) {
  double v[3];
  fbmThree(octaves, seed, {x / scale, (x + 2) / scale, x / scale}, {y / scale, y / scale, (y + 2) / scale},
           v);
  double f = v[0], fx = v[1], fy = v[2];
  // Gradient per pixel from 2-pixel differences.
  double g = std::hypot((fx - f) * 0.5, (fy - f) * 0.5);
  if (g < 1e-12) return 1e9;
  return (f - 0.5) / g;
}

namespace {

// The feature points of the 3 × 3 cells round one cell. Neighbouring pixels nearly always
// search the same block, so each painting thread keeps the last few blocks it built (the
// shader uses two cell patterns, each with a seed of its own). The points are a pure function of
// seed and cell, so the cache never changes a result.
struct FeatureBlock {
  bool valid = false;
  int64_t seed = 0, cx = 0, cy = 0;
  double fx[9], fy[9];  // rows cy - 1 .. cy + 1, columns cx - 1 .. cx + 1
};

const FeatureBlock& featureBlock(int64_t seed, int64_t cx, int64_t cy) {
  constexpr int kSlots = 4;
  thread_local FeatureBlock slots[kSlots];
  thread_local int next = 0;
  FeatureBlock* b = nullptr;
  for (FeatureBlock& s : slots) {
    if (s.valid && s.seed == seed) {
      if (s.cx == cx && s.cy == cy) return s;
      b = &s;
      break;
    }
  }
  if (b == nullptr) {
    b = &slots[next];
    next = (next + 1) % kSlots;
  }
  b->valid = true;
  b->seed = seed;
  b->cx = cx;
  b->cy = cy;
  int64_t seedY = seedAdd(seed, 104729);
  int k = 0;
  for (int64_t row = cy - 1; row <= cy + 1; ++row) {
    for (int64_t col = cx - 1; col <= cx + 1; ++col, ++k) {
      b->fx[k] = static_cast<double>(col) + hash01(col, row, seed);
      b->fy[k] = static_cast<double>(row) + hash01(col, row, seedY);
    }
  }
  return *b;
}

}  // namespace

WorleyDist worley(int64_t seed, double x, double y, double scale) {
  double px = x / scale, py = y / scale;
  int64_t cx = static_cast<int64_t>(floorFast(px));
  int64_t cy = static_cast<int64_t>(floorFast(py));
  const double inf = std::numeric_limits<double>::infinity();
  double f1 = inf, f2 = inf;  // squared while searching
  const FeatureBlock& block = featureBlock(seed, cx, cy);
  for (int k = 0; k < 9; ++k) {  // rows outer, columns inner
    double dx = block.fx[k] - px, dy = block.fy[k] - py;
    double d = dx * dx + dy * dy;
    if (d < f1) {
      f2 = f1;
      f1 = d;
    } else if (d < f2) {
      f2 = d;
    }
  }
  return {std::sqrt(f1), std::sqrt(f2)};
}

}  // namespace corv::terrainart
