// The tissue shader: the living ground every map is painted with, from its terrain seed.
#pragma once

#include <cstdint>

#include "internal/engine/terrainart/image.h"
#include "internal/engine/terrainart/noise.h"

namespace corv::terrainart {

// The fields that vary over hundreds of pixels and shape the tissue. They are costly (twenty
// noise sums), so map pictures interpolate them from a coarse lattice where they can.
struct slowFields {
  double warpX = 0, warpY = 0;  // domain warp of the cell and base patterns, pixels
  double veinX = 0, veinY = 0;  // domain warp of the vessel patterns, pixels
  double art1 = 0, art2 = 0;    // signed distances to the two artery networks, pixels
  double cap1 = 0, cap2 = 0;    // signed distances to the two capillary networks, pixels
  double artTaper = 0;          // 0..1 control of artery width
  double capTap = 0;            // 0..1 control of capillary width
  double moss = 0;              // 0..1 moss control
  double light = 0;             // 0..1 broad lighting
};

slowFields slowAt(int64_t seed, double x, double y);

// The tissue colour at world point (x, y) of a w × h map, with the slow fields given.
rgb sampleWith(int w, int h, int64_t seed, double x, double y, const slowFields& s);

// sampleWith with the slow fields computed at the point.
rgb sample(int w, int h, int64_t seed, double x, double y);

// Dark specks and bright glints, at most one per 58-pixel cell.
rgb addSpecks(int64_t seed, rgb c, double x, double y);

// Brightness towards the map's border: 0.42 at the border and beyond, 1 from 260 pixels inside.
double edgeFalloff(int w, int h, double x, double y);

// The tissue alone of a w × h map (sizes below 1 count as 1), opaque; the main menu's backdrop.
Image Field(int w, int h, int64_t seed);

}  // namespace corv::terrainart
