// The per-step spatial index of living units and buildings.
#include <algorithm>
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

// Empties the index and lays the grid out anew only when the world's size in cells has changed. A
// world three cells wide gives lastCol 2 and five columns; a size of zero or less still gets one
// cell.
void targetIndex::clear(int w, int h) {
  const int lastCol = std::max(0, static_cast<int>(std::ceil(std::max(w, 1) / kCell)) - 1);
  const int lastRow = std::max(0, static_cast<int>(std::ceil(std::max(h, 1) / kCell)) - 1);
  if (lastCol != lastCol_ || lastRow != lastRow_) {
    lastCol_ = lastCol;
    lastRow_ = lastRow;
    cols_ = lastCol + 3;  // the world's columns and one on each side
    rows_ = lastRow + 3;
    cells_.assign(static_cast<size_t>(cols_) * rows_, {});
    // The old entries number cells of the former grid and would point at the wrong ones, or past
    // the end, in the new one.
    used_.clear();
  }
  // Only cells named in used_ hold anything, so the cost follows the occupied cells, not the map.
  for (uint32_t i : used_) cells_[i].clear();  // keep each list's storage for the next step
  used_.clear();
  maxHalfWidth = 0;
}

void targetIndex::insert(const unit::CombatTarget* t, const unit::Unit* u) {
  const auto [x, y] = t->Center();
  const int cx = cellOf(x, lastCol_), cy = cellOf(y, lastRow_);
  std::vector<indexed>& list = at(cx, cy);
  // Noted only on the first insert, so each occupied cell is listed once; its number is its offset
  // in cells_.
  if (list.empty()) used_.push_back(static_cast<uint32_t>(&list - cells_.data()));
  list.push_back(indexed{t, u});
  maxHalfWidth = std::max(maxHalfWidth, t->GetWidth() / 2);
}

const unit::CombatTarget* targetIndex::nearest(int exclude,
                                               const std::function<bool(const unit::CombatTarget&)>& accept,
                                               double x, double y, double radius) const {
  // Calling an empty std::function throws, so a missing filter becomes one that accepts
  // everything.
  if (!accept)
    return nearestIf(
        exclude, [](const unit::CombatTarget&) { return true; }, x, y, radius);
  return nearestIf(exclude, accept, x, y, radius);
}

// Collects the hits first and calls fn in ID order, so the result does not depend on cell or map
// order. Distance runs between centres, and a target exactly at radius counts.
void targetIndex::forEachWithin(const std::function<void(const unit::CombatTarget&, double)>& fn, double x,
                                double y, double radius) const {
  std::vector<std::pair<const unit::CombatTarget*, double>> found;
  visit(x, y, radius, [&](const indexed& e) {
    // The index is filled once per step, so a target may have died since.
    if (!e.target->IsAlive()) return true;
    const auto [cx, cy] = e.target->Center();
    const double d = std::hypot(cx - x, cy - y);
    if (d <= radius) found.emplace_back(e.target, d);
    return true;
  });
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first->GetID() < b.first->GetID(); });
  for (const auto& [t, d] : found) fn(*t, d);
}

const targetIndex& World::targetsIndex() const {
  // Two readers under the owner's shared lock may both be first to query in this step.
  std::scoped_lock lock(lazyMu);
  if (!targets) targets.emplace();
  targetIndex& idx = *targets;
  // The built flag matters as well as the tick: a new index could otherwise match TickNum by
  // chance and be used empty.
  if (idx.built && idx.tick == TickNum) return idx;
  idx.clear(WorldW, WorldH);
  idx.tick = TickNum;
  idx.built = true;
  for (const auto& [id, u] : Units) {
    if (u.Alive) idx.insert(&u, &u);
  }
  for (const auto& [id, b] : Buildings) {
    if (b.Alive) idx.insert(&b, nullptr);
  }
  return idx;
}

// Gives write access to a target found through the const index. The address must match as well as
// the ID, so a copy of an entity yields null.
unit::CombatTarget* World::own(const unit::CombatTarget* t) {
  if (t == nullptr) return nullptr;
  if (const auto it = Units.find(t->GetID()); it != Units.end() && &it->second == t) return &it->second;
  if (const auto it = Buildings.find(t->GetID()); it != Buildings.end() && &it->second == t)
    return &it->second;
  return nullptr;
}

}  // namespace corv::world
