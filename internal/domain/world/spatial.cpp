// The per-step spatial index of living units and buildings.
#include <algorithm>
#include <cmath>

#include "internal/domain/world/world.h"

namespace corv::world {

void targetIndex::clear() {
  for (auto& [cell, list] : cells) list.clear();  // keep each list's storage for the next step
  maxHalfWidth = 0;
}

void targetIndex::insert(unit::CombatTarget* t, unit::Unit* u) {
  const auto [x, y] = t->Center();
  const spatialCell c{static_cast<int>(std::floor(x / kCell)), static_cast<int>(std::floor(y / kCell))};
  cells[c].push_back(indexed{t, u});
  maxHalfWidth = std::max(maxHalfWidth, t->GetWidth() / 2);
}

unit::CombatTarget* targetIndex::nearest(int exclude, const std::function<bool(const unit::CombatTarget&)>& accept,
                                         double x, double y, double radius) const {
  if (!accept) return nearestIf(exclude, [](const unit::CombatTarget&) { return true; }, x, y, radius);
  return nearestIf(exclude, accept, x, y, radius);
}

void targetIndex::forEachWithin(const std::function<void(unit::CombatTarget&, double)>& fn, double x, double y,
                                double radius) const {
  std::vector<std::pair<unit::CombatTarget*, double>> found;
  visit(x, y, radius, [&](const indexed& e) {
    if (!e.target->IsAlive()) return true;
    const auto [cx, cy] = e.target->Center();
    const double d = std::hypot(cx - x, cy - y);
    if (d <= radius) found.emplace_back(e.target, d);
    return true;
  });
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first->GetID() < b.first->GetID(); });
  for (auto& [t, d] : found) fn(*t, d);
}

targetIndex& World::targetsIndex() {
  // Two readers under the owner's shared lock may both be first to query in this step.
  std::scoped_lock lock(lazyMu);
  if (!targets) targets.emplace();
  targetIndex& idx = *targets;
  if (idx.built && idx.tick == TickNum) return idx;
  idx.clear();
  idx.tick = TickNum;
  idx.built = true;
  for (auto& [id, u] : Units) {
    if (u.Alive) idx.insert(&u, &u);
  }
  for (auto& [id, b] : Buildings) {
    if (b.Alive) idx.insert(&b, nullptr);
  }
  return idx;
}

const targetIndex& World::targetsIndex() const {
  // A world is never itself const: its owner holds it through a pointer and lends it to readers
  // as const. Filling the index is the one change a read makes, and lazyMu serialises it.
  return const_cast<World*>(this)->targetsIndex();
}

}  // namespace corv::world
