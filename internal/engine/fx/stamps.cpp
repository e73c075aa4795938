/*
 * Builds round coverage masks on first request, keeps them for the life of the process, and blends
 * them or filled quadrilaterals into premultiplied pictures. A drawing call turns shape, seed and
 * size into a shared stamp through stampFor, cuts the stamp's square down to the clip and the
 * picture, then mixes the colour in row by row. Streaks are runs of blendStamp calls; shards use
 * no stamp and test each pixel centre with inQuad. The cache is the only state shared here and
 * guards itself. Picture bytes are written without a lock, so threads drawing into one picture
 * need clips that do not overlap.
 */
#include "internal/engine/fx/stamps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <cstring>
#include <tuple>

#include "internal/engine/draw/built.h"
#include "internal/engine/fx/guard.h"
#include "internal/engine/fx/stamps_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corv::fx {

namespace {

using namespace stampmath;

// Holds values stampFor has already normalised, so sizes that round alike share an entry: 7.6 and
// 8.4 both become radius 8.
struct stampKey {
  Shape shape;
  int r;
  uint16_t variant;
  friend bool operator<(const stampKey& a, const stampKey& b) {
    return std::tie(a.shape, a.r, a.variant) < std::tie(b.shape, b.r, b.variant);
  }
};

// The cache: a map under its mutex, entries never removed. The table of atomic pointers in
// front of it lets a stamp already built be found without the lock (the one the band workers
// and other renderers ask for again and again); a miss takes the mutex and builds.
struct stampCache {
  // Guards the map only; the fast table is read without it.
  std::mutex mu;
  std::map<stampKey, std::unique_ptr<const stamp>> stamps;
  // One slot per shape, radius and variant, 3 · 57 · 4 = 684, null until built. The 3 relies on
  // soft, puff and blob having the enum values 0 to 2; another cached shape needs a larger table.
  std::array<std::atomic<const stamp*>, 3 * (kMaxStampRadius + 1) * 4> fast{};
};

stampCache& cache() {
  // Lives for the process; stamps are shared by all.
  static auto& c = draw::built<stampCache>("stampCache");
  return c;
}

// Does no range check, so the arguments must be normalised first. Puff, radius 8, variant 3 gives
// (1 · 57 + 8) · 4 + 3 = 263; the largest index is (2 · 57 + 56) · 4 + 3 = 683.
size_t fastIndex(Shape shape, int r, uint16_t variant) {
  return (static_cast<size_t>(shape) * (kMaxStampRadius + 1) + static_cast<size_t>(r)) * 4 + variant;
}

// Clamps before the cast, since converting an out-of-range double to a byte is undefined; the
// fraction is dropped, so 78.7 becomes 78.
uint8_t byteOf(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Floor rather than truncation keeps the result from going negative: −0.25 gives 0.75.
double frac(double v) { return v - std::floor(v); }

// Depends on the corner alone, so neighbouring noise cells agree on the corners they share and the
// noise has no seams.
double cornerHash(double i, double j) { return frac(std::sin(127.1 * i + 311.7 * j) * 43758.5453); }

// ---- vector rows of blendStamp --------------------------------------------------------------
// Four pixels at a time in 16-bit lanes. Each pixel's coverage k = (A · cov) >> 8 is spread over
// its four lanes. Over: every byte becomes (S·k + d·(255 − k)) / 255 with S the colour and 255 for
// the alpha byte, which is k + d·(255 − k)/255 exactly; add: d + S·k/255 capped, S 0 for alpha. A
// pixel with k 0 comes out unchanged either way, as the plain form leaves it. All products stay
// below 65536 and the division by 255 is exact, so the bytes are the plain form's.
#if defined(__x86_64__) || defined(__i386__)
#define CORV_STAMPS_X86 1

// Multiplies by 32897 and shifts right by 23 in all, which equals t / 255 truncated for every
// unsigned 16-bit t: 65025 gives 255 and 65024 gives 254.
inline __m128i div255(__m128i t) {
  return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// The coverage of pixels i..i+3 as k, two pixels' four lanes each in lo and hi.
inline void coverage(const uint8_t* cov, int A, __m128i& lo, __m128i& hi) {
  int32_t c4;
  // The copy reads exactly four bytes at any alignment, so the caller must have four pixels left
  // in the row.
  std::memcpy(&c4, cov, 4);
  __m128i k = _mm_unpacklo_epi8(_mm_cvtsi32_si128(c4), _mm_setzero_si128());
  // A reaches 256, so the largest product is 255 · 256 = 65280. That fits an unsigned lane, and
  // the logical shift brings it back to 255.
  k = _mm_srli_epi16(_mm_mullo_epi16(k, _mm_set1_epi16(static_cast<short>(A))), 8);
  k = _mm_unpacklo_epi16(k, k);  // k0 k0 k1 k1 k2 k2 k3 k3
  lo = _mm_unpacklo_epi32(k, k);
  hi = _mm_unpackhi_epi32(k, k);
}

// Returns how many pixels it did (a multiple of 4).
int overRowSSE2(uint8_t* d, const uint8_t* cov, int w, int A, unsigned R, unsigned G, unsigned B) {
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255);
  const __m128i S = _mm_setr_epi16(static_cast<short>(R), static_cast<short>(G), static_cast<short>(B), 255,
                                   static_cast<short>(R), static_cast<short>(G), static_cast<short>(B), 255);
  int i = 0;
  for (; i + 4 <= w; i += 4) {
    int32_t c4;
    std::memcpy(&c4, cov + i, 4);
    // Four uncovered pixels are left unread and unwritten, yet still count as done because i
    // advances.
    if (c4 == 0) continue;
    __m128i klo, khi;
    coverage(cov + i, A, klo, khi);
    uint8_t* p = d + 4 * static_cast<size_t>(i);
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i dlo = _mm_unpacklo_epi8(dv, zero), dhi = _mm_unpackhi_epi8(dv, zero);
    // The two products share the weight 255, so their sum is at most 65025 and cannot wrap. With S
    // 200, k 128 and d 40: (25600 + 5080) / 255 = 120.
    const __m128i lo =
        div255(_mm_add_epi16(_mm_mullo_epi16(S, klo), _mm_mullo_epi16(dlo, _mm_sub_epi16(k255, klo))));
    const __m128i hi =
        div255(_mm_add_epi16(_mm_mullo_epi16(S, khi), _mm_mullo_epi16(dhi, _mm_sub_epi16(k255, khi))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
  }
  return i;
}

int addRowSSE2(uint8_t* d, const uint8_t* cov, int w, int A, unsigned R, unsigned G, unsigned B) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i S = _mm_setr_epi16(static_cast<short>(R), static_cast<short>(G), static_cast<short>(B), 0,
                                   static_cast<short>(R), static_cast<short>(G), static_cast<short>(B), 0);
  int i = 0;
  for (; i + 4 <= w; i += 4) {
    int32_t c4;
    std::memcpy(&c4, cov + i, 4);
    if (c4 == 0) continue;
    __m128i klo, khi;
    coverage(cov + i, A, klo, khi);
    uint8_t* p = d + 4 * static_cast<size_t>(i);
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Only the colour product is divided, before the old byte is added, to truncate where the
    // plain loop does. A lane can reach 510, which the saturating pack below brings to 255.
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(dv, zero), div255(_mm_mullo_epi16(S, klo)));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(dv, zero), div255(_mm_mullo_epi16(S, khi)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));  // caps at 255
  }
  return i;
}
#endif

}  // namespace

