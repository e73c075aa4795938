/*
 * Paints opaque ground for a world rectangle in two stages: newSlowGrid evaluates the slow fields
 * on a sparse lattice, then each sampled point passes its interpolated fields to sampleMapWith. At
 * full resolution that happens per pixel; at a coarser step the colours go into a second lattice
 * and are blended up to pixels. Chunk is the full-resolution case of CoarseChunk.
 */
#include "internal/engine/terrainart/coarse.h"

#include <algorithm>

#include "grevel/task/pool.h"

namespace corv::terrainart {

slowFields lerpSlow(const slowFields& a, const slowFields& b, double t) {
  slowFields r;
  r.warpX = lerp(a.warpX, b.warpX, t);
  r.warpY = lerp(a.warpY, b.warpY, t);
  r.veinX = lerp(a.veinX, b.veinX, t);
  r.veinY = lerp(a.veinY, b.veinY, t);
  r.art1 = lerp(a.art1, b.art1, t);
  r.art2 = lerp(a.art2, b.art2, t);
  r.cap1 = lerp(a.cap1, b.cap1, t);
  r.cap2 = lerp(a.cap2, b.cap2, t);
  r.artTaper = lerp(a.artTaper, b.artTaper, t);
  r.capTap = lerp(a.capTap, b.capTap, t);
  r.moss = lerp(a.moss, b.moss, t);
  r.light = lerp(a.light, b.light, t);
  return r;
}

slowGrid newSlowGrid(int64_t seed, int x0, int y0, int w, int h) {
  slowGrid g;
  int fx = floorTo(x0, kSlowStep), fy = floorTo(y0, kSlowStep);
  g.ox = x0 - fx;
  g.oy = y0 - fy;
  // Interpolation reads the next lattice point even at weight 0, so the last offset, w + 8, needs
  // index (ox + w) / 8 + 2, hence the 3. With x0 = -5 and w = 16, fx is -8 and gw is 19 / 8 + 3 =
  // 5.
  g.gw = (x0 + w - fx) / kSlowStep + 3;
  int gh = (y0 + h - fy) / kSlowStep + 3;
  g.cells.reserve(static_cast<size_t>(g.gw) * gh);
  for (int i = 0; i < gh; ++i) {
    for (int j = 0; j < g.gw; ++j) {
      g.cells.push_back(slowAt(seed, fx + kSlowStep * j, fy + kSlowStep * i));
    }
  }
  return g;
}

slowFields slowGrid::at(int px, int py) const {
  int u = px + ox, v = py + oy;
  // Offsets are never negative here, so plain division and remainder find the cell and the
  // position in it: u = 13 gives cell 1, weight 0.625.
  int cx = u / kSlowStep, cy = v / kSlowStep;
  double tx = (u % kSlowStep) * 0.125, ty = (v % kSlowStep) * 0.125;
  const slowFields* r0 = &cells[static_cast<size_t>(cy) * gw + cx];
  const slowFields* r1 = r0 + gw;
  return lerpSlow(lerpSlow(r0[0], r0[1], tx), lerpSlow(r1[0], r1[1], tx), ty);
}

Image Chunk(const Map& m, int x0, int y0, int w, int h) { return CoarseChunk(m, x0, y0, w, h, 1, nullptr); }

Image CoarseChunk(const Map& m, int x0, int y0, int w, int h, int step, const std::function<void()>& yield) {
  Image img(std::max(w, 1), std::max(h, 1));
  if (w < 1 || h < 1) return img;
  // Every few rows: the caller's yield, then whether to stop (the picture is then unfinished).
  auto pause = [&] {
    // Yielding first lets a stop raised during the callback take effect at once.
    if (yield) yield();
    return grevel::task::StopRequested();
  };
  // The slow grid reaches one lattice step past the chunk; a coarser step would sample beyond it.
  step = std::min(step, kSlowStep);
  slowGrid g = newSlowGrid(m.Seed, x0, y0, w, h);

  if (step <= 1) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = img.Row(y);
      for (int x = 0; x < w; ++x) putOpaque(row, x, sampleMapWith(m, x0 + x, y0 + y, g.at(x, y)));
      if (y % 8 == 7 && pause()) return img;
    }
    return img;
  }

  const int s = step;
  // The blend reads cx + 1, at most (w - 1) / s + 1, so two extra points suffice; the furthest
  // sample, w + s, stays within the slow grid because s is at most 8.
  const int lw = w / s + 2, lh = h / s + 2;
  std::vector<rgb> L(static_cast<size_t>(lw) * lh);
  for (int i = 0; i < lh; ++i) {
    for (int j = 0; j < lw; ++j) {
      L[static_cast<size_t>(i) * lw + j] = sampleMapWith(m, x0 + s * j, y0 + s * i, g.at(s * j, s * i));
    }
    if (i % 8 == 7 && pause()) return img;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.Row(y);
    int cy = y / s;
    double fy = static_cast<double>(y % s) / s;
    const rgb* top = &L[static_cast<size_t>(cy) * lw];
    const rgb* bottom = top + lw;
    for (int x = 0; x < w; ++x) {
      int cx = x / s;
      double fx = static_cast<double>(x % s) / s;
      putOpaque(row, x, mix(mix(top[cx], top[cx + 1], fx), mix(bottom[cx], bottom[cx + 1], fx), fy));
    }
    // One colour row spans s image rows, so this pauses once per eight colour rows: every 32 image
    // rows at s = 4.
    if (y % (8 * s) == 8 * s - 1 && pause()) return img;
  }
  return img;
}

}  // namespace corv::terrainart
