// The one rectangle clipper of the pixel copies: what part of a source rectangle can be copied
// to a destination buffer, given where in the destination the rectangle's corner lands.
//
// Everything is counted in whole pixels from each buffer's first column and row, in 64 bits so
// that far-off positions cannot wrap.
#pragma once

#include <algorithm>
#include <cstdint>

namespace grevel::render {

// A clipped copy: its first column and row in the source and in the destination buffer, and its
// size. Nothing is left to copy when w or h is not positive.
struct ClipSpan {
  int64_t srcX = 0, srcY = 0, dstX = 0, dstY = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
};

// The columns [x0, x1) and rows [y0, y1) of a srcW × srcH source, their corner (x0, y0) landing
// on column dx, row dy of a dstW × dstH destination, clipped to both buffers.
inline ClipSpan ClipCopy(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t srcW, int64_t srcH,
                         int64_t dx, int64_t dy, int64_t dstW, int64_t dstH) {
  struct axis {
    int64_t src, dst, len;
  };
  // One axis: drop what lies outside the source, then what would land before the destination's
  // start, then what runs past either end.
  auto clip = [](int64_t a0, int64_t a1, int64_t srcLen, int64_t d, int64_t dstLen) {
    int64_t s0 = std::max<int64_t>(a0, 0);
    const int64_t s1 = std::min(a1, srcLen);
    int64_t d0 = d + (s0 - a0);
    if (d0 < 0) {
      s0 -= d0;
      d0 = 0;
    }
    return axis{s0, d0, std::min(s1 - s0, dstLen - d0)};
  };
  const axis x = clip(x0, x1, srcW, dx, dstW);
  const axis y = clip(y0, y1, srcH, dy, dstH);
  return {x.src, y.src, x.dst, y.dst, x.len, y.len};
}

}  // namespace grevel::render
