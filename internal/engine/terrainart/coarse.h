// Terrain chunks: the opaque ground picture of one world rectangle, as the world renderer asks
// for it while the camera moves.
//
// The slow fields change over hundreds of pixels, so a chunk evaluates them only on a lattice
// every 8 world pixels and interpolates between. The lattice sits on world multiples of 8, so a
// pixel gets the same fields whichever chunk paints it and chunk borders show no seams.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "internal/engine/terrainart/field.h"
#include "internal/engine/terrainart/image.h"
#include "internal/engine/terrainart/map.h"

namespace corv::terrainart {

inline constexpr int kSlowStep = 8;  // lattice spacing of the slow fields, world pixels

// The largest multiple of m not above v.
inline int floorTo(int v, int m) { return v >= 0 ? v / m * m : -(((m - 1 - v) / m) * m); }

slowFields lerpSlow(const slowFields& a, const slowFields& b, double t);

struct slowGrid {
  int ox = 0, oy = 0;             // chunk origin's offset from the lattice point at or before it, 0..7
  int gw = 0;                     // lattice points per row
  std::vector<slowFields> cells;  // row after row

  // Interpolated fields at chunk offset (px, py), 0 <= px <= w + 8, 0 <= py <= h + 8.
  slowFields at(int px, int py) const;
};

// The slow-field lattice covering the world rectangle (x0, y0, w, h) with a margin of at least
// one lattice step to the right and below; w and h must be at least 1.
slowGrid newSlowGrid(int64_t seed, int x0, int y0, int w, int h);

// Writes c as an opaque pixel at column x of a row.
inline void putOpaque(uint8_t* row, int x, rgb c) {
  row[4 * x + 0] = clampByte(c.r);
  row[4 * x + 1] = clampByte(c.g);
  row[4 * x + 2] = clampByte(c.b);
  row[4 * x + 3] = 255;
}

// The full-resolution picture of world rectangle (x0, y0, w, h): image pixel (x, y) shows world
// point (x0 + x, y0 + y). On a thread whose task should stop (grevel::task::StopRequested(),
// looked at every 8 rows) it returns the picture unfinished, which the caller must drop.
Image Chunk(const Map& m, int x0, int y0, int w, int h);

// As Chunk, optionally sampling only every step pixels (at most 8; 1 or less is full
// resolution) and filling between. yield, when given, is called every few rows from the painting
// task so the caller can pause, report progress or give way; right after it the painter looks
// whether to stop, as Chunk does. A w or h below 1 gives one transparent pixel.
Image CoarseChunk(const Map& m, int x0, int y0, int w, int h, int step, const std::function<void()>& yield);

}  // namespace corv::terrainart
