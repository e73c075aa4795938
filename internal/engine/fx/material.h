// The seven colours of each faction's effects, and the colour of silk.
#pragma once

#include "grevel/render/image.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/fx/records.h"

namespace corv::fx {

using unit::Race;

// One faction's palette, in slot order.
struct Material {
  RGB Core;    // glints, beam and arc lines, projectile trails, death flashes and sparks
  RGB Hot;     // the head of a flying projectile, the Vavuzoviv death flash
  RGB Ember;   // Vavuzoviv hit, death, burning and splash sparks
  RGB Goo;     // main colour of goo splats, end colour of projectile trails
  RGB Fluid;   // second colour of goo splats; Rirudi Viruzezo mists and globs
  RGB Debris;  // death shards
  RGB Haze;    // smoke of fireballs and burning, mists
  friend bool operator==(const Material&, const Material&) = default;
};

// The palette of a race: Rivuziva for 0, Rirudi Viruzezo for 1, Vavuzoviv for 2 and any other value.
Material MaterialFor(Race race);

// Silk strands, silk motes and shimmer glints.
inline constexpr RGB silkColour{244, 240, 255};

// An opaque colour for a flash.
inline grevel::render::Color rgb(RGB c) { return {c.R, c.G, c.B, 255}; }

}  // namespace corv::fx
