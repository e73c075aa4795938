#include "internal/engine/ui/techtree.h"

#include <algorithm>
#include <map>
#include <span>

#include <fmt/format.h>

#include "internal/domain/techtree/techtree.h"
#include "internal/engine/ui/texts.h"

namespace corv::ui {
namespace {

using building::BuildingType;

// How many structures must stand before b: 0 for a headquarters, one more than the deepest of its
// requirements otherwise. Requirements from outside the faction's list do not count. The level
// bound stops a circular chain of requirements after as many steps as the list is long.
class Depths {
 public:
  explicit Depths(std::span<const BuildingType> faction) : faction_(faction) {}

  int Of(BuildingType b, size_t level = 0) {
    if (auto it = memo_.find(b); it != memo_.end()) return it->second;
    int d = 0;
    if (level < faction_.size()) {
      for (BuildingType r : techtree::BuildReqs(b).Buildings) {
        if (std::find(faction_.begin(), faction_.end(), r) == faction_.end()) continue;
        d = std::max(d, Of(r, level + 1) + 1);
      }
    }
    memo_[b] = d;
    return d;
  }

 private:
  std::span<const BuildingType> faction_;
  std::map<BuildingType, int> memo_;
};

std::string tierName(size_t i) {
  if (i < std::size(text::TierNames)) return std::string(text::TierNames[i]);
  return fmt::format(fmt::runtime(text::DeeperTier), i);
}

TechState stateOf(BuildingType b, const std::vector<BuildingType>& built) {
  if (std::find(built.begin(), built.end(), b) != built.end()) return TechBuilt;
  if (techtree::CanBuild(b, built)) return TechAvailable;
  return TechLocked;
}

}  // namespace

std::string_view String(TechState s) {
  switch (s) {
    case TechAvailable:
      return text::StateAvailable;
    case TechBuilt:
      return text::StateBuilt;
    default:
      return text::StateLocked;
  }
}

std::vector<TechTier> TechTree(unit::Race race, const std::vector<BuildingType>& built) {
  const std::span<const BuildingType> faction = building::TypesForRace(race);
  Depths depths(faction);
  std::vector<TechTier> tiers;
  for (BuildingType b : faction) {
    const size_t d = static_cast<size_t>(depths.Of(b));
    while (tiers.size() <= d) tiers.push_back(TechTier{tierName(tiers.size()), {}});

    techtree::Unlocks opens = techtree::UnlockedBy(b);
    const std::span<const upgrade::UpgradeType> research = upgrade::ResearchableAt(b);
    TechNode n;
    n.Building = b;
    n.Requires = techtree::BuildReqs(b).Buildings;
    n.Units = std::move(opens.Units);
    n.Research.assign(research.begin(), research.end());
    n.Opens = std::move(opens.Buildings);
    n.State = stateOf(b, built);
    tiers[d].Nodes.push_back(std::move(n));
  }
  // The structures that open the most lead their tier.
  for (TechTier& t : tiers) {
    std::stable_sort(t.Nodes.begin(), t.Nodes.end(), [](const TechNode& a, const TechNode& b) {
      return a.Units.size() + a.Opens.size() > b.Units.size() + b.Opens.size();
    });
  }
  return tiers;
}

}  // namespace corv::ui
