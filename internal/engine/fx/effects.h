// The per-scene store of short-lived world effects: airborne particles, ground decals, lines,
// light flashes and the kept glows units, buildings and nodes cast into the light buffer.
//
// Producers (renderers, recipes, the combat effects) add to it from the logic side; the draw
// loop steps and draws it in three passes: ground (step, ambient motes, decals), air (particles,
// then lines) and light (the light buffer).
//
// Locks: the store mutex is held by each producer call and by the draw loop for a whole pass,
// band workers included. The generator has a lock of its own, held for one draw; the order is
// store mutex, then generator lock, never the other way. The reduce-flashing flag is an atomic
// read before the mutex.
//
// Limits: 4,000 airborne particles (live plus pending, enforced when added), 700 decals (the
// oldest makes way), 600 lines, 400 flashes. A particle or a line with a non-finite position,
// velocity, size or life is dropped when it is added: it could never be drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "internal/engine/fx/light.h"
#include "internal/engine/fx/lines.h"
#include "internal/engine/fx/material.h"
#include "internal/engine/fx/records.h"

namespace corv::fx {

enum effectsPass : uint8_t {
  passGround = 0,
  passAir = 1,
  passLight = 2,
};

inline constexpr size_t kMaxAirborne = 4000;
inline constexpr size_t kMaxDecals = 700;
inline constexpr size_t kMaxLines = 600;
inline constexpr size_t kMaxFlashes = 400;

struct flash {
  Light l;
  double life = 0;
  double age = 0;
};

struct keptGlow {
  std::shared_ptr<const Image> img;
  double x = 0, y = 0;
  float k = 0;
};

// Reduce flashing (a player's setting): stored flashes are dimmer and slower.
void SetReduceFlashing(bool on);

class Effects {
 public:
  // Seconds on a monotonic clock; the passes measure the time between ground passes with it.
  using Clock = std::function<double()>;

  // A store with its generator seeded with 7 (or the given one) and the steady clock (or the
  // given one).
  explicit Effects(std::unique_ptr<Rand> rng = nullptr, Clock clock = nullptr);

  void Emit(std::span<const Particle> particles);
  void AddLine(Line l);
  void Flash(const Light& l, double life);
  void SetGlow(uint64_t id, std::shared_ptr<const Image> img, double x, double y, float k);
  void DropGlow(uint64_t id);

  // Draws of the store's generator for producers, each under the generator's lock.
  double U();
  float Uniform(float a, float b);
  int64_t Below(int64_t n);
  // An integer draw in 0..7 (the top bits of one value), as the stamp variant of a glob.
  uint16_t Seed8();

  // ---- recipes (recipes.cpp) ----
  // Each fills its particles, lines or flashes from a fixed template, jitters them with draws
  // from the store's generator in a fixed order, and queues them; the draws happen whether or
  // not the store has room, so a run of effects repeats exactly. Counts of zero or less queue
  // and draw nothing.

  // a + (b − a) × U in single precision: one draw.
  float rf(double a, double b);
  void Sparks(int n, double x, double y, double speed, RGB c);
  void Flame(double x, double y, double s);
  void Smoke(double x, double y, double s, double alpha, RGB c);
  void Fireball(double x, double y, double s, RGB smoke);
  void Mist(double x, double y, double s, double alpha, RGB c);
  void Shards(int n, double x, double y, double z, double size, double speed, RGB c);
  void GooSplat(double x, double y, double s, RGB c1, RGB c2);
  void SilkBurst(double x, double y, double s);
  void Shimmer(int n, double x0, double y0, double x1, double y1);
  void Scorch(double x, double y, double s);
  void Glint(double x, double y, double size, double light, RGB c);
  void Arc(double x0, double y0, double x1, double y1, double life, RGB c);
  void Beam(double x0, double y0, double x1, double y1, RGB c, double width);
  // A shot lands.
  void Hit(Race race, double x, double y, double size);
  // A unit or a piece of a structure dies; lift is how far its body is drawn above the ground.
  void Death(Race race, double x, double y, double size, double lift);
  // One frame of fire on a damaged structure; damage is 1 − HP/MaxHP, nothing up to 0.35.
  void Burning(Race race, double x, double y, double size, double damage);

