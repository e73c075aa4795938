// The process's one bus and caller map, used by the window and every scene.
#pragma once

#include "grevel/event/bus.h"
#include "grevel/event/caller.h"

namespace grevel::event {

CallerMap& SharedCallerMap();
// The shared bus, over SharedCallerMap.
Bus& SharedBus();

}  // namespace grevel::event
