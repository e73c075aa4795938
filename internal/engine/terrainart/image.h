// The terrain painters paint into the engine's picture type: 8-bit RGBA, premultiplied. Terrain
// pictures are opaque, so their colours are stored as they are.
#pragma once

#include "grevel/render/image.h"

namespace corv::terrainart {

using Image = grevel::render::Image;

}  // namespace corv::terrainart
