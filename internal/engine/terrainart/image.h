// The picture type the terrain painters produce: 8-bit RGBA, premultiplied, rows packed
// top to bottom. Terrain pictures are opaque except where a painter says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corv::terrainart {

struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
  std::vector<uint8_t> pix;

  Image() = default;
  // A new, fully transparent w × h picture.
  Image(int w, int h)
      : width(w), height(h), stride(4 * w), pix(static_cast<size_t>(4) * w * h, 0) {}

  uint8_t* row(int y) { return pix.data() + static_cast<size_t>(y) * stride; }
  const uint8_t* row(int y) const { return pix.data() + static_cast<size_t>(y) * stride; }
};

}  // namespace corv::terrainart
