/*
 * Registers both events during static initialisation, Start before Stop, following their
 * definition order.
 */
#include "grevel/collision/on_collision.h"

namespace grevel::collision {

const event::EventID<Label> Start = event::RegisterEvent<Label>();
const event::EventID<Label> Stop = event::RegisterEvent<Label>();

}  // namespace grevel::collision
