// The mist shader: the frame under a fog field is shaded in 2 × 2 blocks. Per row pair the cell
// alphas are interpolated bilinearly between cell centres; the columns are walked in segments
// between cell boundaries; every other block samples the noise texture and gets a shade, the
// blocks between take the average of their neighbours. Two pixels are shaded per 64-bit word,
// each colour in its own 16-bit lane, or with AVX2 eight pixels per register in the same lanes.
// All arithmetic is integer, so the result is exact and the same in both forms.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/lasting.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/draw/kernels.h"
#include "internal/engine/renderer/fog.h"
#include "internal/engine/renderer/mist_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORV_MIST_X86 1
#define CORV_AVX2 __attribute__((target("avx2")))
#endif

namespace corv::renderer {

namespace {

using namespace mist;

constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;

int floorDiv32(int v) { return v >> 5; }  // shifts of negative values floor

// The shades of the row pair whose first row is sy (dst coordinates).
void rowShades(mistShade* list, int n, const placedField& pf, int sy, const uint8_t* tex) {
  const fogField& f = *pf.f;
  std::fill(list, list + n, kNeutral);
  const int py = static_cast<int>(sy - pf.fy0);
  const int v = py - 15;
  const int r0 = floorDiv32(v);
  const int fv = v - 32 * r0;
  const int ra = std::clamp(r0, 0, f.ch - 1), rb = std::clamp(r0 + 1, 0, f.ch - 1);
  const uint8_t* dA = f.dark.data() + static_cast<size_t>(ra) * f.cw;
  const uint8_t* dB = f.dark.data() + static_cast<size_t>(rb) * f.cw;
  const uint8_t* uA = f.unexp.data() + static_cast<size_t>(ra) * f.cw;
  const uint8_t* uB = f.unexp.data() + static_cast<size_t>(rb) * f.cw;
  const int wA = 32 - fv, wB = fv;
  // World coordinates only matter modulo 512 (the texture is 256 wide, sampled at x and x / 2).
  const int wy = static_cast<int>((int64_t{sy} - pf.yOff) & 511);
  const int wxBase = static_cast<int>((int64_t{pf.x0} - pf.xOff) & 511);
  const uint8_t* row1 = tex + static_cast<size_t>((wy + pf.s.s1y) & 255) * 256;
  const uint8_t* row2 = tex + static_cast<size_t>(((wy >> 1) + pf.s.s2y) & 255) * 256;
  const int width = pf.x1 - pf.x0;
  const int pxStart = static_cast<int>(pf.x0 - pf.fx0);
  int pos = 0;
  while (pos < width) {
    const int u = pxStart + pos - 15;
    const int c0 = floorDiv32(u);
    const int fu = u - 32 * c0;
    int seg = 32 - fu;
    if (seg & 1) ++seg;
    seg = std::min(seg, width - pos);
    const int ca = std::clamp(c0, 0, f.cw - 1), cb = std::clamp(c0 + 1, 0, f.cw - 1);
    const int M = dA[ca] * wA + dB[ca] * wB, N = dA[cb] * wA + dB[cb] * wB;
    if (M != 0 || N != 0) {
      const int O = uA[ca] * wA + uB[ca] * wB, L = uA[cb] * wA + uB[cb] * wB;
      int e = pos >> 1;
      const int eEnd = (pos + seg + 1) >> 1;
      int P = M * (32 - fu) + N * fu, Q = O * (32 - fu) + L * fu;
      const int dP = 2 * (N - M), dQ = 2 * (L - O);
      if (e & 1) {
        ++e;
        P += dP;
        Q += dQ;
      }
      for (; e < eEnd; e += 2, P += 2 * dP, Q += 2 * dQ) {
        if (P < 1024) continue;
        const int wx = wxBase + 2 * e;
        list[e] = shadeFrom(P, Q, row1[(wx + pf.s.s1x) & 255], row2[((wx >> 1) + pf.s.s2x) & 255]);
      }
    }
    pos += seg;
  }
  for (int e = 1; e < n; e += 2) list[e] = e + 1 < n ? average(list[e - 1], list[e + 1]) : list[e - 1];
}

}  // namespace

const std::array<uint8_t, 256 * 256>& mistTexture() {
  static const std::array<uint8_t, 256 * 256>* tex = [] {
    draw::noteBuilt("mist texture");
    auto* t = &base::Lasting<std::array<uint8_t, 256 * 256>>();
    const auto frac = [](double z) { return z - std::floor(z); };
    const auto noise = [&](int p, double u, double v) {
      const double i = std::floor(u), j = std::floor(v);
      const double fu = u - i, fv = v - j;
      const double su = fu * fu * (3 - 2 * fu), sv = fv * fv * (3 - 2 * fv);
      const auto wrap = [p](double k) {
        int64_t m = static_cast<int64_t>(k) % p;
        return static_cast<double>(m < 0 ? m + p : m);
      };
      const double i0 = wrap(i), i1 = wrap(i + 1), j0 = wrap(j), j1 = wrap(j + 1);
      const auto h = [&](double a, double b) {
        return frac(std::sin(127.1 * a + 311.7 * b + 7.3 * p) * 43758.5453);
      };
      return (h(i0, j0) * (1 - su) + h(i1, j0) * su) * (1 - sv) +
             (h(i0, j1) * (1 - su) + h(i1, j1) * su) * sv;
    };
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        double m = 1.8 * (0.5 * noise(4, 4.0 * x / 256, 4.0 * y / 256) +
                          0.3 * noise(8, 8.0 * x / 256, 8.0 * y / 256) +
                          0.2 * noise(16, 16.0 * x / 256, 16.0 * y / 256) - 0.3);
        m = std::clamp(m, 0.0, 1.0);
        (*t)[static_cast<size_t>(y) * 256 + x] = static_cast<uint8_t>(255 * m * m * (3 - 2 * m));
      }
    return t;
  }();
  return *tex;
}

