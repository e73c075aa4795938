// Rectangular plates: menu buttons, top-bar buttons, help pages and race-selection cards.
// Cached like cells (cell.h): shared images that callers only draw.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/engine/hudart/cell.h"

namespace corv::hudart {

// A max(w, 8) × max(h, 8) plate of the theme's faction in a state, its noise seeded with seed.
// Cached by (race, width, height, state, seed); the cache's lock is held while a missing plate
// paints.
std::shared_ptr<const Image> PlateSeeded(int w, int h, CellState state, uint32_t seed, const Theme& t);

// PlateSeeded with the seed 7.
inline std::shared_ptr<const Image> Plate(int w, int h, CellState state, const Theme& t) {
  return PlateSeeded(w, h, state, 7, t);
}

// The inset of a plate's screen: min(w, h)/9 capped at 18, and 4 when that is below 5.
int PlateWell(int w, int h);

}  // namespace corv::hudart
