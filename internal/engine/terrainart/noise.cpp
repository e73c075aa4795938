#include "internal/engine/terrainart/noise.h"

#include <cmath>
#include <limits>

namespace corv::terrainart {

double vesselSigned(int octaves, int64_t seed, double x, double y, double scale) {
  double f = fbm(octaves, seed, x / scale, y / scale);
  double fx = fbm(octaves, seed, (x + 2) / scale, y / scale);
  double fy = fbm(octaves, seed, x / scale, (y + 2) / scale);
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
