// The disc walk the three creep painters share.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "grevel/task/pool.h"
#include "internal/engine/terrainart/creep.h"

namespace corv::terrainart::creep_detail {

// For every disc in order, visits the pixels of dst under the disc's bounding square (rows outer,
// columns inner) and calls fn(disc, pixel, wx, wy, d, ground): the pixel's world point, its
// distance from the centre and its current colour. fn writes the pixel's colour or leaves it.
// On a thread whose task should stop (grevel::task::StopRequested(), looked at every 8 rows) it
// leaves dst unfinished, which the caller must drop.
template <typename Fn>
void walkDiscs(Image& dst, int ox, int oy, const std::vector<SilkDisc>& discs, Fn&& fn) {
  for (const SilkDisc& disc : discs) {
    // A disc without a finite place or size covers nothing we could address.
    if (!std::isfinite(disc.X) || !std::isfinite(disc.Y) || !std::isfinite(disc.R)) continue;
    // The square's bounds, cut towards zero, then clipped to dst in floating point so that a
    // far-off disc cannot overflow the integer conversion. dst's pixel (x, y) in its own
    // coordinates shows world point (ox + x, oy + y), whatever its minimum corner.
    double x0 = std::max(std::trunc(disc.X - disc.R) - ox, static_cast<double>(dst.minX));
    double x1 = std::min(std::trunc(disc.X + disc.R) - ox + 1, static_cast<double>(dst.MaxX()));
    double y0 = std::max(std::trunc(disc.Y - disc.R) - oy, static_cast<double>(dst.minY));
    double y1 = std::min(std::trunc(disc.Y + disc.R) - oy + 1, static_cast<double>(dst.MaxY()));
    if (!(x0 < x1) || !(y0 < y1)) continue;
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y) {
      uint8_t* row = dst.Row(y - dst.minY);
      double wy = static_cast<double>(oy) + y;
      for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
        uint8_t* p = row + 4 * (x - dst.minX);
        double wx = static_cast<double>(ox) + x;
        double d = dist(wx - disc.X, wy - disc.Y);
        rgb ground{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
        fn(disc, p, wx, wy, d, ground);
      }
      if ((y - static_cast<int>(y0)) % 8 == 7 && grevel::task::StopRequested()) return;
    }
  }
}

// Writes c into a pixel's colour channels; alpha stays as it was.
inline void putColour(uint8_t* p, rgb c) {
  p[0] = clampByte(c.r);
  p[1] = clampByte(c.g);
  p[2] = clampByte(c.b);
}

}  // namespace corv::terrainart::creep_detail
