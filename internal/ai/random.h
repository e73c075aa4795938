// The computer opponent's own pseudo-random generator: SplitMix64 expands a 64-bit seed into the
// four words of a xoshiro256** state. Integers in [0, n) come by rejection and floats in [0, 1)
// from the top 53 bits of one output, so a seed gives the same draws on every platform and with
// every standard library.
#pragma once

#include <cstdint>

namespace corv::ai {

class Rng {
 public:
  Rng() : Rng(0) {}
  explicit Rng(uint64_t seed);

  // The next raw 64-bit output.
  uint64_t Next();
  // A uniform integer in [0, n); 0 when n < 1.
  int64_t Intn(int64_t n);
  // A uniform value in [0, 1).
  double Float64();

 private:
  uint64_t s_[4];
};

}  // namespace corv::ai
