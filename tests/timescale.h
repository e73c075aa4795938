// How much longer a test waits in a slower build. The sanitizer builds run the same code many times
// slower, and slower still on a busy machine: a wait sized for a plain build runs out there while what
// it waits for is still on its way. Only waits stretch; what a test counts stays the same.
#pragma once

#include <chrono>
#include <cstdlib>

namespace corv::testtime {

// The factor in the environment variable named: at least 1, and 1 when it is unset or unreadable.
inline double ScaleFrom(const char* var) {
  const char* v = std::getenv(var);
  const double s = v != nullptr ? std::atof(v) : 1;
  return s >= 1 ? s : 1;
}

// What a unit test's waits are multiplied by: CORV_TEST_TIME_SCALE, which `make asan` and `make tsan`
// set for the sanitizer builds.
inline double Scale() {
  static const double scale = ScaleFrom("CORV_TEST_TIME_SCALE");
  return scale;
}

// A wait of d, stretched by Scale().
template <class Rep, class Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d * Scale());
}

}  // namespace corv::testtime
