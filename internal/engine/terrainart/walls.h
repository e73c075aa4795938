// Impassable walls: a bank of overlapping discs, painted as mottled ground with a lit
// upper-left rim, a shaded lower-right rim and a drop shadow.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "internal/engine/terrainart/noise.h"

namespace corv::terrainart {

// One wall disc: centre and radius in world pixels.
struct Disc {
  double X = 0, Y = 0, R = 0;
};

// The wall discs of a map, filed into 160-pixel bins so a pixel only looks at the discs near it.
// Read-only once built; any number of painting tasks may share one.
struct Walls {
  static constexpr double kBin = 160;
  static constexpr double kReach = 30;  // how far outside a disc its depth stays exact

  std::vector<Disc> discs;
  // Bin (column, row) -> indices into discs (ascending) whose square of half-side R + 30 around
  // the centre overlaps the bin.
  std::unordered_map<uint64_t, std::vector<int>> bins;

  static uint64_t binKey(int64_t col, int64_t row) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(col)) << 32) | static_cast<uint32_t>(row);
  }

  // How far (x, y) lies inside the walls: the largest R - distance over the discs filed under
  // the point's bin, -inf when that bin is empty. Exact within R + 30 of every disc.
  double depth(double x, double y) const;
};

Walls NewWalls(std::vector<Disc> discs);

// The wall layer over colour c at world point (x, y).
rgb applyWalls(const Walls& w, int64_t seed, rgb c, double x, double y);

}  // namespace corv::terrainart
