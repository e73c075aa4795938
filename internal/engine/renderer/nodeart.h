// Resource-node art: a landmark picture toned down into a narrow luminance band, with its
// shadow, an optional quarter-resolution glow and the prepared sprite runs the world heap draws.
//
// Made from the node's strip ("assets/sprites/resources/<name>", the building strip format), its
// first frame scaled to 69 pixels wide; or, without a strip, from the single picture
// ("assets/images/resources/<name>.png") made 60 × 60 and stood on its centre.
#pragma once

#include <memory>
#include <string>

#include "internal/engine/draw/sprites.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::renderer {

struct nodeArt {
  ImagePtr img;
  draw::RunsPtr runs;
  AlphaPtr shadow;
  ImagePtr glow;  // or none
  double gx = 0, gy = 0;
};
using NodeArtPtr = std::shared_ptr<const nodeArt>;

// The art names of the two resource types, energy (0) and biomass (1).
inline constexpr const char* EnergyNodeArt = "energy_node";
inline constexpr const char* BiomassNodeArt = "biomass_node";

// The node art of name; none when neither its strip nor its single picture loads.
NodeArtPtr loadNodeArt(const std::string& name);

}  // namespace corv::renderer
