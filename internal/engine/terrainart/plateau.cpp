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
    p.boxes.push_back({b.minX - Plateaus::kReach, b.minY - Plateaus::kReach, b.maxX + Plateaus::kReach,
                       b.maxY + Plateaus::kReach});
    std::vector<Plateaus::Edge> edges;
    edges.reserve(o.size());
    for (size_t i = 0; i < o.size(); ++i) {
      const Vertex& a = o[i == 0 ? o.size() - 1 : i - 1];
      const Vertex& c = o[i];
      double dx = c.x - a.x, dy = c.y - a.y;
      edges.push_back({a.x, a.y, c.x, c.y, dx, dy, dx * dx + dy * dy, std::min(a.x, c.x), std::min(a.y, c.y),
                       std::max(a.x, c.x), std::max(a.y, c.y)});
    }
    p.edges.push_back(std::move(edges));
  }
  return p;
}

namespace {

// The squared distance from p to the segment from (ax, ay) along (dx, dy), whose squared length
// is dd. The outline walk keeps the smallest square and takes one root at the end, which gives
// exactly the smallest of the roots.
double segDist2(double px, double py, double ax, double ay, double dx, double dy, double dd) {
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
  double dx = bx - ax, dy = by - ay;
  return std::sqrt(segDist2(px, py, ax, ay, dx, dy, dx * dx + dy * dy));
}

double Plateaus::height(double x, double y) const {
  // Neighbouring pixels nearly always share their nearest edge: each thread remembers the last
  // one it found and measures it first, so the bound below rules out most edges at once. The
  // smallest distance does not depend on the order the edges are measured in.
  struct Hint {
    const Plateaus* p = nullptr;
    size_t outline = 0, edge = 0;
  };
  thread_local Hint hint;

  double result = -std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < outlines.size(); ++i) {
    if (!boxes[i].holds(x, y)) continue;
    const std::vector<Edge>& es = edges[i];
    double d2 = std::numeric_limits<double>::infinity();
    size_t nearest = 0;
    if (hint.p == this && hint.outline == i && hint.edge < es.size()) {
      const Edge& e = es[hint.edge];
      d2 = segDist2(x, y, e.ax, e.ay, e.dx, e.dy, e.dd);
      nearest = hint.edge;
    }
    double bound = d2 * (1 + 1e-9) + 1e-6;  // edges whose extent lies farther cannot be nearer
    bool inside = false;
    for (size_t k = 0; k < es.size(); ++k) {
      const Edge& e = es[k];
      // Even-odd rule: count the edges crossed by a ray to the right of the point.
      if ((y < e.ay) != (y < e.by) && x < e.bx + (e.ax - e.bx) * (y - e.by) / (e.ay - e.by)) {
        inside = !inside;
      }
      // Most edges are far: the distance to an edge's extent is a cheap lower bound. The margin
      // is far above rounding error, so the skipped edges could never have lowered the minimum.
      double gx = std::max(std::max(e.minX - x, x - e.maxX), 0.0);
      double gy = std::max(std::max(e.minY - y, y - e.maxY), 0.0);
      if (gx * gx + gy * gy > bound) continue;
      double s = segDist2(x, y, e.ax, e.ay, e.dx, e.dy, e.dd);
      if (s < d2) {
        d2 = s;
        nearest = k;
        bound = d2 * (1 + 1e-9) + 1e-6;
      }
    }
    hint = {this, i, nearest};
    double d = std::sqrt(d2);
    result = std::max(result, inside ? d : -d);
  }
  return result;
}

rgb applyPlateaus(const Plateaus& p, int64_t seed, rgb c, double x, double y) {
  double h = p.height(x, y);
  if (h < -240) return c;                                         // also -inf: no plateau near
  h += (fbm(2, seedAdd(seed, 2501), x / 90, y / 90) - 0.5) * 14;  // a ragged edge

  double up = smoothstep(-70, 70, h);
  if (up > 0) {  // below the edge's foot the lift is nothing, so skip its noise
    double tone = 0.8 + 0.3 * fbm(3, seedAdd(seed, 2503), x / 140, y / 140);
    rgb target = mix(c, plateauTint.scale(tone), 0.4).scale(1.26);
    c = mix(c, target, up);
  }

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
