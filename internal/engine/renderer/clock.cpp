/*
 * Reads the steady clock as fractional seconds, counted from an unspecified epoch.
 */
#include "internal/engine/renderer/clock.h"

#include <chrono>

namespace corv::renderer {

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace corv::renderer
