/*
 * Turns a glyph kind into a signed distance, and that distance into an outlined, shaded picture.
 * glyphDist composes each icon from polygons, boxes, rings, discs and line segments; renderGlyph
 * samples it once per pixel and converts the distance to coverage. GlyphImage puts a mutex-guarded
 * cache in front of renderGlyph, while paintGlyph renders afresh and glyphSDF exposes the bare
 * shape. The cache is the one piece of state that changes after its first use; the computed
 * polygons are fixed once built.
 */
#include "internal/engine/hudart/glyph.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

#include "base/lasting.h"

namespace corv::hudart {

// Tracks the smallest squared distance to an edge and takes a single square root at the end. The
// sign comes from counting edge crossings, so either winding order gives the same result.
double sdPolygon(std::span<const V2> p, double u, double v) {
  if (p.empty()) return std::numeric_limits<double>::infinity();
  const size_t n = p.size();
  double du = u - p[0].u, dv = v - p[0].v;
  double d2 = du * du + dv * dv;
  double s = 1;
  // j trails i by one and starts at the last point, which closes the polygon without repeating its
  // first point.
  for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
    double eu = p[j].u - p[i].u, ev = p[j].v - p[i].v;
    double wu = u - p[i].u, wv = v - p[i].v;
    double ee = eu * eu + ev * ev;
    // A zero-length edge, from a repeated or single point, would divide 0 by 0; t = 0 measures to
    // the point itself.
    double t = ee > 0 ? clamp01((wu * eu + wv * ev) / ee) : 0;
    double bu = wu - eu * t, bv = wv - ev * t;
    d2 = fmin2(d2, bu * bu + bv * bv);
    bool c1 = v >= p[i].v, c2 = v<p[j].v, c3 = eu * wv> ev * wu;
    // Each edge crossed on one side of the point flips the sign, so an odd count means inside.
    // Pairing >= with < makes an edge own just one of its end heights, so a ray through a vertex
    // isn't counted twice. For the centre of a square, one upright side flips s and the other
    // doesn't, giving -1.
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
  }
  return s * std::sqrt(d2);
}

double box(double u, double v, double x0, double y0, double x1, double y1) {
  double cu = (x0 + x1) / 2, cv = (y0 + y1) / 2;
  double hu = (x1 - x0) / 2, hv = (y1 - y0) / 2;
  double qu = std::abs(u - cu) - hu, qv = std::abs(v - cv) - hv;
  // The first term is the distance outside, the second the negative depth inside; one of them is
  // always 0. For corners (-1, -1) and (1, 1), the point (4, 5) has qu = 3 and qv = 4, hence 5.
  return std::hypot(fmax2(qu, 0), fmax2(qv, 0)) + fmin2(fmax2(qu, qv), 0);
}

double arrowHead(double u, double v, double tx, double ty, double dx, double dy, double size) {
  double l = std::hypot(dx, dy);
  // A zero direction leaves all three corners on the tip, so the result is the plain distance to
  // that point instead of NaN.
  double eu = l > 0 ? dx / l : 0, ev = l > 0 ? dy / l : 0;
  double bu = tx - eu * size, bv = ty - ev * size;
  const V2 tri[3] = {
      {tx, ty}, {bu - ev * 0.7 * size, bv + eu * 0.7 * size}, {bu + ev * 0.7 * size, bv - eu * 0.7 * size}};
  return sdPolygon(tri, u, v);
}

