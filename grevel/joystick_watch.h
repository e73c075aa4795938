// The input tracker's pad watch: started once by Init when the configuration's
// TrackInputChanges is on. Every event of every pad raises grevel.JoystickActivity on the bus.
#pragma once

#include "grevel/event/bus.h"

namespace grevel {

// Initialises the pad system (an error is logged and the watch goes on), then, on a task of
// its own, listens to every pad that connects, looking every 3 s.
void trackJoystickChanges(event::Handler& bus);

}  // namespace grevel
