/*
 * Every draw passes through Next, the one place that moves state_, so a value dropped by Float64
 * or Below shifts all later draws.
 */
#include "internal/domain/mapgen/random.h"

#include <cmath>

namespace corv::mapgen {

uint64_t Random::Next() {
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int64_t Random::Int63() {
  return static_cast<int64_t>(Next() >> 1);
}

double Random::Float64() {
  const double scale = std::ldexp(1.0, -63);
  for (;;) {
    const double f = static_cast<double>(Int63()) * scale;
    if (f < 1) return f;
  }
}

int64_t Random::Below(int64_t n) {
  if (n < 1) return 0;
  // 2^63 - (2^63 mod n): the draws below it are a whole number of runs of n.
  const uint64_t span = uint64_t{1} << 63;
  // For n = 10 the limit is 2^63 - 8; keeping those last 8 draws would make 0 to 7 slightly
  // likelier than 8 and 9.
  const uint64_t limit = span - span % static_cast<uint64_t>(n);
  for (;;) {
    const uint64_t v = static_cast<uint64_t>(Int63());
    if (v < limit) return static_cast<int64_t>(v % static_cast<uint64_t>(n));
  }
}

}  // namespace corv::mapgen
