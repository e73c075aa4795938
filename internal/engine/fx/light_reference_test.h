// The slow forms of the light buffer's passes, kept beside the tests as the oracle of the fast
// ones: bloom without the row bands and the column strips, the box blur cell by cell, and the
// composite with one sample per pixel, no tiles and no skipping. Test binaries only.
#pragma once

#include <vector>

#include "internal/engine/fx/light.h"

namespace corv::fx {

struct lightReference {
  static void bloom(lightBuffer& lb);
  static void composite(lightBuffer& lb, Image& dst, int ox, int oy);
  // One box blur of a plane, in place, inside the cell rectangle area, tmp as scratch.
  static void boxBlurArea(std::vector<float>& src, std::vector<float>& tmp, int w, int radius,
                          const Box& area);
};

}  // namespace corv::fx