void shadeRow(uint8_t* row, int n, const mistShade* shades) {
  const int entries = (n + 1) / 2;
  for (int i = 0; i < entries; ++i) {
    const mistShade& s = shades[i];
    if (neutral(s)) continue;
    uint8_t* p = row + 8 * static_cast<size_t>(i);
    if (2 * i + 1 >= n) {
      shadePixel(p, s);
      continue;
    }
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t rb = w & kLanes, ga = (w >> 8) & kLanes;
    if (s.memK != 0) {
      const uint64_t l0 = (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
      const uint64_t l1 = (77u * p[4] + 150u * p[5] + 29u * p[6]) >> 8;
      const uint64_t lum = (l0 | l0 << 16 | l1 << 32 | l1 << 48) * s.memK;
      const uint64_t keep = 256 - s.memK;
      rb = ((rb * keep + lum) >> 8) & kLanes;
      ga = ((ga * keep + lum) >> 8) & kLanes;
    }
    rb = ((rb * s.ik) >> 8) & kLanes;
    ga = ((ga * s.ik) >> 8) & kLanes;
    if (s.im < 256) {
      rb = (((rb * s.im) >> 8) & kLanes) + (s.tint & kLanes);
      ga = (((ga * s.im) >> 8) & kLanes) + ((s.tint >> 8) & kLanes);
    }
    const uint64_t out = ((rb | ga << 8) & ~kAlphaBytes) | (w & kAlphaBytes);
    std::memcpy(p, &out, 8);
  }
}

#ifdef CORV_MIST_X86
namespace {

// Each 64-bit lane's low 16 bits copied to its four 16-bit lanes.
CORV_AVX2 inline __m256i spread16(__m256i v) {
  const __m256i pick = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9,  //
                                        0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
  return _mm256_shuffle_epi8(v, pick);
}

static_assert(sizeof(mistShade) == 32, "a shade's four fields load as one register");

// shadeRow four shades (eight pixels) at a time. It follows the 64-bit form above lane for lane:
// every product stays below 65536 (channels are bytes, factors at most 256), so a 16-bit lane
// holds what the same bits of the 64-bit word hold there, and the bytes come out the same.

CORV_AVX2 void shadeRowAVX2Impl(uint8_t* row, int n, const mistShade* shades) {
  const int entries = (n + 1) / 2;
  const __m256i lanes = _mm256_set1_epi64x(static_cast<int64_t>(kLanes));
  const __m256i alpha = _mm256_set1_epi64x(static_cast<int64_t>(kAlphaBytes));
  const __m256i k256 = _mm256_set1_epi16(256);
  // Luma weights per 16-bit lane: (R, B) words and (G, A) words of each pixel.
  const __m256i wRB = _mm256_set1_epi64x(0x001D004D001D004Dll);  // 29, 77
  const __m256i wGA = _mm256_set1_epi64x(0x0000009600000096ll);  // 0, 150
  int i = 0;
  // Whole groups of four pairs only; a last odd pixel is left to the plain form.
  for (; 2 * (i + 4) <= n; i += 4) {
    const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shades + i));
    const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shades + i + 1));
    const __m256i s2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shades + i + 2));
    const __m256i s3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shades + i + 3));
    // Transposed: one register per field, shade k in 64-bit lane k.
    const __m256i a01 = _mm256_unpacklo_epi64(s0, s1), b01 = _mm256_unpackhi_epi64(s0, s1);
    const __m256i a23 = _mm256_unpacklo_epi64(s2, s3), b23 = _mm256_unpackhi_epi64(s2, s3);
    const __m256i memK = _mm256_permute2x128_si256(a01, a23, 0x20);
    const __m256i ik = _mm256_permute2x128_si256(b01, b23, 0x20);
    const __m256i im = _mm256_permute2x128_si256(a01, a23, 0x31);
    const __m256i tint = _mm256_permute2x128_si256(b01, b23, 0x31);
    const __m256i imFull = _mm256_cmpeq_epi64(im, _mm256_set1_epi64x(256));
    const __m256i noMem = _mm256_cmpeq_epi64(memK, _mm256_setzero_si256());
    const __m256i ikFull = _mm256_cmpeq_epi64(ik, _mm256_set1_epi64x(256));
    if (_mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(imFull, noMem), ikFull)) == -1)
      continue;  // four neutral shades
    uint8_t* p = row + 8 * static_cast<size_t>(i);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i rb = _mm256_and_si256(w, lanes);
    __m256i ga = _mm256_and_si256(_mm256_srli_epi64(w, 8), lanes);
    // Luma of each pixel in both of its (R, B) words and both of its (G, A) words.
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(rb, wRB), _mm256_mullo_epi16(ga, wGA));
    const __m256i total = _mm256_add_epi16(sum, _mm256_srli_epi32(sum, 16));
    const __m256i l = _mm256_srli_epi32(_mm256_slli_epi32(total, 16), 24);
    const __m256i lum = _mm256_or_si256(l, _mm256_slli_epi32(l, 16));
    // A zero memK keeps the channel: (v · 256 + 0) >> 8.
    const __m256i k = spread16(memK);
    const __m256i keep = _mm256_sub_epi16(k256, k);
    const __m256i lk = _mm256_mullo_epi16(lum, k);
    rb = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(rb, keep), lk), 8);
    ga = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(ga, keep), lk), 8);
    const __m256i ikv = spread16(ik);
    rb = _mm256_srli_epi16(_mm256_mullo_epi16(rb, ikv), 8);
    ga = _mm256_srli_epi16(_mm256_mullo_epi16(ga, ikv), 8);
    // An im of 256 skips the tint step: its factor keeps the channel, its tint is dropped.
    const __m256i imv = spread16(im);
    const __m256i t = _mm256_andnot_si256(imFull, tint);
    rb = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(rb, imv), 8), _mm256_and_si256(t, lanes));
    ga = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(ga, imv), 8),
                          _mm256_and_si256(_mm256_srli_epi64(t, 8), lanes));
    const __m256i colour = _mm256_or_si256(rb, _mm256_slli_epi64(ga, 8));
    const __m256i out = _mm256_or_si256(_mm256_andnot_si256(alpha, colour), _mm256_and_si256(w, alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
  }
  if (i < entries) shadeRow(row + 8 * static_cast<size_t>(i), n - 2 * i, shades + i);
}

}  // namespace
#endif

