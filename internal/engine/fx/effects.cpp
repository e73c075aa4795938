/*
 * Stores world effects as producers add them, moves them on in the ground pass and turns them into
 * draw lists for bands of rows. Emitted particles wait in pending until step sorts them into parts
 * or decals, while lines, flashes and glows go straight into their own containers. preparePass
 * does the stepping, culling and light gathering under the store mutex and leaves its result in
 * plans_ and lb; drawBand reads just those, without the mutex. The ground pass alone reads the
 * clock and steps, so within a frame it is prepared before the air and light passes.
 */
#include "internal/engine/fx/effects.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "internal/engine/fx/guard.h"

namespace corv::fx {

namespace {

// Shared by all stores and read when a flash is added, so flashes already stored keep the strength
// they were given.
std::atomic<bool> reduceFlashingOn{false};

// The motes follow at most this much of a pause: after a stall (a minimised window, a debugger,
// a suspend) they would otherwise arrive by the thousand at once.
constexpr double kMaxMoteGap = 10;

bool finiteParticle(const Particle& p) {
  for (float v : {p.X, p.Y, p.Z, p.VX, p.VY, p.VZ, p.Size0, p.Size1, p.Life})
    if (!std::isfinite(v)) return false;
  return true;
}

bool finiteLine(const Line& l) {
  for (double v : {l.X0, l.Y0, l.X1, l.Y1, l.Width, l.Life})
    if (!std::isfinite(v)) return false;
  return true;
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void SetReduceFlashing(bool on) { reduceFlashingOn.store(on); }

Particle::look Particle::state() const {
  // Emit admits only lives above zero, so this never divides by zero for its particles, and step
  // removes a particle before f reaches 1.
  const float f = Age / Life;
  look s;
  s.r = Start.R + (static_cast<float>(End.R) - Start.R) * f;
  s.g = Start.G + (static_cast<float>(End.G) - Start.G) * f;
  s.b = Start.B + (static_cast<float>(End.B) - Start.B) * f;
  float a = Alpha0 + (Alpha1 - Alpha0) * f;
  if (FadeIn > 0 && f < FadeIn) a *= f / FadeIn;
  // A decal holds its opacity for the first half of its life and then falls linearly to nothing:
  // at f = 0.75 the factor is 0.5. At f = 0.5 it is 1, so there is no jump.
  if (Ground && f > 0.5f) a *= (1 - f) * 2;
  s.a = std::clamp(a, 0.0f, 1.0f);
  s.size = std::max(Size0 + (Size1 - Size0) * f, 0.5f);
  return s;
}

Effects::Effects(std::unique_ptr<Rand> rng, Clock clock)
    : rng_(rng ? std::move(rng) : newEffectsRand(7)), now_(clock ? std::move(clock) : Clock(steadySeconds)) {}

// Takes rngMu_ itself, and the mutex is not recursive: a caller may hold mu, as ambient does, but
// not rngMu_.
double Effects::drawU() {
  std::lock_guard lock(rngMu_);
  return rng_->Float64();
}

double Effects::U() { return drawU(); }

float Effects::Uniform(float a, float b) { return static_cast<float>(a + (b - a) * drawU()); }

int64_t Effects::Below(int64_t n) {
  std::lock_guard lock(rngMu_);
  return rng_->Below(n);
}

void Effects::Emit(std::span<const Particle> particles) {
  std::lock_guard lock(mu);
  for (const Particle& p : particles) {
    // Written as a negation so that a NaN life fails as well as zero or less. A bad particle is
    // skipped and the batch goes on.
    if (!(p.Life > 0) || !finiteParticle(p)) continue;
    // Decals pass a full store because pushDecal bounds them later. Pending decals do count
    // towards the sum that airborne particles are held to.
    if (!p.Ground && parts.size() + pending.size() >= kMaxAirborne) return;  // the rest of the batch too
    pending.push_back(p);
  }
}

void Effects::AddLine(Line l) {
  if (!(l.Life > 0) || !finiteLine(l)) return;
  std::lock_guard lock(mu);
  // Zero stands for no seed chosen. The draw comes before the check for room, so a full store
  // moves the generator on just as one with space does.
  if (l.Seed == 0) {
    std::lock_guard g(rngMu_);
    l.Seed = rng_->Int63();
  }
  if (lines.size() < kMaxLines) lines.push_back(l);
}

void Effects::Flash(const Light& l, double life) {
  const bool reduce = reduceFlashingOn.load();
  std::lock_guard lock(mu);
  if (flashes.size() >= kMaxFlashes) return;
  flash f{l, life, 0};
  // Applied once, to the stored copy: intensity 1 with life 0.25 becomes 0.3 with life 0.4.
  if (reduce) {
    f.l.Intensity *= 0.3;
    f.life *= 1.6;
  }
  flashes.push_back(f);
}

void Effects::SetGlow(uint64_t id, std::shared_ptr<const Image> img, double x, double y, float k) {
  std::lock_guard lock(mu);
  // Nothing without pixels is ever stored here, which lets planLight read the picture's width
  // without a null check.
  if (!img || img->Empty()) {
    glows.erase(id);
    return;
  }
  glows[id] = {std::move(img), x, y, k};
}

void Effects::DropGlow(uint64_t id) {
  std::lock_guard lock(mu);
  glows.erase(id);
}

void Effects::pushDecal(const Particle& d) {
  // The front is the oldest, since new decals go to the back and step keeps their order when it
  // closes gaps.
  if (decals.size() >= kMaxDecals) decals.erase(decals.begin());
  decals.push_back(d);
}

// Builds the decal a falling particle leaves. Sizes scale from the particle's size at birth, not
// its size on impact: Size0 = 4 leaves a stain growing from 5.2 to 6.4, or a scorch from 7.2 to 8.
Particle Effects::landing(const Particle& p) {
  Particle d;
  d.Ground = true;
  d.Shape = ShapeBlob;
  d.X = p.X;
  d.Y = p.Y;
  d.Seed = p.Seed;
  switch (p.Land) {
    case LandStain:
      d.Life = 2.5f;
      d.Size0 = 1.3f * p.Size0;
      d.Size1 = 1.6f * p.Size0;
      d.Start = p.Start;
      d.End = p.End;
      d.Alpha0 = d.Alpha1 = 0.8f;
      break;
    case LandScorch:
      d.Life = 2.5f;
      d.Size0 = 1.8f * p.Size0;
      d.Size1 = 2 * p.Size0;
      d.Start = d.End = {10, 8, 6};
      d.Alpha0 = d.Alpha1 = 0.5f;
      d.Shape = ShapeSoft;
      break;
    default:
      break;
  }
  return d;
}

void Effects::step(float dt) {
  clock += dt;
  frame += 1;
  // The sine takes about 90 seconds to come round (2π / 0.07). The wind stays within 2 to 18
  // across and -7 to 1 down the screen.
  const double t = clock * 0.07;
  wind[0] = static_cast<float>(10 + 8 * std::sin(t));
  wind[1] = static_cast<float>(4 * std::cos(1.3 * t) - 3);
  // Runs before the motion below, so a newly emitted particle already moves and ages by dt in this
  // step.
  for (const Particle& p : pending) {
    if (p.Ground) {
      pushDecal(p);
    } else {
      parts.push_back(p);
    }
  }
  pending.clear();
  // Survivors are packed towards the front in their old order. kept never passes i, so no particle
  // is overwritten before it is read.
  size_t kept = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    Particle p = parts[i];
    const float age = p.Age + dt;
    if (age >= p.Life) continue;
    float d = 1 - p.Drag * dt;
    // Strong drag over a long step would otherwise turn the velocity round: 30 × 0.05 gives a
    // factor of -0.5. Wind and gravity are still added after the stop.
    if (d < 0) d = 0;
    p.VX = p.VX * d + wind[0] * p.Wind * dt;
    p.VY = p.VY * d + wind[1] * p.Wind * dt;
    p.VZ = p.VZ * d + p.Gravity * dt;
    p.X += p.VX * dt;
    p.Y += p.VY * dt;
    p.Z += p.VZ * dt;
    // Only particles that gravity pulls down can land; one without gravity, or rising, flies on
    // below zero.
    if (p.Z < 0 && p.Gravity < 0) {
      if (p.Land != LandNone) landedScratch_.push_back(landing(p));
      continue;
    }
    p.Age = age;
    parts[kept++] = p;
  }
  parts.resize(kept);
  // Landed decals join before the ageing loop below, so they too are aged by dt in the step that
  // made them.
  for (const Particle& d : landedScratch_) pushDecal(d);
  landedScratch_.clear();
  kept = 0;
  for (size_t i = 0; i < decals.size(); ++i) {
    const float age = decals[i].Age + dt;
    if (!(age < decals[i].Life)) continue;
    decals[kept] = decals[i];
    decals[kept++].Age = age;
  }
  decals.resize(kept);
  std::erase_if(lines, [&](Line& l) {
    l.Age += dt;
    return !(l.Age < l.Life);
  });
  std::erase_if(flashes, [&](flash& f) {
    f.age += dt;
    return !(f.age < f.life);
  });
}

// Adds drifting motes over the view at 40 per 7 seconds, whatever the frame rate.
void Effects::ambient(const Box& view, int ox, int oy, double dt) {
  dt = std::min(dt, kMaxMoteGap);
  // A clock that went backwards, or a NaN, counts as no time. The draw of u below still happens.
  if (!(dt > 0)) dt = 0;
  const double n = 40 * dt / 7;
  const double u = drawU();
  const int whole = static_cast<int>(n);
  // The fraction is spent as a chance of one more mote: 5 s gives 28.57, so 28 motes, or 29 when u
  // is below 0.57.
  const int count = whole + (u < n - whole ? 1 : 0);
  const double vw = view.x1 - view.x0, vh = view.y1 - view.y0;
  for (int i = 0; i < count; ++i) {
    // The draws are taken in separate statements to fix their order; reordering them changes every
    // later effect of a seeded run.
    const int64_t pick = Below(3);
    const double u1 = drawU(), u2 = drawU();
    Particle m;
    m.Z = Uniform(10, 40);
    m.VX = Uniform(-4, 4);
    m.VY = Uniform(-3, 3);
    m.VZ = Uniform(-2, 2);
    const float factor = Uniform(0.6f, 1.2f);
    m.Size0 = Uniform(0.8f, 1.6f);
    const RGB c = pick == 0 ? RGB{200, 143, 168} : RGB{143, 216, 192};
    m.X = static_cast<float>(ox) + static_cast<float>(vw * u1);
    m.Y = static_cast<float>(oy) + static_cast<float>(vh * u2);
    m.Life = 7 * factor;
    m.Size1 = 0.6f;
    m.Start = m.End = c;
    m.Alpha0 = 0.5f;
    m.Alpha1 = 0;
    m.FadeIn = 0.25f;
    m.Wind = 0.5f;
    m.Blend = BlendAdd;
    m.Shape = ShapeSoft;
    m.Light = 0.04f;
    // Emit would lock mu again, which the caller already holds. Motes skip pending, so they are
    // drawn this frame and first move in the next step.
    parts.push_back(m);
  }
}

void Effects::drawnParticle::draw(Image& target, const Box& clip) const {
  switch (shape) {
    case ShapeBlob:
      stampBlob(target, blend, seed, sx, sy, size, r, g, b, a, clip);
      break;
    case ShapeStreak: {
      // The tail ends where the particle was 0.045 s ago at its present velocity. Height is drawn
      // upwards, hence vy - vz for the screen's y.
      const double tx = sx - vx * 0.045f;
      const double ty = sy - (vy - vz) * 0.045f;
      drawStreak(target, blend, sx, sy, tx, ty, size, r, g, b, a, clip);
      break;
    }
    case ShapeShard: {
      const float angle = spin * age + seed;
      drawShard(target, sx, sy, size, angle, r, g, b, a, clip);
      break;
    }
    default: {
      const stamp* st = stampFor(shape, seed, size);
      if (st != nullptr) blendStamp(target, *st, blend, sx, sy, r, g, b, a, clip);
    }
  }
}

void Effects::planParticles(std::vector<drawnParticle>& out, const std::vector<Particle>& list,
                            const Image& target, int ox, int oy) {
  out.clear();
  const double W = target.width, H = target.height;
  for (const Particle& p : list) {
    const Particle::look s = p.state();
    // The negated test also drops a NaN opacity, which Emit does not look for and clamp lets
    // through.
    if (!(s.a > 0.004f)) continue;
    drawnParticle d{p.Shape, p.Blend, p.Seed, p.VX, p.VY,   p.VZ, p.Spin, p.Age,
                    s.r,     s.g,     s.b,    s.a,  s.size, 0,    0,      0};
    d.sx = static_cast<double>(p.X) - ox;
    d.sy = static_cast<double>(p.Y - p.Z) - oy;
    // The 0.05 is a little more than the 0.045 of a streak's tail, so the reach covers it. Bands
    // select by this value too: too small a reach would cut a particle off at a band's edge.
    d.reach = (std::abs(static_cast<double>(p.VX)) + std::abs(p.VY) + std::abs(p.VZ)) * 0.05 + s.size + 2;
    if (d.sx + d.reach >= 0 && d.sy + d.reach >= 0 && d.sx - d.reach < W && d.sy - d.reach < H)
      out.push_back(d);
  }
  lastKept_ = out.size();
}

// A particle across an edge is drawn by each band it touches, clipped to that band's rows. Each
// band keeps the list's order, so overlapping particles blend as in a serial draw.
void Effects::particlesInBand(Image& target, const Box& band, const std::vector<drawnParticle>& list) {
  for (const drawnParticle& d : list)
    if (d.sy + d.reach >= band.y0 && d.sy - d.reach < band.y1) d.draw(target, band);
}

void Effects::planLines(std::vector<lineStroke>& out, const Image& target, int ox, int oy) {
  out.clear();
  for (const Line& l : lines) planLine(out, l, frame, target.width, target.height, ox, oy, lineRand);
}

// Each band strokes every path within its own rows: the bytes of a serial stroke.
void Effects::strokesInBand(Image& target, const Box& band, const std::vector<lineStroke>& strokes, int ox,
                            int oy) {
  for (const lineStroke& s : strokes) strokeLine(target, s.points, s.line, ox, oy, s.alpha, band);
}

void Effects::drawParticles(Image& target, const std::vector<Particle>& list, int ox, int oy) {
  planParticles(drawScratch_, list, target, ox, oy);
  if (drawScratch_.empty()) return;
  draw::parallelBands(target, [&](const Box& band) { particlesInBand(target, band, drawScratch_); });
}

void Effects::drawLines(Image& target, int ox, int oy) {
  planLines(strokeScratch_, target, ox, oy);
  if (strokeScratch_.empty()) return;
  draw::parallelBands(target, [&](const Box& band) { strokesInBand(target, band, strokeScratch_, ox, oy); });
}

// Gathers and blooms this frame's light; false when none shows on the target.
bool Effects::planLight(const Image& target, int ox, int oy) {
  const int W = target.width, H = target.height;
  auto onScreen = [&](double cx, double cy, double e) {
    return cx - ox + e >= 0 && cy - oy + e >= 0 && cx - ox - e < W && cy - oy - e < H;
  };
  lb.reset(W, H, ox, oy);
  for (const auto& [id, g] : glows)
    if (onScreen(g.x, g.y, 4.0 * g.img->width + 64)) lb.queueStamp(*g.img, g.x, g.y, g.k);
  for (const flash& f : flashes) {
    // Squared below, so a flash halfway through its life shines at a quarter of its intensity.
    const double k = 1 - f.age / f.life;
    Light l = f.l;
    l.Intensity = f.l.Intensity * k * k;
    if (onScreen(l.X, l.Y, l.Radius)) lb.queueRadial(l);
  }
  for (const Particle& p : parts) {
    if (!(p.Light > 0)) continue;
    const Particle::look s = p.state();
    Light l;
    l.X = p.X;
    l.Y = p.Y - p.Z;
    l.Radius = 6 + 3 * static_cast<double>(s.size);
    l.Color = {static_cast<uint8_t>(colourByte(s.r)), static_cast<uint8_t>(colourByte(s.g)),
               static_cast<uint8_t>(colourByte(s.b)), 255};
    l.Intensity = s.a * p.Light;
    if (onScreen(l.X, l.Y, l.Radius)) lb.queueRadial(l);
  }
  // Lit lines are queued without the onScreen test, and their light fades linearly with age.
  for (const Line& l : lines)
    if (l.Light > 0)
      lb.queueLine({l.Color.R, l.Color.G, l.Color.B, 255}, l.X0, l.Y0, l.X1, l.Y1, l.Width * 4 + 10,
                   l.Light * (1 - l.Age / l.Life));
  lb.bloom();
  return lb.prepareComposite(target);
}

void Effects::drawLight(Image& target, int ox, int oy) {
  if (!planLight(target, ox, oy)) return;
  draw::parallelBands(target, [&](const Box& band) {
    // The light buffer counts rows from the target's top: with minY = 40, the band 50 to 60 is
    // rows 10 to 20.
    lb.compositeRows(target, band.y0 - target.minY, band.y1 - target.minY);
  });
}

void Effects::preparePass(Image& target, double xOff, double yOff, effectsPass pass) {
  std::lock_guard lock(mu);
  passPlan& plan = plans_[pass];
  plan.particles.clear();
  plan.strokes.clear();
  plan.light = false;
  // Returns with the plan already cleared, so drawBand draws nothing. An empty ground pass reads
  // no clock, and the next one measures the whole gap.
  if (target.Empty()) return;
  const int ox = clampTrunc(-xOff, -(1 << 30), 1 << 30), oy = clampTrunc(-yOff, -(1 << 30), 1 << 30);
  plan.ox = ox;
  plan.oy = oy;
  switch (pass) {
    case passGround: {
      const double now = now_();
      // The first ground pass has no earlier time to measure from and takes one sixtieth of a
      // second.
      const float dt = stepped ? static_cast<float>(now - last) : 1.0f / 60;
      last = now;
      stepped = true;
      // Motion is held to 0.1 s a pass, so a stall does not fling particles about; ambient gets
      // the unclamped dt and applies its own limit.
      step(std::max(0.0f, std::min(dt, 0.1f)));
      ambient(draw::BoundsOf(target), ox, oy, dt);
      planParticles(plan.particles, decals, target, ox, oy);
      break;
    }
    case passAir:
      planParticles(plan.particles, parts, target, ox, oy);
      planLines(plan.strokes, target, ox, oy);
      break;
    case passLight:
      plan.light = planLight(target, ox, oy);
      break;
  }
}

// Takes no lock and changes nothing in the store, so bands can run side by side. The light rows
// come from lb, which the next light prepare resets; these bands must be done by then.
void Effects::drawBand(Image& target, const Box& band, effectsPass pass) const {
  const passPlan& plan = plans_[pass];
  particlesInBand(target, band, plan.particles);
  strokesInBand(target, band, plan.strokes, plan.ox, plan.oy);
  if (plan.light) lb.compositeRows(target, band.y0 - target.minY, band.y1 - target.minY);
}

void Effects::drawPass(Image& target, double xOff, double yOff, effectsPass pass) {
  preparePass(target, xOff, yOff, pass);
  const passPlan& plan = plans_[pass];
  if (plan.particles.empty() && plan.strokes.empty() && !plan.light) return;
  draw::parallelBands(target, [&](const Box& band) { drawBand(target, band, pass); });
}

}  // namespace corv::fx
