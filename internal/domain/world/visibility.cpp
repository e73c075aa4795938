// Who may see and target whom. Four rules can hide a unit or structure from another player:
// standing on high ground, resting on its own silk, sheltering under its own canopy, and
// cloaking. None of them consults the fog of war, which only decides what a player is shown.
//
// The concealment tests are asked by every enemy search many times per step, so the answers of
// the shared sight test and the detector lists are kept for one step. Both are filled on first
// use, also by reads between steps, and lazyMu guards them as it guards the target index.
#include <algorithm>
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// How far around a target the shared sight test looks for watchers.
constexpr double kWatchRadius = 200;
// How close a watcher must stand to spot a unit resting on silk.
constexpr double kSilkSight = 110;

}  // namespace

double sightOf(const unit::CombatTarget& t) {
  if (const auto* u = dynamic_cast<const unit::Unit*>(&t)) return u->Sight;
  if (const auto* b = dynamic_cast<const building::Building*>(&t)) {
    return b->BuiltPercent < 1 ? b->Sight * b->BuiltPercent : b->Sight;
  }
  return 0;
}

bool World::hasHeights() const { return (Plateaus && !Plateaus->empty()) || !platforms.empty(); }

bool World::Elevated(const unit::CombatTarget& t) const {
  if (t.IsFlying()) return false;
  const auto [x, y] = t.Center();
  return HighGround(x, y) || onPlatform(t);
}

bool World::seesUp(const unit::CombatTarget& t) const { return t.IsFlying() || Elevated(t); }

bool World::seesLow(const unit::CombatTarget& t) const { return hasHeights() && !seesUp(t); }

bool World::Uphill(const unit::Unit& u, const unit::CombatTarget& t) const {
  return hasHeights() && !u.Flying && Elevated(t) && !Elevated(u);
}

bool World::eyesOn(int viewer, const unit::CombatTarget& t, char kind,
                   const std::function<double(const unit::CombatTarget&)>& reach,
                   const std::function<bool(const unit::CombatTarget&)>& filter) const {
  const sightKey key{viewer, t.GetID(), kind};
  {
    std::scoped_lock lock(lazyMu);
    if (!sightOK || sightTick != TickNum) {
      // First use in this step: the answers of the last one no longer hold.
      sightCache.clear();
      sightTick = TickNum;
      sightOK = true;
    }
    if (const auto it = sightCache.find(key); it != sightCache.end()) return it->second;
  }
  // The index is filled at its first query in a step, under lazyMu; searches only read it.
  const targetIndex* idx = &targetsIndex();
  const auto [tx, ty] = t.Center();
  const auto accept = [&](const unit::CombatTarget& c) {
    if (c.GetOwnerID() != viewer) return false;
    if (filter && !filter(c)) return false;
    const auto [cx, cy] = c.Center();
    return std::hypot(cx - tx, cy - ty) <= reach(c);
  };
  const bool seen = idx->nearest(t.GetOwnerID(), accept, tx, ty, kWatchRadius) != nullptr;
  std::scoped_lock lock(lazyMu);
  // Another reader may have answered the same question meanwhile; the answer is the same.
  sightCache.emplace(key, seen);
  return seen;
}

bool World::hiddenUpCliff(int p, const unit::CombatTarget& t) const {
  if (!hasHeights() || t.GetOwnerID() == p || !Elevated(t)) return false;
  return !eyesOn(p, t, 'h', sightOf, [this](const unit::CombatTarget& c) { return seesUp(c); });
}

bool World::hiddenUnderSilk(int p, const unit::CombatTarget& t) const {
  if (creep.empty() || t.GetOwnerID() == p) return false;
  const auto* u = dynamic_cast<const unit::Unit*>(&t);
  if (u == nullptr || !Shrouded(*u) || detected(p, t)) return false;
  return !eyesOn(
      p, t, 's', [](const unit::CombatTarget&) { return kSilkSight; }, nullptr);
}

bool World::VisibleTo(int p, const unit::CombatTarget& t) const {
  if (hiddenUpCliff(p, t) || hiddenUnderSilk(p, t) || hiddenUnderCanopy(p, t)) return false;
  if (t.IsCloaked() && t.GetOwnerID() != p) return detected(p, t);
  return true;
}

std::span<const detector> World::detectorsFor(int p) const {
  std::scoped_lock lock(lazyMu);
  if (!detectorsOK || detectorTick != TickNum) {
    // First use in this step. The lists are scratch of the step, not part of the world's state,
    // so a const read may rebuild them (under lazyMu).
    auto& lists = detectors;
    for (auto& [owner, list] : lists) list.clear();
    for (const auto& [id, u] : Units) {
      if (!u.Alive || !u.Detects) continue;
      const auto [x, y] = u.Center();
      lists[u.OwnerID].push_back(detector{x, y, u.Sight});
    }
    for (const auto& [id, b] : Buildings) {
      if (!b.Alive || !b.IsComplete() || !building::StatsFor(b.Type).Detects) continue;
      lists[b.OwnerID].push_back(detector{b.CenterX(), b.CenterY(), b.Sight});
    }
    detectorTick = TickNum;
    detectorsOK = true;
  }
  const auto it = detectors.find(p);
  if (it == detectors.end()) return {};
  return it->second;
}

bool World::detected(int p, const unit::CombatTarget& t) const {
  const auto [x, y] = t.Center();
  const std::span<const detector> list = detectorsFor(p);
  return std::any_of(list.begin(), list.end(),
                     [&](const detector& d) { return std::hypot(x - d.x, y - d.y) <= d.radius; });
}

}  // namespace corv::world
