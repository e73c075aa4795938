// The art generator's writers: every sprite sheet, strip, fallback picture, HUD button, the key
// art and the window icon, written under one output folder as assets/... files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "internal/domain/unit/unit.h"
#include "tools/artgen/kit/raster.h"

namespace corv::artgen {

// A picture of straight RGBA pixels, tightly packed.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Picture() = default;
  Picture(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 4, 0) {}
  uint8_t* at(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Where a unit type's model sits in its sheet cells.
struct UnitLayout {
  int cell = 0;
  double gx = 0, gy = 0;
  double scale = 1;  // pixels per model unit
  double lift = 0;   // the sheet's "lift", world pixels
  bool flying = false;
};

// The layout of a type at its own cell size (cell 0: 1.35 × the drawn width, a multiple of 4).
UnitLayout LayoutFor(unit::UnitType t, int cell = 0);

// The three sheets of a unit type: body 7C × 8C, team 7C × 8C (opaque grey), glow 3.5C × 4C.
struct UnitSheets {
  Picture body, team, glow;
};
UnitSheets RenderUnitSheets(unit::UnitType t, const UnitLayout& l);

// Tints the team parts of a straight picture the way the game paints an owner's colour over
// neutral art: mask (one byte a pixel, the picture's size) says how much, colour which.
void TeamPaint(Picture& p, const std::vector<uint8_t>& mask, uint8_t r, uint8_t g, uint8_t b);

// Writes every file under out/assets/... with `threads` workers. Two runs write the same bytes.
base::Result<void> Generate(const std::string& out, int threads);

}  // namespace corv::artgen
