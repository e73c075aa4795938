// The fixed texts of the overlays (game menu, help overlay), byte for byte in one place.
#pragma once

#include <string_view>

namespace corv::hud::texts {

// Game menu: the arrows either side of a row's value.
inline constexpr std::string_view MenuLeftArrow = "‹";
inline constexpr std::string_view MenuRightArrow = "›";

// Help overlay: the title's separator, the pages, the footer and the tree's legend.
inline constexpr std::string_view HelpTitleDash = " — ";
inline constexpr std::string_view HelpPageTree = "Tech tree";
inline constexpr std::string_view HelpPageControls = "Controls";
inline constexpr std::string_view HelpPageFactions = "Factions";
inline constexpr std::string_view HelpFooter = "Tab or click a tab  switch page     F1 or Esc  close";
inline constexpr std::string_view HelpLegend = "Lit: built     Plain: can build now     Grey: locked";

// Tech-tree nodes: the status line and the row labels and texts.
inline constexpr std::string_view NodeBuilt = "Built";
inline constexpr std::string_view NodeAvailable = "Can build now";
inline constexpr std::string_view NodeNeeds = "Needs ";
inline constexpr std::string_view RowUnits = "UNITS";
inline constexpr std::string_view RowResearch = "RESEARCH";
inline constexpr std::string_view RowOpens = "OPENS";
inline constexpr std::string_view RowNeeds = "NEEDS";
inline constexpr std::string_view RowUpgrades = "UPGRADES";
inline constexpr std::string_view RowRole = "ROLE";
inline constexpr std::string_view NeedsSecondHQ = "A second ";
inline constexpr std::string_view NeedsSecondHQEnd = " to train its units";
inline constexpr std::string_view UpgradesText = "Levels 2 and 3 of every upgrade";
inline constexpr std::string_view UnknownUpgrade = "Unknown Upgrade";
inline constexpr std::string_view NameSeparator = ", ";

// Structure roles.
inline constexpr std::string_view RoleSupply = "Supply +{}";
inline constexpr std::string_view RoleDetects = "Detects cloaked units";
inline constexpr std::string_view RoleDefence = "Static defence";
inline constexpr std::string_view RoleMines = "Mines biomass";
inline constexpr std::string_view RoleSupport = "Support structure";

// Factions page.
inline constexpr std::string_view FactionYou = "  (you)";
inline constexpr std::string_view RoleClassSeparator = " · ";
inline constexpr std::string_view PassiveRivuziva =
    "Builds on its own silk; hidden on it from anyone outside the web, and enemies stick to the strands.";
inline constexpr std::string_view PassiveRirudi =
    "Goo heals its cells and dissolves intruders; units recover out of combat and hit known types harder.";
inline constexpr std::string_view PassiveVavuzoviv =
    "Structures need a power field; standing machines brace for reach and armour; "
    "wrecks refund part of their cost.";

}  // namespace corv::hud::texts
