/*
 * Blends, copies and darkens pictures of premultiplied four-byte pixels, and spreads row work over
 * threads. A picture function clips its rectangle once and then works row by row; the blending
 * ones call a kernel from a table picked on first use, and the scalar, SSE2 and AVX2 tables are
 * written to give the same bytes. The Clipped forms stay on the calling thread, so they can run
 * inside a band, while blendOver hands large areas to parallelRows. That function shares its rows
 * with a crew of helper threads, or with the pool's tasks when the crew is taken, and returns once
 * all rows are done.
 */
#include "internal/engine/draw/kernels.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/lasting.h"
#include "grevel/task/pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORV_DRAW_X86 1
#endif

namespace corv::draw {

// Negative sizes become 0, giving an empty mask. The sizes are widened before they are multiplied,
// so a large mask does not overflow int, and the bytes start at 0, which darkens nothing.
Alpha::Alpha(int w, int h)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      stride(std::max(w, 0)),
      pix(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0))) {}

// Takes coordinates in the mask's own space, which starts at (minX, minY) rather than 0; a point
// outside is ignored.
void Alpha::Set(int x, int y, uint8_t v) {
  if (x < minX || y < minY || x >= minX + width || y >= minY + height) return;
  Row(y - minY)[x - minX] = v;
}

// Any empty result is returned as the default Box, so callers do not meet inverted corners such as
// x1 < x0.
Box Intersect(const Box& a, const Box& b) {
  Box r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (r.Empty()) return Box{};
  return r;
}

// ---- scalar ---------------------------------------------------------------------------------

namespace {

// Sums can pass 255 when a source channel is larger than its alpha; they stop at white instead of
// wrapping to dark.
inline uint8_t cap(uint32_t v) { return static_cast<uint8_t>(v > 255u ? 255u : v); }

void overRowScalar(uint8_t* d, const uint8_t* s, int count) {
  for (int i = 0; i < count; ++i, d += 4, s += 4) {
    const uint32_t sa = s[3];
    // Leaves the target alone even when the colour bytes are not 0; the formula below would add
    // them.
    if (sa == 0) continue;
    // A shortcut only: with no background share left the formula gives (257 · s) >> 8, which is s
    // for every byte.
    if (sa == 255) {
      std::memcpy(d, s, 4);
      continue;
    }
    // The background's weight in 16 bits, 257 · (255 − sa). For sa = 128 it is 32639; then d = 200
    // and s = 100 give (25599 + 25700) >> 8 = 200. The largest product below stays under 2^32, so
    // unsigned 32-bit arithmetic holds it.
    const uint32_t a = 65535u - 257u * sa;
    for (int c = 0; c < 4; ++c) {
      d[c] = cap((uint32_t{d[c]} * a * 257u / 65535u + uint32_t{s[c]} * 257u) >> 8);
    }
  }
}

// Blends with the source scaled by k / 256 first, rounding each product down. With k = 128 an
// opaque pixel gets alpha 127, and one of alpha 1 falls to 0 and is skipped. Callers keep k within
// 1 to 255.
void scaledRowScalar(uint8_t* d, const uint8_t* s, int count, uint32_t k) {
  for (int i = 0; i < count; ++i, d += 4, s += 4) {
    const uint32_t sa = (k * s[3]) >> 8;
    if (sa == 0) continue;
    const uint32_t inv = 255u - sa;
    for (int c = 0; c < 3; ++c) d[c] = cap(((k * s[c]) >> 8) + uint32_t{d[c]} * inv / 255u);
    d[3] = cap(sa + uint32_t{d[3]} * inv / 255u);
  }
}

// Scales the three colours by (255 − mask) / 255 and leaves alpha as it was. A mask of 51 turns
// 200 into 200 · 204 / 255 = 160, and 255 gives black.
void darkenRowScalar(uint8_t* d, const uint8_t* m, int count) {
  for (int i = 0; i < count; ++i, d += 4) {
    const uint32_t mv = m[i];
    if (mv == 0) continue;
    const uint32_t inv = 255u - mv;
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(uint32_t{d[c]} * inv / 255u);
  }
}

const RowKernels kScalar{overRowScalar, scaledRowScalar, darkenRowScalar, "scalar"};

#ifdef CORV_DRAW_X86

// ---- SSE2: four pixels, widened to two halves of eight 16-bit lanes -------------------------

// floor(t / 255) for 16-bit t.
inline __m128i div255SSE2(__m128i t) {
  // Multiplies by 0x8081 and shifts right by 23 in all: mulhi drops the first 16 bits, the shift
  // the other 7. 509 gives 1 and 510 gives 2. The cast to short only carries the bit pattern.
  return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Copies lane 3 of each group of four, the pixel's alpha, over the whole group, so one multiply
// can serve all its channels.
inline __m128i alphaLanesSSE2(__m128i v16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v16, 0xFF), 0xFF);
}

