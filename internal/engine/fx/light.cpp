#include "internal/engine/fx/light.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "internal/engine/fx/guard.h"
#include "internal/engine/fx/light_internal.h"
#include "grevel/task/pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORV_LIGHT_X86 1
#define CORV_AVX2 __attribute__((target("avx2")))
#endif

namespace corv::fx {

namespace {

using namespace lightmath;

constexpr int kTile = 8;    // cells per tile side
constexpr int kStrip = 32;  // columns per strip of the vertical blur

// The blur radius of each plane, core and halo, in cells.
constexpr int kRadius[2] = {1, 5};
// Rows a plane's ring holds while it walks down: the 2r + 1 of the running sums and the rest of the
// four rows blurred across at once.
constexpr size_t ringRows(int radius) { return static_cast<size_t>(2 * radius + 4); }

void clearRect(std::vector<float>& plane, int w, const Box& r) {
  if (r.Empty()) return;
  for (int y = r.y0; y < r.y1; ++y)
    std::fill(plane.begin() + (static_cast<ptrdiff_t>(y) * w + r.x0) * 3,
              plane.begin() + (static_cast<ptrdiff_t>(y) * w + r.x1) * 3, 0.0f);
}

// ---- the blur's row and strip kernels -------------------------------------------------------
// Every form keeps one running sum per channel and adds and drops cells in the order of the
// reference, so all give the same floats; the vector forms only hold a cell's three channels in
// one register (the fourth lane is 0 and never stored) and walk four rows side by side, so that
// the sums' chains of additions overlap instead of waiting on each other.

#ifdef CORV_LIGHT_X86
inline __m128 load3(const float* p) {
  // Two floats as one unaligned 64-bit load (a double load would claim an 8-byte alignment a
  // cell's address does not have).
  const __m128 rg = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  return _mm_movelh_ps(rg, _mm_load_ss(p + 2));
}
inline void store3(float* p, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
  _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

// The horizontal pass over N rows at once: row k reads in[k] and writes out[k]. Where both the
// cell and the one after it lie in [x0, x1), a cell is read and written as four floats, its
// neighbour's first one riding along in the fourth lane: nothing reads that lane, and the
// neighbour's own store, which comes next, overwrites what was written there.
template <int N>
void blurRowsVec(const float* const* rowsIn, float* const* rowsOut, int x0, int x1, int radius, float s) {
  // The rows' pointers and sums in locals, every loop over the rows unrolled, so that the sums
  // stay in registers.
  const float* in[N];
  float* out[N];
  __m128 sum[N];
#pragma GCC unroll 4
  for (int k = 0; k < N; ++k) {
    in[k] = rowsIn[k];
    out[k] = rowsOut[k];
    sum[k] = _mm_setzero_ps();
  }
  const __m128 sv = _mm_set1_ps(s);
  for (int x = x0; x < std::min(x1, x0 + radius); ++x)
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) sum[k] = _mm_add_ps(sum[k], load3(in[k] + x * 3));
  // Any cell, with the edges' checks and three floats at a time.
  auto edge = [&](int x) {
    const int xa = x + radius;
    if (xa < x1)
#pragma GCC unroll 4
      for (int k = 0; k < N; ++k) sum[k] = _mm_add_ps(sum[k], load3(in[k] + xa * 3));
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) store3(out[k] + x * 3, _mm_mul_ps(sv, sum[k]));
    const int xr = x - radius;
    if (xr >= x0)
#pragma GCC unroll 4
      for (int k = 0; k < N; ++k) sum[k] = _mm_sub_ps(sum[k], load3(in[k] + xr * 3));
  };
  // The cells that add, store and drop a cell before the last one.
  const int from = std::max(x0, x0 + radius), to = std::min(x1, x1 - radius - 1);
  int x = x0;
  for (; x < std::min(from, x1); ++x) edge(x);
  for (; x < to; ++x) {
    const int xa = x + radius, xr = x - radius;
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
      sum[k] = _mm_add_ps(sum[k], _mm_loadu_ps(in[k] + xa * 3));
      _mm_storeu_ps(out[k] + x * 3, _mm_mul_ps(sv, sum[k]));
      sum[k] = _mm_sub_ps(sum[k], _mm_loadu_ps(in[k] + xr * 3));
    }
  }
  for (; x < x1; ++x) edge(x);
}
#endif

// Waits until count reaches through. Caught up with the task that counts, it waits for enough, a
// few rows more than it needs, so that it does not ask for the line that task writes after every
// row.
void waitFor(const std::atomic<int>& count, int through, int enough) {
  if (count.load(std::memory_order_acquire) >= through) return;
  grevel::task::SpinWait wait;
  while (count.load(std::memory_order_acquire) < enough) wait.Turn(8);
}

