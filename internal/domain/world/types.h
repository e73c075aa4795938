// The records of a world: what its saved state is made of, and the plain values its front door
// takes and gives. None of them has rules of its own beyond simple geometry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "internal/domain/ability/ability.h"
#include "internal/domain/building/building.h"
#include "internal/domain/command/command.h"
#include "internal/domain/fog/fog.h"
#include "internal/domain/production/producer.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/state/state.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/upgrade/upgrade.h"

namespace corv::world {

// A world point, written as [x, y].
using Vec2 = std::array<double, 2>;

// End-of-match figures of one player.
struct PlayerStats {
  int UnitsTrained = 0;     // finished by production
  int UnitsLost = 0;        // own units removed after death
  int StructuresBuilt = 0;  // construction sites placed by workers
  int StructuresLost = 0;   // own structures destroyed (sold ones do not count)
  int Gathered = 0;         // delivered by workers and paid out by extractors
  int PeakArmy = 0;         // largest army counted

  friend bool operator==(const PlayerStats&, const PlayerStats&) = default;
};

// A disc of terrain no ground unit may enter.
struct Blocker {
  double X = 0;
  double Y = 0;
  double R = 0;

  friend bool operator==(const Blocker&, const Blocker&) = default;
};

// A high-ground outline of the map.
struct Plateau {
  std::vector<Vec2> Outline;  // a polygon

  // Even-odd rule over the outline's edges; an empty outline holds nothing.
  bool Contains(double x, double y) const;

  friend bool operator==(const Plateau&, const Plateau&) = default;
};

// An upgrade being researched in one building.
struct ResearchJob {
  upgrade::UpgradeType Type = upgrade::UpgradeType::BarbedSilk;
  int OwnerID = 0;
  double Elapsed = 0;  // seconds
  double Total = 0;

  friend bool operator==(const ResearchJob&, const ResearchJob&) = default;
};

// One ability cast during the current step, for the clients' effects.
struct AbilityCast {
  ability::AbilityType Type = ability::AbilityType::Venom;
  double X = 0;  // the cast point
  double Y = 0;
  double Radius = 0;
  int OwnerID = 0;

  friend bool operator==(const AbilityCast&, const AbilityCast&) = default;
};

enum class CreepKind : int {
  Silk = 0,
  Tissue = 1,
};

// One disc of silk or tissue.
struct Creep {
  double X = 0;
  double Y = 0;
  double R = 0;
  int Owner = 0;
  CreepKind Kind = CreepKind::Silk;
};

// The web platform of a Web Trap, lifting its owner's ground units onto high ground.
struct Platform {
  double X = 0;
  double Y = 0;
  double R = 0;
  int Owner = 0;
};

// A disc inside which Vavuzoviv structures work.
struct PowerField {
  double X = 0;
  double Y = 0;
  double R = 0;
  int Owner = 0;
};

// A woven silk strand.
struct Strand {
  double X = 0;
  double Y = 0;
  int Owner = 0;
  double Left = 0;  // seconds

  friend bool operator==(const Strand&, const Strand&) = default;
};

// A Spin Canopy web.
struct Canopy {
  double X = 0;
  double Y = 0;
  double R = 0;
  int Owner = 0;
  double Left = 0;  // seconds

  friend bool operator==(const Canopy&, const Canopy&) = default;
};

// The creep under one point as one player sees it: its own and its enemies' silk and tissue.
struct CreepFlags {
  bool OwnSilk = false;
  bool OwnTissue = false;
  bool EnemySilk = false;
  bool EnemyTissue = false;

  friend bool operator==(const CreepFlags&, const CreepFlags&) = default;
};

// A half-open range of grid cells: columns [C0, C1), rows [R0, R1).
struct CellRange {
  int C0 = 0;
  int C1 = 0;
  int R0 = 0;
  int R1 = 0;

  friend bool operator==(const CellRange&, const CellRange&) = default;
};

// What a client's mirror takes from one view of the server's world: the records the viewer may
// know, owned. Remembered decides, with the viewer's refreshed fog, whether an enemy structure the
// mirror holds and the view lacks stays remembered; without it none does.
struct MirrorUpdate {
  uint32_t Tick = 0;
  int PlayerID = 0;
  int WinnerID = -1;
  std::vector<int> Exposed;
  std::vector<int> Players;
  std::optional<resource::PlayerResources> Resources;
  std::map<uint64_t, unit::Unit> Units;
  std::vector<building::Building> Buildings;  // in the view's order
  std::vector<resource::Node> Nodes;
  bool NodeAmountsOnly = false;  // nodes carry ID and amount only, and none is added
  std::map<uint64_t, command::Command> Commands;
  std::map<uint64_t, std::vector<command::Command>> Queued;
  std::map<uint64_t, production::Producer> Producers;
  std::map<uint64_t, ResearchJob> Research;
  std::optional<upgrade::Levels> Upgrades;
  std::map<uint64_t, double> Cooldowns;
  std::vector<state::CombatEvent> CombatEvents;
  std::vector<AbilityCast> AbilityCasts;
  std::vector<Strand> Strands;
  std::vector<Canopy> Canopies;
  std::map<uint64_t, std::vector<ability::Effect>> Effects;
  std::optional<std::map<unit::UnitType, int>> Memory;
  std::function<bool(const building::Building&, const fog::Grid&)> Remembered;
};

// Largest world side, in world units, that a loaded world may have.
inline constexpr int kMaxWorldSide = 32768;

// The game time of one step, whatever the game speed: 20 steps a second. Every timed rule, the
// server's schedule and every replay count in these steps, so they never change length.
inline constexpr double kStepSeconds = 0.05;

}  // namespace corv::world