// One half of the over rule: floor(257·d·(255 − sa)/255) + 257·s, saturated, >> 8.
inline __m128i overHalfSSE2(__m128i d16, __m128i s16) {
  const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), alphaLanesSSE2(s16));
  const __m128i t = _mm_mullo_epi16(d16, ia);
  const __m128i q = div255SSE2(t);
  // Since 257t/255 = t + 2q + 2r/255 with r the remainder, only the last term needs rounding: it
  // adds 1 exactly when r is 128 or more, which is r >> 7. For d = 200 and sa = 128, t = 25400, q
  // = 99 and r = 155 give 25400 + 198 + 1 = 25599, as in the scalar row. The sum is at most 65535,
  // so it fits its lane.
  const __m128i r = _mm_sub_epi16(t, _mm_mullo_epi16(q, _mm_set1_epi16(255)));
  __m128i x = _mm_add_epi16(_mm_add_epi16(t, _mm_add_epi16(q, q)), _mm_srli_epi16(r, 7));
  // The saturating add plays the part of the scalar cap: a sum past 65535 sticks there and shifts
  // down to 255.
  x = _mm_adds_epu16(x, _mm_mullo_epi16(s16, _mm_set1_epi16(257)));
  return _mm_srli_epi16(x, 8);
}

void overRowSSE2(uint8_t* d, const uint8_t* s, int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i sa = _mm_and_si128(sv, alphaMask);
    const __m128i clear = _mm_cmpeq_epi32(sa, zero);
    // Groups that are wholly clear are skipped before the target is read, and wholly opaque ones
    // are stored as they are. Only mixed groups pay for the arithmetic.
    if (_mm_movemask_epi8(clear) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alphaMask)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), sv);
      continue;
    }
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    const __m128i lo = overHalfSSE2(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero));
    const __m128i hi = overHalfSSE2(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero));
    const __m128i out = _mm_packus_epi16(lo, hi);
    // Clear pixels in a mixed group take their old bytes back. Without the mask, colour bytes
    // under alpha 0 would be added, which the scalar row does not do.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                     _mm_or_si128(_mm_and_si128(clear, dv), _mm_andnot_si128(clear, out)));
  }
  if (i < count) overRowScalar(d + 4 * i, s + 4 * i, count - i);
}

// With k at most 256 the product k · s is at most 65280 and fits an unsigned 16-bit lane. keep
// marks pixels whose scaled alpha is 0; the sum may reach 510 and is cut to 255 when the caller
// packs it.
inline __m128i scaledHalfSSE2(__m128i d16, __m128i s16, __m128i k16, __m128i& keep) {
  const __m128i ks = _mm_srli_epi16(_mm_mullo_epi16(s16, k16), 8);
  const __m128i sa = alphaLanesSSE2(ks);
  keep = _mm_cmpeq_epi16(sa, _mm_setzero_si128());
  const __m128i t = _mm_mullo_epi16(d16, _mm_sub_epi16(_mm_set1_epi16(255), sa));
  return _mm_add_epi16(ks, div255SSE2(t));
}

