/*
 * Copies a built map's blockers and plateau outlines into the painters' own immutable layers.
 */
#include "internal/engine/terrainart/from_map.h"

#include <memory>
#include <utility>
#include <vector>

namespace corv::terrainart {

Map FromBuiltMap(const mapgen::Map& m, int64_t seed) {
  Map out;
  out.W = m.W;
  out.H = m.H;
  out.Seed = seed;
  // Without blockers Walls stays null, which the samplers test for before they use the layer.
  if (!m.Blockers.empty()) {
    std::vector<Disc> discs;
    discs.reserve(m.Blockers.size());
    for (const auto& b : m.Blockers) discs.push_back({b.X, b.Y, b.R});
    out.Walls = std::make_shared<const Walls>(NewWalls(std::move(discs)));
  }
  std::vector<std::vector<Vertex>> outlines;
  for (const auto& p : m.Plateaus) {
    if (p.Outline.empty()) continue;
    std::vector<Vertex> o;
    o.reserve(p.Outline.size());
    for (const auto& v : p.Outline) o.push_back({v[0], v[1]});
    outlines.push_back(std::move(o));
  }
  // Tested after the filter above, so a map whose plateaus all have empty outlines also leaves
  // High null.
  if (!outlines.empty()) out.High = std::make_shared<const Plateaus>(NewPlateaus(std::move(outlines)));
  return out;
}

}  // namespace corv::terrainart
