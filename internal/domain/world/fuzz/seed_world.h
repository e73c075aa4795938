// A small busy world for the seeds of the save, world and replay harnesses: two players, a
// building and a spread of unit types each, stepped a little so orders, paths and combat have
// left their marks. Kept small, so the fuzzer's inputs stay short.
#pragma once

#include <memory>

#include "internal/domain/world/world.h"

namespace corv::world::fuzzseed {

inline std::unique_ptr<World> SmallWorld(int steps) {
  auto w = NewSized(1024, 768);
  w->EnsurePlayer(0).Energy = 400;
  w->EnsurePlayer(1).Biomass = 250;
  if (auto* b = w->SpawnBuilding(building::BuildingType::EggSac, 0, 96, 96)) w->CompleteBuilding(b);
  if (auto* b = w->SpawnBuilding(building::BuildingType::Foundry, 1, 800, 560)) w->CompleteBuilding(b);
  for (int t = 0; t < unit::NumUnitTypes; t += 4) {
    w->SpawnUnit(static_cast<unit::UnitType>(t), 0, 300 + 12.0 * t, 300);
    w->SpawnUnit(static_cast<unit::UnitType>(t + 1 < unit::NumUnitTypes ? t + 1 : t), 1, 330 + 12.0 * t, 340);
  }
  for (int i = 0; i < steps; ++i) w->Tick(0.05);
  return w;
}

}  // namespace corv::world::fuzzseed
