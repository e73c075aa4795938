// The keyboard commands of the match and the control groups.
#include "internal/engine/input/handler.h"

namespace corv::input {

void Handler::handleKey(const std::string& name) {
  assertLocked();
  if (suspended) return;
  if (name == "F2") {
    selectArmy();
  } else if (name == ".") {
    cycleIdleWorkers(shiftHeld());
  } else if (name == "Backspace") {
    cycleBases();
  }
}

}  // namespace corv::input
