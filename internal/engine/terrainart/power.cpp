#include <cmath>
#include <algorithm>
#include <limits>
#include <numbers>

#include "internal/engine/terrainart/creep.h"
#include "internal/engine/terrainart/creep_walk.h"

namespace corv::terrainart {

namespace {

struct Direction {
  double c, s;
};

// The normals of the three line families, at 0, 60 and 120 degrees, worked out once.
struct LineNormals {
  Direction n[3];
  LineNormals() {
    for (int k = 0; k < 3; ++k) {
      double theta = k * std::numbers::pi / 3;
      n[k] = {std::cos(theta), std::sin(theta)};
    }
  }
};
const LineNormals kNormals;

}  // namespace

double roundHalfAway(double p) {
  if (!(std::fabs(p) < 0x1p52)) return std::round(p);
  double t = static_cast<double>(static_cast<int64_t>(p));
  if (std::fabs(p - t) >= 0.5) t += p < 0 ? -1 : 1;
  return t;
}

double powerAt(double x, double y, double d, double R) {
  // Distance to the nearest line of three families of parallel lines 34 pixels apart, at 0, 60
  // and 120 degrees, fixed in world space so the lattice runs on across chunk borders.
  constexpr double kSpacing = 34;
  const Direction* n = kNormals.n;
  double e = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    double p = (x * n[k].c + y * n[k].s) / kSpacing;
    e = std::min(e, kSpacing * std::fabs(p - roundHalfAway(p)));
  }
  double line = 1 - smoothstep(0.6, 1.6, e);
  double ring = 1 - smoothstep(1.5, 4, std::fabs(d - R + 3));  // centred 3 pixels inside the rim
  double centre = smoothstep(R, 0.55 * R, d);
  return std::max((0.1 + 0.5 * centre) * 0.16 * line, 0.22 * ring);
}

void PaintPower(Image& dst, int ox, int oy, const std::vector<SilkDisc>& discs, int64_t /*seed*/) {
  creep_detail::walkDiscs(dst, ox, oy, discs,
                          [&](const SilkDisc& disc, uint8_t* p, double wx, double wy, double d, rgb ground) {
                            if (d > disc.R) return;
                            double v = powerAt(wx, wy, d, disc.R);
                            if (v <= 0) return;
                            creep_detail::putColour(p, capLuma(mix(ground, powerTint, v), ground));
                          });
}

}  // namespace corv::terrainart
