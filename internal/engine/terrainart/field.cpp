#include "internal/engine/terrainart/field.h"

#include <algorithm>
#include <cmath>

#include "internal/engine/terrainart/rows.h"

namespace corv::terrainart {

slowFields slowAt(int64_t seed, double x, double y) {
  slowFields s;
  s.warpX = (fbm(3, seedAdd(seed, 11), x / 540, y / 540) - 0.5) * 90;
  s.warpY = (fbm(3, seedAdd(seed, 11), 13 + x / 540, 7 + y / 540) - 0.5) * 90;
  s.veinX = (fbm(3, seedAdd(seed, 503), 77 + x / 700, 3 + y / 700) - 0.5) * 130;
  s.veinY = (fbm(3, seedAdd(seed, 503), 5 + x / 700, 91 + y / 700) - 0.5) * 130;
  double vx = x + s.veinX, vy = y + s.veinY;
  s.art1 = vesselSigned(4, seedAdd(seed, 601), vx, vy, 780);
  s.art2 = vesselSigned(4, seedAdd(seed, 617), vx + 520, vy - 380, 639.6);
  s.cap1 = vesselSigned(3, seedAdd(seed, 701), vx + 310, vy + 170, 300);
  s.cap2 = vesselSigned(3, seedAdd(seed, 719), vx - 140, vy + 900, 228);
  s.artTaper = fbm(3, seedAdd(seed, 619), x / 300, y / 300);
  s.capTap = fbm(3, seedAdd(seed, 723), x / 170, y / 170);
  s.moss = fbm(4, seedAdd(seed, 307), 41 + x / 620, 29 + y / 620);
  s.light = fbm(3, seedAdd(seed, 1409), x / 460 + 53, y / 460 + 61);
  return s;
}

rgb sampleWith(int w, int h, int64_t seed, double x, double y, const slowFields& s) {
  double grain = fbm(2, seedAdd(seed, 1301), x / 2.6, y / 2.6);
  double fine = fbm(3, seedAdd(seed, 1303), x / 7.5, y / 7.5);
  double wx = x + s.warpX, wy = y + s.warpY;

  // Base tissue.
  rgb c = mix(tissueDeep, tissueMid, smoothstep(0.28, 0.78, fbm(5, seedAdd(seed, 101), wx / 210, wy / 210)));

  // Fibre streaks, stretched along x.
  c = mix(c, tissueLight, 0.14 * smoothstep(0.55, 0.85, fbm(3, seedAdd(seed, 109), wx / 70, wy / 9)));

  // Cells: light walls, darker centres, a nucleus at each feature point.
  WorleyDist cell = worley(seedAdd(seed, 211), wx, wy, 62);
  double border = 0.1 + 0.09 * fine;
  double edge = smoothstep(0, border, cell.f2 - cell.f1);  // 0 near a wall, 1 inside a cell
  c = mix(c, tissueLight, (0.42 + 0.22 * grain) * (1 - edge));
  c = mix(c, tissueDeep, 0.26 * smoothstep(0.44, 0.06, cell.f1));
  c = mix(c, tissueLight, 0.3 * smoothstep(0.11, 0.03, cell.f1));

  // Small cells.
  WorleyDist small = worley(seedAdd(seed, 223), wx + 37, wy + 91, 62 / 5.5);
  c = mix(c, tissueLight, 0.1 * (1 - smoothstep(0, 0.16, small.f2 - small.f1)));
  c = mix(c, tissueDeep, 0.06 * smoothstep(0.5, 0.1, small.f1));

  // Moss, thinner over cell walls.
  double m = smoothstep(0.52, 0.67, s.moss + 0.035 * (fine - 0.5));
  if (m > 0) {
    rgb tone = mix(mossDark, mossLight, 0.05 + 0.8 * grain);
    c = mix(c, tone, 0.78 * m * (1 - 0.4 * (1 - edge)));
  }

  // Arteries: a dark halo, the vessel wall and a bright core.
  {
    double d = std::min(std::fabs(s.art1), std::fabs(s.art2));
    double r = (0.8 + 0.4 * fine) * 11 * smoothstep(0.34, 0.62, s.artTaper);
    if (r > 0) {
      c = mix(c, vesselHalo, 0.55 * (1 - smoothstep(r + 2.5, r + 6, d)));
      c = mix(c, vesselWall, 0.92 * (1 - smoothstep(0.9 * r, r, d)));
      c = mix(c, arteryCore, 0.75 * (1 - smoothstep(0.3 * r, 0.5 * r, d)));
    }
  }

  // Capillaries.
  {
    double d = std::min(std::fabs(s.cap1), std::fabs(s.cap2));
    double r = (0.7 + 0.6 * grain) * 3.4 * smoothstep(0.34, 0.62, s.capTap);
    if (r > 0) {
      c = mix(c, vesselHalo, 0.35 * (1 - smoothstep(r + 1.5, r + 3.5, d)));
      c = mix(c, vesselWall, 0.62 * (1 - smoothstep(0.85 * r, r, d)));
    }
  }

  // Specks sit on the true point, not the warped one.
  c = addSpecks(seed, c, x, y);

  return c.scale(0.94 + 0.12 * grain).scale(0.74 + 0.44 * s.light).scale(edgeFalloff(w, h, x, y));
}

rgb sample(int w, int h, int64_t seed, double x, double y) {
  return sampleWith(w, h, seed, x, y, slowAt(seed, x, y));
}

namespace {

constexpr double kSpeckCell = 58;

// What one 58-pixel cell holds: nothing, a dark speck or a glint.
struct Speck {
  enum Kind : uint8_t { kNone, kDark, kGlint } kind = kNone;
  double sx = 0, sy = 0;  // centre
  double R = 0;
  double lobes = 0, phase = 0;  // dark specks: the wavy outline
  rgb tint;                     // glints
};

Speck speckIn(int64_t seed, int64_t col, int64_t row) {
  Speck k;
  double u = hash01(col, row, seedAdd(seed, 809));
  if (u > 0.22) return k;  // no speck in this cell
  k.sx = (static_cast<double>(col) + hash01(col, row, seedAdd(seed, 811))) * kSpeckCell;
  k.sy = (static_cast<double>(row) + hash01(col, row, seedAdd(seed, 821))) * kSpeckCell;
  if (u < 0.16) {
    k.kind = Speck::kDark;
    k.R = 2.4 + 4 * hash01(col, row, seedAdd(seed, 823));
    k.lobes = std::floor(3 * hash01(col, row, seedAdd(seed, 831))) + 3;
    k.phase = 8 * hash01(col, row, seedAdd(seed, 833));
  } else {
    k.kind = Speck::kGlint;
    k.R = 2.4 * (1.4 + 1.6 * hash01(col, row, seedAdd(seed, 827)));
    k.tint = hash01(col, row, seedAdd(seed, 829)) < 0.35 ? glintPink : glintMint;
  }
  return k;
}

// The specks of the 3 × 3 cells round one cell. Neighbouring pixels share the block, so each
// painting thread keeps the last one it built; specks are a pure function of seed and cell.
struct SpeckBlock {
  bool valid = false;
  int64_t seed = 0, cx = 0, cy = 0;
  Speck cells[9];  // rows cy - 1 .. cy + 1, columns cx - 1 .. cx + 1
};

const SpeckBlock& speckBlock(int64_t seed, int64_t cx, int64_t cy) {
  thread_local SpeckBlock b;
  if (b.valid && b.seed == seed && b.cx == cx && b.cy == cy) return b;
  b.valid = true;
  b.seed = seed;
  b.cx = cx;
  b.cy = cy;
  int k = 0;
  for (int64_t row = cy - 1; row <= cy + 1; ++row) {
    for (int64_t col = cx - 1; col <= cx + 1; ++col) b.cells[k++] = speckIn(seed, col, row);
  }
  return b;
}

}  // namespace

rgb addSpecks(int64_t seed, rgb c, double x, double y) {
  int64_t cx = static_cast<int64_t>(floorFast(x / kSpeckCell));
  int64_t cy = static_cast<int64_t>(floorFast(y / kSpeckCell));
  const SpeckBlock& block = speckBlock(seed, cx, cy);
  for (const Speck& k : block.cells) {  // rows outer, columns inner
    if (k.kind == Speck::kNone) continue;
    double dx = x - k.sx, dy = y - k.sy;
    double d = dist(dx, dy);
    if (k.kind == Speck::kDark) {
      // A dark speck with a wavy outline and a faint ring just outside its core.
      if (d > 1.9 * k.R) continue;
      double Rr = k.R * (1 + 0.16 * std::sin(k.lobes * std::atan2(dy, dx) + k.phase));
      c = mix(c, speckCore, 0.42 * smoothstep(Rr, 0.45 * Rr, d));
      c = mix(c, speckRim, 0.22 * smoothstep(1.5 * Rr, Rr, d) * smoothstep(0.55 * Rr, Rr, d));
    } else {
      // A glint, added on top rather than mixed.
      if (d > k.R) continue;
      c = c.add(k.tint.scale(0.3 * smoothstep(k.R, 0, d)));
    }
  }
  return c;
}

double edgeFalloff(int w, int h, double x, double y) {
  double e = std::min(std::min(x, w - x), std::min(y, h - y));
  return 0.42 + 0.58 * smoothstep(0, 260, e);
}

Image Field(int w, int h, int64_t seed) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  Image img(w, h);
  forEachRow(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = img.Row(y);
      for (int x = 0; x < w; ++x) {
        NRGBA px = toNRGBA(sample(w, h, seed, x, y));
        p[4 * x + 0] = px.r;
        p[4 * x + 1] = px.g;
        p[4 * x + 2] = px.b;
        p[4 * x + 3] = px.a;
      }
    }
  });
  return img;
}

}  // namespace corv::terrainart
