// Icon paths of the command rail, and the file stems of the unit and building art.
//
// A stem names a type's art everywhere: the rail's button icon is "units/" + stem + ".png" or
// "buildings/" + stem + ".png", the world renderer loads the sprite sheet of that name, and the art
// generator writes its pictures under it. The stem lists below are the one source of those names.
//
// The icons of orders and of whole slots (OrderIcon, RailAction::FillIcon) are declared with the
// rail in rail.h.
//
// The tables are built once, before any scene starts, and only read afterwards; every function
// here may be called from any task.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"

namespace corv::ui {

// The generic button pictures.
inline constexpr std::string_view BuildButtonIcon = "hud/button_build.png";
inline constexpr std::string_view AttackButtonIcon = "hud/button_attack.png";
inline constexpr std::string_view MoveButtonIcon = "hud/button_move.png";

// Folders of the per-type icons, and their extension.
inline constexpr std::string_view UnitIconDir = "units/";
inline constexpr std::string_view BuildingIconDir = "buildings/";
inline constexpr std::string_view IconExt = ".png";

// The art stem of every unit type, indexed by type (33 entries: "mite" ... "dreadnought").
std::span<const std::string_view> UnitIconStems();
// The art stem of every building type, indexed by type (24 entries: "egg_sac" ... "antenna").
std::span<const std::string_view> BuildingIconStems();

// The icon path of a unit type, such as "units/mite.png"; nothing for a type outside 0-32. The
// view stays valid for the life of the program.
std::optional<std::string_view> UnitIcon(unit::UnitType u);
// The icon path of a building type, such as "buildings/egg_sac.png"; nothing outside 0-23.
std::optional<std::string_view> BuildingIcon(building::BuildingType b);

}  // namespace corv::ui
