/*
 * Colours map points by laying the optional plateau and wall layers over the tissue. sampleMapWith
 * shades one point in full from slow fields its caller supplies. MapThumbnail instead passes
 * thumbnail a simpler shader, which computes those fields afresh wherever no wall covers the
 * sample.
 */
#include "internal/engine/terrainart/map.h"

#include <algorithm>

#include "internal/engine/terrainart/rows.h"

namespace corv::terrainart {

rgb sampleMapWith(const Map& m, double x, double y, const slowFields& s) {
  rgb c = sampleWith(m.W, m.H, m.Seed, x, y, s);
  // Plateaus go first so that walls are painted over them.
  if (m.High) c = applyPlateaus(*m.High, m.Seed, c, x, y);
  if (m.Walls) c = applyWalls(*m.Walls, m.Seed, c, x, y);
  return c;
}

Image thumbnail(int w, int h, int size, const std::function<rgb(double, double)>& f) {
  size = std::max(size, 1);
  // The axes scale separately, so a map that isn't square is stretched to fit: 2048 × 1536 at size
  // 256 gives steps of 8 and 6, and pixel 0 samples x at 2 and 6.
  double sx = static_cast<double>(std::max(w, 1)) / size;
  double sy = static_cast<double>(std::max(h, 1)) / size;
  static constexpr double kOffsets[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
  Image img(size, size);
  forEachRow(size, [&](int y0, int y1) {
    for (int j = y0; j < y1; ++j) {
      uint8_t* p = img.Row(j);
      for (int i = 0; i < size; ++i) {
        rgb sum;
        for (const auto& o : kOffsets) sum = sum.add(f(sx * (i + o[0]), sy * (j + o[1])));
        rgb c = sum.scale(0.25);
        p[4 * i + 0] = clampByte(c.r);
        p[4 * i + 1] = clampByte(c.g);
        p[4 * i + 2] = clampByte(c.b);
        p[4 * i + 3] = 255;
      }
    }
  });
  return img;
}

Image MapThumbnail(const Map& m, int size) {
  // Walls get one flat tint on the minimap; plateaus only a lift, without terraces or skirt.
  static const rgb kWallTint = mix(wallRim, wallLight, 0.35);  // about (92.8, 94.6, 65.6)
  return thumbnail(m.W, m.H, size, [&m](double x, double y) {
    // Walls win over plateaus here too, and returning early skips the costly tissue sample.
    if (m.Walls && m.Walls->depth(x, y) > 0) return kWallTint;
    rgb c = sample(m.W, m.H, m.Seed, x, y);
    if (m.High && m.High->height(x, y) > 0) return mix(c, plateauTint, 0.3).scale(1.2);
    return c;
  });
}

}  // namespace corv::terrainart