void prepareStampCache() { (void)cache(); }

const stamp* stampFor(Shape shape, uint16_t seed, float size) {
  if (!std::isfinite(size)) return nullptr;
  // Rounding and clamping happen in float, because a huge finite size would not fit an int. 0.2
  // gives radius 1, 8.5 gives 9 and 300 gives 56.
  float rf = std::trunc(size + 0.5f);
  int r = rf < 1.0f ? 1 : rf > static_cast<float>(kMaxStampRadius) ? kMaxStampRadius : static_cast<int>(rf);
  // Folding every other shape onto soft also keeps the table index in range for streaks, shards
  // and unknown values.
  Shape kind = (shape == ShapePuff || shape == ShapeBlob) ? shape : ShapeSoft;
  // Soft stamps ignore the seed, so a single variant avoids four identical copies.
  uint16_t variant = kind == ShapeSoft ? 0 : static_cast<uint16_t>(seed & 3);
  stampCache& c = cache();
  auto& slot = c.fast[fastIndex(kind, r, variant)];
  // The acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished pixels behind it.
  if (const stamp* st = slot.load(std::memory_order_acquire)) return st;
  std::lock_guard lock(c.mu);
  // Looks again under the lock, as another thread may have built the stamp since the load above.
  // Building while holding the lock ensures one build per key. Should a builder throw, the entry
  // stays null and the next request tries again.
  auto& held = c.stamps[{kind, r, variant}];
  if (!held) {
    switch (kind) {
      case ShapePuff:
        held = std::make_unique<const stamp>(puffStamp(r, variant));
        break;
      case ShapeBlob:
        held = std::make_unique<const stamp>(blobStamp(r, variant));
        break;
      default:
        held = std::make_unique<const stamp>(softStamp(r));
        break;
    }
    slot.store(held.get(), std::memory_order_release);
  }
  return held.get();
}

