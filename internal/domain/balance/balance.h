// Matchup analysis: a closed-form model of how unit types fare against each other, from the static
// tables alone (no world, upgrades or veterancy). The computer opponent scores unit types with it and
// the HUD lists what a type beats and loses to. Everything here is pure and deterministic.
#pragma once

#include <span>
#include <vector>

#include "internal/domain/unit/unit.h"

namespace corv::balance {

// One line of the report.
struct Row {
  unit::UnitType Unit = unit::UnitType::Mite;
  double SupplyMean = 0;  // mean BySupply share over the answerable foes
  double CostMean = 0;    // mean ByResource share over them
  double Worst = 0;       // lowest BySupply share among them
  double Best = 0;        // highest
  unit::UnitType WorstFoe = unit::UnitType::Mite;
  unit::UnitType BestFoe = unit::UnitType::Mite;
  int Unanswered = 0;  // foes it can damage that cannot damage it
  int Helpless = 0;    // foes it cannot damage
};

// Extra targets a blast of this radius is expected to catch among targets this wide.
double SplashTargets(double radius, double width);
// Energy plus one and a half times biomass: biomass is the scarcer resource.
double ResourceValue(unit::UnitType t);

// Damage per second of one a against one b.
double EffectiveDPS(unit::UnitType a, unit::UnitType b);
// a's speed while closing in on b (b's slowing hits hold it back).
double ApproachSpeed(unit::UnitType a, unit::UnitType b);
// a's share of the win, 0 to 1, when na of a fight nb of b.
double Duel(unit::UnitType a, unit::UnitType b, double na, double nb);
// The duel between groups worth 12 supply each.
double BySupply(unit::UnitType a, unit::UnitType b);
// The duel between groups worth 600 resource value each; 0.5 when either costs nothing.
double ByResource(unit::UnitType a, unit::UnitType b);
// Whether each can damage the other.
bool Answerable(unit::UnitType a, unit::UnitType b);

// The fighting unit types, ascending: they attack, carry nothing, take supply and have no aura.
std::vector<unit::UnitType> CombatRoster();
// One row per roster type, in roster order.
std::vector<Row> Report();
// The report over any list of types, each measured against every other one in the list.
std::vector<Row> reportOver(std::span<const unit::UnitType> roster);

}  // namespace corv::balance
