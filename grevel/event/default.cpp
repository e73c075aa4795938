#include "grevel/event/default.h"

#include "base/lasting.h"

namespace grevel::event {

// Both live for the whole run; they are reset and cleared, never replaced or destroyed.
CallerMap& SharedCallerMap() {
  static auto& callers = base::Lasting<CallerMap>();
  return callers;
}

Bus& SharedBus() {
  static auto& bus = base::Lasting<Bus>(&SharedCallerMap());
  return bus;
}

}  // namespace grevel::event