// Coverage is 255 · (1 − d²)², with d the distance from the centre over r + 0.5. The extra half
// keeps the outermost pixels on the axes above zero: at radius 1 the centre is 255, the sides 78
// and the corners 3.
stamp softStamp(int r) {
  stamp st;
  st.r = r;
  const int n = 2 * r + 1;
  st.a.assign(static_cast<size_t>(n) * n, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double d = std::hypot(x - r, y - r) / (r + 0.5);
      if (d < 1) {
        double k = 1 - d * d;
        st.a[static_cast<size_t>(y) * n + x] = byteOf(k * (255 * k));
      }
    }
  return st;
}

stamp puffStamp(int r, uint16_t variant) {
  stamp st;
  st.r = r;
  const int n = 2 * r + 1;
  st.a.assign(static_cast<size_t>(n) * n, 0);
  // Moves each variant to another region of the noise, so the same formula gives four different
  // puffs.
  const double e = 3.1 + 17.3 * variant;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double u = (x - r) / (r + 0.5), v = (y - r) / (r + 0.5);
      double h = std::hypot(u, v);
      if (!(h < 1)) continue;
      double n1 = valueNoise(2.2 * u + e, 2.2 * v - e);
      double n2 = valueNoise(4.7 * u - e, 4.7 * v + 0.5 * e);
      double n3 = valueNoise(9.1 * u, 9.1 * v + e);
      // The weights add up to 1, so m stays within the noise's range of 0 to 1.
      double m = 0.5 * n1 + 0.3 * n2 + 0.2 * n3;
      double k = 1 - h * h;
      // Noise thickens the middle but eats into the rim, which makes the edge ragged. At the
      // centre (k = 1) m = 0.5 gives 0.9. Further out, at k = 0.25, m = 0.5 gives about −0.04 and
      // leaves a hole, while m = 0 gives 0.03.
      double c = (0.45 + 0.9 * m) * k * k - m * 0.25 * (1 - k);
      if (c > 0) st.a[static_cast<size_t>(y) * n + x] = byteOf(255 * std::min(1.0, c));
    }
  return st;
}

stamp blobStamp(int r, uint16_t variant) {
  stamp st;
  st.r = r;
  const int n = 2 * r + 1;
  const size_t cells = static_cast<size_t>(n) * n;
  st.a.assign(cells, 0);
  // stampBlob recognises a shaded stamp by this array not being empty.
  st.shade.assign(cells, 0);
  st.glint.assign(cells, 0);
  const double g = 5.7 * variant;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double u = (x - r) / (r + 0.5), v = (y - r) / (r + 0.5);
      double t = std::atan2(v, u);
      // The outline's radius in this direction, between 0.66 and 1.06: three broad lobes with
      // seven small ones on top, turned by the variant.
      double s = 0.86 + 0.14 * std::sin(3 * t + g) + 0.06 * std::sin(7 * t - 2 * g);
      double q = std::hypot(u, v) / s;
      // A ramp about one pixel wide smooths the edge: half coverage on the outline (q = 1), full
      // about half a pixel inside, none as far outside.
      double c = std::min(1.0, std::max(0.0, 0.5 + (1 - q) * (r + 0.5)));
      if (!(c > 0)) continue;
      const size_t i = static_cast<size_t>(y) * n + x;
      st.a[i] = byteOf(255 * c);
      // q passes 1 on the outer half of the ramp, so the max keeps the root real. Shade runs from
      // 255 at the centre to 140 at the outline.
      st.shade[i] = byteOf((0.55 + 0.45 * std::sqrt(std::max(0.0, 1 - q * q))) * 255);
      // The glint peaks at 200 up and left of the centre and fades to 0 at a distance of 0.3.
      double w = std::hypot(u + 0.36, v + 0.38);
      if (w < 0.3) st.glint[i] = byteOf(200 * (1 - w / 0.3));
    }
  return st;
}

