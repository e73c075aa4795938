// Every fixed text of the command rail, the tech-tree page and the controls page, in one place.
//
// The texts are shown to the player as they stand and some are matched byte for byte (hotkeys
// against typed keys, reason codes against the input handler's flags), so change them here only.
// Two characters are not ASCII: the en dash of "0–9" (U+2013) and the ellipsis of "Q W E R …"
// (U+2026); both are written as escapes so an editor cannot swap them for look-alikes.
#pragma once

#include <string_view>

namespace corv::ui::text {

// Label prefixes of the generated slots.
inline constexpr std::string_view BuildPrefix = "Build ";
inline constexpr std::string_view TrainPrefix = "Train ";
inline constexpr std::string_view ResearchPrefix = "Research ";

// Hotkeys a structure's train and research slots take, in slot order; the 16th starts over.
inline constexpr std::string_view RailKeys = "QWERTASDFGZXCVB";

// Build-menu hotkeys, by the structure's role in the faction's loadout.
inline constexpr std::string_view KeyHQ = "C";
inline constexpr std::string_view KeyBarracks = "V";
inline constexpr std::string_view KeySupply = "B";
inline constexpr std::string_view KeyTech = "T";
inline constexpr std::string_view KeyDefense = "D";
inline constexpr std::string_view KeyExtractor = "X";
inline constexpr std::string_view KeyDetector = "N";
inline constexpr std::string_view KeyOtherBuilding = "G";
inline constexpr std::string_view KeyWorker = "Q";

// The five fixed orders.
inline constexpr std::string_view AttackLabel = "Attack";
inline constexpr std::string_view AttackKey = "A";
inline constexpr std::string_view AttackBlurb =
    "Attack-move: advance and fight anything met on the way. Click a target to attack it.";
inline constexpr std::string_view MoveLabel = "Move";
inline constexpr std::string_view MoveKey = "M";
inline constexpr std::string_view MoveBlurb = "Move, ignoring enemies on the way.";
inline constexpr std::string_view StopLabel = "Stop";
inline constexpr std::string_view StopKey = "S";
inline constexpr std::string_view StopBlurb = "Drop every order.";
inline constexpr std::string_view HoldLabel = "Hold position";
inline constexpr std::string_view HoldKey = "H";
inline constexpr std::string_view HoldBlurb = "Stand ground and fire at anything in range, without chasing.";
inline constexpr std::string_view PatrolLabel = "Patrol";
inline constexpr std::string_view PatrolKey = "P";
inline constexpr std::string_view PatrolBlurb = "Walk back and forth to a point, engaging what comes near.";

// The sell slot.
inline constexpr std::string_view SellLabel = "Sell";
inline constexpr std::string_view SellKey = "Delete";
inline constexpr std::string_view SellBlurb =
    "Takes the structure down, paying back less the more it is damaged. The first press asks to "
    "confirm.";

// Reason codes the input handler puts on a disabled slot.
inline constexpr std::string_view ReasonFunds = "FUNDS";
inline constexpr std::string_view ReasonTech = "TECH";
inline constexpr std::string_view ReasonBusy = "BUSY";
inline constexpr std::string_view ReasonDone = "DONE";
inline constexpr std::string_view ReasonSupply = "SUPPLY";
inline constexpr std::string_view ReasonQueueFull = "QUEUE FULL";

// Feedback lines for a disabled slot. A leading or trailing part goes around the slot's name.
inline constexpr std::string_view BusyLine = "Already researching";
inline constexpr std::string_view DoneSuffix = " is fully researched";
inline constexpr std::string_view TechSuffix = " needs another structure first";
inline constexpr std::string_view FundsPrefix = "Not enough resources for ";
inline constexpr std::string_view SupplyLine = "Supply blocked: build more supply";
inline constexpr std::string_view QueueFullLine = "Queue full";
inline constexpr std::string_view RechargingSuffix = " is recharging";
inline constexpr std::string_view UnavailableSuffix = " is unavailable";

// Tech-tree page.
inline constexpr std::string_view TierNames[] = {"Headquarters", "Foundation", "Tech", "Top tier"};
inline constexpr std::string_view DeeperTier = "Tier {}";  // a tier past the named ones, by number
inline constexpr std::string_view StateLocked = "Locked";
inline constexpr std::string_view StateAvailable = "Available";
inline constexpr std::string_view StateBuilt = "Built";

// Controls page: one key binding.
struct Row {
  std::string_view Keys;
  std::string_view Action;
};

inline constexpr std::string_view CameraTitle = "Camera";
inline constexpr Row CameraRows[] = {
    {"Arrow keys", "Scroll the camera"},
    {"Screen edge", "Scroll the camera (toggle in Options)"},
    {"Middle-drag", "Grab the map and drag it"},
    {"Click minimap", "Jump the camera there (hold and drag to sweep it)"},
    {"Space", "Jump to the latest attack on you"},
    {"Backspace", "Jump to your next base"},
};

inline constexpr std::string_view SelectionTitle = "Selection";
inline constexpr Row SelectionRows[] = {
    {"Left-click", "Select a unit or structure"},
    {"Left-drag", "Box-select units"},
    {"Shift + click", "Add or remove one unit"},
    {"Double-click", "Select every unit or building of that type on screen"},
    {".", "Cycle idle workers"},
    {"Shift + .", "Select every idle worker"},
    {"F2", "Select your whole army"},
};

inline constexpr std::string_view GroupsTitle = "Control groups";
inline constexpr Row GroupsRows[] = {
    {"Ctrl + 0\u20139", "Assign the selection to a group"},
    {"0\u20139", "Recall a group; twice to go to it"},
    {"Shift + 0\u20139", "Add a group to the selection"},
};

inline constexpr std::string_view OrdersTitle = "Orders";
inline constexpr Row OrdersRows[] = {
    {"Right-click", "Move, attack or gather, by target"},
    {"A + click", "Attack-move"},
    {"M + click", "Move, ignoring enemies"},
    {"P + click", "Patrol"},
    {"S", "Stop"},
    {"H", "Hold position"},
    {"Shift + order", "Queue it after the current one"},
};

// "Build and train" starts with the faction's build menu; these parts make those rows.
inline constexpr std::string_view BuildTitle = "Build and train";
inline constexpr std::string_view BuildAction = "Build ";
inline constexpr std::string_view TrainActionPrefix = "Train a ";
inline constexpr std::string_view TrainActionSuffix = " at your HQ";
inline constexpr Row BuildTailRows[] = {
    {"Q W E R \u2026", "Train or research, with a structure selected"},
    {"Right-click", "With a producer selected: set its rally point"},
};
inline constexpr std::string_view SellKeysSuffix = " twice";  // after the sell slot's hotkey
inline constexpr std::string_view SellAction = "Sell the selected structure";

inline constexpr std::string_view MatchTitle = "Match";
inline constexpr Row MatchRows[] = {
    {"F1", "Tech tree and controls (Tab switches page)"},
    {"Esc", "Cancel an order, then a queued unit, then the menu"},
    {"F10", "Menu: pause, options, save, leave"},
    {"F5", "Quicksave"},
    {"F9", "Quickload (press twice)"},
};

// Separators of a binding's key text: "Ctrl + 0–9" is two caps.
inline constexpr std::string_view CapJoiner = " + ";

}  // namespace corv::ui::text
