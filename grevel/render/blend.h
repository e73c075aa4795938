// Alpha-over blending of pixel rows, the inner loop of every sprite drawn.
//
// One formula everywhere, per channel of premultiplied 8-bit pixels:
//   out = min(255, s + Div255(d × (255 − sa)))   with Div255(x) = x / 255 rounded to nearest,
// computed exactly as (x + 128 + ((x + 128) >> 8)) >> 8. The scalar, SSE2, AVX2 and AVX-512
// versions give identical bytes; the widest one the processor supports is picked once at start.
#pragma once

#include <cstdint>
#include <string_view>

namespace grevel::render {

using BlendRowFn = void (*)(uint8_t* dst, const uint8_t* src, int count);

constexpr unsigned Div255(unsigned x) { return (x + 128u + ((x + 128u) >> 8)) >> 8; }

// The row blender for this processor.
BlendRowFn BlendRowImpl();
// Its name ("avx512", "avx2", "sse2" or "scalar"), for benchmark labels.
std::string_view BlendRowImplName();

// Each implementation on its own, for tests that compare them; the vector ones are null where
// the processor (or the build target) lacks them.
void BlendRowScalar(uint8_t* dst, const uint8_t* src, int count);
BlendRowFn BlendRowSSE2();
BlendRowFn BlendRowAVX2();
BlendRowFn BlendRowAVX512();

}  // namespace grevel::render
