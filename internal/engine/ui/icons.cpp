/*
 * Maps unit types, building types and orders to icon paths, and gives a rail action its picture.
 * The type paths are joined from directory, stem and extension once, and lookups then return views
 * into those stored strings. RailAction::FillIcon sits on top and picks the lookup or the shared
 * button icon that suits the action's kind.
 */
#include "internal/engine/ui/icons.h"

#include <array>
#include <string>

#include "base/lasting.h"
#include "internal/engine/ui/rail.h"

namespace corv::ui {
namespace {

// clang-format off
constexpr std::array<std::string_view, unit::NumUnitTypes> kUnitStems = {
    "mite", "spiderling", "spinnerette", "fangboi", "trap_door",
    "daddy_long_legs", "widow", "brood_mother", "tick_rider", "tardigrade",
    "platelet", "phagocyte", "t_cell", "macrophage", "neutrophil",
    "dendritic", "b_cell", "white_blood_cell", "natural_killer", "mast_cell",
    "wrenchling", "clanker", "buzzer", "zapper", "bugbot",
    "ctrlaltdelete", "overclocked", "mainframe", "grey_goo", "selfwright",
    "goliath", "erythrocyte", "dreadnought",
};

// The position is the enum value, as with the unit stems, so a new type needs its stem at the
// matching place. Too many stems fail to compile, but a missing one leaves an empty stem at the
// end and a path without a name.
constexpr std::array<std::string_view, building::NumBuildingTypes> kBuildingStems = {
    "egg_sac", "silk_mill", "venom_gland", "web_trap",
    "cocoon_cluster", "silk_extractor", "nerve_ganglion", "spitter_nest",
    "bone_marrow", "stem_cell_cluster", "antibody_lab", "clot_barricade",
    "capillary_hub", "hemoglobin_pump", "lymph_node", "thymus",
    "foundry", "assembly_line", "rdbay", "firewall",
    "battery_bank", "drill_rig", "server_rack", "antenna",
};
// clang-format on

template <size_t N>
std::array<std::string, N> pathsOf(std::string_view dir, const std::array<std::string_view, N>& stems) {
  std::array<std::string, N> out;
  for (size_t i = 0; i < N; ++i) {
    out[i].reserve(dir.size() + stems[i].size() + IconExt.size());
    out[i].append(dir).append(stems[i]).append(IconExt);
  }
  return out;
}

// Owns the strings that the returned views point into, so they must not change after being built.
struct IconTables {
  std::array<std::string, unit::NumUnitTypes> units = pathsOf(UnitIconDir, kUnitStems);
  std::array<std::string, building::NumBuildingTypes> buildings = pathsOf(BuildingIconDir, kBuildingStems);
};

const IconTables& tables() {
  // A local static is built on first use, so a call from another file's start-up code also finds
  // the tables filled.
  static const auto& t = base::Lasting<const IconTables>();
  return t;
}

// Build the paths while the program starts, so a frame never pays for them.
[[maybe_unused]] const IconTables& kBuiltAtStart = tables();

}  // namespace

std::span<const std::string_view> UnitIconStems() { return kUnitStems; }

std::span<const std::string_view> BuildingIconStems() { return kBuildingStems; }

std::optional<std::string_view> UnitIcon(unit::UnitType u) {
  const int i = static_cast<int>(u);
  // Catches values cast from outside the enum before they index the array.
  if (i < 0 || i >= unit::NumUnitTypes) return std::nullopt;
  return tables().units[i];
}

std::optional<std::string_view> BuildingIcon(building::BuildingType b) {
  const int i = static_cast<int>(b);
  if (i < 0 || i >= building::NumBuildingTypes) return std::nullopt;
  return tables().buildings[i];
}

std::string_view OrderIcon(Order o) {
  switch (o) {
    case OrderAttack:
      return AttackButtonIcon;
    case OrderMove:
    case OrderStop:
    case OrderHold:
    case OrderPatrol:
      return MoveButtonIcon;
  }
  // Reached by a value that matches no listed order; the caller gets an empty path.
  return {};
}

void RailAction::FillIcon() {
  // An icon that is already set wins, so calling this again changes nothing.
  if (!Icon.empty()) return;
  switch (Kind) {
    case RailBuild:
      // An unknown building falls back to the general build icon, whereas an unknown unit below
      // ends up with an empty one.
      Icon = BuildingIcon(Building).value_or(BuildButtonIcon);
      return;
    case RailTrain:
      Icon = UnitIcon(Unit).value_or(std::string_view{});
      return;
    case RailResearch:
      Icon = BuildButtonIcon;
      return;
    case RailOrder:
      Icon = OrderIcon(Order);
      return;
    case RailCancel:
    case RailSell:
      Icon = MoveButtonIcon;
      return;
    case RailAbility:
      Icon = AttackButtonIcon;
      return;
    case RailEmpty:
      return;
  }
}

}  // namespace corv::ui
