// Every fixed text of the tooltips lives here, byte for byte as the player reads it.
#include "internal/engine/hud/tooltip_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "internal/domain/balance/balance.h"
#include "internal/domain/techtree/techtree.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/domain/world/world.h"

namespace corv::hud {

namespace {

using building::BuildingType;
using unit::UnitType;

constexpr const char* kSep = " · ";  // space, middle dot, space

// The separator goes between parts alone, and an empty list gives an empty string.
std::string join(std::span<const std::string> parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// Decides which structures get the training sentence in buildingRole. A type missing here shows no
// list of trained units, even if it can train.
bool isBarracks(BuildingType b) {
  return b == BuildingType::SilkMill || b == BuildingType::StemCellCluster || b == BuildingType::AssemblyLine;
}

bool isExtractor(BuildingType b) {
  return b == BuildingType::SilkExtractor || b == BuildingType::HemoglobinPump || b == BuildingType::DrillRig;
}

}  // namespace

// Picks up to three types in two passes. The first takes the best of each race, the second fills
// free places with the best of the rest. With edges of 0.9 and 0.8 in one race and 0.7 in another,
// the result is 0.9, 0.7, 0.8: variety comes before strength, so the output is not sorted by edge.
std::vector<UnitType> pickCounters(std::vector<scored> list) {
  std::stable_sort(list.begin(), list.end(), [](const scored& a, const scored& b) {
    // Equal edges fall back to the lower tier and then the lower type number, so the text does not
    // depend on the roster's order.
    if (a.edge != b.edge) return a.edge > b.edge;
    const int ta = techtree::Tier(a.u), tb = techtree::Tier(b.u);
    if (ta != tb) return ta < tb;
    return static_cast<int>(a.u) < static_cast<int>(b.u);
  });
  std::vector<UnitType> taken;
  std::vector<unit::Race> races;
  for (const scored& c : list) {
    if (taken.size() >= 3) break;
    const unit::Race r = unit::StatsFor(c.u).Race;
    if (std::find(races.begin(), races.end(), r) != races.end()) continue;
    taken.push_back(c.u);
    races.push_back(r);
  }
  for (const scored& c : list) {
    if (taken.size() >= 3) break;
    if (std::find(taken.begin(), taken.end(), c.u) != taken.end()) continue;
    taken.push_back(c.u);
  }
  return taken;
}

// Opponents of the unit's own race are skipped, and those between 0.35 and 0.65 count as even and
// appear in neither list.
std::pair<std::vector<UnitType>, std::vector<UnitType>> counters(UnitType u) {
  const unit::Race own = unit::StatsFor(u).Race;
  std::vector<scored> strong, weak;
  for (UnitType c : balance::CombatRoster()) {
    if (unit::StatsFor(c).Race == own) continue;
    const double x = balance::ByResource(u, c);
    if (x >= 0.65) {
      strong.push_back({c, x});
    } else if (x <= 0.35) {
      // Turned round so that a larger edge means a worse opponent: 0.2 becomes 0.8 and sorts ahead
      // of 0.35, which becomes 0.65. This lets pickCounters serve both lists.
      weak.push_back({c, 1 - x});
    }
  }
  return {pickCounters(std::move(strong)), pickCounters(std::move(weak))};
}

// The worker check comes first, so a worker gets its own text even if it has an attack. Unarmed
// units return before counters compares them with the whole roster.
std::string unitMatchup(UnitType u) {
  if (unit::IsWorker(u)) return "Not a fighter: keep it out of battles";
  if (unit::StatsFor(u).Attack <= 0) return "Unarmed";
  const auto [strong, weak] = counters(u);
  std::vector<std::string> parts;
  if (!strong.empty()) parts.push_back("Strong vs " + unitClasses(strong));
  if (!weak.empty()) parts.push_back("Weak vs " + unitClasses(weak));
  if (parts.empty()) return "Trades evenly with most armies";
  return join(parts, kSep);
}

// Flying is tested before size, so an aircraft is "air" however large it is.
std::string unitClass(UnitType u) {
  const unit::Stats s = unit::StatsFor(u);
  if (s.Flying) return "air";
  switch (static_cast<int>(s.Size)) {
    case 0:
      return "small ground";
    case 1:
      return "medium ground";
    default:
      return "large ground";
  }
}

// Names a class once, at its first appearance, so the order from pickCounters survives: small,
// air, small gives "small ground, air".
std::string unitClasses(std::span<const UnitType> list) {
  std::vector<std::string> seen;
  for (UnitType u : list) {
    std::string c = unitClass(u);
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(std::move(c));
  }
  return join(seen, ", ");
}

// The order of the checks is the order the player reads. An unarmed unit gets no "Hits" entry,
// whatever its target flags say.
std::vector<std::string> unitTraits(UnitType u) {
  const unit::Stats s = unit::StatsFor(u);
  std::vector<std::string> out;
  if (s.Attack > 0) {
    if (s.TargetsAir && !s.TargetsGround) {
      out.push_back("Hits air");
    } else if (s.TargetsAir && s.TargetsGround) {
      out.push_back("Hits ground + air");
    } else if (s.TargetsGround) {
      out.push_back("Hits ground");
    }
  }
  if (world::MustBrace(u)) out.push_back("Fires only braced");
  if (s.Flying) out.push_back("Flying");
  if (s.Cloaks) out.push_back("Cloaked");
  if (s.Detects) out.push_back("Detector");
  if (s.SplashRadius > 0) out.push_back("Splash");
  if (s.MaxCargo > 0) out.push_back("Gathers");
  if (world::Eats(u)) out.push_back("Eats");
  if (world::Weaves(u)) out.push_back("Weaves silk");
  return out;
}

std::string damageName(unit::DamageType d) {
  switch (static_cast<int>(d)) {
    case 1:
      return "concussive";
    case 2:
      return "explosive";
    default:
      return "normal";
  }
}

std::string reach(bool ground, bool air) {
  if (ground && air) return "ground and air";
  if (air) return "air only";
  if (ground) return "ground only";
  return "nothing";
}

// Shows the first n names and counts the rest: five names with n = 3 end in "and 2 more".
std::string joinShort(std::span<const std::string> names, int n) {
  // Must come before the casts below, where a negative number would turn into a huge size and let
  // the whole list through.
  if (n < 0) n = 0;
  if (names.size() <= static_cast<size_t>(n)) return join(names, ", ");
  return join(names.first(static_cast<size_t>(n)), ", ") +
         fmt::format(" and {} more", names.size() - static_cast<size_t>(n));
}

// Leaves out units the structure trains itself, since they are not unlocked elsewhere. Units
// precede structures, so when buildingRole shortens the list to six the structures are cut first.
std::vector<std::string> unlockNames(BuildingType b) {
  const techtree::Unlocks un = techtree::UnlockedBy(b);
  std::vector<std::string> out;
  for (UnitType u : un.Units) {
    if (!building::CanProduce(b, u)) out.emplace_back(unit::String(u));
  }
  for (BuildingType o : un.Buildings) out.emplace_back(building::String(o));
  return out;
}

// Collects sentences without a full stop; the last line puts one between them and one at the end.
// A new sentence must therefore not bring its own.
std::string buildingRole(BuildingType b, unit::Race race) {
  const building::BuildingStats st = building::StatsFor(b);
  const bool hq = building::IsHQ(b);
  std::vector<std::string> sentences;
  if (hq) sentences.push_back("Command centre: trains workers and takes their haul");
  if (isBarracks(b)) {
    std::vector<std::string> names;
    for (const ui::RailAction& a : ui::RailActions(race, b, true)) {
      if (a.Kind == ui::RailTrain) names.emplace_back(unit::String(a.Unit));
    }
    // Falls back to a general phrase when the race's rail offers nothing to train here, which
    // avoids a sentence that ends after "Trains".
    sentences.push_back(names.empty() ? std::string("Trains the army") : "Trains " + joinShort(names, 3));
  }
  std::vector<std::string> research;
  for (upgrade::UpgradeType k : upgrade::All()) {
    const std::optional<upgrade::Definition> d = upgrade::DefinitionFor(k);
    if (d && d->ResearchedAt == b) research.emplace_back(upgrade::String(k));
  }
  if (!research.empty()) sentences.push_back("Researches " + joinShort(research, 3));
  // A command centre skips its supply here and its unlocks further down, even when it has them.
  if (st.SupplyProvided > 0 && !hq) sentences.push_back(fmt::format("+{} supply", st.SupplyProvided));
  if (st.Attack > 0) {
    sentences.push_back(fmt::format("Defence: {} damage, hits {}", damageName(st.Damage),
                                    reach(st.TargetsGround, st.TargetsAir)));
  }
  if (st.Detects) sentences.push_back("Reveals cloaked enemies");
  if (isExtractor(b)) sentences.push_back("Build on a biomass deposit; it draws biomass on its own");
  if (!hq) {
    const std::vector<std::string> opens = unlockNames(b);
    if (!opens.empty()) sentences.push_back("Unlocks " + joinShort(opens, 6));
  }
  return join(sentences, ". ") + ".";
}

// Translates the rail's reason code for the player, and passes an unknown code through unchanged.
// For "TECH" it lists the full requirements of the action, without checking which of them the
// player already meets.
std::string lockReason(unit::Race race, const ui::RailAction& action) {
  const std::string& code = action.Reason;
  if (code == "BUSY") return "Already researching";
  if (code == "DONE") return "Fully researched";
  if (code == "FUNDS") return "Not enough resources";
  if (code == "SUPPLY") {
    return "Supply blocked — build a " + std::string(building::String(ui::LoadoutFor(race).Supply));
  }
  if (code != "TECH") return code;

  techtree::TechReqs req;
  switch (action.Kind) {
    case ui::RailBuild:
      req = techtree::BuildReqs(action.Building);
      break;
    case ui::RailTrain:
      req = techtree::GetTechReqs(action.Unit);
      break;
    case ui::RailResearch:
      // Research needs a further structure from level 1 on, and it is taken from the upgrade's
      // race, not from the race passed in. At level 0 the list stays empty and the general
      // sentence below is used.
      if (const auto d = upgrade::DefinitionFor(action.Upgrade); d && action.Level >= 1) {
        req.Buildings.push_back(techtree::Tier2Of(d->Race));
      }
      break;
    default:
      break;
  }
  std::vector<std::string> names;
  for (BuildingType t : req.Buildings) {
    // Negative numbers name no structure and are passed over.
    if (static_cast<int>(t) >= 0) names.emplace_back(building::String(t));
  }
  // A requirement of two command centres is added as words of its own, giving for example
  // "Requires X and a second Y".
  if (req.HQs >= 2) names.push_back("a second " + std::string(building::String(techtree::HQOf(race))));
  if (names.empty()) return "Requires a structure you do not have yet";
  return "Requires " + join(names, " and ");
}

// Takes the names of worker, command centre, extractor and supply structure from the race's
// loadout, so one text serves all races. The worker's plural is made by adding an "s", which a new
// worker name has to allow.
tooltip resourceTip(int column, unit::Race race) {
  const ui::Loadout l = ui::LoadoutFor(race);
  tooltip t;
  switch (column) {
    case 0:
      t.title = "Energy";
      t.lines = {std::string(unit::String(l.Worker)) + "s mine it from energy nodes and carry it to your " +
                     std::string(building::String(l.HQ)) + ".",
                 "Pays for workers, structures and your basic army."};
      break;
    case 1:
      t.title = "Biomass";
      t.lines = {"Build a " + std::string(building::String(l.Extractor)) +
                     " on a biomass deposit; it draws biomass on its own.",
                 "Advanced units and research need it."};
      break;
    // Any column other than 0 and 1 lands here, so an unexpected number still gives a filled
    // tooltip.
    default:
      t.title = "Supply";
      t.lines = {"Every unit takes supply. Each " + std::string(building::String(l.Supply)) + " adds more.",
                 fmt::format("Supply tops out at {}.", 200)};
      break;
  }
  return t;
}

}  // namespace corv::hud
