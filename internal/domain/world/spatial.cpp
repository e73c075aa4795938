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
  const double p = radius + kPad;
  const double p2 = p * p;
  unit::CombatTarget* best = nullptr;
  double bestD2 = 0;
  visit(x, y, radius, [&](const indexed& e) {
    unit::CombatTarget* c = e.target;
    if (!c->IsAlive() || c->GetOwnerID() == exclude) return true;
    const auto [cx, cy] = c->Center();
    const double d2 = (cx - x) * (cx - x) + (cy - y) * (cy - y);
    if (d2 > p2) return true;
    if (best != nullptr && (d2 > bestD2 || (d2 == bestD2 && c->GetID() > best->GetID()))) return true;
    if (accept && !accept(*c)) return true;
    best = c;
    bestD2 = d2;
    return true;
  });
  return best;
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

}  // namespace corv::world
