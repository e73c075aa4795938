// The terrain painters' copy of a built map: its size, terrain seed, wall discs and plateau
// outlines, taken once so that painting tasks never read the map or the world again.
#pragma once

#include <cstdint>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/engine/terrainart/map.h"

namespace corv::terrainart {

// The painters' map of m; seed is the match seed, which is the world's terrain seed.
Map FromBuiltMap(const mapgen::Map& m, int64_t seed);

}  // namespace corv::terrainart