// Blends the four corner hashes of the cell with weights whose slope is zero at the cell's
// borders, so no creases show between cells. A fraction of 0.25 gets weight 0.0625 · 2.5 = 0.156.
double valueNoise(double x, double y) {
  double ix = std::floor(x), iy = std::floor(y);
  double fx = x - ix, fy = y - iy;
  double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  return (1 - sy) * (cornerHash(ix, iy) * (1 - sx) + cornerHash(ix + 1, iy) * sx) +
         sy * (cornerHash(ix, iy + 1) * (1 - sx) + cornerHash(ix + 1, iy + 1) * sx);
}

void blendStamp(Image& dst, const stamp& st, Blend blend, double x, double y, float r, float g, float b,
                float a) {
  blendStamp(dst, st, blend, x, y, r, g, b, a, draw::BoundsOf(dst));
}

void blendStamp(Image& dst, const stamp& st, Blend blend, double x, double y, float r, float g, float b,
                float a, const Box& clip) {
  int cx, cy;
  if (!floorInt(x, cx) || !floorInt(y, cy)) return;
  // The row pointers below are not checked again; this intersection is what keeps them inside both
  // the stamp and the picture.
  const Box box = stampBox(cx, cy, st.r, draw::Intersect(clip, draw::BoundsOf(dst)));
  if (box.Empty()) return;
  const int A = opacity256(a);
  if (A == 0) return;
  const unsigned R = colourByte(r), G = colourByte(g), B = colourByte(b);
  const int n = st.n();
  for (int yy = box.y0; yy < box.y1; ++yy) {
    // Starts at the stamp cell that falls on box.x0, skipping what is cut off. With centre x 2,
    // radius 4 and a box from 0, that is column 0 − (2 − 4) = 2.
    const uint8_t* cov =
        st.a.data() + static_cast<size_t>(yy - (cy - st.r)) * n + static_cast<size_t>(box.x0 - (cx - st.r));
    uint8_t* d = dst.pix.data() + dst.PixOffset(box.x0, yy);
    const int w = box.x1 - box.x0;
    int i = 0;
#ifdef CORV_STAMPS_X86
    // The vector row does whole groups of four and the loops below finish the rest: a width of 10
    // leaves 2 pixels. Only d is moved on, because cov is indexed by i.
    i = blend == BlendAdd ? addRowSSE2(d, cov, w, A, R, G, B) : overRowSSE2(d, cov, w, A, R, G, B);
    d += 4 * static_cast<size_t>(i);
#endif
    if (blend == BlendAdd) {
      for (; i < w; ++i, d += 4) {
        const unsigned k = (static_cast<unsigned>(A) * cov[i]) >> 8;
        if (k == 0) continue;
        d[0] = static_cast<uint8_t>(std::min(255u, d[0] + R * k / 255));
        d[1] = static_cast<uint8_t>(std::min(255u, d[1] + G * k / 255));
        d[2] = static_cast<uint8_t>(std::min(255u, d[2] + B * k / 255));
      }
    } else {
      for (; i < w; ++i, d += 4) {
        // With A 128 and coverage 200, k is 100; colour 255 over a byte of 30 gives (25500 + 4650)
        // / 255 = 118. At A 256 and coverage 255, k is 255 and the pixel is replaced outright.
        const unsigned k = (static_cast<unsigned>(A) * cov[i]) >> 8;
        if (k == 0) continue;
        const unsigned nk = 255 - k;
        d[0] = static_cast<uint8_t>((R * k + d[0] * nk) / 255);
        d[1] = static_cast<uint8_t>((G * k + d[1] * nk) / 255);
        d[2] = static_cast<uint8_t>((B * k + d[2] * nk) / 255);
        d[3] = static_cast<uint8_t>(k + nk * d[3] / 255);
      }
    }
  }
}

