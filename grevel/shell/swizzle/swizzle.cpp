/*
 * Swaps bytes 0 and 2 of each 4-byte pixel in place. BGRA checks the length, then picks the
 * 16-byte shuffle or the plain loop; the shuffle hands its leftover bytes to that same loop.
 */
#include "grevel/shell/swizzle/swizzle.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORV_SWIZZLE_X86 1
#endif

namespace grevel::shell::swizzle {

// Stops before a partial pixel: of 6 bytes, the last 2 stay as they are.
void BGRAScalar(std::span<uint8_t> p) {
  for (size_t i = 0; i + 4 <= p.size(); i += 4) std::swap(p[i], p[i + 2]);
}

#ifdef CORV_SWIZZLE_X86
// The build's baseline is plain x86-64: this one function may use SSSE3, and is only called
// once the processor has said it has it.
__attribute__((target("ssse3"))) void BGRASSSE3(std::span<uint8_t> p) {
  // Each entry is the source index for that place, so 2, 1, 0, 3 swaps the outer two colours and
  // keeps the fourth byte.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  // Rounds down to whole blocks: 40 bytes give n = 32, leaving 8 for BGRAScalar.
  size_t n = p.size() & ~size_t{15};
  uint8_t* d = p.data();
  for (size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_shuffle_epi8(v, order));
  }
  BGRAScalar(p.subspan(n));
}

bool HaveSSSE3() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return have;
}
#else
void BGRASSSE3(std::span<uint8_t> p) { BGRAScalar(p); }
bool HaveSSSE3() { return false; }
#endif

void BGRA(std::span<uint8_t> p) {
  if (p.size() % 4 != 0) {
    std::fputs("input slice length is not a multiple of 4\n", stderr);
    std::abort();
  }
  if (HaveSSSE3()) {
    BGRASSSE3(p);
  } else {
    BGRAScalar(p);
  }
}

}  // namespace grevel::shell::swizzle
