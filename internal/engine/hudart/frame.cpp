// The frame painter. Paint works in two passes over the rows of the image. The relief pass
// computes, for every pixel, the signed distance to the outline, the distance to the nearest
// screen, a height, a material code and a material parameter. The lighting pass turns these into
// colours; then the faction's glowing parts are added: screen glows, lamps on the top edge and,
// for the Rivuziva, silk slung from the leg spurs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "grevel/task/pool.h"
#include "internal/engine/hudart/frame_painter.h"

namespace corv::hudart {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Vec3 normalise(Vec3 v) {
  double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

// Colour of the silk strands.
const rgb kSilk = c8(244, 240, 255);

}  // namespace

const Vec3 kLight = normalise({-0.55, -0.62, 0.62});

// ---- row bands ------------------------------------------------------------------------------

int bandLimit() { return std::min(grevel::task::Processors(), 8); }

void rows(int h, int maxBands, const std::function<void(int, int)>& fn) {
  int bands = std::min(std::max(h, 1), std::max(maxBands, 1));
  if (bands <= 1) {
    fn(0, h);
    return;
  }
  // Bands of ceil(h / bands) rows; the last one may be shorter and there may be fewer bands
  // than asked. Each band writes only its own rows, so the picture does not depend on how
  // they are scheduled; the pool's join runs bands itself while it waits, so a paint called
  // from a pool task cannot starve.
  int b = (h + bands - 1) / bands;
  int n = (h + b - 1) / b;
  grevel::task::ParallelRows(n, n, [&](int k0, int k1) {
    for (int k = k0; k < k1; ++k) fn(k * b, std::min(k * b + b, h));
  });
}

// ---- set-up ---------------------------------------------------------------------------------

namespace {

// The relief buffers of a full-width panel run to megabytes. Fresh memory is mapped in page by
// page on first touch, and on virtual machines those faults cost more than the painting itself;
// asking for huge pages cuts them by a factor of 500. Elsewhere plain zeroed memory.
void* allocZeroed(size_t bytes) {
  if (bytes == 0) bytes = 1;
#ifdef __linux__
  constexpr size_t kHuge = size_t{2} << 20;
  if (bytes >= kHuge) {
    size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    if (void* p = std::aligned_alloc(kHuge, rounded)) {
      madvise(p, rounded, MADV_HUGEPAGE);
      std::memset(p, 0, bytes);
      return p;
    }
  }
#endif
  void* p = std::calloc(bytes, 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void painter::freeBlock::operator()(void* p) const { std::free(p); }

painter::painter(const Frame& frame, const Theme& theme, int bandsMax)
    : t(theme), f(frame), maxBands(bandsMax), race(static_cast<int>(theme.Race)) {
  w = f.W > 0 ? f.W : 1;
  h = f.H > 0 ? f.H : 1;
  s = f.Scale > 0 ? f.Scale : 1;
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  block_.reset(allocZeroed(n * (4 * sizeof(float) + 1)));
  float* fl = static_cast<float*>(block_.get());
  d = plane<float>(fl, n);
  ds = plane<float>(fl + n, n);
  ht = plane<float>(fl + 2 * n, n);
  param = plane<float>(fl + 3 * n, n);
  mat = plane<uint8_t>(reinterpret_cast<uint8_t*>(fl + 4 * n), n);
  switch (race) {
    case 0:
      bevel = 8 * s;
      screenRadius = 7 * s;
      break;
    case 1:
      bevel = 13 * s;
      screenRadius = 12 * s;
      break;
    default:
      bevel = 7 * s;
      screenRadius = 4 * s;
      break;
  }
}

Image painter::run() {
  shape();
  features();
  Image img = Image(w, h);
  shade(img);
  emissive(img);
  return img;
}

Image PaintBands(const Frame& f, const Theme& t, int maxBands) { return painter(f, t, maxBands).run(); }

Image Paint(const Frame& f, const Theme& t) { return PaintBands(f, t, bandLimit()); }

// ---- relief ---------------------------------------------------------------------------------

// Two leg spurs per side of every pod below the top edge, rising above it. Per pod the list reads
// A-left, B-left, A-right, B-right; the silk is slung between them in that order.
void painter::buildSpurs() {
  for (const Rect& pod : f.Pods) {
    if (pod.Min.Y <= 0) continue;
    for (double side : {-1.0, 1.0}) {
      double X = side > 0 ? pod.Max.X - 14 * s : pod.Min.X + 14 * s;
      spurs.push_back({X, pod.Min.Y + 6 * s, X + 12 * side * s, pod.Min.Y - 26 * s, 6.5 * s, 0.7 * s});
      spurs.push_back(
          {X - 16 * side * s, pod.Min.Y + 4 * s, X - 10 * side * s, pod.Min.Y - 14 * s, 4.5 * s, 0.6 * s});
    }
  }
  for (const spur& sp : spurs) {
    double r = std::max(sp.ra, sp.rb);
    spurBoxes_.push_back({std::min(sp.ax, sp.bx) - r, std::min(sp.ay, sp.by) - r, std::max(sp.ax, sp.bx) + r,
                          std::max(sp.ay, sp.by) + r});
  }
}

// Lobes bulging from the top edge of every pod below it.
void painter::lobes() {
  for (size_t j = 0; j < f.Pods.size(); ++j) {
    const Rect& pod = f.Pods[j];
    if (pod.Min.Y <= 0) continue;
    double step = 78 * s;
    for (double x = pod.Min.X + 30 * s; x < pod.Max.X - 30 * s; x += step) {
      double u = rnd(static_cast<int32_t>(j), toI32(x), f.Seed + 19u);
      double r = (13 + 10 * u) * s;
      lobeList.push_back({x + (u - 0.5) * 30 * s, pod.Min.Y + 0.55 * r, r});
      if (x + step == x) break;  // a scale too small to move on
    }
  }
}

void painter::shape() {
  if (race == 0) buildSpurs();
  if (race == 1) lobes();
  reach = 48 * s;
  for (const spur& sp : spurs) reach = std::max(reach, std::abs(sp.ay - sp.by) + 12 * s);
  rows(h, maxBands, [this](int y0, int y1) {
    for (int y = y0; y < y1; ++y) shapeRow(y);
  });
}

void painter::shapeRow(int y) {
  double py = y + 0.5;
  for (int x = 0; x < w; ++x) {
    size_t i = static_cast<size_t>(y) * w + x;
    double px = x + 0.5;
    double dp = kInf;
    for (const Rect& pod : f.Pods) dp = fmin2(dp, sdRoundBox(pod, px, py, 0));
    if (dp > reach) {
      // Far outside every pod: background, no screen test.
      d[i] = static_cast<float>(dp);
      ds[i] = static_cast<float>(kInf);
      continue;
    }
    double dsc = kInf;
    for (const Rect& sc : f.Screens) dsc = fmin2(dsc, sdRoundBox(sc, px, py, screenRadius));
    ds[i] = static_cast<float>(dsc);
    if (dsc < 0) {
      // A screen, recessed below the bevel with a short slope at its edge. It is drawn even where
      // it leaves the pods, as long as it is within reach.
      d[i] = static_cast<float>(fmin2(dp, -bevel - 1));
      ht[i] = static_cast<float>(bevel - 5 * s * smoothstep(0, 2.5 * s, -dsc));
      mat[i] = matScreen;
      continue;
    }
    // Deep inside, the plain rectangle distance is as good as the shaped one and far cheaper.
    if (dp > -reach) dp = silhouette(px, py);
    d[i] = static_cast<float>(dp);
    if (dp < 0.5) shadePrep(x, y, i);
  }
}

double painter::silhouette(double px, double py) const {
  switch (race) {
    case 0: {
      double D = kInf;
      for (const Rect& pod : f.Pods) D = smin(D, sdRoundBox(pod, px, py, 10 * s), 10 * s);
      D += (fbm(2, f.Seed + 11u, px * 0.035 / s, py * 0.035 / s) - 0.5) * 5 * s;
      for (size_t k = 0; k < spurs.size(); ++k) {
        // A spur whose box lies clearly beyond D cannot lower it.
        const spurBox& b = spurBoxes_[k];
        double gap = std::max({b.x0 - px, px - b.x1, b.y0 - py, py - b.y1});
        if (gap > D + 1) continue;
        const spur& sp = spurs[k];
        D = fmin2(D, sdTaper(px, py, sp.ax, sp.ay, sp.bx, sp.by, sp.ra, sp.rb));
      }
      return D;
    }
    case 1: {
      double D = kInf;
      for (const Rect& pod : f.Pods) D = smin(D, sdRoundBox(pod, px, py, 22 * s), 26 * s);
      for (const lobe& l : lobeList) {
        if (std::abs(px - l.cx) <= l.r + 30 * s && std::abs(py - l.cy) <= l.r + 30 * s) {
          D = smin(D, std::hypot(px - l.cx, py - l.cy) - l.r, 12 * s);
        }
      }
      D += (fbm(3, f.Seed + 5u, px * 0.022 / s, py * 0.022 / s) - 0.5) * 9 * s;
      return D;
    }
    default: {
      double D = kInf;
      for (const Rect& pod : f.Pods) D = fmin2(D, sdChamferBox(pod, px, py, 16 * s));
      return D;
    }
  }
}

// Height, material and material parameter of one pixel on or inside the outline.
void painter::shadePrep(int x, int y, size_t i) {
  double px = x + 0.5, py = y + 0.5;
  double depth = -static_cast<double>(d[i]);  // positive inside; the edge band gives depth <= 0
  double dsc = ds[i];
  double rim = 5 * s;
  double ratio = clamp01(depth / bevel);
  double q;
  switch (race) {
    case 0:
      q = std::pow(ratio, 0.6);
      break;
    case 1:
      q = ratio * ratio * (3 - 2 * ratio);
      break;
    default:
      q = std::sqrt(1 - (1 - ratio) * (1 - ratio));
      break;
  }
  double H = q * bevel;
  double prm = 0;
  uint8_t material = matBody;
  if (race == 0) {
    // Raised cells parted by cracks.
    WorleyResult wr = worley(f.Seed + 3u, px / (52 * s) * 0.8, py / (40 * s));
    double e = wr.f2 - wr.f1;
    H += 1.5 * (1 - wr.f1) * s + smoothstep(0, 0.35, e) * 4.5 * s;
    prm = e < 0.05 ? -1 : static_cast<double>(wr.id & 255u) / 255;
    for (size_t k = 0; k < spurs.size(); ++k) {
      const spurBox& b = spurBoxes_[k];
      if (px < b.x0 - 1 || px > b.x1 + 1 || py < b.y0 - 1 || py > b.y1 + 1) continue;
      const spur& sp = spurs[k];
      SegmentResult sr = sdSegment(px, py, sp.ax, sp.ay, sp.bx, sp.by);
      if (sr.dist - mix(sp.ra, sp.rb, sr.t) < 0.5) {
        // The last spur that covers the pixel wins.
        prm = sr.t;
        material = matSpur;
        H = bevel + 3 * s * (1 - sr.t);
      }
    }
  } else if (race == 1) {
    // Mottled tissue crossed by thin veins.
    double m1 = fbm(3, f.Seed + 4u, px * 0.03 / s, py * 0.03 / s);
    double m2 = fbm(3, f.Seed + 9u, px * 0.011 / s, py * 0.011 / s);
    double v = clamp01((std::abs(2 * m2 - 1) - 0.015) / 0.035);
    double vein = 1 - v * v * (3 - 2 * v);
    H += 1.6 * vein * s + 7 * m1 * s;
    prm = vein > 0.3 ? -vein : m1;
  } else if (race == 2) {
    // A finish streaked along x and a raised band just inside the edge.
    double m = fbm(3, f.Seed + 2u, px * 0.006 / s, py * 0.55 / s);
    H += (m - 0.5) * 0.5 * s;
    prm = m;
    if (depth > 9 * s && depth < 13 * s) {
      H += std::sin(kPi * (depth - 9 * s) / (4 * s)) * 1.6 * s;
      material = matTrim;
    }
  }
  // The bezel around each screen.
  if (dsc < rim && material != matSpur) {
    H = fmax2(H, bevel) + 2.2 * s * std::sin(kPi * dsc / rim);
    material = matTrim;
  }
  ht[i] = static_cast<float>(H);
  mat[i] = material;
  param[i] = static_cast<float>(prm);
}

// ---- domes ----------------------------------------------------------------------------------

void painter::features() {
  if (race == 1) {
    // Nodules scattered over the body, well inside the outline and clear of the screens.
    int32_t n = toI32(static_cast<double>(w) * static_cast<double>(h) / (4900 * s * s));
    for (int32_t i = 0; i < n; ++i) {
      double u1 = rnd(i, 1, f.Seed + 31u), u2 = rnd(i, 2, f.Seed + 31u), u3 = rnd(i, 3, f.Seed + 31u);
      double cx = w * u1, cy = h * u2;
      double r = (2.5 + 4.5 * u3) * s;
      double tt = r + 4 * s;
      int32_t ix = toI32(cx), iy = toI32(cy);
      if (ix < 0 || ix >= w || iy < 0 || iy >= h) continue;
      size_t k = static_cast<size_t>(iy) * w + ix;
      if (d[k] < -tt && ds[k] > tt) dome(matNodule, cx, cy, r);
    }
  } else if (race == 2) {
    // A row of rivets along the top edge of every pod below it.
    for (const Rect& pod : f.Pods) {
      if (pod.Min.Y <= 0) continue;
      double step = 38 * s;
      for (double x = pod.Min.X + 30 * s; x < pod.Max.X - 26 * s; x += step) {
        dome(matRivet, x, pod.Min.Y + 11 * s, 2.8 * s);
        if (x + step == x) break;  // a scale too small to move on
      }
    }
  }
}

void painter::dome(uint8_t material, double cx, double cy, double r) {
  // Rows and columns outside the image are skipped, so the loops start and stop at its edges.
  int y0 = std::max(toI32(cy - r - 1), 0), y1 = std::min(toI32(cy + r + 1), h - 1);
  int x0 = std::max(toI32(cx - r - 1), 0), x1 = std::min(toI32(cx + r + 1), w - 1);
  for (int iy = y0; iy <= y1; ++iy) {
    for (int ix = x0; ix <= x1; ++ix) {
      size_t k = static_cast<size_t>(iy) * w + ix;
      double g = std::hypot(ix + 0.5 - cx, iy + 0.5 - cy) / r;
      if (g < 1 && mat[k] != matScreen && d[k] <= -1) {
        ht[k] = ht[k] + static_cast<float>(0.9 * r * std::sqrt(1 - g * g));
        mat[k] = material;
      }
    }
  }
}

// ---- lighting -------------------------------------------------------------------------------

void painter::shade(Image& img) {
  Vec3 hv = normalise({kLight.x, kLight.y, kLight.z + 1});
  rows(h, maxBands, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) shadeRow(img, y, hv);
  });
}

void painter::shadeRow(Image& img, int y, const Vec3& hv) const {
  for (int x = 0; x < w; ++x) {
    size_t i = static_cast<size_t>(y) * w + x;
    double dd = d[i];
    uint8_t* px = pixAt(img, x, y);
    if (dd > 0.5) {
      // A soft drop shadow all round the outline, not offset.
      if (dd < 12 * s) {
        double k = 1 - smoothstep(0, 12 * s, dd);
        RGBA c = premulPx(0, 0, 0, 0.42 * (k * k));
        px[0] = c.R, px[1] = c.G, px[2] = c.B, px[3] = c.A;
      }
      continue;
    }
    double c = clamp01(0.5 - dd);
    double nx = -(htAt(x + 1, y) - htAt(x - 1, y)) / 2;
    double ny = -(htAt(x, y + 1) - htAt(x, y - 1)) / 2;
    Vec3 n = normalise({nx, ny, 1});
    double diffuse = fmax2(0, n.x * kLight.x + n.y * kLight.y + n.z * kLight.z);
    double sd = fmax2(0, n.x * hv.x + n.y * hv.y + n.z * hv.z);
    sample smp = albedo(x, y, i, -dd);
    rgb col;
    if (mat[i] != matScreen) {
      double lit = 0.32 + 0.95 * diffuse;
      double sp = std::pow(sd, smp.gloss) * smp.shine;
      col = add(mul(smp.base, lit), mul(smp.specular, sp));
    } else {
      col = smp.base;  // screens light themselves
    }
    double a = c;
    if (dd > -0.5) {
      // The edge pixel shows the body at coverage c over the shadow's 0.42.
      a = c + 0.42 * (1 - c);
      col = mul(col, c / a);
    }
    RGBA o = premulPx(col.r, col.g, col.b, a);
    px[0] = o.R, px[1] = o.G, px[2] = o.B, px[3] = o.A;
  }
}

painter::sample painter::albedo(int x, int y, size_t i, double depth) const {
  double p = param[i];
  switch (mat[i]) {
    case matSpur:
      return {mixc(c8(138, 122, 92), c8(232, 220, 192), 0.65 * p + 0.35), c8(255, 246, 224), 0.5, 18};
    case matRivet:
      return {c8(212, 166, 64), c8(255, 224, 138), 1, 24};
    case matNodule:
      return {c8(216, 192, 64), c8(255, 255, 240), 1.1, 50};
    case matScreen:
      return {screenColour(x, y), rgb{0, 0, 0}, 0, 1};
    case matTrim: {
      rgb base = mul(t.trim, 0.85 + 0.25 * fbm(2, f.Seed + 8u, x * 0.08 / s, y * 0.08 / s));
      if (race == 2) return {base, c8(255, 224, 138), 0.9, 28};
      if (race == 1) return {base, c8(255, 240, 240), 1.0, 60};
      return {base, t.specular, t.shine, t.gloss};
    }
    default:
      break;
  }
  sample smp{rgb{0, 0, 0}, t.specular, t.shine, t.gloss};
  switch (race) {
    case 0:
      if (p < 0) {
        // A crack between cells.
        smp.base = mul(t.dark, 0.6);
        smp.shine = 0.1;
      } else {
        smp.base = mixc(t.dark, t.light, 0.4 * p + 0.18);
      }
      break;
    case 1:
      if (p < 0) {
        smp.base = mixc(t.mid, c8(74, 10, 36), -p);  // a vein
      } else {
        rgb b = mixc(t.mid, t.light, p);
        double tt = smoothstep(0, 0.35, p - 0.25);
        smp.base = mixc(c8(74, 26, 78), b, tt);  // dark purple where the tissue is thin
      }
      break;
    case 2: {
      // A bright edge fading into the body colour.
      rgb b = mixc(t.mid, t.light, p);
      double tt = smoothstep(0, 0.9 * bevel, depth);
      smp.base = mixc(c8(200, 210, 220), b, tt);
      break;
    }
    default:
      break;  // a race without a body colour paints black
  }
  return smp;
}

rgb painter::screenColour(int x, int y) const {
  Rect sc{};
  for (const Rect& r : f.Screens) {
    if (x >= r.Min.X && y >= r.Min.Y && x < r.Max.X && y < r.Max.Y) {
      sc = r;
      break;
    }
  }
  double dx = static_cast<double>(x) - sc.Min.X, dy = static_cast<double>(y) - sc.Min.Y;
  rgb base = t.screen;
  switch (race) {
    case 0:
      base = add(base, mul(c8(42, 18, 54), valueNoise(f.Seed + 13u, x * 0.02 / s, y * 0.02 / s) * 0.55));
      break;
    case 1:
      base = add(base, mul(c8(74, 10, 24), valueNoise(f.Seed + 17u, x * 0.03 / s, y * 0.03 / s) * 0.45));
      break;
    case 2: {
      // A faint grid every 12 units, brighter toward the top.
      if (std::fmod(dy, 12 * s) < 1 || std::fmod(dx, 12 * s) < 1) base = add(base, mul(t.accent, 0.045));
      double v = clamp01(dy / (static_cast<double>(sc.Max.Y) - sc.Min.Y + 1));
      base = add(base, mul(rgb{0.02, 0.035, 0.04}, 1 - v));
      break;
    }
    default:
      break;
  }
  // An inner shadow along the top and left edges, a thin trim highlight along the bottom and right.
  // exp rises with its argument, so the larger of two exponentials is the one of the nearer edge.
  double shadow = std::exp(-std::min(dy, dx) / (5 * s));
  double hi =
      std::exp(-std::min(sc.Max.Y - static_cast<double>(y), sc.Max.X - static_cast<double>(x)) / (1.6 * s));
  return add(mul(base, 1 - 0.7 * shadow), mul(t.trim, 0.16 * hi));
}

// ---- lights ---------------------------------------------------------------------------------

void painter::emissive(Image& img) {
  const rgb& ac = t.accent;
  if (race == 0) {
    for (const Rect& sc : f.Screens) glowRim(img, sc, screenRadius, 3.5 * s, ac.r, ac.g, ac.b, 0.35);
    // Six eyes on the top edge of every pod wide enough for them and not overhanging both sides.
    static constexpr double kEyes[6][3] = {{-9, 0, 2.6}, {9, 0, 2.6},   {-20, 3, 1.8},
                                           {20, 3, 1.8}, {-4, -5, 1.4}, {4, -5, 1.4}};
    for (const Rect& pod : f.Pods) {
      if (pod.Min.Y <= 0) continue;
      if (static_cast<int64_t>(pod.Max.X) - pod.Min.X < toI32(120 * s)) continue;
      if (pod.Min.X < 0 && w < pod.Max.X) continue;
      double cx = (static_cast<double>(pod.Min.X) + pod.Max.X) / 2;
      for (const auto& e : kEyes) lamp(img, cx + e[0] * s, pod.Min.Y + 6 * s + e[1] * s, e[2] * s, 6 * s, ac);
    }
    silk(img);
  } else if (race == 1) {
    rgb glow = c8(255, 80, 96);
    for (const Rect& sc : f.Screens) glowRim(img, sc, screenRadius, 2 * s, glow.r, glow.g, glow.b, 0.3);
  } else if (race == 2) {
    for (const Rect& sc : f.Screens) glowRim(img, sc, screenRadius, 2.5 * s, ac.r, ac.g, ac.b, 0.55);
    for (const Rect& pod : f.Pods) {
      if (pod.Min.Y <= 0) continue;
      for (int k = 0; k < 3; ++k)
        lamp(img, pod.Max.X - 30 * s - 10 * s * k, pod.Min.Y + 5.5 * s, 2.2 * s, 7 * s, ac);
    }
  }
}

// A disc that whitens toward its centre, drawn even on transparent pixels, with a halo of light
// over what is already there.
void painter::lamp(Image& img, double cx, double cy, double r, double halo, rgb colour) const {
  Rect box = Clip(
      MakeRect(toI32(cx - halo - 1), toI32(cy - halo - 1), toI32(cx + halo + 2), toI32(cy + halo + 2)), img);
  for (int y = box.Min.Y; y < box.Max.Y; ++y) {
    for (int x = box.Min.X; x < box.Max.X; ++x) {
      double dist = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (dist < r + 0.5) {
        double k = 0.55 * clamp01(1 - dist / r);
        blend(img, x, y, colour.r * (1 - k) + k, colour.g * (1 - k) + k, colour.b * (1 - k) + k,
              clamp01(r + 0.5 - dist));
      }
      if (dist < halo) {
        double fall = 1 - dist / halo;
        addLight(img, x, y, colour.r, colour.g, colour.b, 0.45 * fall * fall);
      }
    }
  }
}

// Silk slung from the leg spurs: three strands from each A spur's tip back down onto the body,
// and one strand between the two A spurs of each pod.
void painter::silk(Image& img) {
  size_t n = spurs.size();
  for (size_t i = 0; i + 1 < n; i += 2) {
    const spur& sp = spurs[i];
    double sg = sign(sp.bx - sp.ax);
    for (int k = 0; k < 3; ++k) {
      strandOver(img, sp.bx, sp.by, sp.ax - sg * (22 * k - 10) * s, sp.ay + (7 * k + 10) * s, (3 * k + 5) * s,
                 0.9 * s, kSilk, 0.42);
    }
  }
  for (size_t i = 0; i + 3 < n; i += 4) {
    strandOver(img, spurs[i].bx, spurs[i].by, spurs[i + 2].bx, spurs[i + 2].by, 22 * s, 0.8 * s, kSilk, 0.3);
  }
}

// One strand drawn alone on a clear layer, then laid over the image away from the screens.
void painter::strandOver(Image& img, double ax, double ay, double bx, double by, double sag, double width,
                         rgb colour, double alpha) {
  if (scratch_.width != w || scratch_.height != h) scratch_ = Image(w, h);
  Rect box = strand(scratch_, ax, ay, bx, by, sag, width, colour, alpha);
  for (int y = box.Min.Y; y < box.Max.Y; ++y) {
    for (int x = box.Min.X; x < box.Max.X; ++x) {
      uint8_t* sp = pixAt(scratch_, x, y);
      if (sp[3] > 0 && ds[static_cast<size_t>(y) * w + x] >= 1) {
        uint8_t* dp = pixAt(img, x, y);
        double keep = 1 - static_cast<double>(sp[3]) / 255;
        for (int c = 0; c < 4; ++c) dp[c] = toByte(dp[c] * keep + sp[c]);
      }
      sp[0] = sp[1] = sp[2] = sp[3] = 0;  // clear the layer for the next strand
    }
  }
}

namespace {

Rect unite(const Rect& a, const Rect& b) {
  if (a.Min.X >= a.Max.X || a.Min.Y >= a.Max.Y) return b;
  if (b.Min.X >= b.Max.X || b.Min.Y >= b.Max.Y) return a;
  return MakeRect(std::min(a.Min.X, b.Min.X), std::min(a.Min.Y, b.Min.Y), std::max(a.Max.X, b.Max.X),
                  std::max(a.Max.Y, b.Max.Y));
}

}  // namespace

Rect strand(Image& img, double ax, double ay, double bx, double by, double sag, double width, rgb colour,
            double alpha) {
  Rect touched{};
  double px = ax, py = ay;
  for (int k = 1; k <= 48; ++k) {
    double t = k / 48.0;
    double qx = mix(ax, bx, t), qy = mix(ay, by, t) + 4 * sag * t * (1 - t);
    touched = unite(touched, seg(img, px, py, qx, qy, width, colour, alpha));
    px = qx;
    py = qy;
  }
  return touched;
}

Rect seg(Image& img, double ax, double ay, double bx, double by, double width, rgb colour, double alpha) {
  Rect r = MakeRect(toI32(std::min(ax, bx) - width - 2), toI32(std::min(ay, by) - width - 2),
                    toI32(std::max(ax, bx) + width + 2), toI32(std::max(ay, by) + width + 2));
  fillSDF(
      img, r, [&](double x, double y) { return sdSegment(x, y, ax, ay, bx, by).dist - width / 2; }, colour.r,
      colour.g, colour.b, alpha);
  return Clip(r, img);
}

}  // namespace corv::hudart
