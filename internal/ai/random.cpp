/*
 * Expands a seed into four state words and advances them on every raw draw, which the bounded and
 * floating draws share, so the order of calls decides what each one gets.
 */
#include "internal/ai/random.h"

namespace corv::ai {

namespace {

uint64_t splitMix64(uint64_t& x) {
  x += 0x9E3779B97F4A7C15ULL;
  uint64_t z = x;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// k must stay within 1 to 63, since a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Rng::Rng(uint64_t seed) {
  uint64_t x = seed;
  for (uint64_t& w : s_) w = splitMix64(x);
}

uint64_t Rng::Next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

int64_t Rng::Intn(int64_t n) {
  if (n < 1) return 0;
  const uint64_t un = static_cast<uint64_t>(n);
  // Outputs below 2^64 mod n would make the low residues more likely: drop them.
  const uint64_t floor = (0 - un) % un;
  // For n = 3 the bound is 1, so just the output 0 is redrawn.
  for (;;) {
    const uint64_t v = Next();
    if (v >= floor) return static_cast<int64_t>(v % un);
  }
}

double Rng::Float64() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

}  // namespace corv::ai
