// What Rirudi Viruzezo cells learn and share: the memory of the types they have killed, oxygen from
// nearby Erythrocytes, and recovery out of combat.
#include <algorithm>
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Damage share per remembered kill of a type, and its cap.
constexpr double kMemoryPerKill = 0.03;
constexpr double kMemoryCap = 0.3;
// Oxygen: share of MaxHP per second, within this reach of an own Erythrocyte's centre.
constexpr double kOxygenShare = 0.006;
constexpr double kOxygenReach = 200;
// Recovery: share of MaxHP per second once this long unhit.
constexpr double kRecoveryShare = 0.012;
constexpr double kRecoveryAfter = 4;

bool nearAny(const std::vector<Vec2>& centres, double x, double y) {
  return std::any_of(centres.begin(), centres.end(),
                     [&](const Vec2& c) { return std::hypot(x - c[0], y - c[1]) <= kOxygenReach; });
}

}  // namespace

void World::remember(int owner, unit::UnitType t) {
  if (!Memory) Memory.emplace();
  (*Memory)[owner][t] += 1;
}

int World::Remembered(int owner, unit::UnitType t) const {
  if (!Memory) return 0;
  const auto p = Memory->find(owner);
  if (p == Memory->end()) return 0;
  const auto k = p->second.find(t);
  return k == p->second.end() ? 0 : k->second;
}

double World::RememberedBonus(int owner, unit::UnitType t) const {
  return std::min(kMemoryCap, kMemoryPerKill * Remembered(owner, t));
}

double World::memoryBonus(const unit::Unit& u, unit::UnitType t) const {
  return u.Race == unit::Race::RirudiViruzezo ? RememberedBonus(u.OwnerID, t) : 0;
}

double World::oxygenRate(const unit::Unit& u) {
  if (u.Race != unit::Race::RirudiViruzezo || u.Type == unit::UnitType::Erythrocyte) return 0;
  const auto [cx, cy] = u.Center();
  if (!ticking) {
    // Between steps the cache may belong to another step, and a read must not refill it: look at
    // the Erythrocytes themselves.
    for (const auto& [id, e] : Units) {
      if (e.Alive && e.Type == unit::UnitType::Erythrocyte && e.OwnerID == u.OwnerID) {
        const auto [ex, ey] = e.Center();
        if (std::hypot(cx - ex, cy - ey) <= kOxygenReach) return kOxygenShare * u.MaxHP;
      }
    }
    return 0;
  }
  if (!oxygenOK || oxygenTick != TickNum) {
    for (auto& [p, list] : oxygen) list.clear();
    for (const auto& [id, e] : Units) {
      if (!e.Alive || e.Type != unit::UnitType::Erythrocyte) continue;
      const auto [ex, ey] = e.Center();
      oxygen[e.OwnerID].push_back({ex, ey});
    }
    oxygenTick = TickNum;
    oxygenOK = true;
  }
  const auto list = oxygen.find(u.OwnerID);
  if (list == oxygen.end() || !nearAny(list->second, cx, cy)) return 0;
  return kOxygenShare * u.MaxHP;
}

double World::recoveryRate(const unit::Unit& u) const {
  if (u.Race != unit::Race::RirudiViruzezo || !(u.SinceHit >= kRecoveryAfter)) return 0;
  return kRecoveryShare * u.MaxHP;
}

bool World::Recovering(const unit::Unit& u) const { return u.Alive && u.HP < u.MaxHP && recoveryRate(u) > 0; }

}  // namespace corv::world
