// Oxygen: a living Erythrocyte mends its owner's hurt Rirudi Viruzezo units within 200 world units
// of its centre. The unit marks show it with motes and the HUD's unit notes name it; both collect
// the sources once per frame inside the world read.
#pragma once

#include <span>
#include <vector>

#include "internal/domain/unit/unit.h"

namespace corv::world {
class World;
}

namespace corv::renderer {

// How far an Erythrocyte's oxygen reaches, centre to centre.
inline constexpr double OxygenReach = 200;

// The centre of a living Erythrocyte and its owner.
struct oxygenSource {
  int owner = 0;
  double x = 0;
  double y = 0;
};

// Empties out and fills it with every living Erythrocyte of the world, in ID order.
void collectOxygenSources(const world::World& w, std::vector<oxygenSource>& out);

// Whether the unit takes oxygen: alive, of the Rirudi Viruzezo, not an Erythrocyte itself, hurt,
// and within reach of a source of its own owner.
bool oxygenated(const unit::Unit& u, std::span<const oxygenSource> sources);

}  // namespace corv::renderer
