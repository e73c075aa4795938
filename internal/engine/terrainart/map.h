// A map as the terrain painters see it, its full per-pixel colour, and the minimap thumbnail.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "internal/engine/terrainart/field.h"
#include "internal/engine/terrainart/image.h"
#include "internal/engine/terrainart/plateau.h"
#include "internal/engine/terrainart/walls.h"

namespace corv::terrainart {

// The map keeps its own copies of the wall discs and plateau outlines, so painting tasks never
// touch world data. Walls and High are null when the map has none.
struct Map {
  int W = 0, H = 0;  // world size in pixels
  int64_t Seed = 0;  // terrain seed
  std::shared_ptr<const terrainart::Walls> Walls;
  std::shared_ptr<const terrainart::Plateaus> High;
};

// The full colour of a map at (x, y): tissue, then plateaus, then walls.
rgb sampleMapWith(const Map& m, double x, double y, const slowFields& s);

// The square minimap picture of a map (size below 1 counts as 1). A map that is not square is
// stretched to the square.
Image MapThumbnail(const Map& m, int size);

// A size × size picture of a w × h area: each pixel averages four samples of f.
Image thumbnail(int w, int h, int size, const std::function<rgb(double x, double y)>& f);

}  // namespace corv::terrainart