// Rows in[k] blurred horizontally into out[k] within [x0, x1), for k below n (at most 4).
void blurRowSet(const float* const* in, float* const* out, int n, int x0, int x1, int radius, float s) {
#ifdef CORV_LIGHT_X86
  if (n == 4) {
    blurRowsVec<4>(in, out, x0, x1, radius, s);
    return;
  }
  for (int k = 0; k < n; ++k) blurRowsVec<1>(in + k, out + k, x0, x1, radius, s);
#else
  for (int k = 0; k < n; ++k) {
    const float* row = in[k];
    float* dst = out[k];
    float r = 0, g = 0, b = 0;
    for (int x = x0; x < std::min(x1, x0 + radius); ++x) {
      r += row[x * 3];
      g += row[x * 3 + 1];
      b += row[x * 3 + 2];
    }
    for (int x = x0; x < x1; ++x) {
      const int xa = x + radius;
      if (xa < x1) {
        r += row[xa * 3];
        g += row[xa * 3 + 1];
        b += row[xa * 3 + 2];
      }
      dst[x * 3] = s * r;
      dst[x * 3 + 1] = s * g;
      dst[x * 3 + 2] = s * b;
      const int xr = x - radius;
      if (xr >= x0) {
        r -= row[xr * 3];
        g -= row[xr * 3 + 1];
        b -= row[xr * 3 + 2];
      }
    }
  }
#endif
}

// Rows [ya, yb) of src blurred horizontally into dst within [x0, x1).
void blurRows(const float* src, float* dst, int w, int x0, int x1, int ya, int yb, int radius, float s) {
  for (int y = ya; y < yb; y += 4) {
    const int n = std::min(4, yb - y);
    const float* in[4];
    float* out[4];
    for (int k = 0; k < n; ++k) {
      in[k] = src + static_cast<size_t>(y + k) * w * 3;
      out[k] = dst + static_cast<size_t>(y + k) * w * 3;
    }
    blurRowSet(in, out, n, x0, x1, radius, s);
  }
}

// One row of the vertical pass over n values: sums gain add (when there is one), out takes s times
// the sums, and the sums lose sub (when there is one), the order of the column strips' steps.
template <bool Add, bool Sub>
void columnStepT(float* sums, const float* add, const float* sub, float* out, int n, float s) {
  int i = 0;
#ifdef CORV_LIGHT_X86
  const __m128 sv = _mm_set1_ps(s);
  for (; i + 4 <= n; i += 4) {
    __m128 v = _mm_loadu_ps(sums + i);
    if constexpr (Add) v = _mm_add_ps(v, _mm_loadu_ps(add + i));
    _mm_storeu_ps(out + i, _mm_mul_ps(sv, v));
    if constexpr (Sub) v = _mm_sub_ps(v, _mm_loadu_ps(sub + i));
    _mm_storeu_ps(sums + i, v);
  }
#endif
  for (; i < n; ++i) {
    float v = sums[i];
    if constexpr (Add) v += add[i];
    out[i] = s * v;
    if constexpr (Sub) v -= sub[i];
    sums[i] = v;
  }
}

void columnStep(float* sums, const float* add, const float* sub, float* out, int n, float s) {
  if (add != nullptr) {
    if (sub != nullptr) {
      columnStepT<true, true>(sums, add, sub, out, n, s);
    } else {
      columnStepT<true, false>(sums, add, sub, out, n, s);
    }
  } else if (sub != nullptr) {
    columnStepT<false, true>(sums, add, sub, out, n, s);
  } else {
    columnStepT<false, false>(sums, add, sub, out, n, s);
  }
}

// The vertical pass of one strip of columns [c0, c1) (at most kStrip), rows [y0, y1), from src
// into dst.
void blurStrip(const float* src, float* dst, int w, int c0, int c1, int y0, int y1, int radius, float s) {
  alignas(16) float sums[kStrip * 3];
  const int vals = (c1 - c0) * 3;
  std::fill(sums, sums + vals, 0.0f);
  auto at = [&](const float* p, int y) { return p + (static_cast<size_t>(y) * w + c0) * 3; };
  // sums[i] op= in[i] for every value of the strip.
  auto addRow = [&](const float* in) {
    int i = 0;
#ifdef CORV_LIGHT_X86
    for (; i + 4 <= vals; i += 4)
      _mm_store_ps(sums + i, _mm_add_ps(_mm_load_ps(sums + i), _mm_loadu_ps(in + i)));
#endif
    for (; i < vals; ++i) sums[i] += in[i];
  };
  auto subRow = [&](const float* in) {
    int i = 0;
#ifdef CORV_LIGHT_X86
    for (; i + 4 <= vals; i += 4)
      _mm_store_ps(sums + i, _mm_sub_ps(_mm_load_ps(sums + i), _mm_loadu_ps(in + i)));
#endif
    for (; i < vals; ++i) sums[i] -= in[i];
  };
  for (int y = y0; y < std::min(y1, y0 + radius); ++y) addRow(at(src, y));
  for (int y = y0; y < y1; ++y) {
    const int ya = y + radius;
    if (ya < y1) addRow(at(src, ya));
    float* out = dst + (static_cast<size_t>(y) * w + c0) * 3;
    int i = 0;
#ifdef CORV_LIGHT_X86
    const __m128 sv = _mm_set1_ps(s);
    for (; i + 4 <= vals; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(sv, _mm_load_ps(sums + i)));
#endif
    for (; i < vals; ++i) out[i] = s * sums[i];
    const int yr = y - radius;
    if (yr >= y0) subRow(at(src, yr));
  }
}

// ---- the composite's vector form ------------------------------------------------------------
// With AVX2 a row pair's light is interpolated and tone-mapped eight channel values at a time and
// screen-blended a block at a time. The arithmetic is the scalar form's, lane by lane, so the
// bytes are the same.