void stampBlob(Image& dst, Blend blend, uint16_t seed, double x, double y, double size, float r, float g,
               float b, float a) {
  stampBlob(dst, blend, seed, x, y, size, r, g, b, a, draw::BoundsOf(dst));
}

void stampBlob(Image& dst, Blend blend, uint16_t seed, double x, double y, double size, float r, float g,
               float b, float a, const Box& clip) {
  const stamp* st = stampFor(ShapeBlob, seed, static_cast<float>(size));
  if (st == nullptr) return;
  // Added blobs ignore shade and glint and take the plain path.
  if (blend == BlendAdd || st->shade.empty()) {
    blendStamp(dst, *st, blend, x, y, r, g, b, a, clip);
    return;
  }
  int cx, cy;
  if (!floorInt(x, cx) || !floorInt(y, cy)) return;
  const Box box = stampBox(cx, cy, st->r, draw::Intersect(clip, draw::BoundsOf(dst)));
  if (box.Empty()) return;
  const int A = opacity256(a);
  if (A == 0) return;
  const unsigned R = colourByte(r), G = colourByte(g), B = colourByte(b);
  const int n = st->n();
  for (int yy = box.y0; yy < box.y1; ++yy) {
    const size_t row = static_cast<size_t>(yy - (cy - st->r)) * n;
    uint8_t* d = dst.pix.data() + dst.PixOffset(box.x0, yy);
    for (int xx = box.x0; xx < box.x1; ++xx, d += 4) {
      const size_t i = row + static_cast<size_t>(xx - (cx - st->r));
      const unsigned k = (static_cast<unsigned>(A) * st->a[i]) >> 8;
      if (k == 0) continue;
      const unsigned s = st->shade[i], p = st->glint[i];
      // Shade darkens the colour, then the glint lifts all three channels equally towards white.
      // Colour 150 at shade 140 without glint gives 82. The cap keeps the blended result within a
      // byte.
      const unsigned r2 = std::min(255u, R * s / 255 + p);
      const unsigned g2 = std::min(255u, G * s / 255 + p);
      const unsigned b2 = std::min(255u, B * s / 255 + p);
      const unsigned nk = 255 - k;
      d[0] = static_cast<uint8_t>((r2 * k + d[0] * nk) / 255);
      d[1] = static_cast<uint8_t>((g2 * k + d[1] * nk) / 255);
      d[2] = static_cast<uint8_t>((b2 * k + d[2] * nk) / 255);
      d[3] = static_cast<uint8_t>(k + nk * d[3] / 255);
    }
  }
}

void drawStreak(Image& dst, Blend blend, double x0, double y0, double x1, double y1, double size, float r,
                float g, float b, float a) {
  drawStreak(dst, blend, x0, y0, x1, y1, size, r, g, b, a, draw::BoundsOf(dst));
}

void drawStreak(Image& dst, Blend blend, double x0, double y0, double x1, double y1, double size, float r,
                float g, float b, float a, const Box& clip) {
  const stamp* st = stampFor(ShapeSoft, 0, static_cast<float>(size));
  if (st == nullptr) return;
  // The stamp is looked up once and reused at each point. Points lie at most 0.8 pixels apart, so
  // stamps overlap and build up along the streak. A streak of no length still draws two stamps on
  // its head.
  streakStamps(x0, y0, x1, y1, a,
               [&](double x, double y, float op) { blendStamp(dst, *st, blend, x, y, r, g, b, op, clip); });
}

void drawShard(Image& dst, double x, double y, double size, double angle, float r, float g, float b,
               float a) {
  drawShard(dst, x, y, size, angle, r, g, b, a, draw::BoundsOf(dst));
}

