// Lines of the effects: beams, arcs and silk strands turned into polylines (straight, sagging or
// jagged with side branches) and stroked with soft stamps.
//
// A jagged line's shape and flicker come from short-lived generators seeded from the line's
// seed and the store's step count, so a path keeps its shape for two steps and then changes,
// and the same steps draw the same pictures. The generators are the effects' stream of
// base/random.h (a private instance each time); tests put a recording generator in through
// RandMaker.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/random.h"
#include "internal/engine/fx/stamps.h"

namespace corv::fx {

// A source of 63-bit draws, and the uniform numbers the effects make of them: the 63-bit draws
// of base::Random, whichever source stands behind Int63.
class Rand {
 public:
  virtual ~Rand() = default;
  // A non-negative integer below 2^63.
  virtual int64_t Int63() = 0;
  // Uniform in [0, 1).
  double Float64() {
    return base::Random::Float64Of([this] { return Int63(); });
  }
  // Uniform in [0, n); 0 when n < 1.
  int64_t Below(int64_t n) {
    return base::Random::BelowOf(n, [this] { return Int63(); });
  }
};

// The effects' stream from a seed, behind the test seam.
class SplitMix final : public Rand {
 public:
  explicit SplitMix(int64_t seed) : r_(base::Random::Effects(seed)) {}
  int64_t Int63() override { return r_.Int63(); }

 private:
  base::Random r_;
};

// The game's maker: the effects' stream from the seed.
std::unique_ptr<Rand> newEffectsRand(int64_t seed);

// The path of `levels` halvings between two points, each midpoint pushed across its segment by
// up to jag × length (halved every level): 2^levels + 1 points.
std::vector<Point> jagged(Rand& gen, int levels, double x0, double y0, double x1, double y1, double jag);

// Strokes a path, in world pixels, into dst whose top-left pixel lies at world (ox, oy): one thin
// stamp per pixel of length (plus a wide glow stamp for a wide additive line).
void strokeLine(Image& dst, std::span<const Point> points, const Line& l, int ox, int oy, float alpha);
void strokeLine(Image& dst, std::span<const Point> points, const Line& l, int ox, int oy, float alpha,
                const Box& clip);

// One path to stroke: a line or one of its branches, at its opacity of this step.
struct lineStroke {
  std::vector<Point> points;
  Line line;
  float alpha = 0;
};

// Appends the strokes of one line at step count `frame` into a target of W × H pixels whose
// top-left pixel lies at world (ox, oy): none when the line is wholly off the target, else the
// line's own path and then its branches. The shape, flicker and branches are worked out here
// once, so row bands can stroke the same list each within its own rows.
void planLine(std::vector<lineStroke>& out, const Line& l, int64_t frame, int W, int H, int ox, int oy,
              RandMaker makeRand = nullptr);

}  // namespace corv::fx
