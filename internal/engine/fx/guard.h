// Guarded conversions of the effect routines: a coordinate, size or radius that is NaN,
// infinite or far beyond any picture never reaches an integer conversion.
#pragma once

#include <cmath>
#include <cstdint>

namespace corv::fx {

// Beyond this, a coordinate is off every picture the game draws into.
inline constexpr double kFarAway = 1e9;

inline bool finite(double v) { return std::isfinite(v); }

// floor(v) as an int; false for NaN, infinities and values beyond kFarAway.
inline bool floorInt(double v, int& out) {
  if (!(v > -kFarAway && v < kFarAway)) return false;
  out = static_cast<int>(std::floor(v));
  return true;
}

// v clamped to [lo, hi] and truncated; NaN gives lo.
inline int clampTrunc(double v, int lo, int hi) {
  if (!(v > lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int>(v);
}

// A float colour channel as the integer the blends use: truncated, 0..255 (NaN 0).
inline int colourByte(float c) { return clampTrunc(c, 0, 255); }

}  // namespace corv::fx
