/*
 * Converts a raw attack into effective damage, which the target itself then applies.
 */
#include "internal/domain/combat/strike.h"

namespace corv::combat {

bool Strike(int attack, unit::DamageType d, unit::CombatTarget& t) {
  return t.TakeDamage(unit::EffectiveDamage(attack, d, t.GetSize(), t.GetArmor()));
}

}  // namespace corv::combat
