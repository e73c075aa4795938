// The tech-tree page of the in-match help overlay, as data: a faction's eight structures in tiers
// by how deep their build requirements go, with what each needs, opens and researches and whether
// the player has it. Pure functions, safe from any task.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/upgrade/upgrade.h"

namespace corv::ui {

// Where the player stands with one structure.
enum TechState : int {
  TechLocked = 0,     // its requirements do not stand yet
  TechAvailable = 1,  // it can be built now
  TechBuilt = 2,      // the player has a completed one
};

// "Available", "Built", and "Locked" for every other value.
std::string_view String(TechState s);

// One structure of the tree.
struct TechNode {
  building::BuildingType Building = building::BuildingType::EggSac;
  std::vector<building::BuildingType> Requires;  // must stand first; empty for a headquarters
  std::vector<unit::UnitType> Units;             // whose training needs this structure, ascending
  std::vector<upgrade::UpgradeType> Research;    // researched here, ascending
  std::vector<building::BuildingType> Opens;     // whose building needs this one, in build-menu order
  TechState State = TechLocked;
};

// One row of the tree: "Headquarters", "Foundation", "Tech", "Top tier", then "Tier 4" and on.
struct TechTier {
  std::string Name;
  std::vector<TechNode> Nodes;
};

// The faction's tree, tier 0 first. built holds one entry per completed structure of the player
// (duplicates allowed, any order). Within a tier the structures that open the most come first;
// ties keep build-menu order. Every tier holds at least one structure.
std::vector<TechTier> TechTree(unit::Race race, const std::vector<building::BuildingType>& built);

}  // namespace corv::ui
