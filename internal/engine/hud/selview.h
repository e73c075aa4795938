// The selection panel's input: one plain value condensed each frame from the world and the local
// player's selection, and its key, which changes when something the panel shows changes. The HUD
// repaints the panel only when the key differs from the one it last painted.
//
// Everything here is pure: it reads the world inside the caller's read and changes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/domain/world/world.h"
#include "internal/engine/hud/notes.h"

namespace corv::hud {

// What the panel shows.
enum selKind : int {
  selOverview = 0,  // nothing living selected: the player's whole force
  selUnit = 1,      // exactly one living unit
  selBuilding = 2,  // no living unit, at least one living structure
  selGroup = 3,     // two or more living units
};

// One member of a group.
struct selTile {
  uint64_t id = 0;
  unit::UnitType typ = unit::UnitType::Mite;
  int hp = 0;
  int maxHP = 0;
  friend bool operator==(const selTile&, const selTile&) = default;
};

// The selection as the panel shows it. A field a kind does not name keeps its zero value.
struct selView {
  selKind kind = selOverview;
  bool own = false;
  int owner = 0;
  unit::UnitType utype = unit::UnitType::Mite;
  building::BuildingType btype = building::BuildingType::EggSac;
  int hp = 0;
  int maxHP = 0;
  int armour = 0;
  int attack = 0;    // damage per attack; 0 is unarmed
  double rng = 0;    // world units
  double speed = 0;  // world units per second
  double built = 0;  // 0..1
  std::vector<selTile> tiles;
  bool producer = false;
  std::vector<unit::UnitType> queue;  // head first
  int maxQueue = 0;
  bool researching = false;
  upgrade::UpgradeType upgrade = upgrade::UpgradeType::BarbedSilk;
  double progress = 0;   // 0..1, of the queue head or the research
  double remaining = 0;  // game seconds left
  int researchLevel = 0;
  int maxLv = 0;  // 0 for an unknown upgrade
  bool unpowered = false;
  unit::Rank rank = unit::Rank::Regular;
  unit::UnitType meal = unit::UnitType::Mite;
  bool hasMeal = false;
  int mealPct = 0;  // 0..100
  std::vector<cardNote> notes;
  int army = 0;
  int workers = 0;
  int structures = 0;
  int busy = 0;

  // The change detector. It leaves out researchLevel, maxLv, unpowered, rank, the meal and the
  // tiles' types, and counts group health in eighths, so those alone never force a repaint.
  std::string key() const;

  friend bool operator==(const selView&, const selView&) = default;
};

// The view of the selection ids (selection order) as viewer sees it.
selView buildSelView(const world::World& w, int viewer, std::span<const uint64_t> ids);

// The overview of viewer's living units and structures.
selView overview(const world::World& w, int viewer);

// The group view of at least two living units.
selView groupView(std::span<const unit::Unit* const> units, int viewer);

}  // namespace corv::hud
