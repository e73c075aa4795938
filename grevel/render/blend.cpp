/*
 * Blends rows of premultiplied pixels over a destination and picks which version runs on this
 * processor. Each vector version handles full blocks of 16, 8 or 4 pixels and hands the rest to
 * the next narrower one, ending in the scalar loop. On x86 the choice is made once and then shared
 * by later calls; other targets use the scalar loop directly. A change to the arithmetic must be
 * made in every version, or their bytes stop matching.
 */
#include "grevel/render/blend.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define GREVEL_X86 1
#endif

namespace grevel::render {

void BlendRowScalar(uint8_t* d, const uint8_t* s, int count) {
  for (int i = 0; i < count; ++i, d += 4, s += 4) {
    const unsigned sa = s[3];
    if (sa == 0) {
      // Transparent source: only a malformed pixel (colour without alpha) would add anything.
      if ((s[0] | s[1] | s[2]) == 0) continue;
    } else if (sa == 255) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
      continue;
    }
    // A pixel with colour but zero alpha also arrives here: ia is then 255, so its colour is added
    // to the unchanged destination.
    const unsigned ia = 255u - sa;
    for (int c = 0; c < 4; ++c) {
      // With d 200, s 100 and sa 128, ia is 127 and the product 25400; Div255 gives 100, so v is
      // 200.
      unsigned v = s[c] + Div255(d[c] * ia);
      // A channel larger than its own alpha can push the sum past 255, so it is clamped instead of
      // wrapping.
      d[c] = static_cast<uint8_t>(v > 255u ? 255u : v);
    }
  }
}

#ifdef GREVEL_X86

namespace {

// Four pixels widened to 16-bit lanes at a time; SSE2 is always present on x86-64.
inline __m128i BlendHalfSSE2(__m128i d16, __m128i s16) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i k128 = _mm_set1_epi16(128);
  // Selector 0xFF copies lane 3, the alpha, over all four lanes of its pixel; the low and high
  // halves each hold one pixel.
  __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  // The largest product, 65025, plus 128 is 65153, and the next step adds at most 254 more, so
  // unsigned 16-bit lanes never overflow. The shifts must stay logical, because such values have
  // the top bit set.
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(k255, a)), k128);
  t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  // The sum can reach 510 here; the caller's saturating pack clamps it to 255, as the scalar loop
  // does.
  return _mm_add_epi16(s16, t);
}

void BlendRowSSE2Impl(uint8_t* d, const uint8_t* s, int count) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    __m128i lo = BlendHalfSSE2(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
    __m128i hi = BlendHalfSSE2(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(lo, hi));
  }
  if (i < count) BlendRowScalar(d + 4 * i, s + 4 * i, count - i);
}

// The target attribute lets this function use AVX2 while the rest of the file is built for the
// baseline, so it may run only after a processor check.
__attribute__((target("avx2"))) inline __m256i BlendHalfAVX2(__m256i d16, __m256i s16) {
  const __m256i k255 = _mm256_set1_epi16(255);
  const __m256i k128 = _mm256_set1_epi16(128);
  __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(k255, a)), k128);
  t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
  return _mm256_add_epi16(s16, t);
}

__attribute__((target("avx2"))) void BlendRowAVX2Impl(uint8_t* d, const uint8_t* s, int count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    __m256i alpha = _mm256_and_si256(sv, alphaMask);
    // Tests all bits and not just alpha, so pixels with colour but no alpha are still blended, as
    // in the scalar loop.
    if (_mm256_testz_si256(sv, sv)) continue;    // eight transparent pixels change nothing
    if (_mm256_testc_si256(alpha, alphaMask)) {  // eight opaque pixels replace the destination
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), sv);
      continue;
    }
    __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    // Unpack and pack both work within 128-bit lanes, so the pixels return to their original order
    // without a permute.
    __m256i lo = BlendHalfAVX2(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero));
    __m256i hi = BlendHalfAVX2(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_packus_epi16(lo, hi));
  }
  if (i < count) BlendRowSSE2Impl(d + 4 * i, s + 4 * i, count - i);
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i BlendHalfAVX512(__m512i d16, __m512i s16) {
  const __m512i k255 = _mm512_set1_epi16(255);
  const __m512i k128 = _mm512_set1_epi16(128);
  __m512i a = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(s16, 0xFF), 0xFF);
  __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(d16, _mm512_sub_epi16(k255, a)), k128);
  t = _mm512_srli_epi16(_mm512_add_epi16(t, _mm512_srli_epi16(t, 8)), 8);
  return _mm512_add_epi16(s16, t);
}

__attribute__((target("avx512f,avx512bw"))) void BlendRowAVX512Impl(uint8_t* d, const uint8_t* s, int count) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i alphaMask = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m512i sv = _mm512_loadu_si512(s + 4 * i);
    if (_mm512_test_epi32_mask(sv, sv) == 0) continue;  // sixteen transparent pixels
    if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(sv, alphaMask), alphaMask) == 0xFFFF) {
      _mm512_storeu_si512(d + 4 * i, sv);  // sixteen opaque pixels
      continue;
    }
    __m512i dv = _mm512_loadu_si512(d + 4 * i);
    __m512i lo = BlendHalfAVX512(_mm512_unpacklo_epi8(dv, zero), _mm512_unpacklo_epi8(sv, zero));
    __m512i hi = BlendHalfAVX512(_mm512_unpackhi_epi8(dv, zero), _mm512_unpackhi_epi8(sv, zero));
    _mm512_storeu_si512(d + 4 * i, _mm512_packus_epi16(lo, hi));
  }
  // A row of 23 pixels blends 16 here; the other 7 are too few for AVX2, so SSE2 takes 4 and the
  // scalar loop 3.
  if (i < count) BlendRowAVX2Impl(d + 4 * i, s + 4 * i, count - i);
}

struct Chosen {
  BlendRowFn fn;
  std::string_view name;
};

Chosen Choose() {
  __builtin_cpu_init();
  // AVX2 is required as well because the AVX-512 version passes its leftover pixels to the AVX2
  // one.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx2")) {
    return {BlendRowAVX512Impl, "avx512"};
  }
  if (__builtin_cpu_supports("avx2")) return {BlendRowAVX2Impl, "avx2"};
  return {BlendRowSSE2Impl, "sse2"};
}

const Chosen& Selected() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const Chosen chosen = Choose();
  return chosen;
}

}  // namespace

BlendRowFn BlendRowSSE2() { return BlendRowSSE2Impl; }
BlendRowFn BlendRowAVX2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? BlendRowAVX2Impl : nullptr;
}
BlendRowFn BlendRowAVX512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx2") ? BlendRowAVX512Impl : nullptr;
}
BlendRowFn BlendRowImpl() { return Selected().fn; }
std::string_view BlendRowImplName() { return Selected().name; }

#else  // not x86

BlendRowFn BlendRowSSE2() { return nullptr; }
BlendRowFn BlendRowAVX2() { return nullptr; }
BlendRowFn BlendRowAVX512() { return nullptr; }
BlendRowFn BlendRowImpl() { return BlendRowScalar; }
std::string_view BlendRowImplName() { return "scalar"; }

#endif

}  // namespace grevel::render
