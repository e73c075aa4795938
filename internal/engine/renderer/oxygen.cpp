/*
 * Gathers the centres of living Erythrocytes into a list the caller can reuse, then tests single
 * units against it. Collecting once saves walking the whole world for each unit tested.
 */
#include "internal/engine/renderer/oxygen.h"

#include <cmath>

#include "internal/domain/world/world.h"

namespace corv::renderer {

void collectOxygenSources(const world::World& w, std::vector<oxygenSource>& out) {
  out.clear();
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive || u.Type != unit::UnitType::Erythrocyte) continue;
    const auto [cx, cy] = u.Center();
    out.push_back({u.OwnerID, cx, cy});
  }
}

bool oxygenated(const unit::Unit& u, std::span<const oxygenSource> sources) {
  if (!u.Alive || u.Race != unit::Race::RirudiViruzezo || u.Type == unit::UnitType::Erythrocyte ||
      u.HP >= u.MaxHP)
    return false;
  const auto [cx, cy] = u.Center();
  // One source is enough, and a distance of exactly 200 still counts.
  for (const auto& s : sources)
    if (s.owner == u.OwnerID && std::hypot(s.x - cx, s.y - cy) <= OxygenReach) return true;
  return false;
}

}  // namespace corv::renderer