#ifdef CORV_LIGHT_X86
// screenK of n values (the list padded to a multiple of 8).
CORV_AVX2 void screenKAVX2(const float* lv, int32_t* kv, int n) {
  const __m256 zero = _mm256_setzero_ps(), c380 = _mm256_set1_ps(380.0f), one = _mm256_set1_ps(1.0f);
  const __m256 scale = _mm256_set1_ps(257.00394f), top = _mm256_set1_ps(65536.0f);
  for (int i = 0; i < n; i += 8) {
    const __m256 v = _mm256_loadu_ps(lv + i);
    const __m256 lit = _mm256_cmp_ps(v, zero, _CMP_GT_OQ);
    __m256 t = _mm256_mul_ps(_mm256_div_ps(v, _mm256_add_ps(_mm256_div_ps(v, c380), one)), scale);
    t = _mm256_min_ps(_mm256_max_ps(t, zero), top);  // NaN becomes 0, as in clampTrunc
    const __m256i k = _mm256_and_si256(_mm256_cvttps_epi32(t), _mm256_castps_si256(lit));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kv + i), k);
  }
}

// Two pixels screened by the factors k8 (R, G, B, 0 twice).
CORV_AVX2 inline void screenTwoAVX2(uint8_t* px, __m256i k8) {
  const __m256i d = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(px)));
  const __m256i inv = _mm256_sub_epi32(_mm256_set1_epi32(255), d);
  const __m256i r = _mm256_add_epi32(d, _mm256_srli_epi32(_mm256_mullo_epi32(inv, k8), 16));
  const __m256i p16 = _mm256_packus_epi32(r, r);
  const __m256i p8 = _mm256_packus_epi16(p16, p16);
  const uint64_t word = static_cast<uint32_t>(_mm256_extract_epi32(p8, 0)) |
                        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_extract_epi32(p8, 4))) << 32;
  std::memcpy(px, &word, 8);
}

// One row pair of the composite: cells [x0, x1) of the rows top and bottom interpolated by fy into
// col; each pair of neighbouring cells (cx, cx + 1) serves two blocks, the one at column 4cx (the
// sample lies at cx + 0.625) and the one at 4cx − 2 (at cx + 0.125), so both blocks' light, and
// their factors, come out of whole rows of cells at once. Then the blocks whose tile is lit and
// whose light shows are blended.
CORV_AVX2 void compositePairAVX2(const float* top, const float* bottom, float fy, int x0, int x1,
                                 const uint8_t* tileRow, uint8_t* row0, uint8_t* row1, int W, float* col,
                                 float* la, float* lb, int32_t* ka, int32_t* kb) {
  // The pixels the blocks blend, asked for now so that they arrive while the light is worked out.
  for (int c = std::max(0, 4 * x0 - 2); c < std::min(W, 4 * x1); c += 16)
    for (uint8_t* row : {row0, row1})
      if (row != nullptr)
        _mm_prefetch(reinterpret_cast<const char*>(row + static_cast<size_t>(c) * 4), _MM_HINT_T0);
  const int n = 3 * (x1 - x0);
  const float* t = top + 3 * static_cast<size_t>(x0);
  const float* b = bottom + 3 * static_cast<size_t>(x0);
  const __m256 fyv = _mm256_set1_ps(fy);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 tv = _mm256_loadu_ps(t + i);
    _mm256_storeu_ps(col + i,
                     _mm256_add_ps(tv, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(b + i), tv), fyv)));
  }
  for (; i < n; ++i) col[i] = t[i] + (b[i] - t[i]) * fy;
  // Pairs of cells: m from 0 to x1 − x0 − 2, three values each.
  const int pairs = x1 - x0 - 1;
  if (pairs <= 0) return;
  const int m3 = 3 * pairs;
  const __m256 fa = _mm256_set1_ps(0.625f), fb = _mm256_set1_ps(0.125f);
  for (i = 0; i < m3; i += 8) {
    const __m256 l = _mm256_loadu_ps(col + i);
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(col + i + 3), l);
    _mm256_storeu_ps(la + i, _mm256_add_ps(l, _mm256_mul_ps(d, fa)));
    _mm256_storeu_ps(lb + i, _mm256_add_ps(l, _mm256_mul_ps(d, fb)));
  }
  screenKAVX2(la, ka, m3);
  screenKAVX2(lb, kb, m3);
  const __m128i rgbOnly = _mm_set_epi32(0, -1, -1, -1);
  const __m128i white = _mm_set1_epi32(65536);
  const __m256i top255 = _mm256_set1_epi16(255);
  for (int m = 0; m < pairs; ++m) {
    const int cx = x0 + m;
    if (tileRow[cx / kTile] == 0) continue;
    if (4 * cx - 2 >= 0 && 4 * cx + 2 <= W) {
      // The four pixels from 4cx − 2 on at once, the first two screened by lb's factors and the
      // others by la's, as sixteen 16-bit lanes: ((255 − d)·k) >> 16 is the high half of the
      // product. A factor of 65536 (white) does not fit and gives 255.
      const float* a = la + 3 * static_cast<size_t>(m);
      const float* b = lb + 3 * static_cast<size_t>(m);
      const bool showA = !(a[0] + a[1] + a[2] < kVisible), showB = !(b[0] + b[1] + b[2] < kVisible);
      if (!showA && !showB) continue;
      const __m128i zero = _mm_setzero_si128();
      const __m128i kA =
          showA ? _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ka + 3 * m)), rgbOnly)
                : zero;
      const __m128i kB =
          showB ? _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kb + 3 * m)), rgbOnly)
                : zero;
      const __m256i k16 = _mm256_set_m128i(_mm_packus_epi32(kA, kA), _mm_packus_epi32(kB, kB));
      const __m128i wA = _mm_cmpeq_epi32(kA, white), wB = _mm_cmpeq_epi32(kB, white);
      const __m256i w255 =
          _mm256_and_si256(_mm256_set_m128i(_mm_packs_epi32(wA, wA), _mm_packs_epi32(wB, wB)), top255);
      for (uint8_t* row : {row0, row1}) {
        if (row == nullptr) continue;
        uint8_t* px = row + static_cast<size_t>(4 * cx - 2) * 4;
        const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px)));
        __m256i r = _mm256_add_epi16(d, _mm256_mulhi_epu16(_mm256_sub_epi16(top255, d), k16));
        r = _mm256_or_si256(r, w255);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(px),
                         _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
      }
      continue;
    }
    for (int which = 0; which < 2; ++which) {
      const int c = which == 0 ? 4 * cx : 4 * cx - 2;
      if (c < 0 || c >= W) continue;
      const float* l = (which == 0 ? la : lb) + 3 * static_cast<size_t>(m);
      if (l[0] + l[1] + l[2] < kVisible) continue;
      const int32_t* k = (which == 0 ? ka : kb) + 3 * static_cast<size_t>(m);
      if (c + 1 < W) {
        const __m128i k4 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k)), rgbOnly);
        const __m256i k8 = _mm256_broadcastsi128_si256(k4);
        screenTwoAVX2(row0 + static_cast<size_t>(c) * 4, k8);
        if (row1 != nullptr) screenTwoAVX2(row1 + static_cast<size_t>(c) * 4, k8);
      } else {
        for (uint8_t* px : {row0, row1}) {
          if (px == nullptr) continue;
          px += static_cast<size_t>(c) * 4;
          for (int ch = 0; ch < 3; ++ch) px[ch] = screen(px[ch], static_cast<uint32_t>(k[ch]));
        }
      }
    }
  }
}
#endif

