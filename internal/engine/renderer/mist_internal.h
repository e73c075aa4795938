// The mist's arithmetic shared by its fast pass (mist.cpp) and the slow form the tests hold it to:
// the field placed on the target, the scroll of the texture, and the shade of a block and of a
// pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "internal/engine/renderer/fog.h"

namespace corv::renderer::mist {

inline constexpr mistShade kNeutral{0, 256, 256, 0};

struct scroll {
  int s1x, s1y, s2x, s2y;  // reduced into 0..255
};

inline scroll scrollAt(double t) {
  if (!std::isfinite(t)) t = 0;
  t = std::clamp(t, -1e12, 1e12);
  const auto tr = [](double v) { return static_cast<int>(static_cast<int64_t>(v) & 255); };
  return {tr(9 * t), tr(4 * t), tr(-5 * t), tr(7 * t)};
}

// The shade of a block from its interpolated alpha and unexplored values (both 1024 times the
// byte value) and its two texture samples.
inline mistShade shadeFrom(int P, int Q, int t1, int t2) {
  if (P < 1024) return kNeutral;
  const int D = P >> 10, U = Q >> 10, V = (t1 + t2) >> 1;
  int W = D + (((V - 128) * ((D * (255 - D)) >> 7)) >> 8);
  W = std::clamp(W, 0, 245);
  mistShade s;
  s.memK = static_cast<uint64_t>(((((255 - U) * W) >> 8) * 3) >> 2);
  s.ik = static_cast<uint64_t>(((255 - W) * 257) >> 8);
  const int Vp = (((V * ((U * W) >> 8)) >> 8) * 3) >> 3;
  if (Vp == 0) {
    s.im = 256;
    s.tint = 0;
  } else {
    s.im = static_cast<uint64_t>(((255 - Vp) * 257) >> 8);
    const uint64_t px = static_cast<uint64_t>((58 * Vp) >> 8) | static_cast<uint64_t>((62 * Vp) >> 8) << 8 |
                        static_cast<uint64_t>((84 * Vp) >> 8) << 16;
    s.tint = px | px << 32;
  }
  return s;
}

inline mistShade average(const mistShade& a, const mistShade& b) {
  mistShade s;
  s.memK = (a.memK + b.memK) >> 1;
  s.ik = (a.ik + b.ik) >> 1;
  s.im = (a.im + b.im) >> 1;
  // Byte by byte, rounding down, without carries between bytes.
  s.tint = (a.tint & b.tint) + (((a.tint ^ b.tint) >> 1) & 0x7F7F7F7F7F7F7F7Full);
  return s;
}

inline bool neutral(const mistShade& s) { return s.ik == 256 && s.memK == 0 && s.im == 256; }

// One pixel by the plain rules.
inline void shadePixel(uint8_t* p, const mistShade& s) {
  const uint32_t luma = (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
  for (int c = 0; c < 3; ++c) {
    uint64_t v = p[c];
    if (s.memK != 0) v = (v * (256 - s.memK) + luma * s.memK) >> 8;
    v = (s.ik * v) >> 8;
    if (s.im < 256) v = ((s.im * v) >> 8) + ((s.tint >> (8 * c)) & 255);
    p[c] = static_cast<uint8_t>(v);
  }
}

// A row shader of the same contract as shadeRow (fog.h), which it matches byte for byte.
using shadeRowFn = void (*)(uint8_t* row, int n, const mistShade* shades);
// The AVX2 form, or nullptr where the processor lacks AVX2.
shadeRowFn shadeRowAVX2();

struct placedField {
  const fogField* f;
  int64_t fx0, fy0;    // the field's screen origin
  int x0, y0, x1, y1;  // the clipped rectangle in dst coordinates
  int xOff, yOff;
  scroll s;
};

inline bool place(const Image& dst, const fogField& f, int xOff, int yOff, double t, placedField& out) {
  if (f.cw <= 0 || f.ch <= 0) return false;
  if (f.dark.size() < static_cast<size_t>(f.cw) * f.ch || f.unexp.size() < static_cast<size_t>(f.cw) * f.ch)
    return false;
  out.f = &f;
  out.fx0 = int64_t{xOff} + f.x;
  out.fy0 = int64_t{yOff} + f.y;
  const int64_t fx1 = out.fx0 + int64_t{f.cw} * kFogCell, fy1 = out.fy0 + int64_t{f.ch} * kFogCell;
  out.x0 = static_cast<int>(std::max<int64_t>(out.fx0, dst.minX));
  out.y0 = static_cast<int>(std::max<int64_t>(out.fy0, dst.minY));
  out.x1 = static_cast<int>(std::min<int64_t>(fx1, dst.MaxX()));
  out.y1 = static_cast<int>(std::min<int64_t>(fy1, dst.MaxY()));
  if (out.x0 >= out.x1 || out.y0 >= out.y1) return false;
  out.xOff = xOff;
  out.yOff = yOff;
  out.s = scrollAt(t);
  return true;
}

}  // namespace corv::renderer::mist
