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

namespace corv::renderer {

namespace {

constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;
constexpr mistShade kNeutral{0, 256, 256, 0};

int floorDiv32(int v) { return v >> 5; }  // shifts of negative values floor

struct scroll {
  int s1x, s1y, s2x, s2y;  // reduced into 0..255
};

scroll scrollAt(double t) {
  if (!std::isfinite(t)) t = 0;
  t = std::clamp(t, -1e12, 1e12);
  const auto tr = [](double v) { return static_cast<int>(static_cast<int64_t>(v) & 255); };
  return {tr(9 * t), tr(4 * t), tr(-5 * t), tr(7 * t)};
}

// The shade of a block from its interpolated alpha and unexplored values (both 1024 times the
// byte value) and its two texture samples.
mistShade shadeFrom(int P, int Q, int t1, int t2) {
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

mistShade average(const mistShade& a, const mistShade& b) {
  mistShade s;
  s.memK = (a.memK + b.memK) >> 1;
  s.ik = (a.ik + b.ik) >> 1;
  s.im = (a.im + b.im) >> 1;
  // Byte by byte, rounding down, without carries between bytes.
  s.tint = (a.tint & b.tint) + (((a.tint ^ b.tint) >> 1) & 0x7F7F7F7F7F7F7F7Full);
  return s;
}

bool neutral(const mistShade& s) { return s.ik == 256 && s.memK == 0 && s.im == 256; }

// One pixel by the plain rules.
void shadePixel(uint8_t* p, const mistShade& s) {
  const uint32_t luma = (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
  for (int c = 0; c < 3; ++c) {
    uint64_t v = p[c];
    if (s.memK != 0) v = (v * (256 - s.memK) + luma * s.memK) >> 8;
    v = (s.ik * v) >> 8;
    if (s.im < 256) v = ((s.im * v) >> 8) + ((s.tint >> (8 * c)) & 255);
    p[c] = static_cast<uint8_t>(v);
  }
}

struct placedField {
  const fogField* f;
  int64_t fx0, fy0;       // the field's screen origin
  int x0, y0, x1, y1;     // the clipped rectangle in dst coordinates
  int xOff, yOff;
  scroll s;
};

bool place(const Image& dst, const fogField& f, int xOff, int yOff, double t, placedField& out) {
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

void drawMistFogReference(Image& dst, const fogField& field, int xOff, int yOff, double t) {
  placedField pf;
  if (!place(dst, field, xOff, yOff, t, pf)) return;
  const auto& tex = mistTexture();
  const fogField& f = field;
  const int width = pf.x1 - pf.x0;
  const int n = (width + 1) / 2;
  const auto cellAt = [&](const std::vector<uint8_t>& l, int c, int r) {
    return int{l[static_cast<size_t>(std::clamp(r, 0, f.ch - 1)) * f.cw + std::clamp(c, 0, f.cw - 1)]};
  };
  // The shade of an even entry of the row pair starting at screen row sy, from first principles.
  const auto evenShade = [&](int e, int sy) {
    const int64_t px = pf.x0 + 2 * int64_t{e} - pf.fx0, py = sy - pf.fy0;
    const int64_t u = px - 15, v = py - 15;
    const int64_t c0 = static_cast<int64_t>(std::floor(u / 32.0)), r0 = static_cast<int64_t>(std::floor(v / 32.0));
    const int fu = static_cast<int>(u - 32 * c0), fv = static_cast<int>(v - 32 * r0);
    const auto lerp2 = [&](const std::vector<uint8_t>& l) {
      const int a = cellAt(l, int(c0), int(r0)), b = cellAt(l, int(c0) + 1, int(r0));
      const int c = cellAt(l, int(c0), int(r0) + 1), d = cellAt(l, int(c0) + 1, int(r0) + 1);
      const int left = a * (32 - fv) + c * fv, right = b * (32 - fv) + d * fv;
      return left * (32 - fu) + right * fu;
    };
    const int P = lerp2(f.dark), Q = lerp2(f.unexp);
    const int64_t wx = pf.x0 + 2 * int64_t{e} - pf.xOff, wy = sy - int64_t{pf.yOff};
    const auto mod256 = [](int64_t k) { return static_cast<size_t>(((k % 256) + 256) % 256); };
    const int64_t hx = static_cast<int64_t>(std::floor(wx / 2.0)), hy = static_cast<int64_t>(std::floor(wy / 2.0));
    const int t1 = tex[mod256(wy + pf.s.s1y) * 256 + mod256(wx + pf.s.s1x)];
    const int t2 = tex[mod256(hy + pf.s.s2y) * 256 + mod256(hx + pf.s.s2x)];
    return shadeFrom(P, Q, t1, t2);
  };
  for (int sy = pf.y0; sy < pf.y1; ++sy) {
    const int pairY = pf.y0 + 2 * ((sy - pf.y0) / 2);
    for (int sx = pf.x0; sx < pf.x1; ++sx) {
      const int e = (sx - pf.x0) / 2;
      mistShade s;
      if (e % 2 == 0) {
        s = evenShade(e, pairY);
      } else if (e + 1 < n) {
        s = average(evenShade(e - 1, pairY), evenShade(e + 1, pairY));
      } else {
        s = evenShade(e - 1, pairY);
      }
      if (neutral(s)) continue;
      shadePixel(dst.pix.data() + dst.PixOffset(sx, sy), s);
    }
  }
}

}  // namespace corv::renderer
