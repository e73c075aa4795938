// Woven strands and Spin Canopy webs: strands laid and refreshed by standing weavers, and what a
// canopy does to the units under it.
#include <algorithm>
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Seconds a strand lives after it was last woven; how near an old strand must be to be rewoven
// instead of laying a new one; how long a weaver must stand first.
constexpr double kStrandLife = 12;
constexpr double kReweave = 65;
constexpr double kWeaveAfter = 1;

}  // namespace

bool Weaves(unit::UnitType t) { return t == unit::UnitType::Spinnerette || t == unit::UnitType::Goliath; }

void World::weave(double dt) {
  if (Strands) {
    std::erase_if(*Strands, [dt](Strand& s) {
      s.Left -= dt;
      return !(s.Left > 0);
    });
  }
  for (const auto& [id, u] : Units) {
    if (!u.Alive || !Weaves(u.Type) || !(u.StillFor >= kWeaveAfter)) continue;
    const auto [cx, cy] = u.Center();
    if (!Strands) Strands.emplace();
    const auto old = std::find_if(Strands->begin(), Strands->end(), [&](const Strand& s) {
      return s.Owner == u.OwnerID && std::hypot(s.X - cx, s.Y - cy) < kReweave;
    });
    if (old != Strands->end()) {
      old->Left = kStrandLife;
    } else {
      Strands->push_back({cx, cy, u.OwnerID, kStrandLife});
    }
  }
}

const Canopy* World::canopyOver(int owner, double x, double y) const {
  if (!Canopies) return nullptr;
  for (const Canopy& c : *Canopies) {
    if (c.Owner == owner && std::hypot(x - c.X, y - c.Y) <= c.R) return &c;
  }
  return nullptr;
}

bool World::tangled(const unit::Unit& u) const {
  if (!u.Flying || !Canopies) return false;
  const auto [cx, cy] = u.Center();
  return std::any_of(Canopies->begin(), Canopies->end(), [&](const Canopy& c) {
    return c.Owner != u.OwnerID && std::hypot(cx - c.X, cy - c.Y) <= c.R;
  });
}

bool World::hiddenUnderCanopy(int p, const unit::CombatTarget& t) const {
  if (!Canopies || Canopies->empty() || t.GetOwnerID() == p) return false;
  const auto* u = dynamic_cast<const unit::Unit*>(&t);
  if (u == nullptr || u->Flying) return false;
  const auto [tx, ty] = t.Center();
  const Canopy* c = canopyOver(t.GetOwnerID(), tx, ty);
  if (c == nullptr || detected(p, t)) return false;
  // Only the viewer's own units and structures under the same web, and near enough, see it.
  const double cx = c->X, cy = c->Y, r = c->R;
  return !eyesOn(
      p, t, 'c', [r](const unit::CombatTarget&) { return 2 * r; },
      [cx, cy, r](const unit::CombatTarget& s) {
        const auto [sx, sy] = s.Center();
        return std::hypot(sx - cx, sy - cy) <= r;
      });
}

}  // namespace corv::world
