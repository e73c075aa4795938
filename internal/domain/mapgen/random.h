// The one pseudo-random generator of map building.
//
// A map is rebuilt from its name and seed wherever a match runs: the player's own game server, the
// match server and every online client's mirror. Node and entity IDs, and every blocker, must come
// out the same on all of them, so the generator, its seeding and both kinds of draw live here and
// nowhere else. Changing any of them changes every map that a seed gives.
//
// The generator is SplitMix64: a 64-bit counter advanced by the odd constant 0x9E3779B97F4A7C15
// each draw, whose new value is scrambled by two xor-shift-multiply rounds and a final xor-shift.
// Its state is the seed itself, taken as the unsigned 64-bit number with the same bits, so every
// seed is usable (0 and negative seeds included) and no two seeds share a sequence start.
//
// Draws:
//   - Int63: the top 63 bits of the next 64-bit output, a non-negative integer below 2^63.
//   - Float64: Int63 × 2^-63 in [0, 1). A draw close enough to 2^63 rounds to exactly 1 in a double;
//     such a draw is dropped and the next one taken.
//   - Below(n): uniform in [0, n) by rejection: Int63 draws at or above the largest multiple of n
//     that fits below 2^63 are dropped, and the first kept draw is taken modulo n.
#pragma once

#include <cstdint>

namespace corv::mapgen {

class Random {
 public:
  explicit Random(int64_t seed) : state_(static_cast<uint64_t>(seed)) {}

  // The next raw 64-bit output.
  uint64_t Next();
  // A non-negative integer below 2^63.
  int64_t Int63();
  // A uniform value in [0, 1).
  double Float64();
  // A uniform integer in [0, n); 0 when n < 1.
  int64_t Below(int64_t n);

 private:
  uint64_t state_;
};

}  // namespace corv::mapgen
