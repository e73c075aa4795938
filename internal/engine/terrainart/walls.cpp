#include "internal/engine/terrainart/walls.h"

#include <cmath>
#include <limits>
#include <utility>

namespace corv::terrainart {
namespace {

int64_t binOf(double v) { return static_cast<int64_t>(std::floor(v / Walls::kBin)); }

}  // namespace

Walls NewWalls(std::vector<Disc> discs) {
  Walls w;
  w.discs = std::move(discs);
  for (size_t i = 0; i < w.discs.size(); ++i) {
    const Disc& c = w.discs[i];
    // A disc without a finite place or size cannot be filed anywhere (and its bin range would
    // not convert to integers); it keeps its slot in the list but never darkens a pixel.
    if (!std::isfinite(c.X) || !std::isfinite(c.Y) || !std::isfinite(c.R)) continue;
    double d = c.R + Walls::kReach;
    for (int64_t row = binOf(c.Y - d); row <= binOf(c.Y + d); ++row) {
      for (int64_t col = binOf(c.X - d); col <= binOf(c.X + d); ++col) {
        w.bins[Walls::binKey(col, row)].push_back(static_cast<int>(i));
      }
    }
  }
  return w;
}

double Walls::depth(double x, double y) const {
  double best = -std::numeric_limits<double>::infinity();
  auto it = bins.find(binKey(binOf(x), binOf(y)));
  if (it == bins.end()) return best;
  for (int i : it->second) {
    const Disc& c = discs[i];
    double v = c.R - dist(x - c.X, y - c.Y);
    if (v > best) best = v;
  }
  return best;
}

rgb applyWalls(const Walls& w, int64_t seed, rgb c, double x, double y) {
  double d = w.depth(x, y);
  if (d < -30) return c;  // also -inf: no wall near

  double wob = (fbm(3, seedAdd(seed, 2003), x / 38, y / 38) - 0.5) * 9 +
               (fbm(2, seedAdd(seed, 2011), x / 6, y / 6) - 0.5) * 3;
  double g = d + wob;  // the wobbled depth

  if (g <= 0) {
    // Outside: the bank's shadow falls towards the lower right.
    double s = smoothstep(-30, 0, w.depth(x - 14, y - 14) + wob) * smoothstep(-30, 0, g);
    return c.scale(1 - 0.6 * s);
  }

  // Inside, lit from the upper left: where the wall deepens towards the lower right the rim
  // faces the light.
  double slope = w.depth(x + 4, y + 4) - w.depth(x - 4, y - 4);
  double lit = smoothstep(0, 5, slope);
  double shaded = smoothstep(0, 5, -slope);

  double band = smoothstep(0.35, 0.8, fbm(3, seedAdd(seed, 2027), x / 60, y / 7));
  rgb body =
      mix(wallDark, wallLight, 0.9 * band).scale(0.85 + 0.25 * fbm(2, seedAdd(seed, 2039), x / 18, y / 18));
  c = mix(c, body, smoothstep(0, 3, g));

  double rim = 1 - smoothstep(4.5, 9, g);
  c = mix(c, wallRim, 0.9 * lit * rim);
  c = mix(c, wallShade, 0.8 * shaded * rim);
  return c;
}

}  // namespace corv::terrainart