bool compositeAVX2() {
#ifdef CORV_LIGHT_X86
  static const bool on = draw::AVX2Kernels() != nullptr;
  return on;
#else
  return false;
#endif
}

// A band's rows for the vector form, kept by the thread from frame to frame.
struct pairScratch {
  std::vector<float> col, la, lb;
  std::vector<int32_t> ka, kb;
  void fit(int cells) {
    const size_t vals = 3 * static_cast<size_t>(cells) + 16;
    if (col.size() < vals) {
      for (auto* v : {&col, &la, &lb}) v->assign(vals, 0.0f);
      for (auto* v : {&ka, &kb}) v->assign(vals, 0);
    }
  }
};

std::atomic<int> gSplitRounds{-1};

}  // namespace

int lightBuffer::setSplitRounds(int mode) { return gSplitRounds.exchange(mode < 0 ? -1 : mode > 0 ? 1 : 0); }

void lightBuffer::reset(int W, int H, int ox, int oy) {
  W = std::max(W, 0);
  H = std::max(H, 0);
  // The last pixel of a row samples the cell right of its own: at a width of 4k + 3 that cell
  // is one beyond W/4 + 2, so the sizes round (W + 1)/4 (likewise for the height).
  const int nw = (W + 1) / 4 + 2, nh = (H + 1) / 4 + 2;
  if (nw == w && nh == h && !rgb.empty()) {
    // Once bloomed, the area holds the box; a box grown after the bloom is cleared as well.
    if (area.Empty() || draw::Intersect(box, area) != box) clearRect(rgb, w, box);
    clearRect(rgb, w, area);
  } else {
    w = nw;
    h = nh;
    const size_t n = static_cast<size_t>(3) * nw * nh;
    rgb.assign(n, 0.0f);
    halo.assign(n, 0.0f);
    tmp.assign(n, 0.0f);
    const size_t row = static_cast<size_t>(3) * nw;
    for (int plane = 0; plane < 2; ++plane)
      for (int round = 0; round < 2; ++round) {
        sweeps_[plane].ring[round].assign(ringRows(kRadius[plane]) * row, 0.0f);
        sweeps_[plane].sums[round].assign(row, 0.0f);
      }
    tilesW = (nw + kTile - 1) / kTile;
    tilesH = (nh + kTile - 1) / kTile;
    lit.assign(static_cast<size_t>(tilesW) * tilesH, 0);
  }
  anyLit = false;
  combined_ = false;
  queued_.clear();
  box = {};
  area = {};
  originX = ox - 4;
  originY = oy - 4;
}

void lightBuffer::mark(int x0, int y0, int x1, int y1) {
  x1 = std::min(x1, w - 1);
  x0 = std::max(x0, 0);
  if (x1 < x0) return;
  y1 = std::min(y1, h - 1);
  y0 = std::max(y0, 0);
  if (y1 < y0) return;
  anyLit = true;
  const Box r{x0, y0, x1 + 1, y1 + 1};
  if (box.Empty()) {
    box = r;
  } else {
    box = {std::min(box.x0, r.x0), std::min(box.y0, r.y0), std::max(box.x1, r.x1), std::max(box.y1, r.y1)};
  }
}