void drawShard(Image& dst, double x, double y, double size, double angle, float r, float g, float b, float a,
               const Box& clip) {
  if (!finite(x) || !finite(y) || !finite(size) || !finite(angle)) return;
  const double s = size;
  // Corners follow the outline in order, since inQuad takes consecutive ones as edges.
  const double px[4] = {-s, s, 0.6 * s, -0.8 * s};
  const double py[4] = {-0.55 * s, -0.22 * s, 0.55 * s, 0.44 * s};
  const double co = std::cos(angle), si = std::sin(angle);
  double xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    xs[i] = px[i] * co - py[i] * si + x;
    ys[i] = px[i] * si + py[i] * co + y;
  }
  // Brightness swings between 0.55 and 1 with the angle, so a spinning shard flickers as its facet
  // turns.
  const float m = static_cast<float>(0.55 + 0.45 * std::abs(std::cos(1.7 * angle)));
  const unsigned R = colourByte(std::min(255.0f, r * m + 18 * m));
  const unsigned G = colourByte(std::min(255.0f, g * m + 18 * m));
  const unsigned B = colourByte(std::min(255.0f, b * m + 18 * m));
  // This opacity runs to 255, not 256 as for stamps, because it is itself the blend weight, with
  // nA as its complement. At 0 the bytes come out unchanged.
  const unsigned A = static_cast<unsigned>(clampTrunc(255.0f * a, 0, 255));
  const Box bounds = draw::Intersect(clip, draw::BoundsOf(dst));
  // Box limits in double first: the corners may lie far outside the picture.
  const double minX = std::min({xs[0], xs[1], xs[2], xs[3]}), maxX = std::max({xs[0], xs[1], xs[2], xs[3]});
  const double minY = std::min({ys[0], ys[1], ys[2], ys[3]}), maxY = std::max({ys[0], ys[1], ys[2], ys[3]});
  const double bx0 = std::max<double>(bounds.x0, std::floor(minX));
  // Box ends are exclusive while these limits are inclusive, hence the − 1.
  const double bx1 = std::min<double>(bounds.x1 - 1, std::ceil(maxX));
  const double by0 = std::max<double>(bounds.y0, std::floor(minY));
  const double by1 = std::min<double>(bounds.y1 - 1, std::ceil(maxY));
  // Leaves when nothing overlaps; past this point the limits lie inside the picture and fit an
  // int.
  if (!(bx0 <= bx1) || !(by0 <= by1)) return;
  const unsigned nA = 255 - A;
  for (int yy = static_cast<int>(by0); yy <= static_cast<int>(by1); ++yy) {
    uint8_t* d = dst.pix.data() + dst.PixOffset(static_cast<int>(bx0), yy);
    for (int xx = static_cast<int>(bx0); xx <= static_cast<int>(bx1); ++xx, d += 4) {
      // Tests the pixel's centre, so shard edges are hard, without partial coverage.
      if (!inQuad(xx + 0.5, yy + 0.5, xs, ys)) continue;
      d[0] = static_cast<uint8_t>((R * A + d[0] * nA) / 255);
      d[1] = static_cast<uint8_t>((G * A + d[1] * nA) / 255);
      d[2] = static_cast<uint8_t>((B * A + d[2] * nA) / 255);
      d[3] = static_cast<uint8_t>(A + d[3] * nA / 255);
    }
  }
}

// Takes the cross product of each edge with the point; the point is inside when all nonzero signs
// agree. This holds for convex outlines, such as the shard's. If all four corners coincide, every
// product is 0 and any point counts as inside, leaving the caller's box as the only limit.
bool inQuad(double px, double py, const double xs[4], const double ys[4]) {
  int sign = 0;  // 0 until the first edge that is not through the point
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const double c = (py - ys[i]) * (xs[j] - xs[i]) - (px - xs[i]) * (ys[j] - ys[i]);
    // A point on an edge's line has no side there, so the other edges decide.
    if (c == 0) continue;
    const int s = c > 0 ? 1 : -1;
    if (sign == 0) {
      sign = s;
    } else if (s != sign) {
      return false;
    }
  }
  return true;
}

}  // namespace corv::fx
