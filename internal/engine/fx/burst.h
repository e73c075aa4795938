// The chain of explosions with which a destroyed structure goes up: a few race-styled bursts
// scattered over its footprint, one after another, the last one larger.
#pragma once

#include <vector>

#include "internal/engine/fx/effects.h"

namespace corv::fx {

struct scheduledBurst {
  double in = 0;  // seconds until it fires
  Race race = Race::Rivuziva;
  double x = 0, y = 0;  // world pixels
  double size = 0;      // pixels
  bool final = false;   // the last burst of a structure
};

// The building renderer keeps one queue and uses it from the logic side only; it has no lock.
struct burstQueue {
  std::vector<scheduledBurst> pending;  // in scheduling order

  // Schedules the chain of a structure centred at (x, y); size is the larger of its width and height.
  void structure(Race race, double x, double y, double size);
  // Advances the queue by dt seconds and fires what falls due into fx, in scheduling order.
  void update(Effects& fx, double dt);
};

// One burst: the race's death effect, and for the final one a larger finish.
void structureBurst(Effects& fx, Race race, bool final, double x, double y, double size);

}  // namespace corv::fx
