// What the goldens and the review pictures of the resource tab, the command card and the
// tooltips show.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/domain/ability/ability.h"
#include "internal/domain/building/building.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/ui/rail.h"

namespace corv::hud::conscenes {

inline std::string raceName(unit::Race r) {
  switch (r) {
    case unit::Race::Rivuziva:
      return "rivuziva";
    case unit::Race::RirudiViruzezo:
      return "rirudi";
    default:
      return "vavuzoviv";
  }
}

// The tab in a quiet economy eleven minutes in, and blocked at its limit an hour and a quarter in.
inline std::vector<std::pair<std::string, resourceView>> tabs() {
  resourceView normal{1250, 480, 915, 240, 37, 46, false, 671};
  resourceView blocked{85, 3120, 0, 1410, 78, 78, true, 4503};
  return {{"normal", normal}, {"blocked", blocked}};
}

// ---- priced slots, as the input handler fills them in ----

inline void disable(ui::RailAction& a, const char* code) {
  a.Disabled = true;
  a.Reason = code;
}

inline ui::RailAction priced(ui::RailAction a, const resource::PlayerResources& bank) {
  switch (a.Kind) {
    case ui::RailBuild:
      a.Name = std::string(building::String(a.Building));
      a.Cost = building::CostFor(a.Building);
      a.Time = building::StatsFor(a.Building).BuildTime;
      if (!bank.CanAfford(a.Cost)) disable(a, "FUNDS");
      break;
    case ui::RailTrain: {
      const unit::Stats st = unit::StatsFor(a.Unit);
      a.Name = std::string(unit::String(a.Unit));
      a.Cost = {st.CostEnergy, st.CostBiomass};
      a.Time = st.BuildTime;
      a.Supply = st.Supply;
      if (!bank.CanAfford(a.Cost)) disable(a, "FUNDS");
      break;
    }
    case ui::RailResearch:
      if (const auto def = upgrade::DefinitionFor(a.Upgrade)) {
        a.Name = std::string(def->Name);
        a.MaxLevel = def->MaxLevel;
        a.Cost = def->CostAt(std::min(a.Level, a.MaxLevel - 1));
        a.Time = def->TimeAt(std::min(a.Level, a.MaxLevel - 1));
      }
      break;
    default:
      break;
  }
  return a;
}

// The ability of a unit type as its slot shows it, with left seconds still to wait.
inline ui::RailAction abilitySlot(unit::UnitType u, double left) {
  const auto act = ability::ActiveFor(u);
  ui::RailAction a;
  a.Kind = ui::RailAbility;
  if (!act) return a;
  a.Ability = *act;
  a.Unit = u;
  a.Name = std::string(act->Name);
  a.Label = a.Name;
  a.Hotkey = std::string(act->Hotkey);
  a.Blurb = std::string(act->Blurb);
  a.Cost = act->Cost;
  a.Cooldown = left;
  a.CooldownMax = act->Cooldown;
  a.Disabled = left > 0;
  a.FillIcon();
  return a;
}

// One card as a scene shows it.
struct card {
  std::string name;
  unit::Race race;
  std::vector<ui::RailAction> rail;
  resource::PlayerResources bank;
  selView shown;  // the structure's running research, if any
  int hover = -1;
  int armed = -1;
};

// A Vavuzoviv worker's build menu with little in the bank: the cheap structures can be paid, the
// rest are short of funds, the advanced one still locked; the orders below, Build hovered.
inline card workerShortOfFunds() {
  card c{"worker_funds", unit::Race::Vavuzoviv, {}, {160, 40, 12, 20}, {}, 1, -1};
  for (ui::RailAction& a : ui::RailActions(c.race, building::BuildingType::EggSac, false))
    if (a.Kind != ui::RailTrain) c.rail.push_back(priced(a, c.bank));
  if (!c.rail.empty()) disable(c.rail.back(), "TECH");
  c.rail = ui::PadTo(std::move(c.rail), 10);
  for (ui::RailAction& a : ui::CommandCard()) c.rail.push_back(a);
  return c;
}

// A Rirudi Viruzezo Antibody Lab researching the second level of its first upgrade, 45 % done;
// the next upgrade fully researched, the last at level 2 of 3; Sell in its slot.
inline card rirudiResearching() {
  card c{"rirudi_research", unit::Race::RirudiViruzezo, {}, {900, 600, 40, 60}, {}, -1, -1};
  auto rail = ui::RailActions(c.race, building::BuildingType::AntibodyLab, true);
  const int levels[] = {1, 1, 2};
  for (size_t i = 0; i < rail.size(); ++i) {
    rail[i].Level = levels[std::min<size_t>(i, 2)];
    rail[i] = priced(rail[i], c.bank);
    disable(rail[i], rail[i].Level >= rail[i].MaxLevel ? "DONE" : "BUSY");
  }
  if (!rail.empty()) {
    c.shown.researching = true;
    c.shown.upgrade = rail.front().Upgrade;
    c.shown.progress = 0.45;
  }
  c.rail = ui::PadTo(std::move(rail), 13);
  c.rail.push_back(ui::SellAction());
  return c;
}

// An army of Rivuziva fighters: the five orders, Attack armed, a recharging ability and one ready.
inline card armyRecharging() {
  card c{"army_ability", unit::Race::Rivuziva, ui::CommandCard(), {400, 300, 30, 40}, {}, -1, 0};
  std::vector<ui::RailAction> abilities;
  for (int u = 0; u < 10 && abilities.size() < 2; ++u)
    if (ability::ActiveFor(static_cast<unit::UnitType>(u)))
      abilities.push_back(abilitySlot(static_cast<unit::UnitType>(u), abilities.empty() ? 7.4 : 0));
  for (ui::RailAction& a : abilities) c.rail.push_back(a);
  return c;
}

inline std::vector<card> cards() { return {workerShortOfFunds(), rirudiResearching(), armyRecharging()}; }

// The slots whose tooltips the goldens show: a build, a train, a research and an ability slot.
inline std::vector<std::pair<std::string, ui::RailAction>> tipSlots() {
  const resource::PlayerResources bank{100, 0, 18, 20};
  std::vector<std::pair<std::string, ui::RailAction>> out;
  ui::RailAction build;
  build.Kind = ui::RailBuild;
  build.Building = ui::LoadoutFor(unit::Race::Vavuzoviv).Tech;
  build.Hotkey = "T";
  out.emplace_back("build", priced(build, bank));
  ui::RailAction train;
  train.Kind = ui::RailTrain;
  train.Unit = ui::LoadoutFor(unit::Race::Vavuzoviv).Combat;
  train.Hotkey = "C";
  out.emplace_back("train", priced(train, bank));
  const auto research = rirudiResearching().rail;
  ui::RailAction r = research.size() > 2 ? research[2] : research.front();
  r.Disabled = false;
  r.Reason.clear();
  out.emplace_back("research", r);
  const auto army = armyRecharging().rail;
  out.emplace_back("ability", army.size() > 5 ? army[5] : army.back());
  return out;
}

}  // namespace corv::hud::conscenes
