// The late-game world the world and match benchmarks share.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "internal/domain/mapgen/mapgen.h"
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

// A late-game match on Aortic Ring, made through the model's own calls: four players (Vavuzoviv in
// slot 0, then Rivuziva, Rirudi Viruzezo and Rivuziva) with 50 finished structures each, 35 round
// their bases and 15 forward ones in their quarter of the middle, silk, goo and power settled; and
// 250 units each, 125 of them in a block in their quarter of the middle with an attack-move on the
// centre, the rest at home. The four armies meet round the central clump within a few seconds.
struct AorticLate {
  std::unique_ptr<World> w;
  corv::mapgen::Map map;
  std::array<std::vector<uint64_t>, 4> armies;  // each player's units in the middle
};

inline AorticLate aorticRingLate(int64_t seed = 20261215) {
  using corv::building::BuildingType;
  using corv::unit::Race;
  using corv::unit::UnitType;
  AorticLate out;
  out.map = corv::mapgen::Build("Aortic Ring", seed);
  const auto& m = out.map;
  const std::vector<Race> races = {Race::Vavuzoviv, Race::Rivuziva, Race::RirudiViruzezo, Race::Rivuziva};
  out.w = corv::mapgen::NewMatch(m, seed, races);
  World& w = *out.w;
  const double cx = m.W / 2.0, cy = m.H / 2.0;
  const auto fighters = [](Race r) -> std::array<UnitType, 6> {
    switch (r) {
      case Race::Rivuziva:
        return {UnitType::Spiderling, UnitType::Spinnerette, UnitType::Fangboi,
                UnitType::Widow,      UnitType::TrapDoor,    UnitType::DaddyLongLegs};
      case Race::RirudiViruzezo:
        return {UnitType::Phagocyte,  UnitType::TCell, UnitType::Neutrophil,
                UnitType::Macrophage, UnitType::BCell, UnitType::MastCell};
      default:
        return {UnitType::Clanker, UnitType::Buzzer,        UnitType::Zapper,
                UnitType::Bugbot,  UnitType::CtrlAltDelete, UnitType::Mainframe};
    }
  };
  // Places up to count finished structures of p on open ground in rings round (x, y).
  const auto raise = [&](int p, double x, double y, int count, int kindShift) {
    const int first = static_cast<int>(corv::mapgen::HQFor(races[p]));
    const std::array<int, 7> kinds = {1, 2, 3, 4, 6, 7, 5};
    int placed = 0;
    for (int ring = 0; ring <= 12 && placed < count; ++ring)
      for (int dy = -ring; dy <= ring && placed < count; ++dy)
        for (int dx = -ring; dx <= ring && placed < count; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
          const auto type = static_cast<BuildingType>(first + kinds[(placed + kindShift) % kinds.size()]);
          const double bx = x + dx * 135.0 - 40, by = y + dy * 135.0 - 40;
          if (w.CanPlace(type, bx, by)) continue;
          w.CompleteBuilding(w.SpawnBuilding(type, p, bx, by));
          ++placed;
        }
  };
  const size_t perSlot = m.BaseSites.size() / m.Starts.size();
  for (int p = 0; p < 4; ++p) {
    const auto site = m.BaseSites[p * perSlot + (perSlot > 1 ? 1 : 0)];
    raise(p, m.Starts[p][0], m.Starts[p][1], 25, 0);
    raise(p, site[0], site[1], 10, 3);
    // The quarter of the middle this player fights from.
    const double qx = p % 2 == 0 ? -1 : 1, qy = p < 2 ? -1 : 1;
    // The army in a block of 11 × 12 just clear of the central clump, and round it the forward
    // structures, filling the rest of the quarter from the middle outwards.
    const double ax = cx + qx * 600, ay = cy + qy * 280;
    const double ax0 = ax - 132 - 40, ax1 = ax + 132 + 40, ay0 = ay - 144 - 40, ay1 = ay + 144 + 40;
    int forward = 0;
    const int first = static_cast<int>(corv::mapgen::HQFor(races[p]));
    const std::array<int, 6> kinds = {1, 2, 3, 4, 6, 7};
    for (int row = 0; row < 6 && forward < 15; ++row)
      for (int col = 0; col < 8 && forward < 15; ++col) {
        const auto type = static_cast<BuildingType>(first + kinds[(forward + 1) % kinds.size()]);
        const auto st = corv::building::StatsFor(type);
        const double mx = cx + qx * (80 + 125.0 * col), my = cy + qy * (20 + 110.0 * row);
        const double bx = mx - st.Width / 2, by = my - st.Height / 2;
        if (bx + st.Width > ax0 && bx < ax1 && by + st.Height > ay0 && by < ay1) continue;
        if (w.CanPlace(type, bx, by)) continue;
        w.CompleteBuilding(w.SpawnBuilding(type, p, bx, by));
        ++forward;
      }
    raise(p, site[0] + 300, site[1] + 300, 15 - forward, 1);
    const auto army = fighters(races[p]);
    for (int i = 0; i < 125; ++i) {
      const double x = ax - 132 + 24.0 * (i % 11), y = ay - 144 + 24.0 * (i / 11);
      auto* u = w.SpawnUnit(army[i % army.size()], p, x, y);
      if (!u) continue;
      w.EnsurePlayer(p).CurrentSupply += corv::unit::StatsFor(u->Type).Supply;  // the caller's part
      out.armies[p].push_back(u->ID);
      corv::command::Command c;
      c.Type = corv::command::CommandType::AttackMove;
      c.TargetX = cx - qx * 60;
      c.TargetY = cy - qy * 40;
      c.OriginX = x;
      c.OriginY = y;
      w.SetCommand(u->ID, c);
    }
    // The rest of the 250 at home, round the base.
    for (int i = 0; i < 120; ++i) {
      const double hx = m.Starts[p][0] + (cx - m.Starts[p][0]) * 0.25;
      const double hy = m.Starts[p][1] + (cy - m.Starts[p][1]) * 0.25;
      const double x = hx - 150 + 28.0 * (i % 12), y = hy - 140 + 28.0 * (i / 12);
      if (auto* u = w.SpawnUnit(army[i % army.size()], p, x, y))
        w.EnsurePlayer(p).CurrentSupply += corv::unit::StatsFor(u->Type).Supply;
    }
  }
  w.SettleFields();
  return out;
}

}  // namespace corv::bench
