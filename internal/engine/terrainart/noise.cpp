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

WorleyDist worley(int64_t seed, double x, double y, double scale) {
  double px = x / scale, py = y / scale;
  int64_t cx = static_cast<int64_t>(std::floor(px));
  int64_t cy = static_cast<int64_t>(std::floor(py));
  const double inf = std::numeric_limits<double>::infinity();
  double f1 = inf, f2 = inf;  // squared while searching
  int64_t seedY = seedAdd(seed, 104729);
  for (int64_t row = cy - 1; row <= cy + 1; ++row) {
    for (int64_t col = cx - 1; col <= cx + 1; ++col) {
      double fx = static_cast<double>(col) + hash01(col, row, seed);
      double fy = static_cast<double>(row) + hash01(col, row, seedY);
      double dx = fx - px, dy = fy - py;
      double d = dx * dx + dy * dy;
      if (d < f1) {
        f2 = f1;
        f1 = d;
      } else if (d < f2) {
        f2 = d;
      }
    }
  }
  return {std::sqrt(f1), std::sqrt(f2)};
}

}  // namespace corv::terrainart