bool lightBuffer::placeRadial(const Light& l, placed& p) {
  if (!(l.Intensity > 0) || !(l.Radius > 0)) return false;
  if (!finite(l.X) || !finite(l.Y) || !finite(l.Radius) || !finite(l.Intensity)) return false;
  const double cx = (l.X - originX) * 0.25, cy = (l.Y - originY) * 0.25;
  const double rc = std::max(0.25 * l.Radius, 0.75);
  const double fx0 = std::floor(cx - rc), fx1 = std::ceil(cx + rc);
  const double fy0 = std::floor(cy - rc), fy1 = std::ceil(cy + rc);
  if (fx1 < 0 || fy1 < 0 || fx0 >= w || fy0 >= h) return false;
  // Clamped to one cell beyond the buffer before the conversion: mark clips there anyway.
  const int x0 = static_cast<int>(std::max(fx0, -1.0)), x1 = static_cast<int>(std::min<double>(fx1, w));
  const int y0 = static_cast<int>(std::max(fy0, -1.0)), y1 = static_cast<int>(std::min<double>(fy1, h));
  mark(x0, y0, x1, y1);
  p.img = nullptr;
  p.cx = cx;
  p.cy = cy;
  p.rc2 = rc * rc;
  p.r = static_cast<float>(l.Color.r * l.Intensity);
  p.g = static_cast<float>(l.Color.g * l.Intensity);
  p.b = static_cast<float>(l.Color.b * l.Intensity);
  p.x0 = std::max(0, x0);
  p.x1 = std::min(w - 1, x1) + 1;
  p.y0 = std::max(0, y0);
  p.y1 = std::min(h - 1, y1) + 1;
  return p.x0 < p.x1 && p.y0 < p.y1;
}

bool lightBuffer::placeStamp(const Image& img, double x, double y, float k, placed& p) {
  if (img.Empty() || !finite(x) || !finite(y)) return false;
  const double fx = std::round((x - originX) * 0.25), fy = std::round((y - originY) * 0.25);
  if (!(std::abs(fx) < kFarAway && std::abs(fy) < kFarAway)) return false;
  const int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
  const int pw = img.width, ph = img.height;
  if (cx + pw < 0 || cy + ph < 0 || cx >= w || cy >= h) return false;
  mark(cx, cy, cx + pw, cy + ph);
  p.img = &img;
  p.r = k;
  p.px = cx;
  p.py = cy;
  p.x0 = std::max(0, cx);
  p.x1 = std::min(w, cx + pw);
  p.y0 = std::max(0, cy);
  p.y1 = std::min(h, cy + ph);
  return p.x0 < p.x1 && p.y0 < p.y1;
}

template <typename F>
void lightBuffer::lineSpots(grevel::render::Color c, double x0, double y0, double x1, double y1,
                            double radius, double intensity, const F& to) {
  if (!finite(x0) || !finite(y0) || !finite(x1) || !finite(y1)) return;
  const double len = std::hypot(x1 - x0, y1 - y0);
  if (!(len / 6 < kFarAway)) return;
  const int n = static_cast<int>(len / 6) + 1;
  Light spot;
  spot.Radius = radius;
  spot.Color = c;
  spot.Intensity = intensity / std::sqrt(static_cast<double>(n));
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    spot.X = x0 + t * (x1 - x0);
    spot.Y = y0 + t * (y1 - y0);
    to(spot);
  }
}

void lightBuffer::addRows(const placed& p, int ya, int yb) {
  const int j0 = std::max(ya, p.y0), j1 = std::min(yb, p.y1);
  if (p.img != nullptr) {
    const float k = p.r;
    for (int j = j0; j < j1; ++j) {
      const uint8_t* s = p.img->Row(j - p.py) + static_cast<size_t>(p.x0 - p.px) * 4;
      float* v = rgb.data() + (static_cast<size_t>(j) * w + static_cast<size_t>(p.x0)) * 3;
      for (int i = p.x0; i < p.x1; ++i, s += 4, v += 3) {
        if (s[3] == 0) continue;
        v[0] += static_cast<float>(s[0]) * k;
        v[1] += static_cast<float>(s[1]) * k;
        v[2] += static_cast<float>(s[2]) * k;
      }
    }
    return;
  }
  for (int j = j0; j < j1; ++j) {
    const double dy = j + 0.5 - p.cy;
    float* row = rgb.data() + static_cast<size_t>(j) * w * 3;
    for (int i = p.x0; i < p.x1; ++i) {
      const double dx = i + 0.5 - p.cx;
      const double f = 1 - (dx * dx + dy * dy) / p.rc2;
      if (!(f > 0)) continue;
      const float ff = static_cast<float>(f * f);
      float* v = row + static_cast<size_t>(i) * 3;
      v[0] += ff * p.r;
      v[1] += ff * p.g;
      v[2] += ff * p.b;
    }
  }
}

void lightBuffer::addRadial(const Light& l) {
  placed p;
  if (placeRadial(l, p)) addRows(p, 0, h);
}

void lightBuffer::addStamp(const Image& img, double x, double y, float k) {
  placed p;
  if (placeStamp(img, x, y, k, p)) addRows(p, 0, h);
}

void lightBuffer::addLine(grevel::render::Color c, double x0, double y0, double x1, double y1, double radius,
                          double intensity) {
  lineSpots(c, x0, y0, x1, y1, radius, intensity, [&](const Light& spot) { addRadial(spot); });
}

void lightBuffer::queueRadial(const Light& l) {
  placed p;
  if (placeRadial(l, p)) queued_.push_back(p);
}

