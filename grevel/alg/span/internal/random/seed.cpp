/*
 * Reads the system clock once, during static initialisation, and keeps the nanosecond count.
 */
#include "grevel/alg/span/internal/random/seed.h"

#include <chrono>

namespace grevel::random {

const int64_t StartupSeed =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();

}  // namespace grevel::random
