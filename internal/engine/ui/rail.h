// The command rail's model: the slots of the command card at the bottom of the match HUD.
//
// A slot builds a structure, trains a unit, researches an upgrade, gives one of the five fixed
// orders, cancels the last queued unit, uses an ability, sells a structure, or pads the card. This
// file gives the slot record, each faction's key types, the build, train and research rails with
// their hotkeys, the order card, the sell and empty slots, and the feedback line of a disabled
// slot. The match's input handler fills in prices, times, levels, cooldowns and the disabled flags
// and pads the card; the HUD draws it.
//
// Nothing here keeps state beyond read-only tables built before any scene starts. Every function
// returns fresh values, so a caller that edits a slot never affects another caller; all of them
// may be called from any task.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/ability/ability.h"
#include "internal/domain/building/building.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/engine/ui/icons.h"

namespace corv::ui {

// What a slot does.
enum RailKind : int {
  RailBuild = 0,     // place a structure (Building)
  RailTrain = 1,     // queue a unit at the selected producer (Unit)
  RailResearch = 2,  // research an upgrade at the selected structure (Upgrade)
  RailOrder = 3,     // one of the five fixed orders (Order)
  RailCancel = 4,    // take the last queued unit off the queue and refund it
  RailAbility = 5,   // use a unit ability (Ability)
  RailSell = 6,      // sell the selected structure
  RailEmpty = 7,     // an empty slot that pads the card
};

// The five fixed orders.
enum Order : int {
  OrderAttack = 0,
  OrderMove = 1,
  OrderStop = 2,
  OrderHold = 3,
  OrderPatrol = 4,
};

// One rail slot. Only the field that matches Kind names the slot's target; the others stay zero.
struct RailAction {
  RailKind Kind = RailBuild;
  // Button text ("Build Egg Sac"); the input handler rewrites it with name and price and, for a
  // disabled slot, appends "  [" + Reason + "]".
  std::string Label;
  bool Disabled = false;
  // Why the slot is disabled: "FUNDS", "TECH", "BUSY", "DONE", "SUPPLY" or "QUEUE FULL"; empty
  // when enabled.
  std::string Reason;
  building::BuildingType Building = building::BuildingType::EggSac;
  unit::UnitType Unit = unit::UnitType::Mite;
  upgrade::UpgradeType Upgrade = upgrade::UpgradeType::BarbedSilk;
  ui::Order Order = OrderAttack;
  ability::Active Ability;
  // Key text shown on the button and matched against typed keys: one letter, "Delete" or "Esc".
  std::string Hotkey;
  std::string Icon;   // image path of the button icon
  std::string Name;   // plain name for tooltips and feedback ("Egg Sac", "Attack")
  std::string Blurb;  // one-line tooltip description
  resource::Cost Cost;
  int Supply = 0;
  double Time = 0;  // build, train or research seconds
  double Cooldown = 0;
  double CooldownMax = 0;
  int Level = 0;
  int MaxLevel = 0;

  // Sets Icon from Kind when it is empty: the structure's icon for a build slot (the generic
  // build button for a type without one), the unit's icon for a train slot (none for a type
  // without one), the build button for research, the order's icon, the move button for cancel and
  // sell, the attack button for an ability. An empty slot, an unknown kind and a slot that already
  // has an icon are left as they are.
  void FillIcon();
};

// A faction's key types: the domain's role table, for the build keys and the card's hotkeys.
using Loadout = building::Roles;

// building::RolesFor: the Rivuziva loadout for race 0, the Rirudi Viruzezo one for 1, the Vavuzoviv
// one for any other value.
Loadout LoadoutFor(unit::Race race);

// With selected false, the faction's build menu (the rail of a selected worker; b is ignored):
// seven structures, the worker, then the faction's advanced structure. With selected true, the
// rail of the selected structure b: its research, else the units it trains, else nothing.
std::vector<RailAction> RailActions(unit::Race race, building::BuildingType b, bool selected);

// A fresh copy of the five order slots, named and with their icons.
std::vector<RailAction> CommandCard();
// A copy of the sell slot with its icon.
RailAction SellAction();
// An empty slot.
RailAction Spacer();
// The rail with Spacer slots appended up to n; a rail of n or more slots comes back unchanged.
std::vector<RailAction> PadTo(std::vector<RailAction> rail, int n);

// The icon of a fixed order: the attack button for OrderAttack, the move button for the other four,
// the empty string for any other value.
std::string_view OrderIcon(Order o);

// The feedback line shown when the player tries a disabled slot. The reason code decides, matched
// as a whole; an unknown code on an ability means it is recharging, any other unknown code is
// shown as it stands, and a slot without a code is "unavailable".
std::string DisabledReason(const RailAction& a);

}  // namespace corv::ui
