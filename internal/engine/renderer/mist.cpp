// The mist shader: the frame under a fog field is shaded in 2 × 2 blocks. Per row pair the cell
// alphas are interpolated bilinearly between cell centres; the columns are walked in segments
// between cell boundaries; every other block samples the noise texture and gets a shade, the
// blocks between take the average of their neighbours. Two pixels are shaded per 64-bit word,
// each colour in its own 16-bit lane. All arithmetic is integer, so the result is exact.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/lasting.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/draw/kernels.h"
#include "internal/engine/renderer/fog.h"
#include "internal/engine/renderer/mist_internal.h"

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
      const auto h = [&](double a, double b) { return frac(std::sin(127.1 * a + 311.7 * b + 7.3 * p) * 43758.5453); };
      return (h(i0, j0) * (1 - su) + h(i1, j0) * su) * (1 - sv) + (h(i0, j1) * (1 - su) + h(i1, j1) * su) * sv;
    };
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        double m = 1.8 * (0.5 * noise(4, 4.0 * x / 256, 4.0 * y / 256) + 0.3 * noise(8, 8.0 * x / 256, 8.0 * y / 256) +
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

void drawMistFog(Image& dst, const fogField& field, int xOff, int yOff, double t) {
  placedField pf;
  if (!place(dst, field, xOff, yOff, t, pf)) return;
  const uint8_t* tex = mistTexture().data();
  const int width = pf.x1 - pf.x0, height = pf.y1 - pf.y0;
  const int n = (width + 1) / 2;
  draw::parallelRows((height + 1) / 2, [&](int from, int to) {
    // Each band thread keeps its shade list from draw to draw: sized once, never handed round,
    // so a draw with more bands at once than the last one allocates nothing either.
    thread_local std::vector<mistShade> list;
    if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
    for (int pair = from; pair < to; ++pair) {
      const int sy = pf.y0 + 2 * pair;
      rowShades(list.data(), n, pf, sy, tex);
      shadeRow(dst.pix.data() + dst.PixOffset(pf.x0, sy), width, list.data());
      if (sy + 1 < pf.y1) shadeRow(dst.pix.data() + dst.PixOffset(pf.x0, sy + 1), width, list.data());
    }
  });
}

}  // namespace corv::renderer
