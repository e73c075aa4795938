#include <algorithm>
#include <cmath>
#include <numbers>

#include "internal/engine/terrainart/creep.h"
#include "internal/engine/terrainart/creep_walk.h"

namespace corv::terrainart {

SilkWeb silkAt(int64_t seed, double dx, double dy, double R) {
  constexpr double pi = std::numbers::pi;
  double d = dist(dx, dy);
  if (d > R) return {};
  double edge = smoothstep(R, 0.78 * R, d);  // full inside 78 % of the radius, gone at the rim

  // The threads wander slightly with the distance from the centre.
  double a = std::atan2(dy, dx) + (fbm(2, seedAdd(seed, 3001), d / 160, 3.1) - 0.5) * 0.35;

  // Sixteen radial threads: the arc distance in pixels to the nearest one.
  double s = a / (pi / 8);
  double f = s - std::floor(s);
  double radial = 1 - smoothstep(0.65, 2.08, (pi / 8) * std::min(f, 1 - f) * d);

  // A spiral of 30-pixel pitch that sags between the threads, left out near the centre.
  double q = (7 * std::sin(pi * f) * std::min(1.0, d / 80) + d + 30 * a / (2 * pi)) / 30;
  double spiral = smoothstep(12.92, 14.35, 30 * std::fabs(q - std::floor(q) - 0.5)) * smoothstep(18, 40, d);

  return {0.12 * edge, 0.42 * edge * std::max(radial, spiral)};
}

rgb mixWeb(rgb ground, double tint, double thread) {
  rgb c = mix(ground, silkTint, tint);
  c = mix(c, silkThread, thread);
  return capLuma(c, ground);
}

void PaintSilk(Image& dst, int ox, int oy, const std::vector<SilkDisc>& discs, int64_t seed) {
  creep_detail::walkDiscs(dst, ox, oy, discs,
                          [&](const SilkDisc& disc, uint8_t* p, double wx, double wy, double, rgb ground) {
                            SilkWeb web = silkAt(seed, wx - disc.X, wy - disc.Y, disc.R);
                            if (web.tint <= 0 && web.thread <= 0) return;
                            creep_detail::putColour(p, mixWeb(ground, web.tint, web.thread));
                          });
}

}  // namespace corv::terrainart
