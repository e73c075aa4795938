#include "internal/engine/terrainart/plateau.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace corv::terrainart {

Plateaus NewPlateaus(std::vector<std::vector<Vertex>> outlines) {
  Plateaus p;
  p.outlines = std::move(outlines);
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& o : p.outlines) {
    // An outline without vertices gets an empty box and so never holds a point.
    Box b{inf, inf, -inf, -inf};
    for (const Vertex& v : o) {
      b.minX = std::min(b.minX, v.x);
      b.minY = std::min(b.minY, v.y);
      b.maxX = std::max(b.maxX, v.x);
      b.maxY = std::max(b.maxY, v.y);
    }
    p.boxes.push_back({b.minX - Plateaus::kReach, b.minY - Plateaus::kReach,
                       b.maxX + Plateaus::kReach, b.maxY + Plateaus::kReach});
  }
  return p;
}

namespace {

// The squared distance from p to the segment a-b. The outline walk keeps the smallest square
// and takes one root at the end, which gives exactly the smallest of the roots.
double segDist2(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double dd = dx * dx + dy * dy;
  double t = 0;
  if (dd != 0) {
    t = ((px - ax) * dx + (py - ay) * dy) / dd;
    t = std::clamp(t, 0.0, 1.0);
  }
  double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return ex * ex + ey * ey;
}

}  // namespace

double segDist(double px, double py, double ax, double ay, double bx, double by) {
  return std::sqrt(segDist2(px, py, ax, ay, bx, by));
}

double Plateaus::height(double x, double y) const {
  double result = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < outlines.size(); ++i) {
    if (!boxes[i].holds(x, y)) continue;
    const auto& o = outlines[i];
    double d2 = std::numeric_limits<double>::infinity();
    bool inside = false;
    const Vertex* prev = &o.back();
    for (const Vertex& cur : o) {
      d2 = std::min(d2, segDist2(x, y, prev->x, prev->y, cur.x, cur.y));
      if ((y < prev->y) != (y < cur.y) &&
          x < cur.x + (prev->x - cur.x) * (y - cur.y) / (prev->y - cur.y)) {
        inside = !inside;
      }
      prev = &cur;
    }
    double d = std::sqrt(d2);
    result = std::max(result, inside ? d : -d);
  }
  return result;
}

rgb applyPlateaus(const Plateaus& p, int64_t seed, rgb c, double x, double y) {
  double h = p.height(x, y);
  if (h < -240) return c;  // also -inf: no plateau near
  h += (fbm(2, seedAdd(seed, 2501), x / 90, y / 90) - 0.5) * 14;  // a ragged edge

  double up = smoothstep(-70, 70, h);
  double tone = 0.8 + 0.3 * fbm(3, seedAdd(seed, 2503), x / 140, y / 140);
  rgb target = mix(c, plateauTint.scale(tone), 0.4).scale(1.26);
  c = mix(c, target, up);

  if (std::fabs(h) < 70) {
    // Terraces, a step every 30 units: a dark band just above each step and a light lip just
    // below the next, fading out 70 units from the edge.
    double t = (h + (fbm(3, seedAdd(seed, 2507), x / 26, y / 26) - 0.5) * 9) / 30;
    double f = t - std::floor(t);
    double near = 1 - std::fabs(h) / 70;
    c = c.scale(1 - 0.42 * smoothstep(0.4, 0, f) * near + 0.18 * smoothstep(0.55, 0.95, f) * near);
  }

  if (h >= 0) return c;
  // The skirt: up to 40 % darker about 45 to 60 units outside the edge, gone at the edge and
  // at 240 units.
  return c.scale(1 - 0.4 * smoothstep(-240, -60, h) * smoothstep(0, -45, h));
}

}  // namespace corv::terrainart
