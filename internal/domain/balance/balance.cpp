/*
 * Rates unit types against each other in stages. EffectiveDPS turns two stat rows into a damage
 * rate, Duel combines both rates with hit points, cloaking, recoil and reach into a win share, and
 * BySupply and ByResource set the group sizes for it. reportOver runs those duels across a roster
 * and averages them, so a change to an early stage moves the scores built on it.
 */
#include "internal/domain/balance/balance.h"

#include <algorithm>
#include <limits>

#include "internal/domain/ability/ability.h"

namespace corv::balance {
namespace {

using unit::Stats;
using unit::UnitType;

// Seconds of free fire a longer reach can buy at most.
constexpr double kMaxFreeFire = 6;
// Supply and resource value of each side in the equal-worth duels.
constexpr double kSupplyBudget = 12;
constexpr double kResourceBudget = 600;
// Share of the incoming damage a cloaked side takes from a side that cannot detect it.
constexpr double kStealthShare = 0.6;

}  // namespace

double SplashTargets(double radius, double width) {
  if (radius <= 0 || width <= 0) return 0;
  const double ratio = 2 * radius / width;
  // Compares blast area with target area and takes off the target itself. Radius 20 on width 20
  // gives (2^2 - 1) x 0.375 = 1.125 extra targets; the clamp caps the result at 2.25.
  return 0.375 * std::clamp(ratio * ratio - 1, 0.0, 6.0);
}

double ResourceValue(UnitType t) {
  const Stats s = unit::StatsFor(t);
  return s.CostEnergy + 1.5 * s.CostBiomass;
}

double EffectiveDPS(UnitType a, UnitType b) {
  const Stats A = unit::StatsFor(a);
  const Stats B = unit::StatsFor(b);
  // Also keeps the division by Cooldown defined. It returns before the death blast is added, so a
  // type without an attack rates 0 whatever it does on dying.
  if (A.Attack <= 0 || A.Cooldown <= 0) return 0;
  if (B.Flying ? !A.TargetsAir : !A.TargetsGround) return 0;
  const int hit = unit::EffectiveDamage(A.Attack, A.Damage, B.Size, B.Armor);
  double rate = hit / A.Cooldown;
  rate = (1 + SplashTargets(A.SplashRadius, B.Width)) * rate;
  if (auto chain = ability::ChainFor(a)) rate *= 1 + chain->Jumps * chain->Share;
  if (auto effect = ability::OnHit(a); effect && effect->Type == ability::AbilityType::Venom) {
    // Venom is already per second, so it is added after the splash and chain factors instead of
    // being scaled by them.
    rate += effect->Power;
  }
  // The one-off blast enters the rate as a twentieth of its damage: 30 with the full splash bonus
  // adds 3.25 x 30 / 20 = 4.875.
  if (A.DeathDamage >= 1) rate += (1 + SplashTargets(A.DeathRadius, B.Width)) * A.DeathDamage / 20;
  return rate;
}

double ApproachSpeed(UnitType a, UnitType b) {
  double speed = unit::StatsFor(a).Speed;
  if (auto effect = ability::OnHit(b); effect && effect->Type == ability::AbilityType::Slow) {
    speed *= 1 - effect->Power;
  }
  return speed;
}

double Duel(UnitType a, UnitType b, double na, double nb) {
  const Stats A = unit::StatsFor(a);
  const Stats B = unit::StatsFor(b);
  double dA = EffectiveDPS(a, b);
  double dB = EffectiveDPS(b, a);
  // Past these three exits neither rate is 0, so with positive counts the final division cannot
  // become 0 / 0.
  if (dA == 0 && dB == 0) return 0.5;
  if (dB == 0) return 1;
  if (dA == 0) return 0;

  if (A.Cloaks && !B.Detects) dB *= kStealthShare;
  if (B.Cloaks && !A.Detects) dA *= kStealthShare;

  double hA = na * A.MaxHP;
  double hB = nb * B.MaxHP;
  if (ability::Recoil(a)) hA -= A.MaxHP / 40.0 * na;
  if (ability::Recoil(b)) hB -= B.MaxHP / 40.0 * nb;

  const double fA = dA * na;
  const double fB = dB * nb;

  // The longer reach fires freely while the other side closes the gap.
  if (A.AttackRange > B.AttackRange) {
    const double v = ApproachSpeed(b, a);
    // A gap of 5 against speed 100 gives 5 / 100 x 60 = 3 s. A foe with no speed would divide by
    // zero, so it takes no free fire.
    if (v > 0) hB -= fA * std::min((A.AttackRange - B.AttackRange) / v * 60, kMaxFreeFire);
  } else if (B.AttackRange > A.AttackRange) {
    const double v = ApproachSpeed(a, b);
    if (v > 0) hA -= fB * std::min((B.AttackRange - A.AttackRange) / v * 60, kMaxFreeFire);
  }

  // Free fire can push a pool below zero, which would take the share outside 0 to 1; the floor of
  // 1 prevents that.
  const double sA = fA * std::max(hA, 1.0);
  const double sB = fB * std::max(hB, 1.0);
  return sA / (sA + sB);
}

double BySupply(UnitType a, UnitType b) {
  // Group sizes may be fractional. Supply must be above 0, which CombatRoster ensures for its
  // types.
  return Duel(a, b, kSupplyBudget / unit::StatsFor(a).Supply, kSupplyBudget / unit::StatsFor(b).Supply);
}

double ByResource(UnitType a, UnitType b) {
  const double va = ResourceValue(a);
  const double vb = ResourceValue(b);
  if (va <= 0 || vb <= 0) return 0.5;
  return Duel(a, b, kResourceBudget / va, kResourceBudget / vb);
}

bool Answerable(UnitType a, UnitType b) { return EffectiveDPS(a, b) > 0 && EffectiveDPS(b, a) > 0; }

std::vector<UnitType> CombatRoster() {
  std::vector<UnitType> out;
  for (int i = 0; i < unit::NumUnitTypes; ++i) {
    const UnitType t = static_cast<UnitType>(i);
    const Stats s = unit::StatsFor(t);
    if (s.Attack >= 1 && s.MaxCargo == 0 && s.Supply >= 1 && !ability::HasAura(t)) out.push_back(t);
  }
  return out;
}

std::vector<Row> Report() { return reportOver(CombatRoster()); }

std::vector<Row> reportOver(std::span<const UnitType> roster) {
  std::vector<Row> rows;
  rows.reserve(roster.size());
  for (UnitType u : roster) {
    Row row;
    row.Unit = u;
    double supplySum = 0;
    double costSum = 0;
    int answered = 0;
    // Infinity and 0 let the first answerable foe set both extremes. On a later tie the earlier
    // foe stays.
    double worst = std::numeric_limits<double>::infinity();
    double best = 0;
    for (UnitType f : roster) {
      if (f == u) continue;
      if (Answerable(u, f)) {
        const double share = BySupply(u, f);
        supplySum += share;
        costSum += ByResource(u, f);
        ++answered;
        if (share < worst) {
          worst = share;
          row.WorstFoe = f;
        }
        if (share > best) {
          best = share;
          row.BestFoe = f;
        }
      } else if (EffectiveDPS(u, f) > 0) {
        ++row.Unanswered;
      } else {
        ++row.Helpless;
      }
    }
    if (answered > 0) {
      row.SupplyMean = supplySum / answered;
      row.CostMean = costSum / answered;
      row.Worst = worst;
      row.Best = best;
    } else {
      // With no real duel worst would still be infinity, so the row gets an even 0.5 and Mite as a
      // placeholder.
      row.SupplyMean = row.CostMean = row.Worst = row.Best = 0.5;
      row.WorstFoe = row.BestFoe = UnitType::Mite;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace corv::balance