namespace {

double circle(double u, double v, double cx, double cy, double r) { return sdCircle(u, v, cx, cy, r); }
double seg(double u, double v, double ax, double ay, double bx, double by, double w) {
  return line(u, v, ax, ay, bx, by, w);
}

template <size_t N>
std::array<V2, N> regular(double r, double phi) {
  std::array<V2, N> out;
  for (size_t k = 0; k < N; ++k) {
    double a = phi + static_cast<double>(k) * 2 * kPi / static_cast<double>(N);
    out[k] = {r * std::cos(a), r * std::sin(a)};
  }
  return out;
}

// The polygons computed from angles, built once.
const std::array<V2, 8>& octagon() {
  // The phase of half a step puts flat sides at the top and bottom. Shapes from glyphSDF run
  // outside the cache lock, so this relies on a static local being initialised once even when
  // threads race.
  static const auto p = regular<8>(0.78, kPi / 8);
  return p;
}
const std::array<V2, 6>& hexagon() {
  static const auto p = regular<6>(0.62, kPi / 6);
  return p;
}
const std::array<V2, 16>& burst() {
  static const auto p = [] {
    std::array<V2, 16> out;
    for (int k = 0; k < 16; ++k) {
      // Starting at -90 degrees puts the first long spike at (0, -0.85), which is up because v
      // grows downward. Even k are the eight tips, odd k the notches between them.
      double a = k * kPi / 8 - kPi / 2;
      double r = k % 2 == 0 ? 0.85 : 0.36;
      out[static_cast<size_t>(k)] = {r * std::cos(a), r * std::sin(a)};
    }
    return out;
  }();
  return p;
}

double shield(double u, double v) {
  static const V2 p[] = {{-0.62, -0.7}, {0.62, -0.7}, {0.62, 0}, {0.3, 0.55},
                         {0, 0.82},     {-0.3, 0.55}, {-0.62, 0}};
  return sdPolygon(p, u, v);
}

double crosshair(double u, double v) {
  double d = ring(u, v, 0, 0, 0.52, 0.1);
  d = fmin2(d, seg(u, v, -0.9, 0, -0.3, 0, 0.09));
  d = fmin2(d, seg(u, v, 0.3, 0, 0.9, 0, 0.09));
  d = fmin2(d, seg(u, v, 0, -0.9, 0, -0.3, 0.09));
  d = fmin2(d, seg(u, v, 0, 0.3, 0, 0.9, 0.09));
  return fmin2(d, circle(u, v, 0, 0, 0.1));
}

// An ellipse 0.8·r wide and r high to each side of its centre. Multiplying by 0.8 undoes the
// stretch of u, so the value never overstates the true distance, though above and below it reads
// short.
double blob(double u, double v, double cx, double cy, double r) {
  return (std::hypot((u - cx) / 0.8, v - cy) - r) * 0.8;
}

// Parts combine by distance: fmin2 joins two shapes, fmax2 keeps their overlap, and fmax2 with a
// negated shape cuts that shape out. Cuts have to come after the joins they should go through.
double glyphDist(int g, double u, double v) {
  switch (g) {
    case GlyphBolt: {
      static const V2 p[] = {{0.18, -0.9},  {-0.5, 0.1},   {-0.05, 0.1}, {-0.22, 0.9},
                             {0.52, -0.18}, {0.06, -0.18}, {0.3, -0.9}};
      return sdPolygon(p, u, v);
    }
    case GlyphRingedDisc:
      return fmax2(circle(u, v, 0, 0.05, 0.72), -ring(u, v, 0.16, -0.06, 0.3, 0.07));
    case GlyphEgg: {
      // The upper half is flatter: its vertical radius is 0.85·0.8 = 0.68 against 0.85 below. The
      // halves meet without a step because v is 0 where k changes.
      double k = v < 0 ? 0.8 : 1;
      return (std::hypot(u / 0.62, v / (0.85 * k)) - 1) * 0.62;
    }
    case GlyphBattery:
      return fmax2(fmin2(box(u, v, -0.45, -0.62, 0.45, 0.85), box(u, v, -0.18, -0.85, 0.18, -0.6)),
                   -box(u, v, -0.25, -0.35, 0.25, -0.2));
    case GlyphHeart: {
      static const V2 p[] = {{-0.7, -0.05}, {0.7, -0.05}, {0, 0.82}};
      return fmin2(fmin2(circle(u, v, -0.33, -0.25, 0.4), circle(u, v, 0.33, -0.25, 0.4)),
                   sdPolygon(p, u, v));
    }
    case GlyphSword: {
      static const V2 p[] = {{0.72, -0.78}, {0.5, -0.36}, {-0.28, 0.42}, {-0.42, 0.28}, {0.36, -0.5}};
      return fmin2(fmin2(sdPolygon(p, u, v), seg(u, v, -0.58, 0.2, -0.2, 0.58, 0.09)),
                   seg(u, v, -0.35, 0.35, -0.72, 0.72, 0.1));
    }
    case GlyphArrow:
      return fmin2(seg(u, v, -0.7, 0, 0.2, 0, 0.16), arrowHead(u, v, 0.8, 0, 1, 0, 0.6));
    case GlyphStop:
      return fmax2(sdPolygon(octagon(), u, v), -box(u, v, -0.42, -0.12, 0.42, 0.12));
    case GlyphShield:
    case GlyphArmour:
      return shield(u, v);
    case GlyphLoop:
      // The box opens a gap at the top of the ring, and the arrowhead is joined after the cut so
      // that it isn't clipped.
      return fmin2(fmax2(ring(u, v, 0, 0, 0.55, 0.12), -box(u, v, -0.2, -0.9, 0.2, -0.3)),
                   arrowHead(u, v, 0.35, -0.55, 1, 0.1, 0.38));
    case GlyphCross:
      return fmin2(seg(u, v, -0.6, -0.6, 0.6, 0.6, 0.17), seg(u, v, -0.6, 0.6, 0.6, -0.6, 0.17));
    case GlyphLock:
      return fmax2(
          fmin2(box(u, v, -0.55, -0.1, 0.55, 0.78), fmax2(ring(u, v, 0, -0.18, 0.36, 0.11), v - 0.18)),
          -circle(u, v, 0, 0.3, 0.12));
    case GlyphCheck:
      return fmin2(seg(u, v, -0.62, 0.02, -0.18, 0.5, 0.15), seg(u, v, -0.18, 0.5, 0.66, -0.52, 0.15));
    case GlyphChevrons: {
      double d = seg(u, v, -0.6, -0.05, 0, -0.62, 0.14);
      d = fmin2(d, seg(u, v, 0, -0.62, 0.6, -0.05, 0.14));
      d = fmin2(d, seg(u, v, -0.6, 0.55, 0, -0.02, 0.14));
      return fmin2(d, seg(u, v, 0, -0.02, 0.6, 0.55, 0.14));
    }
    case GlyphBurst:
      return sdPolygon(burst(), u, v);
    case GlyphCrosshair:
    case GlyphTarget:
      return crosshair(u, v);
    case GlyphSpeed: {
      double d = seg(u, v, -0.7, -0.55, -0.15, 0, 0.15);
      d = fmin2(d, seg(u, v, -0.15, 0, -0.7, 0.55, 0.15));
      d = fmin2(d, seg(u, v, 0, -0.55, 0.55, 0, 0.15));
      return fmin2(d, seg(u, v, 0.55, 0, 0, 0.55, 0.15));
    }
    case GlyphPlus:
      return fmin2(box(u, v, -0.2, -0.7, 0.2, 0.7), box(u, v, -0.7, -0.2, 0.7, 0.2));
    case GlyphWeb: {
      double d = fmin2(ring(u, v, 0, 0, 0.3, 0.05), ring(u, v, 0, 0, 0.6, 0.05));
      for (int k = 0; k < 6; ++k) {
        double a = k * kPi / 3;
        d = fmin2(d, seg(u, v, 0, 0, 0.85 * std::cos(a), 0.85 * std::sin(a), 0.05));
      }
      return d;
    }
    case GlyphWrench: {
      double head = circle(u, v, 0.35, -0.35, 0.36);
      double cut = fmin2(circle(u, v, 0.55, -0.55, 0.18), fmax2(box(u, v, 0.3, -0.8, 0.9, -0.3), 0.1 - head));
      return fmax2(fmin2(seg(u, v, -0.6, 0.6, 0.18, -0.18, 0.14), head), -cut);
    }
    case GlyphClock:
      return fmin2(fmin2(ring(u, v, 0, 0, 0.66, 0.11), seg(u, v, 0, 0, 0, -0.42, 0.09)),
                   seg(u, v, 0, 0, 0.3, 0.12, 0.09));
    case GlyphPick:
      // Taking the maximum with v + 0.1 keeps just the part of the big ring above v = -0.1, which
      // leaves a shallow arc across the handle.
      return fmin2(seg(u, v, 0, -0.4, 0, 0.85, 0.11), fmax2(ring(u, v, 0, 0.35, 0.8, 0.12), v + 0.1));
    case GlyphFlame: {
      static const V2 outerTri[] = {{-0.48, 0.18}, {0.05, -0.92}, {0.48, 0.18}};
      static const V2 innerTri[] = {{-0.18, 0.36}, {0.08, -0.25}, {0.24, 0.36}};
      double outer = smin(circle(u, v, 0, 0.3, 0.5), sdPolygon(outerTri, u, v), 0.2);
      double inner = smin(circle(u, v, 0.04, 0.42, 0.22), sdPolygon(innerTri, u, v), 0.1);
      return fmax2(outer, -inner);
    }
    case GlyphCluster:
      return fmin2(fmin2(blob(u, v, -0.36, 0.3, 0.38), blob(u, v, 0.36, 0.3, 0.38)),
                   blob(u, v, 0, -0.3, 0.4));
    case GlyphCanister: {
      // Subtracting 0.08 from a distance grows the shape by that much and rounds its corners, so
      // the body reaches u = ±0.5.
      double body = box(u, v, -0.42, -0.72, 0.42, 0.78) - 0.08;
      double d = fmin2(fmin2(body, box(u, v, -0.25, -0.9, 0.25, -0.7)), box(u, v, -0.5, -0.05, 0.5, 0.1));
      return fmax2(d, -box(u, v, -0.2, 0.25, 0.2, 0.55));
    }
    case GlyphHexagon:
      // The absolute value turns the filled hexagon into a band reaching 0.12 to both sides of its
      // edge.
      return fmin2(std::abs(sdPolygon(hexagon(), u, v)) - 0.12, circle(u, v, 0, 0, 0.17));
    default:
      return circle(u, v, 0, 0, 0.5);
  }
}

// Every field that tells two requests apart must be in tie(), or one glyph would be returned for
// another.
struct glyphKey {
  int g;
  int size;
  RGBA c;
  auto tie() const { return std::tuple(g, size, c.R, c.G, c.B, c.A); }
  bool operator<(const glyphKey& o) const { return tie() < o.tie(); }
};

// mu guards images. Entries are never removed here, so the map grows with each new mix of kind,
// size and colour.
struct GlyphCache {
  std::mutex mu;
  std::map<glyphKey, std::shared_ptr<const Image>> images;
};
GlyphCache& glyphCache() {
  static auto& c = base::Lasting<GlyphCache>();
  return c;
}

Image renderGlyph(int g, int size, RGBA c) {
  Image img(size, size);
  // The outline is a pixel wide up to size 18 and then grows in proportion: 2 pixels at size 36.
  const double ow = fmax2(1, static_cast<double>(size) / 18);
  const rgb base = fromRGBA(c);
  const double half = static_cast<double>(size) / 2;
  for (int y = 0; y < size; ++y) {
    double v = (y + 0.5 - half) / half;
    // Runs from about 1.12 at the top to 0.82 at the bottom, passing 1 at v = -0.2.
    double shade = 1.12 - 0.15 * (1 + v);
    rgb fill = mul(base, shade);
    for (int x = 0; x < size; ++x) {
      double u = (x + 0.5 - half) / half;
      // Scaling by half turns glyph units into pixels, which the half-pixel edge ramps below
      // depend on.
      double D = glyphDist(g, u, v) * half;
      // The outline goes first and also lies beneath the fill, so the fill's soft edge blends into
      // dark rather than into transparency. With ow = 1, a pixel at D = 1 gets alpha 0.85·0.5 =
      // 0.425.
      if (D - ow < 0.5) blend(img, x, y, 0, 0, 0, 0.85 * clamp01(0.5 - (D - ow)));
      if (D < 0.5) blend(img, x, y, fill.r, fill.g, fill.b, clamp01(0.5 - D));
    }
  }
  return img;
}

}  // namespace

Image paintGlyph(Glyph g, int size, RGBA c) { return renderGlyph(static_cast<int>(g), std::max(size, 4), c); }

GlyphShape glyphSDF(Glyph g) {
  const int kind = static_cast<int>(g);
  return [kind](double u, double v) { return glyphDist(kind, u, v); };
}

std::shared_ptr<const Image> GlyphImage(Glyph g, int size, RGBA c) {
  GlyphCache& cache = glyphCache();
  std::scoped_lock lock(cache.mu);
  // Clamping before the key is built lets sizes 2 and 4 share one entry.
  if (size < 4) size = 4;
  glyphKey key{static_cast<int>(g), size, c};
  auto it = cache.images.find(key);
  if (it != cache.images.end()) return it->second;
  // Rendering under the lock means a key is rendered once and all callers get the same pointer.
  auto img = std::make_shared<const Image>(renderGlyph(key.g, size, c));
  cache.images.emplace(key, img);
  return img;
}

}  // namespace corv::hudart
