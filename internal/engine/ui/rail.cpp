#include "internal/engine/ui/rail.h"

#include <array>
#include <span>
#include <string>

#include "base/lasting.h"
#include "internal/engine/ui/texts.h"

namespace corv::ui {
namespace {

using building::BuildingType;
using unit::Race;
using unit::UnitType;
using U = UnitType;

// The unit types a faction's structures may train, in rail order: the ten units, then the capital.
// Any race but the first two fields the Vavuzoviv list, as the build menu does.
std::span<const UnitType> unitsForRace(Race race) {
  static constexpr std::array<std::array<UnitType, 11>, 3> kLists = [] {
    std::array<std::array<UnitType, 11>, 3> out{};
    constexpr UnitType kCapitals[] = {U::Goliath, U::Erythrocyte, U::Dreadnought};
    for (int r = 0; r < 3; ++r) {
      for (int i = 0; i < 10; ++i) out[r][i] = static_cast<UnitType>(r * 10 + i);
      out[r][10] = kCapitals[r];
    }
    return out;
  }();
  return kLists[static_cast<size_t>(unit::PlayedAs(race))];
}

// The build-menu hotkey of a structure: by its role in the loadout, first match wins.
std::string_view buildKey(const Loadout& lo, BuildingType b) {
  if (b == lo.HQ) return text::KeyHQ;
  if (b == lo.Barracks) return text::KeyBarracks;
  if (b == lo.Supply) return text::KeySupply;
  if (b == lo.Tech) return text::KeyTech;
  if (b == lo.Defense) return text::KeyDefense;
  if (b == lo.Extractor) return text::KeyExtractor;
  if (b == lo.Detector) return text::KeyDetector;
  return text::KeyOtherBuilding;
}

// The hotkey of the i-th train or research slot of a structure.
std::string railKey(size_t i) { return std::string(1, text::RailKeys[i % text::RailKeys.size()]); }

std::string joined(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a).append(b);
  return s;
}

RailAction buildSlot(const Loadout& lo, BuildingType b) {
  RailAction a;
  a.Kind = RailBuild;
  a.Label = joined(text::BuildPrefix, building::String(b));
  a.Building = b;
  a.Hotkey = buildKey(lo, b);
  a.FillIcon();
  return a;
}

RailAction trainSlot(UnitType u, std::string hotkey) {
  RailAction a;
  a.Kind = RailTrain;
  a.Label = joined(text::TrainPrefix, unit::String(u));
  a.Unit = u;
  a.Hotkey = std::move(hotkey);
  a.FillIcon();
  return a;
}

std::vector<RailAction> buildMenu(Race race) {
  const Loadout lo = LoadoutFor(race);
  const std::span<const BuildingType> menu = building::TypesForRace(race);
  std::vector<RailAction> out;
  out.reserve(menu.size() + 1);
  // The worker sits between the basic structures and the advanced one, so the advanced
  // structure keeps the last button.
  for (size_t i = 0; i < menu.size(); ++i) {
    if (i + 1 == menu.size()) out.push_back(trainSlot(lo.Worker, std::string(text::KeyWorker)));
    out.push_back(buildSlot(lo, menu[i]));
  }
  return out;
}

std::vector<RailAction> structureRail(Race race, BuildingType b) {
  std::vector<RailAction> out;
  for (upgrade::UpgradeType k : upgrade::ResearchableAt(b)) {
    const std::optional<upgrade::Definition> def = upgrade::DefinitionFor(k);
    if (!def || def->ResearchedAt != b) continue;
    RailAction a;
    a.Kind = RailResearch;
    a.Label = joined(text::ResearchPrefix, def->Name);
    a.Upgrade = k;
    a.Hotkey = railKey(out.size());
    a.FillIcon();
    out.push_back(std::move(a));
  }
  if (!out.empty() || !building::IsProducer(b)) return out;
  // The hotkey counts the slots made so far, so the first unit the structure trains is always Q.
  for (UnitType u : unitsForRace(race)) {
    if (building::CanProduce(b, u)) out.push_back(trainSlot(u, railKey(out.size())));
  }
  return out;
}

struct Templates {
  std::array<RailAction, 5> orders;
  RailAction sell;
};

RailAction orderTemplate(Order o, std::string_view label, std::string_view key, std::string_view blurb) {
  RailAction a;
  a.Kind = RailOrder;
  a.Order = o;
  a.Label = label;
  a.Hotkey = key;
  a.Blurb = blurb;
  return a;
}

const Templates& templates() {
  static const auto& t = []() -> const Templates& {
    auto& out = base::Lasting<Templates>();
    out.orders = {
        orderTemplate(OrderAttack, text::AttackLabel, text::AttackKey, text::AttackBlurb),
        orderTemplate(OrderMove, text::MoveLabel, text::MoveKey, text::MoveBlurb),
        orderTemplate(OrderStop, text::StopLabel, text::StopKey, text::StopBlurb),
        orderTemplate(OrderHold, text::HoldLabel, text::HoldKey, text::HoldBlurb),
        orderTemplate(OrderPatrol, text::PatrolLabel, text::PatrolKey, text::PatrolBlurb),
    };
    out.sell.Kind = RailSell;
    out.sell.Label = text::SellLabel;
    out.sell.Name = text::SellLabel;
    out.sell.Hotkey = text::SellKey;
    out.sell.Blurb = text::SellBlurb;
    return out;
  }();
  return t;
}

// Build the templates while the program starts, before any scene asks for a card.
[[maybe_unused]] const Templates& kBuiltAtStart = templates();

}  // namespace

Loadout LoadoutFor(Race race) { return building::RolesFor(race); }

std::vector<RailAction> RailActions(Race race, BuildingType b, bool selected) {
  return selected ? structureRail(race, b) : buildMenu(race);
}

std::vector<RailAction> CommandCard() {
  const auto& orders = templates().orders;
  std::vector<RailAction> out(orders.begin(), orders.end());
  for (RailAction& a : out) {
    a.Name = a.Label;
    a.FillIcon();
  }
  return out;
}

RailAction SellAction() {
  RailAction a = templates().sell;
  a.FillIcon();
  return a;
}

RailAction Spacer() {
  RailAction a;
  a.Kind = RailEmpty;
  return a;
}

std::vector<RailAction> PadTo(std::vector<RailAction> rail, int n) {
  while (static_cast<int>(rail.size()) < n) rail.push_back(Spacer());
  return rail;
}

std::string DisabledReason(const RailAction& a) {
  const std::string_view r = a.Reason;
  if (r == text::ReasonBusy) return std::string(text::BusyLine);
  if (r == text::ReasonDone) return joined(a.Name, text::DoneSuffix);
  if (r == text::ReasonTech) return joined(a.Name, text::TechSuffix);
  if (r == text::ReasonFunds) return joined(text::FundsPrefix, a.Name);
  if (r == text::ReasonSupply) return std::string(text::SupplyLine);
  if (r == text::ReasonQueueFull) return std::string(text::QueueFullLine);
  if (a.Kind == RailAbility) return joined(a.Name, text::RechargingSuffix);
  if (!r.empty()) return a.Reason;
  return joined(a.Name, text::UnavailableSuffix);
}

}  // namespace corv::ui
