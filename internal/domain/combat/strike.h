// The single damage step every hit goes through.
#pragma once

#include "internal/domain/unit/unit.h"

namespace corv::combat {

// Deals attack of damage type d to t, after t's size factor and armour (at least 1 for a positive
// attack, 0 for none), and returns whether t is dead afterwards.
bool Strike(int attack, unit::DamageType d, unit::CombatTarget& t);

}  // namespace corv::combat
