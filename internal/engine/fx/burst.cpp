/*
 * Turns a destroyed structure into a timed chain of bursts and fires them as effects. The queue's
 * structure method appends entries with growing delays; update counts them down and hands those
 * due to structureBurst. Only the entry flagged final gets the larger, race-dependent finish.
 */
#include "internal/engine/fx/burst.h"

#include <cmath>

namespace corv::fx {

void burstQueue::structure(Race race, double x, double y, double size) {
  // A size that is not a number schedules the smallest chain rather than an undefined count.
  const int n = (size > 0 && size < 4e4 ? static_cast<int>(size / 40) : 0) + 3;
  // Size 200 gives 5 + 3 = 8 bursts, the last one due after 0.84 s.
  for (int i = 0; i < n; ++i) {
    const double dir = 2.4 * i;
    const double dist = (i % 3) * 0.15 * size;
    pending.push_back(
        {0.12 * i, race, x + std::cos(dir) * dist, y + 0.7 * std::sin(dir) * dist, 0.45 * size, i == n - 1});
  }
}

void burstQueue::update(Effects& fx, double dt) {
  // Due entries are copied out and pending is compacted in place, in order, before any effect
  // fires.
  std::vector<scheduledBurst> due;
  size_t kept = 0;
  for (scheduledBurst& b : pending) {
    b.in -= dt;
    if (b.in <= 0) {
      due.push_back(b);
    } else {
      pending[kept++] = b;
    }
  }
  pending.resize(kept);
  for (const scheduledBurst& b : due) structureBurst(fx, b.race, b.final, b.x, b.y, b.size);
}

void structureBurst(Effects& fx, Race race, bool final, double x, double y, double size) {
  fx.Death(race, x, y, size, 0);
  if (!final) return;
  const Material m = MaterialFor(race);
  switch (race) {
    case Race::Rivuziva:
      fx.SilkBurst(x, y, 2 * size);
      fx.Fireball(x, y, size, m.Haze);
      break;
    case Race::RirudiViruzezo:
      fx.GooSplat(x, y, 1.8 * size, m.Goo, m.Fluid);
      fx.Mist(x, y, 2 * size, 0.4, m.Haze);
      break;
    default:
      fx.Fireball(x, y, 1.4 * size, m.Haze);
      fx.Scorch(x, y, 1.6 * size);
      break;
  }
}

}  // namespace corv::fx