void scaledRowSSE2(uint8_t* d, const uint8_t* s, int count, uint32_t k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k16 = _mm_set1_epi16(static_cast<short>(k));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    __m128i keepLo, keepHi;
    const __m128i lo = scaledHalfSSE2(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), k16, keepLo);
    const __m128i hi = scaledHalfSSE2(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero), k16, keepHi);
    // The signed pack is needed here: it takes the all-ones lane, -1, to the byte 0xFF, where the
    // unsigned pack would make it 0 and lose the mask.
    const __m128i keep = _mm_packs_epi16(keepLo, keepHi);
    const __m128i out = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                     _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, out)));
  }
  if (i < count) scaledRowScalar(d + 4 * i, s + 4 * i, count - i, k);
}

void darkenRowSSE2(uint8_t* d, const uint8_t* m, int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k255 = _mm_set1_epi16(255);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    int32_t m4;
    std::memcpy(&m4, m + i, 4);
    if (m4 == 0) continue;
    // Spreads the four mask bytes so that each sits in the low byte of its pixel's 32-bit lane.
    __m128i mv = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(m4), zero), zero);
    // Copies the mask byte onto the other two colours and leaves the alpha byte 0, so 0x33 becomes
    // 0x00333333. Alpha is then multiplied by 255 and divided by 255, which changes nothing.
    mv = _mm_or_si128(mv, _mm_or_si128(_mm_slli_epi32(mv, 8), _mm_slli_epi32(mv, 16)));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    const __m128i lo = div255SSE2(
        _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_sub_epi16(k255, _mm_unpacklo_epi8(mv, zero))));
    const __m128i hi = div255SSE2(
        _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_sub_epi16(k255, _mm_unpackhi_epi8(mv, zero))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(lo, hi));
  }
  if (i < count) darkenRowScalar(d + 4 * i, m + i, count - i);
}

const RowKernels kSSE2{overRowSSE2, scaledRowSSE2, darkenRowSSE2, "sse2"};

// ---- AVX2: eight pixels; unpacking and packing stay within 128-bit lanes, so pixel order is
// kept end to end ------------------------------------------------------------------------------

#define CORV_AVX2 __attribute__((target("avx2")))

// The target attribute compiles this and the functions below for AVX2 while the rest of the file
// keeps the ordinary instruction set. They may run only after the processor has been checked, as
// choose does.
CORV_AVX2 inline __m256i div255AVX2(__m256i t) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

CORV_AVX2 inline __m256i alphaLanesAVX2(__m256i v16) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v16, 0xFF), 0xFF);
}

// The same steps as overHalfSSE2 on twice the lanes. A change to the rounding in one has to be
// made in the other and in the scalar row, or the picture would depend on the processor.
CORV_AVX2 inline __m256i overHalfAVX2(__m256i d16, __m256i s16) {
  const __m256i ia = _mm256_sub_epi16(_mm256_set1_epi16(255), alphaLanesAVX2(s16));
  const __m256i t = _mm256_mullo_epi16(d16, ia);
  const __m256i q = div255AVX2(t);
  const __m256i r = _mm256_sub_epi16(t, _mm256_mullo_epi16(q, _mm256_set1_epi16(255)));
  __m256i x = _mm256_add_epi16(_mm256_add_epi16(t, _mm256_add_epi16(q, q)), _mm256_srli_epi16(r, 7));
  x = _mm256_adds_epu16(x, _mm256_mullo_epi16(s16, _mm256_set1_epi16(257)));
  return _mm256_srli_epi16(x, 8);
}

