// Spawning for the world's tests: units placed by where their centre should stand.
#pragma once

#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"

namespace corv::world {

// A new unit of type t for owner with its centre at (cx, cy).
inline unit::Unit* unitAt(World& w, unit::UnitType t, int owner, double cx, double cy) {
  const unit::Stats s = unit::StatsFor(t);
  return w.SpawnUnit(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
}

}  // namespace corv::world
