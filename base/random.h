// The game's one pseudo-random generator, and the named streams that draw from it.
//
// Each user takes its generator by the name of its stream. A seed gives the same draws on every
// platform, compiler and standard library: everything here is 64-bit integer arithmetic and exact
// conversions to double. What is built from a stream pins it, so no stream's draws may change:
//
//   stream          engine                                     draws   pinned by
//   Map(seed)       SplitMix64 of the seed's bits              63-bit  every map a seed gives, on
//                                                                      every side of an online match
//   Effects(seed)   SplitMix64 of the seed's bits              63-bit  the effects' pictures (a
//                                                                      private generator, never the
//                                                                      map's)
//   Bot(seed)       xoshiro256**, its state from SplitMix64    64-bit  the bots' choices (the match
//                                                                      hashes of the bot tests)
//   RaceChoice(s)   xoshiro256**, its state from SplitMix64    64-bit  the race of a player who asked
//                                                                      for a random one
//   Sound(seed)     SplitMix64 of the seed                     64-bit  the generated sound files
//   Benchmarks(s)   SplitMix64 of the seed                     64-bit  the benchmarks' made-up maps
//                                                                      and queries, alike every run
//
// Engines:
//   - SplitMix64: a 64-bit counter advanced by the odd constant 0x9E3779B97F4A7C15 each draw,
//     whose new value is scrambled by two xor-shift-multiply rounds and a final xor-shift. The
//     state is the seed itself, so every seed is usable (0 and negative ones included) and no two
//     seeds share a sequence start.
//   - xoshiro256**: four words of state filled by four SplitMix64 outputs from the seed.
//
// Draws (Next and Int63 are the same for every stream):
//   - Int63: the top 63 bits of the next output, a non-negative integer below 2^63.
//   - 63-bit streams: Float64 is Int63 × 2^-63 in [0, 1), a draw close enough to 2^63 to round
//     to exactly 1 being dropped and the next one taken; Below(n) drops the Int63 draws at or
//     above the largest multiple of n below 2^63 and takes the first kept one modulo n.
//   - 64-bit streams: Float64 is the top 53 bits of one output × 2^-53; Below(n) drops the
//     outputs below 2^64 mod n and takes the first kept one modulo n.
//
// The whole generator is inline: the sound generator, which runs at build time unsanitised,
// compiles it in without linking the base library.
#pragma once

#include <cmath>
#include <cstdint>

namespace base {

class Random {
 public:
  // The stream every map is built from.
  static Random Map(int64_t seed) {
    return Random(Engine::SplitMix64, Draws::Top63, static_cast<uint64_t>(seed));
  }
  // The visual effects' draws: their ambient choices and each line's short-lived generators.
  static Random Effects(int64_t seed) {
    return Random(Engine::SplitMix64, Draws::Top63, static_cast<uint64_t>(seed));
  }
  // The computer opponent's choices.
  static Random Bot(uint64_t seed) { return Random(Engine::Xoshiro256, Draws::Full64, seed); }
  // The race picked for a player who asked for a random one.
  static Random RaceChoice(uint64_t seed) { return Random(Engine::Xoshiro256, Draws::Full64, seed); }
  // The noise of the synthesised sounds.
  static Random Sound(uint64_t seed) { return Random(Engine::SplitMix64, Draws::Full64, seed); }
  // The benchmarks' made-up maps and queries.
  static Random Benchmarks(uint64_t seed) { return Random(Engine::SplitMix64, Draws::Full64, seed); }

  // The next raw 64-bit output.
  uint64_t Next() { return engine_ == Engine::SplitMix64 ? splitMix64(s_[0]) : xoshiro256(); }
  // A non-negative integer below 2^63.
  int64_t Int63() { return static_cast<int64_t>(Next() >> 1); }
  // A uniform value in [0, 1).
  double Float64() {
    if (draws_ == Draws::Top63) return Float64Of([this] { return Int63(); });
    return static_cast<double>(Next() >> 11) * 0x1.0p-53;
  }
  // A uniform integer in [0, n); 0 when n < 1.
  int64_t Below(int64_t n) {
    if (draws_ == Draws::Top63) return BelowOf(n, [this] { return Int63(); });
    if (n < 1) return 0;
    const uint64_t un = static_cast<uint64_t>(n);
    // Outputs below 2^64 mod n would make the low residues more likely: drop them.
    const uint64_t skip = (0 - un) % un;
    for (;;) {
      const uint64_t v = Next();
      if (v >= skip) return static_cast<int64_t>(v % un);
    }
  }

  // The 63-bit streams' Float64 and Below over any source of Int63 values (the effects draw
  // through these from a generator a test may stand in for).
  template <class Int63Source>
  static double Float64Of(Int63Source&& int63) {
    const double scale = std::ldexp(1.0, -63);
    for (;;) {
      const double f = static_cast<double>(int63()) * scale;
      if (f < 1) return f;
    }
  }
  template <class Int63Source>
  static int64_t BelowOf(int64_t n, Int63Source&& int63) {
    if (n < 1) return 0;
    // 2^63 - (2^63 mod n): the draws below it are a whole number of runs of n.
    const uint64_t span = uint64_t{1} << 63;
    const uint64_t limit = span - span % static_cast<uint64_t>(n);
    for (;;) {
      const uint64_t v = static_cast<uint64_t>(int63());
      if (v < limit) return static_cast<int64_t>(v % static_cast<uint64_t>(n));
    }
  }

 private:
  enum class Engine : uint8_t { SplitMix64, Xoshiro256 };
  enum class Draws : uint8_t { Top63, Full64 };

  Random(Engine e, Draws d, uint64_t seed) : engine_(e), draws_(d) {
    if (e == Engine::SplitMix64) {
      s_[0] = seed;
    } else {
      for (uint64_t& w : s_) w = splitMix64(seed);
    }
  }

  static uint64_t splitMix64(uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t xoshiro256() {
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

  uint64_t s_[4] = {};
  Engine engine_;
  Draws draws_;
};

}  // namespace base