CORV_AVX2 void overRowAVX2(uint8_t* d, const uint8_t* s, int count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i sa = _mm256_and_si256(sv, alphaMask);
    const __m256i clear = _mm256_cmpeq_epi32(sa, zero);
    // The 32 mask bits come back as an int, which is -1 when all are set; the cast lets them be
    // compared with 0xFFFFFFFF.
    const unsigned clearBits = static_cast<unsigned>(_mm256_movemask_epi8(clear));
    if (clearBits == 0xFFFFFFFFu) continue;
    if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, alphaMask))) == 0xFFFFFFFFu) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), sv);
      continue;
    }
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    const __m256i lo = overHalfAVX2(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero));
    const __m256i hi = overHalfAVX2(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero));
    const __m256i out = _mm256_packus_epi16(lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_blendv_epi8(out, dv, clear));
  }
  if (i < count) {
    // The last one to seven pixels go through the vector path too, in padded copies (the
    // padding is transparent, which the kernel leaves alone).
    alignas(32) uint8_t sb[32] = {}, db[32] = {};
    const size_t n = 4 * static_cast<size_t>(count - i);
    std::memcpy(sb, s + 4 * i, n);
    std::memcpy(db, d + 4 * i, n);
    // Calls itself once and no deeper, because a count of 8 leaves no rest. Only n bytes are
    // copied back, so the target past the row's end is not touched.
    overRowAVX2(db, sb, 8);
    std::memcpy(d + 4 * i, db, n);
  }
}

CORV_AVX2 inline __m256i scaledHalfAVX2(__m256i d16, __m256i s16, __m256i k16, __m256i& keep) {
  const __m256i ks = _mm256_srli_epi16(_mm256_mullo_epi16(s16, k16), 8);
  const __m256i sa = alphaLanesAVX2(ks);
  keep = _mm256_cmpeq_epi16(sa, _mm256_setzero_si256());
  const __m256i t = _mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(255), sa));
  return _mm256_add_epi16(ks, div255AVX2(t));
}

CORV_AVX2 void scaledRowAVX2(uint8_t* d, const uint8_t* s, int count, uint32_t k) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k16 = _mm256_set1_epi16(static_cast<short>(k));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    __m256i keepLo, keepHi;
    const __m256i lo =
        scaledHalfAVX2(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero), k16, keepLo);
    const __m256i hi =
        scaledHalfAVX2(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero), k16, keepHi);
    const __m256i keep = _mm256_packs_epi16(keepLo, keepHi);
    const __m256i out = _mm256_packus_epi16(lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_blendv_epi8(out, dv, keep));
  }
  // Works like the tail of overRowAVX2: the zero padding has scaled alpha 0, so keep preserves it,
  // and the real pixels alone are written back.
  if (i < count) {
    alignas(32) uint8_t sb[32] = {}, db[32] = {};
    const size_t n = 4 * static_cast<size_t>(count - i);
    std::memcpy(sb, s + 4 * i, n);
    std::memcpy(db, d + 4 * i, n);
    scaledRowAVX2(db, sb, 8, k);
    std::memcpy(d + 4 * i, db, n);
  }
}

CORV_AVX2 void darkenRowAVX2(uint8_t* d, const uint8_t* m, int count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k255 = _mm256_set1_epi16(255);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    int64_t m8;
    std::memcpy(&m8, m + i, 8);
    // Eight empty mask bytes are skipped together, which passes quickly over the blank parts of a
    // mask.
    if (m8 == 0) continue;
    __m256i mv = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(m8));
    mv = _mm256_or_si256(mv, _mm256_or_si256(_mm256_slli_epi32(mv, 8), _mm256_slli_epi32(mv, 16)));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    const __m256i lo = div255AVX2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero),
                                                     _mm256_sub_epi16(k255, _mm256_unpacklo_epi8(mv, zero))));
    const __m256i hi = div255AVX2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero),
                                                     _mm256_sub_epi16(k255, _mm256_unpackhi_epi8(mv, zero))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_packus_epi16(lo, hi));
  }
  if (i < count) {
    alignas(32) uint8_t mb[8] = {}, db[32] = {};
    // The mask has one byte per pixel and the target four, hence n and 4 · n. Padding mask bytes
    // are 0 and leave their pixels as they are.
    const size_t n = static_cast<size_t>(count - i);
    std::memcpy(mb, m + i, n);
    std::memcpy(db, d + 4 * i, 4 * n);
    darkenRowAVX2(db, mb, 8);
    std::memcpy(d + 4 * i, db, 4 * n);
  }
}

