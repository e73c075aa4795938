// Vavuzoviv bracing and salvage: ground fighters that stand still brace for range and armour (two
// types cannot fire otherwise), and every Vavuzoviv unit refunds part of its price when it dies.
#include <cmath>

#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Seconds of standing still before a unit braces; the share of a step's full-speed walk a unit
// may drift and still count as standing.
constexpr double kBraceAfter = 1.5;
constexpr double kStillDrift = 0.25;
// The brace bonus.
constexpr double kBraceRange = 1.2;
constexpr int kBraceArmor = 2;
// Share of its price a Vavuzoviv unit refunds when it dies.
constexpr double kSalvageShare = 0.3;

}  // namespace

bool MustBrace(unit::UnitType t) {
  return t == unit::UnitType::CtrlAltDelete || t == unit::UnitType::Selfwright;
}

bool Eats(unit::UnitType t) {
  return t == unit::UnitType::Phagocyte || t == unit::UnitType::Macrophage ||
         t == unit::UnitType::Erythrocyte;
}

bool braces(const unit::Unit& u) {
  return u.Race == unit::Race::Vavuzoviv && !u.Flying && u.Attack > 0 && !unit::IsWorker(u.Type);
}

bool canFire(const unit::Unit& u) { return u.Braced || !MustBrace(u.Type); }

void applyBrace(unit::Unit& u) {
  u.Range *= kBraceRange;
  u.Armor += kBraceArmor;
}

void setBraced(unit::Unit& u, bool on) {
  if (on) {
    u.Braced = true;
    applyBrace(u);
  } else {
    u.Braced = false;
    u.Range /= kBraceRange;
    u.Armor -= kBraceArmor;
  }
}

std::map<uint64_t, Vec2> World::braceStarts() {
  std::map<uint64_t, Vec2> out;
  for (const auto& [id, u] : Units) {
    if (u.Alive && (braces(u) || Weaves(u.Type))) out.emplace_hint(out.end(), id, Vec2{u.X, u.Y});
  }
  return out;
}

void World::updateBraces(const std::map<uint64_t, Vec2>& snapshot, double dt) {
  for (const auto& [id, at] : snapshot) {
    const auto it = Units.find(id);
    if (it == Units.end() || !it->second.Alive) continue;
    unit::Unit& u = it->second;
    if (std::hypot(u.X - at[0], u.Y - at[1]) > u.BaseSpeed * kStillDrift * dt) {
      u.StillFor = 0;
      if (u.Braced) setBraced(u, false);
      continue;
    }
    u.StillFor += dt;
    if (u.StillFor >= kBraceAfter && braces(u) && !u.Braced) setBraced(u, true);
  }
}

std::pair<int, int> SalvageOf(unit::UnitType t) {
  const int i = static_cast<int>(t);
  if (i < 0 || i >= unit::NumUnitTypes || unit::RaceFor(t) != unit::Race::Vavuzoviv) return {0, 0};
  const resource::Cost c = unit::Cost(t);
  return {static_cast<int>(kSalvageShare * c.Energy), static_cast<int>(kSalvageShare * c.Biomass)};
}

void World::salvage(unit::Unit& u) {
  if (u.Race != unit::Race::Vavuzoviv) return;
  const auto p = Players.find(u.OwnerID);
  if (p == Players.end()) return;
  const auto [energy, biomass] = SalvageOf(u.Type);
  p->second.Energy += energy;
  p->second.Biomass += biomass;
}

}  // namespace corv::world
