// The plain per-byte form of the clipped blendStamp, kept beside the tests as the oracle of its
// vector rows. Test binaries only.
#pragma once

#include "internal/engine/fx/stamps.h"

namespace corv::fx {

void blendStampReference(Image& dst, const stamp& st, Blend blend, double x, double y, float r, float g,
                         float b, float a, const Box& clip);

}  // namespace corv::fx
