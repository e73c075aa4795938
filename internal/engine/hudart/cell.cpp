/*
 * Paints the square cells and faction emblems of the HUD and changes finished images for hover,
 * disabled and cooldown-like looks. Cell serves shared images from a locked cache and calls
 * paintCell on a miss, which paints a frame and then applies the state's effect. Dim works on a
 * copy, while Sweep, lift and desaturate write into the image they are given. Emblem evaluates a
 * signed distance per pixel, negative inside the shape.
 */
#include "internal/engine/hudart/cell.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

#include "base/lasting.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/glyph.h"

namespace corv::hudart {

namespace {

// Of the theme only the race is part of the key, so the cache relies on one theme per race.
struct cellKey {
  unit::Race race;
  int size;
  CellState state;
  auto tie() const { return std::tuple(static_cast<int>(race), size, static_cast<int>(state)); }
  bool operator<(const cellKey& o) const { return tie() < o.tie(); }
};

// The mutex guards the map. Entries are not evicted, so each new size, state and race adds one.
struct CellCache {
  std::mutex mu;
  std::map<cellKey, std::shared_ptr<const Image>> images;
};
CellCache& cellCache() {
  static auto& c = base::Lasting<CellCache>();
  return c;
}

}  // namespace

// One eleventh of the size, at least 3: 110 gives 10, while 20 gives 1 and is raised to 3.
int CellWell(int size) { return std::max(size / 11, 3); }

std::shared_ptr<const Image> Cell(int size, CellState state, const Theme& t) {
  CellCache& cache = cellCache();
  // Held while painting too, so two tasks asking for the same new cell do not paint it twice.
  std::scoped_lock lock(cache.mu);
  cellKey key{t.Race, size, state};
  auto it = cache.images.find(key);
  if (it != cache.images.end()) return it->second;
  auto out = std::make_shared<const Image>(paintCell(size, state, t));
  cache.images.emplace(key, out);
  return out;
}

Image paintCell(int size, CellState state, const Theme& t) {
  int well = CellWell(size);
  // Keeps the corners ordered in tiny cells: size 4 has a well of 3, giving 1 to 3 instead of 3 to
  // 1.
  int lo = std::min(well, size - well), hi = std::max(well, size - well);
  Frame f;
  f.W = size;
  f.H = size;
  f.Pods = {MakeRect(0, 0, size, size)};
  f.Screens = {MakeRect(lo, lo, hi, hi)};
  f.Scale = static_cast<double>(size) / 110;
  f.Seed = static_cast<uint32_t>(size);
  Image img = Paint(f, t);
  const double a = size;
  const Rect all = MakeRect(img.minX, img.minY, img.MaxX(), img.MaxY());
  switch (state) {
    case CellHover:
      glowRim(img, all, a / 10, a / 28, t.accent.r, t.accent.g, t.accent.b, 0.9);
      // After the glow, so that the rim is brightened as well.
      lift(img, 1.18);
      break;
    case CellDisabled:
      desaturate(img, 0.75, 0.62);
      break;
    case CellActive:
      glowRim(img, all, a / 10, a / 16, t.accent.r, t.accent.g, t.accent.b, 1.3);
      break;
    default:
      break;
  }
  return img;
}

void lift(Image& img, double k) {
  for (int j = 0; j < img.height; ++j) {
    uint8_t* px = img.Row(j);
    for (int i = 0; i < img.width; ++i, px += 4) {
      // Colours are premultiplied and must not exceed alpha: 200 * 1.18 = 236 is cut to 220 where
      // alpha is 220.
      const double A = px[3];
      for (int c = 0; c < 3; ++c) px[c] = toByte(fmin2(px[c] * k, A));
    }
  }
}

void desaturate(Image& img, double amount, double dim) {
  for (int j = 0; j < img.height; ++j) {
    uint8_t* px = img.Row(j);
    for (int i = 0; i < img.width; ++i, px += 4) {
      // Taken before the channel loop, which overwrites the values it is computed from.
      const double L = (0.299 * px[0] + 0.587 * px[1]) + 0.114 * px[2];
      for (int c = 0; c < 3; ++c) {
        const double v = px[c];
        px[c] = toByte((v + (L - v) * amount) * dim);
      }
    }
  }
}

Image Dim(const Image& src) {
  Image out = Image::WithBounds(src.minX, src.minY, src.MaxX(), src.MaxY());
  const size_t rowBytes = static_cast<size_t>(std::max(out.width, 0)) * 4;
  for (int j = 0; j < out.height && j < src.height; ++j) {
    // Row by row, because the strides of the two images may differ.
    std::memcpy(out.Row(j), src.Row(j), std::min(rowBytes, static_cast<size_t>(std::max(src.stride, 0))));
  }
  desaturate(out, 0.85, 0.5);
  return out;
}

void Sweep(Image& dst, int x, int y, int size, double frac) {
  // Written as a negation so that NaN returns here too.
  if (!(frac > 0)) return;
  const double twoPi = 2 * std::numbers::pi;
  const double half = static_cast<double>(size) / 2;
  const double threshold = twoPi * (1 - frac);
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      // The angle is 0 at the top and grows clockwise. With frac 0.25 the threshold is 1.5 pi, so
      // the upper left quarter is darkened.
      double th = std::atan2(j + 0.5 - half, -(i + 0.5 - half));
      if (th < 0) th += twoPi;
      if (th >= threshold) blend(dst, x + j, y + i, 0, 0, 0, 0.62);
    }
  }
}

