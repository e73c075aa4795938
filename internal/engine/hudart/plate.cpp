/*
 * Paints a plate on its first request and keeps the picture for later ones. PlateSeeded describes
 * it as a frame of one pod and one screen, lets Paint render that, then alters the pixels for the
 * state. One map behind one mutex serves all calls.
 */
#include "internal/engine/hudart/plate.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "base/lasting.h"
#include "internal/engine/hudart/frame.h"

namespace corv::hudart {

namespace {

struct plateKey {
  unit::Race race;
  int w;
  int h;
  CellState state;
  uint32_t seed;
  auto tie() const { return std::tuple(static_cast<int>(race), w, h, static_cast<int>(state), seed); }
  bool operator<(const plateKey& o) const { return tie() < o.tie(); }
};

struct PlateCache {
  std::mutex mu;
  std::map<plateKey, std::shared_ptr<const Image>> images;
};
PlateCache& plateCache() {
  static auto& c = base::Lasting<PlateCache>();
  return c;
}

}  // namespace

int PlateWell(int w, int h) {
  int well = std::min(std::min(w, h) / 9, 18);
  return well < 5 ? 4 : well;
}

std::shared_ptr<const Image> PlateSeeded(int w, int h, CellState state, uint32_t seed, const Theme& t) {
  // Clamped before the key is built, so a 3 by 5 request shares the 8 by 8 entry.
  w = std::max(w, 8);
  h = std::max(h, 8);
  // Only the race is taken from the theme, so a race must stand for one set of colours.
  plateKey key{t.Race, w, h, state, seed};
  PlateCache& cache = plateCache();
  std::scoped_lock lock(cache.mu);
  auto it = cache.images.find(key);
  if (it != cache.images.end()) return it->second;

  const int m = std::min(w, h);
  const int well = PlateWell(w, h);
  const Rect screen = MakeRect(std::min(well, w - well), std::min(well, h - well), std::max(well, w - well),
                               std::max(well, h - well));
  Frame f;
  f.W = w;
  f.H = h;
  f.Pods = {MakeRect(0, 0, w, h)};
  f.Screens = {screen};
  // A shorter side of 56 gives about 0.51; from 99 up the cap holds.
  f.Scale = std::min(static_cast<double>(m) / 110, 0.9);
  f.Seed = seed;
  Image img = Paint(f, t);
  const double m2 = std::min(m, 110);
  switch (state) {
    case CellHover:
      // The glow goes on first so that the lift acts on it too.
      glowRim(img, screen, m2 / 10, m2 / 28, t.accent.r, t.accent.g, t.accent.b, 0.9);
      lift(img, 1.12);
      break;
    case CellDisabled:
      desaturate(img, 0.75, 0.62);
      break;
    case CellActive:
      glowRim(img, screen, m2 / 10, m2 / 16, t.accent.r, t.accent.g, t.accent.b, 1.1);
      break;
    default:
      break;
  }
  auto out = std::make_shared<const Image>(std::move(img));
  cache.images.emplace(key, out);
  return out;
}

}  // namespace corv::hudart
