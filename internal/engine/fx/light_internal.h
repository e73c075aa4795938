// The light buffer's cell arithmetic, shared by its passes (light.cpp) and the slow forms the
// tests hold them to: the blur's reach, the visible threshold, the screen blend and the sample
// positions.
#pragma once

#include <cstdint>

#include "internal/engine/draw/kernels.h"
#include "internal/engine/fx/guard.h"

namespace corv::fx::lightmath {

using draw::Box;

inline constexpr int kMargin = 11;       // cells the blur reaches beyond the touched box
inline constexpr float kVisible = 1.5f;  // a light sum below this shows nothing

inline Box grow(const Box& b, int by) { return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }

// The screen blend's factor of one light channel: tone-mapped, then scaled so 65536 is white.
inline uint32_t screenK(float v) {
  if (v <= 0) return 0;
  v = v / (v / 380.0f + 1.0f);
  return static_cast<uint32_t>(clampTrunc(v * 257.00394f, 0, 65536));
}

inline uint8_t screen(uint32_t d, uint32_t k) { return static_cast<uint8_t>(d + (((255 - d) * k) >> 16)); }

// The light of one 2 × 2 block: the four cells around the sample, interpolated vertically by fy
// into a left and a right column, then horizontally by fx.
struct column {
  float c[3];
};
inline column sampleColumn(const float* top, const float* bottom, float fy) {
  return {{top[0] + (bottom[0] - top[0]) * fy, top[1] + (bottom[1] - top[1]) * fy,
           top[2] + (bottom[2] - top[2]) * fy}};
}

// Sample position of column or row pair index q (pixel 2q's centre) in cell space, minus the half
// cell of the cell-centre convention.
inline float samplePos(int pixel) { return (static_cast<float>(pixel) + 0.5f) / 4.0f + 0.5f; }

}  // namespace corv::fx::lightmath
