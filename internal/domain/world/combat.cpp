// What one hit does: a unit's direct hit with every side effect (the uphill penalty, marks and
// cellular memory, swallowing, life drain, on-hit effects, splash, chain lightning, the
// Overclocked's recoil) and the consequences of a kill (experience and rank, the White Blood
// Cell's growth, cellular memory, Grey Goo copies); indirect hits and the attack cooldown.
#include <algorithm>
#include <cmath>

#include "internal/domain/ability/ability.h"
#include "internal/domain/combat/strike.h"
#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Seconds an attacker stays visible, cloaked or not, after each direct hit.
constexpr double kRevealOnHit = 3;
// Share of the attack left when hitting uphill.
constexpr double kUphillShare = 0.7;
// A White Blood Cell grows by one attack per kill up to this many.
constexpr int kMaxKillBonus = 10;
// Share of the damage dealt a Tardigrade with Symbiosis heals.
constexpr double kDrainShare = 0.25;

// What an eating unit may swallow: victims at or below a share of their MaxHP, up to a size.
struct Appetite {
  double share;
  unit::SizeClass largest;
};

std::optional<Appetite> appetite(unit::UnitType t) {
  switch (t) {
    case unit::UnitType::Phagocyte:
      return Appetite{0.25, unit::SizeClass::Small};
    case unit::UnitType::Macrophage:
    case unit::UnitType::Erythrocyte:
      return Appetite{0.4, unit::SizeClass::Medium};
    default:
      return std::nullopt;
  }
}

int levelOf(const std::map<int, upgrade::Levels>& all, int owner, upgrade::UpgradeType k) {
  const auto it = all.find(owner);
  return it == all.end() ? 0 : upgrade::level(it->second, k);
}

// The experience a kill of t is worth: a unit's price, or a structure's.
int valueOf(const unit::CombatTarget& t) {
  if (const auto* u = dynamic_cast<const unit::Unit*>(&t)) return unit::Value(u->Type);
  if (const auto* b = dynamic_cast<const building::Building*>(&t)) {
    const resource::Cost c = building::CostFor(b->Type);
    return c.Energy + c.Biomass;
  }
  return 0;
}

}  // namespace

bool World::strike(unit::Unit& u, unit::CombatTarget& t) {
  u.Revealed = kRevealOnHit;
  noteHit(u, t);
  const int hpBefore = t.GetHP();
  int a = u.Attack;
  if (Uphill(u, t)) a = std::max(1, static_cast<int>(kUphillShare * a));
  bool killed = combat::Strike(a, u.Damage, t);

  // Marks and cellular memory add a share of what the hit took.
  if (auto* tu = dynamic_cast<unit::Unit*>(&t)) {
    const double share = ability::Vulnerability(EffectsOn(tu->ID)) + memoryBonus(u, tu->Type);
    if (share > 0 && tu->Alive) {
      const int extra = static_cast<int>(share * (hpBefore - tu->HP));
      if (extra > 0 && tu->TakeDamage(extra)) killed = true;
    }
  }

  const bool swallowed = engulf(u, t, hpBefore);
  drain(u, hpBefore - t.GetHP());
  applyOnHit(u, t);
  // The splash carries the attacker's full attack, whatever the slope.
  const unit::Stats s = unit::StatsFor(u.Type);
  if (s.SplashRadius > 0) {
    const auto [x, y] = t.Center();
    blast(u, u.Attack, t.GetID(), s.SplashRadius, x, y);
  }
  chainArc(u, t);
  if (ability::Recoil(u.Type)) u.TakeDamage(1);
  if (killed || swallowed) onKill(u, t);
  return killed || swallowed;
}

double World::attackCooldown(const unit::Unit& u) const {
  return unit::StatsFor(u.Type).Cooldown / ability::HasteFactor(EffectsOn(u.ID));
}

void World::strikeCrediting(unit::Unit& u, int n, unit::CombatTarget& t) {
  const bool wasAlive = t.IsAlive();
  if (combat::Strike(n, u.Damage, t) && wasAlive) earn(u, t);
}

void World::blast(unit::Unit& u, int amount, uint64_t skip, double radius, double x, double y) {
  // forEachWithin lists the entities before calling back, so the strikes cannot disturb the walk.
  targetsIndex().forEachWithin(
      [&](const unit::CombatTarget& found, double d) {
        unit::CombatTarget& t = *own(&found);
        if (t.GetID() == skip || t.GetID() == u.ID || !u.CanTarget(t)) return;
        const double f = unit::SplashFraction(d, radius);
        if (f <= 0) return;
        strikeCrediting(u, static_cast<int>(amount * f), t);
        if (!CombatEvents) CombatEvents.emplace();
        CombatEvents->push_back(
            state::CombatEvent{static_cast<uint16_t>(u.ID), static_cast<uint16_t>(t.GetID())});
      },
      x, y, radius);
}

