// The operations the map builders use: walls and clumps of blockers, the deposits of a base, the
// symmetries that copy one player's side to every slot, and `place`, which fills a Map from one
// side.
#pragma once

#include <functional>
#include <vector>

#include "base/random.h"
#include "internal/domain/mapgen/mapgen.h"

namespace corv::mapgen {

// Every wall is built of discs this size.
inline constexpr double kWallSize = 95;

// A map of one point per slot: slot i is what transform i makes of the side's layout.
using transform = std::function<Vec2(Vec2)>;

transform identity();
// A half turn about the centre of a w × h map.
transform rot180(double w, double h);
// k quarter turns (x, y) -> (S - y, x) on a square map of side s.
transform quarterTurns(int k, double s);

// A clump of blockers: a centre and a size.
struct blobSpec {
  double X = 0;
  double Y = 0;
  double Size = 0;
};

// A choke as a side layout gives it; place adds the slot.
struct chokeSpec {
  double X = 0;
  double Y = 0;
  double Width = 0;
  bool Seals = false;
};

// One player's side of a map, as it lies for slot 0.
struct sideLayout {
  Vec2 start{};
  std::vector<Vec2> sites;               // base sites other than the start
  std::vector<std::vector<Vec2>> walls;  // polylines
  std::vector<blobSpec> blobs;
  std::vector<chokeSpec> chokes;
  std::vector<Vec2> plateau;  // one closed outline; empty for none
  std::vector<Deposit> deposits;
};

// What one Build call fills: its generator and the map.
struct builder {
  explicit builder(int64_t seed) : rng(base::Random::Map(seed)) {}

  base::Random rng;
  Map m;

  // A chain of blockers along a polyline: per segment, discs every L ÷ n (n = L ÷ (0.55 × size)
  // truncated, at least 1), each jittered and sized by three draws; a joint gets one disc.
  std::vector<world::Blocker> wall(const std::vector<Vec2>& points, double size);
  // A centre disc and 5 to 7 satellites round it.
  std::vector<world::Blocker> blob(double x, double y, double size);
  // Fills m from the side layout, slot i through transforms[i]. Every random draw of the map
  // happens here, before the first transform.
  void place(const std::vector<transform>& transforms, const sideLayout& layout);
};

// The deposits of one base on the far side of `base` from `ref`: `energyCount` energy deposits
// on an arc of 2.5 radians at 250 units, then two biomass deposits at 270 units, 1.8 radians to
// either side.
std::vector<Deposit> baseDeposits(int energyAmount, int biomassAmount, int energyCount, Vec2 ref, Vec2 base);

}  // namespace corv::mapgen
