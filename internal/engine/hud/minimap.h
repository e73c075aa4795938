// The minimap: the map fitted into the square of the console's left pod, its terrain in three
// pre-tinted versions by the viewer's fog of war, with resource nodes, structures and units on top
// as small square markers in their owners' colours.
//
// The painter reads the world inside the caller's read and writes only into the image it is given:
// it looks the viewer's fog grid up and never creates one. Nothing here keeps state.
#pragma once

#include <cstdint>

#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"
#include "internal/engine/hudart/core.h"

namespace corv::hud {

using Image = hudart::Image;

// Three tinted versions of one terrain picture, all of its size and opaque.
struct minimapArt {
  Image lit;     // terrain as seen now
  Image fogged;  // explored but not in sight
  Image unseen;  // never explored
};

// The three versions of src (the map thumbnail resampled to the fitted size).
minimapArt newMinimapArt(const Image& src, uint32_t seed);

// Where a worldW × worldH map sits inside a size × size square, keeping its aspect and centred, in
// the square's coordinates; the whole square when a world side is not positive.
hudart::Rect minimapFit(int size, int worldW, int worldH);

// Paints the minimap of world w as viewer sees it into dst (side × side, transparent): background,
// terrain by fog state, then nodes, structures and units in ascending ID order, each group over
// the one before. Nothing for an empty dst or a world without a size.
void paintMinimap(Image& dst, const minimapArt& art, const world::World& w, int viewer);

// Whether viewer sees world point (x, y) for the purpose of showing something of owner there.
bool minimapVisibleTo(const world::World& w, int viewer, int owner, double x, double y);

// Whether unit u, centred on (x, y), shows on viewer's minimap.
bool unitOnMinimap(const world::World& w, int viewer, const unit::Unit& u, double x, double y);

// The fixed colours.
inline constexpr hudart::RGBA kMinimapBackground{6, 6, 8, 255};
inline constexpr hudart::RGBA kMinimapEnergy{90, 215, 255, 255};
inline constexpr hudart::RGBA kMinimapBiomass{130, 240, 90, 255};
inline constexpr hudart::RGBA kMinimapOutline{0, 0, 0, 255};

}  // namespace corv::hud