  // One pass into the target, as the draw loop calls it: (xOff, yOff) is the negated viewport
  // position. preparePass, then drawBand over row bands that cover the target.
  void drawPass(Image& target, double xOff, double yOff, effectsPass pass);
  // The pass in two steps, as the draw heap runs it within the row bands of the world: preparePass
  // moves the store on (the ground pass steps it) and works out what the pass draws, all under
  // the store mutex; drawBand then draws the rows of band, on any band thread, from what the
  // prepare kept, which the producers never touch. Both belong to the draw loop: a prepared pass
  // is drawn before that pass is prepared again.
  void preparePass(Image& target, double xOff, double yOff, effectsPass pass);
  void drawBand(Image& target, const Box& band, effectsPass pass) const;

  // ---- internals, called with mu held (public for the tests) ----
  void step(float dt);
  void ambient(const Box& view, int ox, int oy, double dt);
  static Particle landing(const Particle& p);
  // Each draws one part of a pass at once (in row bands), as its pass would.
  void drawParticles(Image& target, const std::vector<Particle>& list, int ox, int oy);
  void drawLines(Image& target, int ox, int oy);
  void drawLight(Image& target, int ox, int oy);
  // How many particles the last pass or drawParticles kept after culling.
  size_t lastKept() const { return lastKept_; }

  std::mutex mu;
  std::vector<Particle> pending;
  std::vector<Particle> parts;
  std::vector<Particle> decals;
  std::vector<Line> lines;
  std::vector<flash> flashes;
  std::unordered_map<uint64_t, keptGlow> glows;
  double last = 0;
  bool stepped = false;  // whether a ground pass has run (last is meaningful)
  double clock = 0;
  int64_t frame = 0;
  float wind[2] = {0, 0};
  lightBuffer lb;
  RandMaker lineRand = nullptr;  // the generators of the line routines; null is the game's own

 private:
  // A particle as this frame draws it: what its shape needs of it, copied, so that the bands read
  // nothing the next step changes.
  struct drawnParticle {
    Shape shape;
    Blend blend;
    uint16_t seed;
    float vx, vy, vz, spin, age;
    float r, g, b, a, size;
    double sx, sy, reach;
    void draw(Image& target, const Box& clip) const;
  };
  // What a prepared pass draws: its particles (ground: the decals; air: the airborne ones), the
  // air pass's line strokes, and whether the light pass has light to composite (kept in lb).
  struct passPlan {
    int ox = 0, oy = 0;
    std::vector<drawnParticle> particles;
    std::vector<lineStroke> strokes;
    bool light = false;
  };
  void planParticles(std::vector<drawnParticle>& out, const std::vector<Particle>& list, const Image& target,
                     int ox, int oy);
  void planLines(std::vector<lineStroke>& out, const Image& target, int ox, int oy);
  bool planLight(const Image& target, int ox, int oy);
  static void particlesInBand(Image& target, const Box& band, const std::vector<drawnParticle>& list);
  static void strokesInBand(Image& target, const Box& band, const std::vector<lineStroke>& strokes, int ox,
                            int oy);
  void pushDecal(const Particle& d);
  double drawU();     // with the generator lock
  uint16_t seed64();  // an integer draw in 0..63

  std::mutex rngMu_;
  std::unique_ptr<Rand> rng_;
  Clock now_;
  std::vector<Particle> landedScratch_;
  std::vector<drawnParticle> drawScratch_;
  std::vector<lineStroke> strokeScratch_;
  passPlan plans_[3];  // by effectsPass
  size_t lastKept_ = 0;
};

}  // namespace corv::fx
