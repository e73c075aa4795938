/*
 * Checks a cost against both resources before taking either, so a refused payment leaves the stock
 * whole, and marks a node dirty only when a harvest gets past the empty check.
 */
#include "internal/domain/resource/resource.h"

#include <algorithm>

#include "internal/domain/state/dirty.h"

namespace corv::resource {

void PlayerResources::FreeSupply(int n) {
  CurrentSupply -= n;
  if (CurrentSupply < 0) CurrentSupply = 0;
}

bool PlayerResources::Spend(const Cost& c) {
  if (!CanAfford(c)) return false;
  Energy -= c.Energy;
  Biomass -= c.Biomass;
  return true;
}

void PlayerResources::Add(ResourceType t, int n) {
  switch (t) {
    case ResourceType::Energy:
      Energy += n;
      break;
    case ResourceType::Biomass:
      Biomass += n;
      break;
  }
}

int Node::Harvest(int n) {
  if (Amount <= 0) return 0;
  // Asked for 3 with 2 left, this gives 2.
  const int taken = std::min(n, Amount);
  Amount -= taken;
  DirtyMask |= state::DirtyAmount;
  return taken;
}

}  // namespace corv::resource
