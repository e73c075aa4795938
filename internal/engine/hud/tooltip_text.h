// The short texts the HUD generates for its tooltips, its selection panel and its help overlay: a
// unit's matchup line, class and trait labels, a structure's role, why a command-card slot is
// disabled, and the three resource tips.
//
// Pure functions over the static game tables and the command-rail model: no state, no world, so
// any task may call them. Every fixed text lives in tooltip_text.cpp; names are the types' String.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/ui/rail.h"

namespace corv::hud {

// The HUD's tooltip record. Only the fields a tooltip uses are filled.
struct tooltip {
  std::string title;
  std::string hotkey;
  ui::RailAction cost;  // the slot whose price row the tooltip shows
  std::vector<std::string> lines;
  std::string warn;
};

// A counter candidate and how clearly it wins or loses.
struct scored {
  unit::UnitType u = unit::UnitType::Mite;
  double edge = 0;
};

// The pick from one list of candidates: ordered by edge (largest first), then tech tier (lowest
// first), then type, keeping the given order of equals; then at most three, one per faction before
// any second of a faction.
std::vector<unit::UnitType> pickCounters(std::vector<scored> list);

// What u beats and what beats u at equal resource spend, among the fighting types of the other
// factions: at most three each, one per faction first.
std::pair<std::vector<unit::UnitType>, std::vector<unit::UnitType>> counters(unit::UnitType u);

// One line on whom u fights well or badly; never empty.
std::string unitMatchup(unit::UnitType u);
// "air", or the size word ("small", "medium", "large") followed by " ground".
std::string unitClass(unit::UnitType u);
// The classes of the list, each once, in first-seen order, joined with ", ".
std::string unitClasses(std::span<const unit::UnitType> list);
// u's short trait labels in display order; possibly empty.
std::vector<std::string> unitTraits(unit::UnitType u);

// One or more sentences on what structure b is for, for a player of race.
std::string buildingRole(building::BuildingType b, unit::Race race);
// The names of what b opens up: the units it does not train itself, then the structures.
std::vector<std::string> unlockNames(building::BuildingType b);
// The names joined with ", ", at most n of them, then " and N more" for the rest.
std::string joinShort(std::span<const std::string> names, int n);

// Why a disabled slot is disabled, as a sentence, from its Reason code.
std::string lockReason(unit::Race race, const ui::RailAction& action);

// The tooltip of a resource column: 0 energy, 1 biomass, any other value supply.
tooltip resourceTip(int column, unit::Race race);

// "concussive", "explosive", or "normal" for every other value.
std::string damageName(unit::DamageType d);
// "ground and air", "air only", "ground only" or "nothing".
std::string reach(bool ground, bool air);

}  // namespace corv::hud
