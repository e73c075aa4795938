// The stamp blend's clipping and opacity, shared by the blends (stamps.cpp) and the plain form the
// tests hold them to.
#pragma once

#include "internal/engine/draw/kernels.h"
#include "internal/engine/fx/guard.h"

namespace corv::fx::stampmath {

using draw::Box;

// The pixel rectangle a stamp of radius r centred on (cx, cy) covers, clipped.
inline Box stampBox(int cx, int cy, int r, const Box& clip) {
  return draw::Intersect({cx - r, cy - r, cx + r + 1, cy + r + 1}, clip);
}

// The opacity as the integer the blends scale by: trunc(a · 256), 0..256.
inline int opacity256(float a) { return clampTrunc(static_cast<double>(a) * 256.0, 0, 256); }

}  // namespace corv::fx::stampmath
