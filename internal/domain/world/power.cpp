// Vavuzoviv power: Foundries and Battery Banks raise fields, and the other Vavuzoviv structures but
// the Drill Rig stand idle outside them: no production, no research, no fire.
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

bool powerSource(building::BuildingType t) {
  return t == building::BuildingType::Foundry || t == building::BuildingType::BatteryBank;
}

bool needsPower(building::BuildingType t) {
  const int i = static_cast<int>(t);
  if (i < 0 || i >= building::NumBuildingTypes) return false;
  return building::StatsFor(t).Race == unit::Race::Vavuzoviv && !powerSource(t) && !building::ExtractsFrom(t);
}

bool World::poweredAt(int owner, double x, double y) const {
  for (const PowerField& f : power) {
    if (f.Owner == owner && std::hypot(x - f.X, y - f.Y) <= f.R) return true;
  }
  return false;
}

bool World::Powered(const building::Building& b) const {
  return !needsPower(b.Type) || poweredAt(b.OwnerID, b.CenterX(), b.CenterY());
}

}  // namespace corv::world
