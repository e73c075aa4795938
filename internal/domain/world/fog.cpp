// The fog-of-war phase of the step: every player's fog refreshed from the sight of its units and
// structures where they stand at the end of the step.
#include <algorithm>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

void World::updateFog() {
  if (!Fog) return;
  for (auto& [p, list] : fogSources) list.clear();  // keep each list's storage for the next step
  for (const auto& [id, u] : Units) {
    if (!u.Alive) continue;
    const auto [x, y] = u.Center();
    fogSources[u.OwnerID].push_back(fog::Sighted{x, y, u.Sight, seesLow(u)});
  }
  for (const auto& [id, b] : Buildings) {
    if (!b.Alive) continue;
    // A structure under construction sees as far as it is built; one at 0% sees nothing.
    const double s = b.Sight * std::min(1.0, b.BuiltPercent);
    if (!(s > 0)) continue;
    fogSources[b.OwnerID].push_back(fog::Sighted{b.CenterX(), b.CenterY(), s, seesLow(b)});
  }
  for (const auto& [p, res] : Players) {
    const auto it = fogSources.find(p);
    if (it == fogSources.end()) {
      Fog->Update(p, {});  // nothing in sight: what was visible turns explored
    } else {
      Fog->Update(p, it->second);
    }
  }
}

}  // namespace corv::world