void lightBuffer::queueStamp(const Image& img, double x, double y, float k) {
  placed p;
  if (placeStamp(img, x, y, k, p)) queued_.push_back(p);
}

void lightBuffer::queueLine(grevel::render::Color c, double x0, double y0, double x1, double y1,
                            double radius, double intensity) {
  lineSpots(c, x0, y0, x1, y1, radius, intensity, [&](const Light& spot) { queueRadial(spot); });
}

void lightBuffer::copyHalo() {
  for (int y = area.y0; y < area.y1; ++y) {
    const size_t from = (static_cast<size_t>(y) * w + area.x0) * 3;
    std::memcpy(halo.data() + from, rgb.data() + from,
                static_cast<size_t>(area.x1 - area.x0) * 3 * sizeof(float));
  }
}

// The gathered light is finished and copied for the halo in one band pass; then the two planes
// blur side by side, each on its own workers walking down its rows; then the combine's band pass.
void lightBuffer::bloom() {
  if (!anyLit) return;
  area = draw::Intersect(grow(box, kMargin), {0, 0, w, h});
  if (area.Empty()) return;
  const int y0 = area.y0;
  draw::parallelRows(area.y1 - y0, [&](int from, int to) {
    for (const placed& p : queued_) addRows(p, y0 + from, y0 + to);
    for (int y = y0 + from; y < y0 + to; ++y) {
      const size_t at = (static_cast<size_t>(y) * w + area.x0) * 3;
      std::memcpy(halo.data() + at, rgb.data() + at,
                  static_cast<size_t>(area.x1 - area.x0) * 3 * sizeof(float));
    }
  });
  // With four workers or more each round of each plane has its own, the second following the
  // first a few rows behind; with fewer each plane's two rounds go together. The tasks are taken
  // in order, so a second round only ever waits on a first one that is under way.
  struct alignas(64) counter {
    std::atomic<int> rows{0};
  };
  counter made[2];
  const int mode = gSplitRounds.load(std::memory_order_relaxed);
  const bool split = mode >= 0 ? mode == 1 : draw::planRows(4, grevel::task::Processors()).workers >= 4;
  draw::parallelRows(split ? 4 : 2, [&](int from, int to) {
    for (int task = from; task < to; ++task) {
      const int plane = task % 2;
      std::vector<float>& p = plane == 0 ? rgb : halo;
      if (split) {
        sweep(p, kRadius[plane], sweeps_[plane], task / 2, task / 2 + 1, &made[plane].rows);
      } else {
        sweep(p, kRadius[plane], sweeps_[plane], 0, 2, nullptr);
      }
    }
  });
  queued_.clear();
  combine();
  combined_ = true;
}

// Blurs the plane twice over the area, in place, as two box blurs across then down would, with the
// same floats: the vertical pass keeps one running sum per value, added to and taken from in the
// order of the column strips. Each round blurs its input across four rows at a time into its ring,
// a row as soon as the running sums reach it; the first round's rows down are written back into
// the plane, where the second round reads them, and the second round's rows down are the result.
// A row is overwritten only once every round has read it.
void lightBuffer::sweep(std::vector<float>& plane, int radius, sweepScratch& scratch, int firstRound,
                        int lastRound, std::atomic<int>* made) {
  const int x0 = area.x0, x1 = area.x1, y0 = area.y0, y1 = area.y1;
  const float s = static_cast<float>(1.0 / (2 * radius + 1));
  const int cap = static_cast<int>(ringRows(radius));
  const size_t rowVals = static_cast<size_t>(w) * 3, first = static_cast<size_t>(x0) * 3;
  const int vals = (x1 - x0) * 3;
  float* const data = plane.data();
  auto row = [&](int y) { return data + static_cast<size_t>(y) * rowVals; };
  struct walk {
    float* ring;
    float* sums;
    int across;  // the next input row to blur across
    int down;    // the next row of the result
  };
  walk rounds[2];
  for (int k = firstRound; k < lastRound; ++k) {
    rounds[k] = {scratch.ring[k].data(), scratch.sums[k].data(), y0, y0};
    std::fill(rounds[k].sums + first, rounds[k].sums + first + vals, 0.0f);
  }
  auto slot = [&](const walk& q, int y) {
    return q.ring + static_cast<size_t>((y - y0) % cap) * rowVals + first;
  };
  // The input through row upTo blurred across, four rows at a time; ready(r) first makes the input
  // rows before r.
  auto across = [&](walk& q, int upTo, const auto& ready) {
    while (q.across <= upTo) {
      const int n = std::min(4, y1 - q.across);
      ready(q.across + n);
      const float* in[4];
      float* out[4];
      for (int i = 0; i < n; ++i) {
        in[i] = row(q.across + i);
        out[i] = slot(q, q.across + i) - first;
      }
      blurRowSet(in, out, n, x0, x1, radius, s);
      q.across += n;
    }
  };
  // The running sums start with the rows above the reach of the first result, in order.
  auto start = [&](walk& q, const auto& ready) {
    for (int y = y0; y < std::min(y1, y0 + radius); ++y) {
      across(q, y, ready);
      const float* add = slot(q, y);
      float* sums = q.sums + first;
      for (int i = 0; i < vals; ++i) sums[i] += add[i];
    }
  };
  // The next row of the result.
  auto down = [&](walk& q, const auto& ready) {
    const int y = q.down;
    const float* add = nullptr;
    if (y + radius < y1) {
      across(q, y + radius, ready);
      add = slot(q, y + radius);
    }
    const float* sub = y - radius >= y0 ? slot(q, y - radius) : nullptr;
    columnStep(q.sums + first, add, sub, row(y) + first, vals, s);
    ++q.down;
  };
  // The plane itself is the first round's input, and its results, once made, the second's.
  const auto input = [](int) {};
  if (firstRound == 0 && lastRound == 2) {
    const auto firstResults = [&](int through) {
      while (rounds[0].down < through) down(rounds[0], input);
    };
    start(rounds[0], input);
    start(rounds[1], firstResults);
    while (rounds[1].down < y1) down(rounds[1], firstResults);
  } else if (firstRound == 0) {
    start(rounds[0], input);
    while (rounds[0].down < y1) {
      down(rounds[0], input);
      made->store(rounds[0].down, std::memory_order_release);
    }
  } else {
    const auto published = [&](int through) { waitFor(*made, through, std::min(y1, through + 8)); };
    start(rounds[1], published);
    while (rounds[1].down < y1) down(rounds[1], published);
  }
}