shadeRowFn mist::shadeRowAVX2() {
#ifdef CORV_MIST_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? shadeRowAVX2Impl : nullptr;
#else
  return nullptr;
#endif
}

namespace {

shadeRowFn shadeFn() {
  static const shadeRowFn shade = [] {
    const shadeRowFn v = mist::shadeRowAVX2();
    return v != nullptr ? v : shadeRowFn{shadeRow};
  }();
  return shade;
}

// Shades rows [y0, y1) of the placed field; rows of one pair share their shades.
void shadeRows(Image& dst, const placedField& pf, int y0, int y1) {
  y0 = std::max(y0, pf.y0);
  y1 = std::min(y1, pf.y1);
  if (y0 >= y1) return;
  const uint8_t* tex = mistTexture().data();
  const int width = pf.x1 - pf.x0;
  const int n = (width + 1) / 2;
  const shadeRowFn shade = shadeFn();
  // Each band thread keeps its shade list from draw to draw: sized once, never handed round, so
  // a draw with more bands at once than the last one allocates nothing either.
  thread_local std::vector<mistShade> list;
  if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
  for (int y = y0; y < y1;) {
    const int sy = pf.y0 + ((y - pf.y0) & ~1);
    rowShades(list.data(), n, pf, sy, tex);
    for (const int end = std::min(sy + 2, y1); y < end; ++y)
      shade(dst.pix.data() + dst.PixOffset(pf.x0, y), width, list.data());
  }
}

}  // namespace

void drawMistFog(Image& dst, const fogField& field, int xOff, int yOff, double t) {
  placedField pf;
  if (!place(dst, field, xOff, yOff, t, pf)) return;
  const int height = pf.y1 - pf.y0;
  draw::parallelRows((height + 1) / 2,
                     [&](int from, int to) { shadeRows(dst, pf, pf.y0 + 2 * from, pf.y0 + 2 * to); });
}

void drawMistFogRows(Image& dst, const fogField& field, int xOff, int yOff, double t, int y0, int y1) {
  placedField pf;
  if (place(dst, field, xOff, yOff, t, pf)) shadeRows(dst, pf, y0, y1);
}

}  // namespace corv::renderer
