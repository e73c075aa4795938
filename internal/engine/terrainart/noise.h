// Colour utilities and seeded noise for the terrain painters.
//
// Everything here is pure and uses plain IEEE double arithmetic, so a map's terrain seed gives
// the same picture on every machine, in any order and from any number of tasks. The noise is
// built on a 64-bit integer hash; it is this package's own and deliberately not the HUD art's
// 32-bit kernel, even where the names match.
#pragma once

#include <cmath>
#include <cstdint>

namespace corv::terrainart {

// A colour on the 0..255 scale. Arithmetic never clamps; clampByte does at the end.
struct rgb {
  double r = 0, g = 0, b = 0;

  constexpr rgb scale(double k) const { return {r * k, g * k, b * k}; }
  constexpr rgb add(rgb o) const { return {r + o.r, g + o.g, b + o.b}; }
  // Perceived brightness with the Rec. 709 weights, on the 0..255 scale.
  constexpr double luma() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
};

struct NRGBA {
  uint8_t r, g, b, a;
};

inline double lerp(double a, double b, double t) { return a + (b - a) * t; }

inline rgb mix(rgb c1, rgb c2, double t) {
  return {lerp(c1.r, c2.r, t), lerp(c1.g, c2.g, t), lerp(c1.b, c2.b, t)};
}

// Euclidean length of (dx, dy). A plain square root of the sum of squares: correctly rounded
// IEEE operations only, so it gives the same bits everywhere, and it is far cheaper per pixel
// than a library hypot.
inline double dist(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// floor(x) for the lattice lookups, cheaper than the library call on the baseline instruction
// set. Where the cut-off conversion is exact (|x| < 2^52) it gives floor's value; -0 comes back
// as +0, which no lookup can tell apart. NaN and huge values go to the library.
inline double floorFast(double x) {
  if (!(std::fabs(x) < 0x1p52)) return std::floor(x);
  double t = static_cast<double>(static_cast<int64_t>(x));
  return t > x ? t - 1 : t;
}

inline double fade(double t) { return t * t * (3 - 2 * t); }

// Hermite step from e0 to e1. Works falling too (e0 > e1); a zero-width step is 0 everywhere.
inline double smoothstep(double e0, double e1, double x) {
  if (e0 == e1) return 0;
  double t = (x - e0) / (e1 - e0);
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  return fade(t);
}

// Rounds a channel to a byte. NaN is tested first: it must never reach the integer cast.
inline uint8_t clampByte(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5);
}

inline NRGBA toNRGBA(rgb c) { return {clampByte(c.r), clampByte(c.g), clampByte(c.b), 255}; }

// Seeds are 64-bit integers; offsets added to them wrap like the hash's own arithmetic.
inline int64_t seedAdd(int64_t seed, int64_t k) {
  return static_cast<int64_t>(static_cast<uint64_t>(seed) + static_cast<uint64_t>(k));
}

// A uniform number in [0, 1) for one lattice point: the three coordinates are spread by odd
// constants, folded through the SplitMix64 finaliser, and the top 53 bits become the fraction.
// Negative inputs are taken as their two's-complement bits.
namespace hash_detail {

inline constexpr uint64_t kX = 0xBF58476D1CE4E5B9ull;
inline constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t kY = 0x94D049BB133111EBull;

// The finaliser and the conversion to [0, 1), from the already spread and combined inputs.
inline double finish(uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  // The top 53 bits fit a signed integer, whose conversion is one instruction.
  return static_cast<double>(static_cast<int64_t>(h >> 11)) * 0x1p-53;
}

}  // namespace hash_detail

inline double hash01(int64_t ix, int64_t iy, int64_t seed) {
  using namespace hash_detail;
  return finish((static_cast<uint64_t>(ix) * kX) ^ (static_cast<uint64_t>(seed) * kSeed) ^
                (static_cast<uint64_t>(iy) * kY));
}

// Value noise in [0, 1]: the four corner hashes of the unit cell, blended with fade.
inline double value(int64_t seed, double x, double y) {
  using namespace hash_detail;
  double x0 = floorFast(x), y0 = floorFast(y);
  int64_t ix = static_cast<int64_t>(x0), iy = static_cast<int64_t>(y0);
  double sx = fade(x - x0), sy = fade(y - y0);
  // The four corners share their spread terms: (i + 1)·k is i·k + k in wrapping arithmetic.
  uint64_t hs = static_cast<uint64_t>(seed) * kSeed;
  uint64_t hx0 = static_cast<uint64_t>(ix) * kX, hx1 = hx0 + kX;
  uint64_t hy0 = static_cast<uint64_t>(iy) * kY, hy1 = hy0 + kY;
  double a = finish(hx0 ^ hs ^ hy0);
  double b = finish(hx1 ^ hs ^ hy0);
  double c = finish(hx0 ^ hs ^ hy1);
  double d = finish(hx1 ^ hs ^ hy1);
  return lerp(lerp(a, b, sx), lerp(c, d, sx), sy);
}

// Fractal sum of value noise, normalised back to [0, 1]. Each octave halves the amplitude,
// roughly doubles the frequency (slightly different per axis so the lattices never line up)
// and takes a seed of its own: the sum over octaves i of 0.5^i · value(seed + 7919·i, x·2.03^i,
// y·2.011^i), divided by the sum of the amplitudes.
double fbm(int octaves, int64_t seed, double x, double y);

// Approximate signed distance in pixels to the 0.5 contour of fbm at the given scale: the
// offset from 0.5 divided by the gradient per pixel. A flat patch counts as far from any vessel.
double vesselSigned(int octaves, int64_t seed, double x, double y, double scale);

struct WorleyDist {
  double f1, f2;  // nearest and second-nearest feature point, in cell units
};

// Cellular noise: one feature point per unit cell, searched over the 3 × 3 block of cells.
WorleyDist worley(int64_t seed, double x, double y, double scale);

// The terrain palette.
inline constexpr rgb tissueDeep{26, 32, 24};
inline constexpr rgb tissueMid{55, 67, 43};
inline constexpr rgb tissueLight{75, 87, 51};
inline constexpr rgb mossDark{58, 82, 48};
inline constexpr rgb mossLight{92, 112, 56};
inline constexpr rgb vesselHalo{34, 20, 22};
inline constexpr rgb vesselWall{74, 34, 38};
inline constexpr rgb arteryCore{116, 52, 44};
inline constexpr rgb glintMint{143, 216, 192};
inline constexpr rgb glintPink{200, 143, 168};
inline constexpr rgb speckCore{18, 20, 16};
inline constexpr rgb speckRim{86, 78, 52};
inline constexpr rgb gooDeep{34, 8, 20};
inline constexpr rgb gooBase{86, 22, 34};
inline constexpr rgb gooSheen{150, 96, 104};
inline constexpr rgb gooVein{28, 6, 22};
inline constexpr rgb gooFleck{126, 112, 44};
inline constexpr rgb plateauTint{82, 86, 60};
inline constexpr rgb powerTint{44, 112, 118};
inline constexpr rgb silkThread{120, 112, 142};
inline constexpr rgb silkTint{70, 60, 92};
inline constexpr rgb wallDark{52, 50, 40};
inline constexpr rgb wallLight{72, 66, 50};
inline constexpr rgb wallShade{20, 20, 16};
inline constexpr rgb wallRim{104, 110, 74};

}  // namespace corv::terrainart