// Like the slow form beside the tests, it keeps one running sum per channel and adds and drops
// cells in the same order, so both give the same floats: this one only splits the rows among the
// band workers and walks the columns in strips of 32.
void lightBuffer::boxBlurArea(std::vector<float>& src, std::vector<float>& tmp, int w, int radius,
                              const Box& area) {
  if (radius <= 0 || area.Empty()) return;
  const float s = static_cast<float>(1.0 / (2 * radius + 1));
  const int x0 = area.x0, x1 = area.x1, y0 = area.y0, y1 = area.y1;
  draw::parallelRows(y1 - y0, [&](int from, int to) {
    blurRows(src.data(), tmp.data(), w, x0, x1, y0 + from, y0 + to, radius, s);
  });
  const int strips = (x1 - x0 + kStrip - 1) / kStrip;
  draw::parallelRows(strips, [&](int from, int to) {
    for (int strip = from; strip < to; ++strip) {
      const int c0 = x0 + strip * kStrip, c1 = std::min(x1, c0 + kStrip);
      blurStrip(tmp.data(), src.data(), w, c0, c1, y0, y1, radius, s);
    }
  });
}

// Combines core and halo into tmp over the area and flags the tiles whose light shows. A pixel's
// sample also reads the cells to the right of and below its own, so a bright cell in the first
// column or row of its tile flags the tile to its left, above, and above-left as well.
void lightBuffer::combine() {
  std::fill(lit.begin(), lit.end(), 0);
  draw::parallelRows(area.y1 - area.y0, [&](int from, int to) {
    for (int j = area.y0 + from; j < area.y0 + to; ++j) combineSpan(j, area.x0, area.x1);
  });
}

// Cells [i0, i1) of row j. Rows of one tile may sit in two bands and columns in two strips, and a
// first row or column flags the tile above or to the left: the flags are set atomically, once per
// tile the span reaches.
void lightBuffer::combineSpan(int j, int i0, int i1) {
  const size_t row = static_cast<size_t>(j) * w * 3;
  const float* core = rgb.data() + row;
  const float* wide = halo.data() + row;
  float* out = tmp.data() + row;
  int v = 3 * i0;
  const int v1 = 3 * i1;
#ifdef CORV_LIGHT_X86
  const __m128 k = _mm_set1_ps(0.55f);
  for (; v + 4 <= v1; v += 4)
    _mm_storeu_ps(out + v, _mm_add_ps(_mm_loadu_ps(core + v), _mm_mul_ps(k, _mm_loadu_ps(wide + v))));
#endif
  for (; v < v1; ++v) out[v] = core[v] + 0.55f * wide[v];
  const int ty = j / kTile;
  const bool firstRow = j % kTile == 0 && ty > 0;
  auto flag = [&](int x, int y) {
    std::atomic_ref<uint8_t>(lit[static_cast<size_t>(y) * tilesW + x]).store(1, std::memory_order_relaxed);
  };
  auto visible = [&](int i) {
    const float* c = out + static_cast<size_t>(i) * 3;
    return c[0] + c[1] + c[2] >= kVisible;
  };
  for (int i = i0; i < i1;) {
    const int tx = i / kTile, end = std::min(i1, (tx + 1) * kTile);
    const int from = i;
    i = end;
#ifdef CORV_LIGHT_X86
    // A cell whose three values are all below 0.4 (or not numbers) cannot show: when no value of
    // the span reaches 0.4, none of its cells is looked at.
    int v = 3 * from;
    const int vEnd = 3 * end;
    const __m128 low = _mm_set1_ps(0.4f);
    __m128 any = _mm_setzero_ps();
    for (; v + 4 <= vEnd; v += 4) any = _mm_or_ps(any, _mm_cmpge_ps(_mm_loadu_ps(out + v), low));
    bool maybe = _mm_movemask_ps(any) != 0;
    for (; v < vEnd && !maybe; ++v) maybe = out[v] >= 0.4f;
    if (!maybe) continue;
#endif
    // Only a tile's first cell lies in its first column.
    const bool firstCol = from % kTile == 0 && tx > 0 && visible(from);
    bool shows = firstCol;
    for (int c = from; c < end && !shows; ++c) shows = visible(c);
    if (!shows) continue;
    flag(tx, ty);
    if (firstCol) flag(tx - 1, ty);
    if (firstRow) flag(tx, ty - 1);
    if (firstCol && firstRow) flag(tx - 1, ty - 1);
  }
}