void World::chainArc(unit::Unit& u, unit::CombatTarget& t) {
  const std::optional<ability::ChainProfile> chain = ability::ChainFor(u.Type);
  if (!chain) return;
  const int dmg = static_cast<int>(u.Attack * chain->Share);
  if (dmg < 1) return;
  int jumps = chain->Jumps;
  if (levelOf(Upgrades, u.OwnerID, upgrade::UpgradeType::ArcConductors) >= 1) ++jumps;
  std::vector<uint64_t> visited{t.GetID(), u.ID};
  const unit::CombatTarget* from = &t;
  const targetIndex& idx = targetsIndex();
  for (int j = 0; j < jumps; ++j) {
    const auto [x, y] = from->Center();
    unit::CombatTarget* next = own(idx.nearestIf(
        u.OwnerID,
        [&](const unit::CombatTarget& c) {
          return std::find(visited.begin(), visited.end(), c.GetID()) == visited.end() && u.CanTarget(c) &&
                 edgeDistance(c, x, y, 0) <= chain->Reach && VisibleTo(u.OwnerID, c);
        },
        x, y, idx.maxHalfWidth + chain->Reach));
    if (next == nullptr) return;
    strikeCrediting(u, dmg, *next);
    if (!CombatEvents) CombatEvents.emplace();
    CombatEvents->push_back(
        state::CombatEvent{static_cast<uint16_t>(u.ID), static_cast<uint16_t>(next->GetID())});
    visited.push_back(next->GetID());
    from = next;
  }
}

void World::drain(unit::Unit& u, int dealt) {
  if (u.Type != unit::UnitType::Tardigrade) return;
  if (levelOf(Upgrades, u.OwnerID, upgrade::UpgradeType::Symbiosis) < 1) return;
  const int gain = static_cast<int>(dealt * kDrainShare);
  if (dealt < 1 || gain < 1 || !u.Alive) return;
  u.HP = std::min(u.HP + gain, u.MaxHP);
  u.DirtyMask |= state::DirtyHP;
}

bool World::engulf(unit::Unit& u, unit::CombatTarget& t, int before) {
  auto* victim = dynamic_cast<unit::Unit*>(&t);
  if (victim == nullptr) return false;
  const std::optional<Appetite> eats = appetite(u.Type);
  if (!eats || u.Gut || before < 1 || victim->Flying) return false;
  if (static_cast<int>(victim->Size) > static_cast<int>(eats->largest)) return false;
  if (victim->HP > eats->share * victim->MaxHP) return false;
  const double digestion = 2 + victim->MaxHP / 40.0;
  u.Gut = unit::Gut{victim->Type, victim->OwnerID, victim->HP, digestion, digestion};
  victim->TakeDamage(victim->HP);  // swallowed whole
  return true;
}

void World::onKill(unit::Unit& u, unit::CombatTarget& t) {
  earn(u, t);
  if (u.Type == unit::UnitType::WhiteBloodCell && u.KillBonus < kMaxKillBonus) {
    ++u.KillBonus;
    ++u.Attack;
  }
  const auto* victim = dynamic_cast<const unit::Unit*>(&t);
  if (victim != nullptr && u.Race == unit::Race::RirudiViruzezo) remember(u.OwnerID, victim->Type);
  replicate(u, t);
}

void World::earn(unit::Unit& u, const unit::CombatTarget& t) {
  if (!u.Alive || t.GetOwnerID() == u.OwnerID) return;
  const unit::Rank before = u.Rank();
  u.XP += valueOf(t);
  if (u.Rank() != before) applyUpgradesTo(u);
}

void World::replicate(unit::Unit& u, const unit::CombatTarget& t) {
  const auto it = Units.find(t.GetID());
  if (it == Units.end() || &it->second != &t) return;
  const std::optional<unit::Unit> copy = ability::HandleGreyGooReplication(u, it->second);
  if (!copy) return;
  resource::PlayerResources& res = EnsurePlayer(u.OwnerID);
  // A copy that finds no supply is lost for good: the Grey Goo stays marked.
  if (!res.HasSupply(1)) return;
  res.CurrentSupply += unit::StatsFor(unit::UnitType::GreyGoo).Supply;
  unit::Unit* made = SpawnUnit(unit::UnitType::GreyGoo, copy->OwnerID, copy->X, copy->Y);
  made->Replicated = true;
}

}  // namespace corv::world
