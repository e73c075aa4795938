// Creep overlays: the ground a faction's structures claim, painted onto a copy of a terrain
// chunk. Goo is glossy dark-red blobs with veins and flecks, the power field a faint teal line
// lattice with a bright ring at its edge, silk a web of radial threads and a spiral.
//
// Every painter changes only pixels inside its discs, paints a pixel once per disc that covers
// it (each time over the earlier result) and leaves alpha alone. Creep may darken the ground
// freely but brightens it only up to luma 110, and never when the ground is brighter already.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/engine/terrainart/image.h"
#include "internal/engine/terrainart/noise.h"

namespace corv::terrainart {

// One creep disc, centre and radius in world pixels (the same for all three kinds).
struct SilkDisc {
  double X = 0, Y = 0, R = 0;
};

// The painters draw onto dst, whose pixel (x, y) shows world point (ox + x, oy + y).
void PaintGoo(Image& dst, int ox, int oy, const std::vector<SilkDisc>& discs, int64_t seed);
void PaintPower(Image& dst, int ox, int oy, const std::vector<SilkDisc>& discs, int64_t seed);
void PaintSilk(Image& dst, int ox, int oy, const std::vector<SilkDisc>& discs, int64_t seed);

// c over ground, held to the creep brightness limit.
rgb capLuma(rgb c, rgb ground);

struct GooPixel {
  bool painted = false;
  rgb c;
};
// Goo at world point (x, y), at distance d from the centre of a disc of radius R.
GooPixel gooAt(int64_t seed, rgb ground, double x, double y, double d, double R);

// Rounds half away from zero, as std::round does, without the library call: below 2^52 the
// cut-off value and the fraction left over are both exact.
double roundHalfAway(double p);

// Strength of the power field at world point (x, y), at distance d from the centre.
double powerAt(double x, double y, double d, double R);

struct SilkWeb {
  double tint = 0, thread = 0;
};
// The web at offset (dx, dy) from the centre of a disc of radius R.
SilkWeb silkAt(int64_t seed, double dx, double dy, double R);
rgb mixWeb(rgb ground, double tint, double thread);

}  // namespace corv::terrainart