const RowKernels kAVX2{overRowAVX2, scaledRowAVX2, darkenRowAVX2, "avx2"};

#endif  // CORV_DRAW_X86

const RowKernels& choose() {
#ifdef CORV_DRAW_X86
  // Needed before the query when this runs during static initialisation, as the compiler's own
  // processor setup may not have happened by then.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return kAVX2;
  return kSSE2;
#else
  return kScalar;
#endif
}

}  // namespace

const RowKernels& ScalarKernels() { return kScalar; }
const RowKernels* SSE2Kernels() {
#ifdef CORV_DRAW_X86
  return &kSSE2;
#else
  return nullptr;
#endif
}
// Null when the processor lacks AVX2 or the build is not for x86, so a caller has to test the
// pointer before using the table.
const RowKernels* AVX2Kernels() {
#ifdef CORV_DRAW_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &kAVX2 : nullptr;
#else
  return nullptr;
#endif
}
// The choice is made on the first call, and the language makes that initialisation safe between
// threads; later calls return the same table.
const RowKernels& Kernels() {
  static const RowKernels& chosen = choose();
  return chosen;
}

// ---- picture kernels ------------------------------------------------------------------------

namespace {

// The destination rectangle of src placed at (x, y), clipped to clip and to dst. Coordinates
// are kept in 64 bits until clipped, so no position near the int limits can wrap.
Box placed(const Image& dst, int sx0, int sy0, int sx1, int sy1, int x, int y, const Box& clip) {
  const int64_t bx0 = int64_t{sx0} + x, by0 = int64_t{sy0} + y;
  const int64_t bx1 = int64_t{sx1} + x, by1 = int64_t{sy1} + y;
  Box c = Intersect(clip, BoundsOf(dst));
  const int64_t x0 = std::max<int64_t>(bx0, c.x0), y0 = std::max<int64_t>(by0, c.y0);
  const int64_t x1 = std::min<int64_t>(bx1, c.x1), y1 = std::min<int64_t>(by1, c.y1);
  // No overlap gives the default Box. Otherwise the limits lie within the clip, so the casts back
  // to int lose nothing: a source 10 wide at x = -5 on a large target becomes 0 to 5.
  if (x0 >= x1 || y0 >= y1) return Box{};
  return Box{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
}

// A clip that cuts nothing, so placed limits the rectangle by the target alone.
constexpr Box kEverywhere{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

}  // namespace

// Expects a rectangle already clipped to both pictures and checks no bounds itself. Rows are
// independent of each other, so separate row ranges can be blended at the same time.
void blendOverRows(Image& dst, const Image& src, int x, int y, int x0, int x1, int y0, int y1) {
  if (x0 >= x1 || y0 >= y1) return;
  OverRowFn row = Kernels().over;
  const int count = x1 - x0;
  for (int py = y0; py < y1; ++py) {
    uint8_t* d = dst.pix.data() + dst.PixOffset(x0, py);
    // A target point maps back to the source by subtracting the placement: for x = -5, target
    // column 0 reads source column 5.
    const uint8_t* s = src.pix.data() + src.PixOffset(x0 - x, py - y);
    row(d, s, count);
  }
}

void blendOverClipped(Image& dst, const Image& src, int x, int y, const Box& clip) {
  Box b = placed(dst, src.minX, src.minY, src.MaxX(), src.MaxY(), x, y, clip);
  if (b.Empty()) return;
  blendOverRows(dst, src, x, y, b.x0, b.x1, b.y0, b.y1);
}

// Replaces the target's pixels, alpha included, instead of blending. Rows are copied with memcpy,
// so source and target memory must not overlap.
void copyClipped(Image& dst, const Image& src, int x, int y, const Box& clip) {
  const Box b = placed(dst, src.minX, src.minY, src.MaxX(), src.MaxY(), x, y, clip);
  if (b.Empty()) return;
  const size_t bytes = 4 * static_cast<size_t>(b.x1 - b.x0);
  for (int py = b.y0; py < b.y1; ++py)
    std::memcpy(dst.pix.data() + dst.PixOffset(b.x0, py), src.pix.data() + src.PixOffset(b.x0 - x, py - y),
                bytes);
}

void blendOver(Image& dst, const Image& src, int x, int y) {
  Box b = placed(dst, src.minX, src.minY, src.MaxX(), src.MaxY(), x, y, kEverywhere);
  if (b.Empty()) return;
  // A picture of 255 × 257 covers 65535 pixels and stays on the caller; 256 × 256 reaches the
  // limit and is shared out.
  if (b.Area() < 65536) {
    blendOverRows(dst, src, x, y, b.x0, b.x1, b.y0, b.y1);
    return;
  }
  // The ranges count from 0, so the rectangle's top is added to get target rows.
  parallelRows(b.y1 - b.y0,
               [&](int from, int to) { blendOverRows(dst, src, x, y, b.x0, b.x1, b.y0 + from, b.y0 + to); });
}

void blendOverScaledClipped(Image& dst, const Image& src, int x, int y, uint32_t k, const Box& clip) {
  if (k == 0) return;
  // Full strength takes the plain blend, which rounds more finely: d = 200, s = 100 and alpha 128
  // give 200 there but 199 in the scaled row at 256. It also keeps large k out of the kernels'
  // 16-bit lanes.
  if (k >= 256) {
    blendOverClipped(dst, src, x, y, clip);
    return;
  }
  Box b = placed(dst, src.minX, src.minY, src.MaxX(), src.MaxY(), x, y, clip);
  if (b.Empty()) return;
  ScaledRowFn row = Kernels().scaled;
  for (int py = b.y0; py < b.y1; ++py) {
    row(dst.pix.data() + dst.PixOffset(b.x0, py), src.pix.data() + src.PixOffset(b.x0 - x, py - y),
        b.x1 - b.x0, k);
  }
}

void blendOverScaled(Image& dst, const Image& src, int x, int y, uint32_t k) {
  blendOverScaledClipped(dst, src, x, y, k, kEverywhere);
}

void darkenAlphaClipped(Image& dst, const Alpha& mask, int x, int y, const Box& clip) {
  Box b = placed(dst, mask.minX, mask.minY, mask.minX + mask.width, mask.minY + mask.height, x, y, clip);
  if (b.Empty()) return;
  DarkenRowFn row = Kernels().darken;
  for (int py = b.y0; py < b.y1; ++py) {
    // Row counts from the mask's first stored row, so the mask's origin is taken off in both
    // directions after the placement.
    const uint8_t* m = mask.Row(py - y - mask.minY) + (b.x0 - x - mask.minX);
    row(dst.pix.data() + dst.PixOffset(b.x0, py), m, b.x1 - b.x0);
  }
}

void darkenAlpha(Image& dst, const Alpha& mask, int x, int y) {
  darkenAlphaClipped(dst, mask, x, y, kEverywhere);
}

// ---- row bands ------------------------------------------------------------------------------

namespace {
// Shared by the whole process; 0 means no cap beyond planRows' own limit of 8.
std::atomic<int> gWorkerCap{0};
}

// Returns the former cap so that a caller can restore it. Negative values count as 0 and lift the
// cap.
int setRowWorkerCap(int cap) { return gWorkerCap.exchange(std::max(cap, 0)); }

// Uses at most 8 workers and no more than there are rows, and aims at four chunks for each, so
// that a worker with cheap rows can take more. The size rounds up so the chunks cover n: 100 rows
// on 16 processors give 8 workers, 32 chunks and size 4, of which 25 are really handed out.
RowPlan planRows(int n, int processors) {
  if (n <= 0) return RowPlan{};
  int workers = std::min({std::max(processors, 1), 8, n});
  const int cap = gWorkerCap.load(std::memory_order_relaxed);
  if (cap > 0) workers = std::min(workers, cap);
  const int chunks = std::min(4 * workers, n);
  const int size = (n + chunks - 1) / chunks;
  return RowPlan{workers, chunks, size};
}

namespace {

// The band crew. A job lives on its caller's stack; the crew's slot points to it while it runs.
struct bandJob {
  const rowsFn* fn;
  int n = 0, size = 0;
  std::atomic<int> cursor{0};
  std::atomic<int> seats{0};  // helpers that may still join (the plan's workers minus the caller)

  void work() {
    for (;;) {
      // Each fetch_add claims a range that no other thread gets. With n = 10 and size 4 the ranges
      // are 0 to 4, 4 to 8 and 8 to 10, and the next claim, 12, ends the loop. Relaxed order is
      // enough, as the counter only has to hand out distinct numbers.
      const int from = cursor.fetch_add(size, std::memory_order_relaxed);
      if (from >= n) return;
      (*fn)(from, std::min(n, from + size));
    }
  }
};

// How long a helper keeps watching for the next fan-out before it sleeps, and how long it sleeps
// without work before it leaves the pool's worker free for good. It watches spinning for kSpin,
// then looking again after short naps until kWatch has passed since its last job: the gaps
// between the passes of one frame are shorter, so the crew is awake for every pass. Waking a
// sleeping thread can take tens of microseconds, and the caller would draw the first bands of
// the pass alone meanwhile.
constexpr auto kSpin = std::chrono::microseconds(50);
constexpr auto kWatch = std::chrono::milliseconds(2);
constexpr auto kRetire = std::chrono::seconds(2);

// Serves one fan-out at a time. The caller that wins taken posts its job, works on it too, clears
// the slot and waits for inside to reach 0 before giving the crew back. Helpers stay between jobs
// to save the cost of starting them again.
struct bandCrew {
  std::atomic<bool> taken{false};      // a caller holds the crew
  std::atomic<bandJob*> job{nullptr};  // the running job, or none
  std::atomic<int> inside{0};          // helpers that may be touching the job
  std::atomic<uint64_t> posted{0};     // counts jobs, so a helper sees a new one
  std::mutex mu;
  std::condition_variable wake;
  int resident = 0;  // helpers on the pool (under mu)
  int sleeping = 0;  // of them, asleep on wake (under mu)

  void helper() {
    // A job may have been posted before this helper started and is then already counted in seen.
    // That is why the loop looks at the slot first and watches the counter only afterwards.
    uint64_t seen = posted.load(std::memory_order_acquire);
    for (;;) {
      if (bandJob* j = job.load(std::memory_order_seq_cst)) {
        // Raised before the slot is looked at again. With sequentially consistent order, either
        // this helper sees the slot cleared or the caller sees the helper inside and waits, so the
        // job cannot vanish while it is used.
        inside.fetch_add(1, std::memory_order_seq_cst);
        // Only while the slot still holds j is j alive: its caller clears the slot, then waits
        // until no helper is inside.
        if (job.load(std::memory_order_seq_cst) == j && j->seats.fetch_sub(1, std::memory_order_relaxed) > 0)
          j->work();
        // From here on the job may be gone. Below, j is only compared as an address, and posted is
        // checked as well because the next job can lie at the same place on the stack.
        inside.fetch_sub(1, std::memory_order_seq_cst);
        seen = posted.load(std::memory_order_acquire);
        // Wait for the next job, not this one again.
        grevel::task::SpinWait wait;
        while (job.load(std::memory_order_acquire) == j && posted.load(std::memory_order_acquire) == seen)
          wait.Turn();
      }
      // Watch for a while, then sleep.
      const auto start = std::chrono::steady_clock::now();
      bool fresh = false;
      for (int spin = 0; !fresh; ++spin) {
        if (posted.load(std::memory_order_acquire) != seen) {
          fresh = true;
          break;
        }
        grevel::task::SpinPause();
        // Reads the clock on every 64th turn only, so that most turns just check the counter.
        if ((spin & 63) == 63 && std::chrono::steady_clock::now() >= start + kSpin) break;
      }
      if (!fresh) {
        grevel::task::BlockingScope blocked;
        while (!fresh && std::chrono::steady_clock::now() < start + kWatch) {
          grevel::task::Nap();
          fresh = posted.load(std::memory_order_acquire) != seen;
        }
        if (!fresh) {
          // The caller raises posted under this same lock, so no job can slip in between the last
          // check of the counter and falling asleep.
          std::unique_lock lock(mu);
          ++sleeping;
          const bool woke =
              wake.wait_for(lock, kRetire, [&] { return posted.load(std::memory_order_acquire) != seen; });
          --sleeping;
          if (!woke) {
            // Signing off under the lock keeps the count exact: the next caller no longer reckons
            // with this helper and hires another if it needs one.
            --resident;
            return;
          }
        }
      }
      // Jobs that came and went meanwhile count as one. If the newest is already over, the slot is
      // empty and the helper goes back to watching.
      seen = posted.load(std::memory_order_acquire);
    }
  }
};

bandCrew& crew() {
  static auto& c = base::Lasting<bandCrew>();  // its helpers outlive any owner
  return c;
}

}  // namespace

// Calls fn with ranges that together cover 0 to n once, possibly on several threads at once and in
// no fixed order, and returns when the last has finished. A plan of one worker makes a single call
// on the caller.
void parallelRows(int n, rowsFn fn) {
  if (n <= 0) return;
  const RowPlan plan = planRows(n, grevel::task::Processors());
  if (plan.workers <= 1) {
    fn(0, n);
    return;
  }
  bandCrew& c = crew();
  bool expected = false;
  // Also fails for a call made from inside a band, whose outer call holds the crew; the inner rows
  // then take the other way instead of waiting for it.
  if (!c.taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    // The crew is busy: the bands go to the pool's tasks. The engine's join helps rather than
    // only waiting, so a painter already on a pool task cannot stall.
    std::atomic<int> cursor{0};
    const int size = plan.size;
    // Each task draws ranges from the shared cursor until none are left, so the indices the pool
    // passes are not needed.
    grevel::task::ParallelRows(plan.workers, plan.workers, [&](int, int) {
      for (;;) {
        const int from = cursor.fetch_add(size, std::memory_order_relaxed);
        if (from >= n) return;
        fn(from, std::min(n, from + size));
      }
    });
    return;
  }
  bandJob job;
  job.fn = &fn;
  job.n = n;
  job.size = plan.size;
  // Limits helpers to the plan even when more are resident: with 2 workers there is one seat, and
  // a helper that finds 0 or less stays out.
  job.seats.store(plan.workers - 1, std::memory_order_relaxed);
  int hire = 0;
  {
    std::scoped_lock lock(c.mu);
    // Hires only the shortfall: 8 workers with 3 residents need 4 more. They are counted before
    // they start, so the next call does not hire for the same places again.
    hire = std::max(0, plan.workers - 1 - c.resident);
    c.resident += hire;
    // The job goes into the slot before the counter moves, so a helper woken by the new count
    // finds it there.
    c.job.store(&job, std::memory_order_seq_cst);
    c.posted.fetch_add(1, std::memory_order_release);
    if (c.sleeping > 0) c.wake.notify_all();
  }
  // Started outside the lock, which a helper takes before it sleeps. One that starts after this
  // job is over finds an empty slot and waits for the next.
  for (int i = 0; i < hire; ++i) grevel::task::Go([] { crew().helper(); });
  // The caller takes chunks as well, so the work gets done even if no helper arrives in time.
  job.work();
  // Clearing the slot stops new helpers from entering; only then does waiting for inside to reach
  // 0 mean something. The wait is also the join, since a helper may still be drawing the last rows
  // when the caller runs out of chunks.
  c.job.store(nullptr, std::memory_order_seq_cst);
  // A helper still inside finishes its last chunk; past a short spin the caller gives its core up
  // for moments, as the helper may be waiting for it.
  grevel::task::SpinWait wait;
  while (c.inside.load(std::memory_order_seq_cst) != 0) wait.Turn();
  // Given back last, when no helper can still be using this job. The release pairs with the
  // acquire of the next caller that takes the crew.
  c.taken.store(false, std::memory_order_release);
}

}  // namespace corv::draw
