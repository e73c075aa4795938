// The wall-clock time at start-up, in nanoseconds since the Unix epoch.
#pragma once

#include <cstdint>

namespace grevel::random {

extern const int64_t StartupSeed;

}  // namespace grevel::random
