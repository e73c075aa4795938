// The tests' line drawer: each line of a list planned and stroked over the whole target at once.
// The game draws its lines through Effects::drawLines, which plans them once and strokes them
// band by band; this one draws the same lines for the tests' scenes and pictures.
#pragma once

#include <span>
#include <vector>

#include "internal/engine/fx/lines.h"

namespace corv::fx {

// Draws every line of the list, fading with age, jagged ones flickering and branching, at the
// store's step count `frame`.
inline void drawLines(Image& dst, std::span<const Line> lines, int64_t frame, int ox, int oy,
                      RandMaker makeRand = nullptr) {
  std::vector<lineStroke> strokes;
  for (const Line& l : lines) {
    strokes.clear();
    planLine(strokes, l, frame, dst.width, dst.height, ox, oy, makeRand);
    for (const lineStroke& s : strokes) strokeLine(dst, s.points, s.line, ox, oy, s.alpha);
  }
}

}  // namespace corv::fx
