#include "grevel/event/default.h"

namespace grevel::event {

// Both live for the whole run; they are reset and cleared, never replaced or destroyed.
CallerMap& SharedCallerMap() {
  static CallerMap* callers = new CallerMap();
  return *callers;
}

Bus& SharedBus() {
  static Bus* bus = new Bus(&SharedCallerMap());
  return *bus;
}

}  // namespace grevel::event
