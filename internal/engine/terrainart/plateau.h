// Plateaus: raised ground given as outline polygons, painted as lighter, tinted terraces with a
// soft shadow skirt round their foot.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/engine/terrainart/noise.h"

namespace corv::terrainart {

struct Vertex {
  double x = 0, y = 0;
};

// An outline's vertex extremes grown by the reach of the plateau's skirt.
struct Box {
  double minX, minY, maxX, maxY;
  bool holds(double x, double y) const { return minX <= x && x <= maxX && minY <= y && y <= maxY; }
};

// The plateau outlines of a map; the last vertex of each joins its first. Read-only once built.
struct Plateaus {
  static constexpr double kReach = 240;  // the skirt fades out this far outside an edge

  // One edge of an outline, from the previous vertex a to the vertex b, with its extent.
  struct Edge {
    double ax, ay, bx, by;
    double dx, dy, dd;  // b - a and its squared length
    double minX, minY, maxX, maxY;
  };

  std::vector<std::vector<Vertex>> outlines;
  std::vector<Box> boxes;                // one per outline
  std::vector<std::vector<Edge>> edges;  // per outline, starting with (last vertex, first vertex)

  // Signed distance to the nearest plateau edge: positive inside an outline (even-odd rule),
  // negative outside; the largest over the outlines whose box holds the point, -inf if none does.
  double height(double x, double y) const;
};

Plateaus NewPlateaus(std::vector<std::vector<Vertex>> outlines);

// Distance from point p to the segment a-b.
double segDist(double px, double py, double ax, double ay, double bx, double by);

// The plateau layer over colour c at world point (x, y).
rgb applyPlateaus(const Plateaus& p, int64_t seed, rgb c, double x, double y);

}  // namespace corv::terrainart
