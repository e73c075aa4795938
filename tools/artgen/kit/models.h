// The models of every unit, building and resource node, built from primitives per frame.
//
// Units come in three families: arachnids for the Rivuziva, cells and tissue for the Rirudi
// Viruzezo and machines for the Vavuzoviv, each type a set of knobs on its family's builder.
// Unit models are built in body units (about one unit wide) and scaled to the type's drawn
// width by the sheet writer; building and node models are built in world pixels.
#pragma once

#include <numbers>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "tools/artgen/kit/raster.h"

namespace corv::artgen {

inline constexpr double kPi = std::numbers::pi;

// Sheet columns: 0 idle, 1-4 walk, 5 wind-up, 6 strike.
inline constexpr int Frames = 7;
inline constexpr int Facings = 8;

// The unit model of type t in frame 0..6 (anything else: idle).
Model UnitModel(unit::UnitType t, int frame);

// The building model of type t in animation frame 0..3, in world pixels, its footprint (w × h on
// screen) centred on the origin.
Model BuildingModel(building::BuildingType t, int frame);
// How many frames a building's strip holds: 4 for the animated ones, else 1.
int BuildingFrames(building::BuildingType t);

// The resource nodes: 0 energy, 1 biomass, in world pixels around the origin.
Model NodeModel(int node);

// Straight colour from 8-bit channels.
inline rgb c8(int r, int g, int b) { return rgb{r / 255.0, g / 255.0, b / 255.0}; }

}  // namespace corv::artgen
