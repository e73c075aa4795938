// The late-game world the world and match benchmarks share.
#pragma once

#include <memory>
#include <vector>

#include "internal/domain/world/world.h"

namespace corv::bench {

using corv::world::World;

// A late-game world of 6400 × 6400: 150 buildings and 1,000 units of every type and owner, most
// of them with an order, attack timers, nodes, blockers and a plateau.
inline std::unique_ptr<World> bigWorld() {
  auto w = corv::world::NewSized(6400, 6400);
  std::vector<corv::world::Blocker> blockers;
  for (int i = 0; i < 40; ++i) blockers.push_back({160.0 * i + 80, 3200 + 37.5 * (i % 7), 60});
  w->SetBlockers(blockers);
  w->SetPlateaus({corv::world::Plateau{{{2000, 2000}, {2600, 2000}, {2600, 2500}, {2000, 2500}}}});
  for (int i = 0; i < 30; ++i)
    w->SpawnNode(static_cast<corv::resource::ResourceType>(i % 2), 200.0 * i + 100, 6000, 1500);
  for (int i = 0; i < 150; ++i) {
    const auto t = static_cast<corv::building::BuildingType>(i % corv::building::NumBuildingTypes);
    auto* b = w->SpawnBuilding(t, i % 4, 140.0 * (i % 45) + 20, 140.0 * (i / 45) + 20);
    if (i % 3 != 0) {
      w->CompleteBuilding(b);
    } else {
      b->BuiltPercent = 0.37 + i * 0.001;
    }
  }
  for (int i = 0; i < 1000; ++i) {
    const auto t = static_cast<corv::unit::UnitType>(i % corv::unit::NumUnitTypes);
    auto* u = w->SpawnUnit(t, i % 4, 31.7 * (i % 200) + 3.25, 700 + 23.3 * (i / 200) + 0.1 * i);
    u->HP = u->MaxHP - i % 7;
    u->SinceHit = 0.05 * (i % 40);
    u->DirtyMask = 0;
    if (i % 3 != 0) {
      corv::command::Command c;
      c.Type = corv::command::CommandType::AttackMove;
      c.TargetX = 5000.5 - i;
      c.TargetY = 3000.25 + i;
      c.OriginX = u->X;
      c.OriginY = u->Y;
      for (int k = 0; k < 8; ++k) c.Path.push_back({10 + k, 20 + k});
      w->SetCommand(u->ID, c);
    }
    if (i % 2 == 0) w->AttackStates[u->ID] = corv::combat::AttackState{0.013 * (i % 50)};
  }
  w->TickNum = 12000;
  return w;
}

}  // namespace corv::bench