bool lightBuffer::prepareComposite(const Image& dst) {
  if (!anyLit || dst.Empty()) return false;
  if (!combined_) combine();
  combined_ = false;
  return true;
}

void lightBuffer::composite(Image& dst, int ox, int oy) {
  (void)ox;
  (void)oy;
  if (!prepareComposite(dst)) return;
  const int H = dst.height;
  draw::parallelRows((H + 1) / 2,
                     [&](int from, int to) { compositeRows(dst, 2 * from, std::min(H, 2 * to)); });
}

void lightBuffer::compositeRows(Image& dst, int rowFrom, int rowTo) const {
  const int W = dst.width, H = dst.height;
  rowFrom = std::max(rowFrom, 0);
  rowTo = std::min(rowTo, H);
  if (rowFrom >= rowTo) return;
  const bool vec = compositeAVX2();
  thread_local pairScratch scratch;
  if (vec) scratch.fit(w);
  for (int p = rowFrom / 2; 2 * p < rowTo; ++p) {
    const float v = samplePos(2 * p);
    const int cy = static_cast<int>(v);
    const float fy = v - static_cast<float>(cy);
    if (!(area.y0 <= cy && cy + 1 < area.y1)) continue;
    // Both rows of the pair share its light; where a band's edge parts them, each band blends
    // its own.
    const int first = std::max(2 * p, rowFrom), last = std::min(2 * p + 2, rowTo);
    uint8_t* row0 = dst.Row(first);
    uint8_t* row1 = first + 1 < last ? dst.Row(first + 1) : nullptr;
    const float* top = tmp.data() + static_cast<size_t>(cy) * w * 3;
    const float* bottom = top + static_cast<size_t>(w) * 3;
    const uint8_t* tileRow = lit.data() + static_cast<size_t>(cy / kTile) * tilesW;
#ifdef CORV_LIGHT_X86
    if (vec) {
      // Run by run of lit tiles: the pairs (cx, cx + 1) with cx in [a, b), whose light needs the
      // cells [a, b + 1).
      const int last = area.x1 - 1;
      for (int a = area.x0; a < last;) {
        if (tileRow[a / kTile] == 0) {
          a = (a / kTile + 1) * kTile;
          continue;
        }
        int b = a;
        while (b < last && tileRow[b / kTile] != 0) b = std::min(last, (b / kTile + 1) * kTile);
        compositePairAVX2(top, bottom, fy, a, b + 1, tileRow, row0, row1, W, scratch.col.data(),
                          scratch.la.data(), scratch.lb.data(), scratch.ka.data(), scratch.kb.data());
        a = b;
      }
      continue;
    }
#endif
    int lastCx = -1;
    bool tileLit = false;
    column left{}, right{};
    for (int c = 0; c < W;) {
      const float u = samplePos(c);
      const int cx = static_cast<int>(u);
      const float fx = u - static_cast<float>(cx);
      if (!(area.x0 <= cx && cx + 1 < area.x1)) {
        c += 2;
        continue;
      }
      if (cx != lastCx) {
        lastCx = cx;
        const int t = cx / kTile;
        tileLit = tileRow[t] != 0;
        if (!tileLit) {
          const int n = static_cast<int>(std::ceil((static_cast<float>(kTile * (t + 1)) - 0.5f) * 4.0f));
          c = n > c + 2 ? (n & ~1) : c + 2;
          continue;
        }
        left = sampleColumn(top + static_cast<size_t>(cx) * 3, bottom + static_cast<size_t>(cx) * 3, fy);
        right =
            sampleColumn(top + static_cast<size_t>(cx + 1) * 3, bottom + static_cast<size_t>(cx + 1) * 3, fy);
      } else if (!tileLit) {
        c += 2;
        continue;
      }
      const float lr = left.c[0] + (right.c[0] - left.c[0]) * fx;
      const float lg = left.c[1] + (right.c[1] - left.c[1]) * fx;
      const float lb = left.c[2] + (right.c[2] - left.c[2]) * fx;
      if (lr + lg + lb < kVisible) {
        c += 2;
        continue;
      }
      const uint32_t kr = screenK(lr), kg = screenK(lg), kb = screenK(lb);
      auto blendPair = [&](uint8_t* px) {
        if (c + 1 < W) {
          // Both pixels of the block lie inside the target: one 64-bit word.
          uint64_t word;
          std::memcpy(&word, px, 8);
          uint8_t b[8];
          std::memcpy(b, &word, 8);
          b[0] = screen(b[0], kr);
          b[1] = screen(b[1], kg);
          b[2] = screen(b[2], kb);
          b[4] = screen(b[4], kr);
          b[5] = screen(b[5], kg);
          b[6] = screen(b[6], kb);
          std::memcpy(px, b, 8);
        } else {
          px[0] = screen(px[0], kr);
          px[1] = screen(px[1], kg);
          px[2] = screen(px[2], kb);
        }
      };
      blendPair(row0 + static_cast<size_t>(c) * 4);
      if (row1 != nullptr) blendPair(row1 + static_cast<size_t>(c) * 4);
      c += 2;
    }
  }
}

}  // namespace corv::fx