namespace {

// The emblem shapes in -1..1 (y down), distances in units of the half-size.
double rivuzivaEmblem(double u, double v) {
  static const auto& web = base::Lasting<const GlyphShape>(glyphSDF(GlyphWeb));
  double body = fmin2(sdCircle(u, v, 0, 0.12, 0.2), sdCircle(u, v, 0, -0.16, 0.12));
  double legs = std::numeric_limits<double>::infinity();
  for (int side = -1; side <= 1; side += 2) {
    for (int k = 0; k < 4; ++k) {
      double al = 0.55 * k - 0.9;
      double kx = 0.34 * side * std::cos(al), ky = 0.3 * std::sin(al);
      double fx = side * 0.52 * std::cos(0.7 * al), fy = 0.48 * std::sin(al) + 0.1;
      legs = fmin2(legs, line(u, v, 0, 0, kx, ky, 0.035));
      legs = fmin2(legs, line(u, v, kx, ky, fx, fy, 0.03));
    }
  }
  // Adding 0.02 to the distance thins the web's strands; the minimum unites the shapes.
  return fmin2(fmin2(web(u, v) + 0.02, body), legs);
}

double rirudiEmblem(double u, double v) {
  double membrane = std::abs(std::hypot(u, v) - 0.72 - 0.05 * std::sin(5 * std::atan2(v, u))) - 0.06;
  return fmin2(membrane, sdCircle(u, v, 0.12, -0.08, 0.28));
}

double vavuzovivEmblem(double u, double v) {
  double d = std::hypot(u, v) - 0.13;
  for (int k = 0; k < 3; ++k) {
    double a = k * std::numbers::pi / 3, c = std::cos(a), s = std::sin(a);
    // Multiplying by the short half-axis turns the ellipse value into a rough distance. It is
    // closest at the short axis; at the long ends the half-width grows from 0.025 to about 0.07.
    double orbit = std::abs(std::hypot((s * v + c * u) / 0.85, (c * v - s * u) / 0.3) - 1) * 0.3 - 0.025;
    d = fmin2(d, orbit);
  }
  return d;
}

}  // namespace

Image Emblem(int size, const Theme& t) {
  if (size <= 0) return Image();
  Image img(size, size);
  const double half = static_cast<double>(size) / 2;
  const double halo = 0.12 * half;
  const rgb c = t.accent;
  double (*shape)(double, double) = vavuzovivEmblem;
  if (t.Race == unit::Race::Rivuziva) shape = rivuzivaEmblem;
  if (t.Race == unit::Race::RirudiViruzezo) shape = rirudiEmblem;
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      double D = shape((j + 0.5 - half) / half, (i + 0.5 - half) / half) * half;
      // A soft edge one pixel wide: full strength from D = -0.5 inwards, half of it, 0.11, at D =
      // 0.
      if (D < 0.5) blend(img, j, i, c.r, c.g, c.b, 0.22 * clamp01(0.5 - D));
      if (D > 0 && D < halo) blend(img, j, i, c.r, c.g, c.b, 0.05 * (1 - D / halo));
    }
  }
  return img;
}

}  // namespace corv::hudart
