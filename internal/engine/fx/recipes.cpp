// The effect recipes: the named effects every renderer asks for, and each faction's hit, death
// and burning. Every draw from the generator happens in a fixed order per recipe, so the same
// calls from the same seed queue the same effects.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "internal/engine/fx/effects.h"

namespace corv::fx {

namespace {

// Turns a named effect into particles, lines and lights and queues them through Emit, AddLine and
// Flash. The basic recipes take a place, a size and colours and know nothing of factions; Hit,
// Death and Burning pick a Material by race and build their effect out of the basic ones. All
// randomness comes from one generator shared through drawU, rf and seed64, so adding, dropping or
// swapping a draw changes everything queued after it.
constexpr double kTau = 2 * std::numbers::pi;

// int(v) for a particle count worked out from a size: a size that is NaN, infinite or absurdly
// large would otherwise reach an undefined conversion or ask for millions of particles, none of
// which the store could keep.
int countOf(double v) {
  // Written as a negation so that NaN, which fails every comparison, leaves here together with
  // zero and negative values.
  if (!(v > 0)) return 0;
  // The cap comes before the cast, so infinity ends here too. Callers add their own minimum
  // afterwards and can go a few above the cap.
  if (v >= static_cast<double>(kMaxAirborne)) return static_cast<int>(kMaxAirborne);
  return static_cast<int>(v);
}

float f(double v) { return static_cast<float>(v); }

// The initialisers are positional and must follow the order in which Material declares its
// colours: Core is first, Goo fourth and Haze last. The same holds for the two tables below.
constexpr Material kRivuziva{{255, 122, 26}, {255, 214, 150}, {255, 160, 60}, {120, 60, 170},
                             {150, 220, 70}, {58, 42, 74},    {70, 50, 90}};
constexpr Material kRirudi{{240, 224, 112}, {255, 246, 210}, {255, 120, 130}, {190, 22, 40},
                           {226, 206, 70},  {255, 170, 180}, {150, 30, 44}};
constexpr Material kVavuzoviv{{95, 242, 255}, {232, 255, 255}, {255, 226, 150}, {24, 22, 26},
                              {80, 200, 230}, {170, 182, 196}, {34, 32, 34}};

}  // namespace

Material MaterialFor(Race race) {
  switch (race) {
    case Race::Rivuziva:
      return kRivuziva;
    case Race::RirudiViruzezo:
      return kRirudi;
    // A value outside the enum also lands here. Hit, Death and Burning use the same default, so an
    // unknown race gets matching colours and effects.
    default:
      return kVavuzoviv;
  }
}

// One draw, mapped linearly from a to b: a draw of 0.5 turns rf(2, 8) into 5. Bounds given in
// falling order also work, the result then running down from a.
float Effects::rf(double a, double b) { return f(a + (b - a) * drawU()); }

// The 64 counts values, not bits: the mask keeps six bits of the draw, giving 0 to 63. The lock
// covers a single draw, so a recipe's draws stay together only while no other thread is drawing.
uint16_t Effects::seed64() {
  std::lock_guard lock(rngMu_);
  return static_cast<uint16_t>((rng_->Int63() >> 32) & 63);
}

uint16_t Effects::Seed8() {
  std::lock_guard lock(rngMu_);
  return static_cast<uint16_t>((rng_->Int63() >> 32) & 7);
}

void Effects::Sparks(int n, double x, double y, double speed, RGB c) {
  // Must come before the cast below, which would turn a negative count into an enormous size.
  if (n <= 0) return;
  std::vector<Particle> ps(static_cast<size_t>(n));
  for (Particle& p : ps) {
    // Each draw gets its own statement, here and in the other recipes, because C++ does not fix
    // the order in which function arguments or the operands of + and * are evaluated.
    const double th = kTau * drawU();
    const double k = drawU();
    p.Z = rf(2, 8);
    p.VZ = rf(40, 160);
    p.Life = rf(0.18, 0.45);
    // Between 35% and 100% of the asked speed, so the sparks fill the burst instead of forming a
    // ring. With speed 100 and k at 0.5 this gives 67.5.
    const double sp = (0.35 + 0.65 * k) * speed;
    p.X = f(x);
    p.Y = f(y);
    p.VX = f(std::cos(th) * sp);
    // The 0.6 flattens the circle of directions into an ellipse, as for ground seen at a slant.
    // The other bursts do the same.
    p.VY = f(0.6 * std::sin(th) * sp);
    p.Size0 = 1;
    p.Size1 = 0.6f;
    p.Start = {255, 250, 235};
    p.End = c;
    p.Alpha0 = 1;
    p.Alpha1 = 0.2f;
    p.Drag = 2.2f;
    p.Gravity = -520;
    p.Blend = BlendAdd;
    p.Shape = ShapeStreak;
    p.Light = 0.35f;
  }
  Emit(ps);
}

void Effects::Flame(double x, double y, double s) {
  // The added one keeps at least one puff at any size; s = 30 gives 2 + 1 = 3.
  const int n = countOf(s / 14) + 1;
  std::vector<Particle> ps(static_cast<size_t>(n));
  for (Particle& p : ps) {
    const float ox = rf(-0.35 * s, 0.35 * s);
    const float oy = rf(-0.2 * s, 0.2 * s);
    p.Z = rf(0, 0.2 * s);
    p.VX = rf(-8, 8);
    p.VY = rf(-4, 4);
    p.VZ = rf(18, 40);
    p.Life = rf(0.35, 0.7);
    // Held in a local so the draw keeps its place before the seed, while the size is worked out
    // later. Each puff takes nine draws, the seed being the last.
    const float q = rf(0.18, 0.3);
    p.Seed = seed64();
    p.X = f(x + ox);
    p.Y = f(y + oy);
    p.Size0 = f(q * s);
    p.Size1 = f(0.06 * s);
    p.Start = {255, 236, 170};
    p.End = {190, 40, 12};
    p.Alpha0 = 0.95f;
    p.FadeIn = 0.1f;
    p.Drag = 1.2f;
    p.Gravity = 30;
    p.Wind = 0.6f;
    p.Blend = BlendAdd;
    p.Shape = ShapePuff;
    p.Light = 0.55f;
  }
  Emit(ps);
}

void Effects::Smoke(double x, double y, double s, double alpha, RGB c) {
  Particle p;
  const float ox = rf(-0.3 * s, 0.3 * s);
  const float oy = rf(-0.15 * s, 0.15 * s);
  p.VX = rf(-6, 6);
  p.VY = rf(-3, 3);
  p.VZ = rf(14, 26);
  p.Life = rf(1.8, 3.2);
  const float q = rf(0.9, 1.3);
  p.Seed = seed64();
  p.X = f(x + ox);
  p.Y = f(y + oy);
  p.Z = f(0.3 * s);
  p.Size0 = f(0.3 * s);
  p.Size1 = f(q * s);
  p.Start = c;
  // Fades to half the brightness, rounded down, so 255 ends at 127. The casts are needed because
  // dividing a uint8_t yields an int, which braces refuse to narrow.
  p.End = {static_cast<uint8_t>(c.R / 2), static_cast<uint8_t>(c.G / 2), static_cast<uint8_t>(c.B / 2)};
  p.Alpha0 = f(alpha);
  p.FadeIn = 0.2f;
  p.Drag = 0.5f;
  p.Gravity = 4;
  p.Wind = 1;
  p.Blend = BlendOver;
  p.Shape = ShapePuff;
  Emit(std::span<const Particle>(&p, 1));
}

void Effects::Fireball(double x, double y, double s, RGB smoke) {
  Light l;
  l.X = x;
  l.Y = y;
  l.Radius = 2.8 * s;
  l.Color = {255, 170, 80, 255};
  l.Intensity = 1.1;
  // Takes no draws, so the first puff below starts with the first draw of the recipe.
  Flash(l, 0.35);
  std::vector<Particle> ps(static_cast<size_t>(countOf(s / 5) + 6));
  for (Particle& p : ps) {
    const double th = kTau * drawU();
    const double k = drawU();
    p.Z = rf(2, 0.3 * s);  // as written also when 0.3 s is below 2
    p.VZ = rf(10, 50);
    p.Life = rf(0.3, 0.6);
    const float q = rf(0.25, 0.45);
    p.Seed = seed64();
    const double sp = (0.6 + 1.2 * k) * s;
    p.X = f(x);
    p.Y = f(y);
    p.VX = f(std::cos(th) * sp);
    p.VY = f(0.6 * std::sin(th) * sp);
    p.Size0 = f(q * s);
    p.Size1 = f(0.1 * s);
    p.Start = {255, 244, 200};
    p.End = {200, 50, 14};
    p.Alpha0 = 1;
    p.Drag = 3.5f;
    p.Gravity = 20;
    p.Blend = BlendAdd;
    p.Shape = ShapePuff;
    p.Light = 0.4f;
  }
  Emit(ps);
  // Smoke is queued after the fire, and a full store refuses the tail, so fire wins the room. For
  // s = 20 there are 4 + 6 = 10 puffs and 1 + 2 = 3 smokes.
  const int puffs = countOf(s / 12) + 2;
  for (int i = 0; i < puffs; ++i) Smoke(x, y, 1.1 * s, 0.55, smoke);
}

void Effects::Mist(double x, double y, double s, double alpha, RGB c) {
  std::vector<Particle> ps(static_cast<size_t>(countOf(s / 8) + 4));
  for (Particle& p : ps) {
    const double th = kTau * drawU();
    const double k = drawU();
    p.Z = rf(2, 0.4 * s);
    p.VZ = rf(0, 20);
    p.Life = rf(0.8, 1.5);
    const float q = rf(0.55, 0.8);
    p.Seed = seed64();
    const double sp = (0.3 + 0.7 * k) * s;
    p.X = f(x);
    p.Y = f(y);
    p.VX = f(std::cos(th) * sp);
    p.VY = f(0.6 * std::sin(th) * sp);
    p.Size0 = f(0.2 * s);
    p.Size1 = f(q * s);
    // One colour throughout, so the cloud changes only by growing and fading.
    p.Start = p.End = c;
    p.Alpha0 = f(alpha);
    p.FadeIn = 0.08f;
    p.Drag = 2.4f;
    p.Wind = 0.4f;
    p.Blend = BlendOver;
    p.Shape = ShapePuff;
  }
  Emit(ps);
}

// Unlike the other bursts it takes a base height z: x and y stay the ground point, and each shard
// starts 2 to 8 above z.
void Effects::Shards(int n, double x, double y, double z, double size, double speed, RGB c) {
  if (n <= 0) return;
  std::vector<Particle> ps(static_cast<size_t>(n));
  for (Particle& p : ps) {
    const double th = kTau * drawU();
    const double k = drawU();
    const float h = rf(2, 8);
    p.VZ = rf(80, 200);
    const float q = rf(0.7, 1.3);
    p.Spin = rf(-14, 14);
    p.Seed = seed64();
    const double sp = (0.4 + 0.6 * k) * speed;
    p.X = f(x);
    p.Y = f(y);
    p.Z = f(z + h);
    p.VX = f(std::cos(th) * sp);
    p.VY = f(0.6 * std::sin(th) * sp);
    p.Size0 = f(q * size);
    p.Size1 = f(0.8 * size);
    p.Start = p.End = c;
    p.Life = 1.4f;
    p.Alpha0 = 1;
    p.Drag = 0.6f;
    p.Gravity = -600;
    p.Blend = BlendOver;
    p.Shape = ShapeShard;
  }
  Emit(ps);
}

void Effects::GooSplat(double x, double y, double s, RGB c1, RGB c2) {
  const int sats = countOf(s / 10) + 3;
  std::vector<Particle> ps(static_cast<size_t>(1 + sats));
  // Sets what the blob and its satellites share. The blob is always ps[0], and the vector is not
  // resized later, so the reference taken below stays valid.
  for (Particle& p : ps) {
    p.Ground = true;
    p.Alpha0 = 0.85f;
    p.Alpha1 = 0.8f;
    p.Blend = BlendOver;
    p.Shape = ShapeBlob;
  }
  Particle& blob = ps[0];
  blob.Life = rf(2.5, 3.5);
  blob.Seed = seed64();
  blob.X = f(x);
  blob.Y = f(y);
  blob.Size0 = f(0.55 * s);
  blob.Size1 = f(0.62 * s);
  blob.Start = blob.End = c1;
  for (int j = 0; j < sats; ++j) {
    Particle& p = ps[static_cast<size_t>(j) + 1];
    const double th = kTau * drawU();
    const double k = drawU();
    p.Life = rf(2, 3);
    const float q = rf(0.12, 0.25);
    p.Seed = seed64();
    // Satellite centres lie 0.35 to 0.85 of s from the middle: 7 to 17 for s = 20, before the
    // vertical flattening.
    const double d = (0.35 + 0.5 * k) * s;
    p.X = f(x + std::cos(th) * d);
    p.Y = f(y + 0.7 * std::sin(th) * d);
    p.Size0 = f(q * s);
    p.Size1 = f(0.28 * s);
    // Satellites 2, 5, 8 and so on take the second colour; among the drops below it is every odd
    // one.
    p.Start = p.End = j % 3 == 2 ? c2 : c1;
  }
  // Ground marks go in a batch of their own, ahead of the flying drops. When the air is full the
  // drops are refused and the marks still stay, with the same number of draws made.
  Emit(ps);
  std::vector<Particle> drops(static_cast<size_t>(countOf(s / 6) + 5));
  for (size_t l = 0; l < drops.size(); ++l) {
    Particle& p = drops[l];
    const double th = kTau * drawU();
    const double k = drawU();
    p.Z = rf(4, 0.4 * s);
    p.VZ = rf(60, 160);
    p.Size0 = rf(1.5, 3.2);
    p.Seed = seed64();
    const double sp = (1 + 2 * k) * s;
    p.X = f(x);
    p.Y = f(y);
    p.VX = f(std::cos(th) * sp);
    p.VY = f(0.6 * std::sin(th) * sp);
    p.Start = p.End = l % 2 == 1 ? c2 : c1;
    p.Life = 1.5f;
    p.Size1 = 1.5f;
    p.Alpha0 = 0.95f;
    p.Alpha1 = 0.9f;
    p.Drag = 0.8f;
    p.Gravity = -480;
    p.Blend = BlendOver;
    p.Shape = ShapeBlob;
    p.Land = LandStain;
  }
  Emit(drops);
}

void Effects::SilkBurst(double x, double y, double s) {
  const int strands = countOf(s / 16) + 3;
  for (int i = 0; i < strands; ++i) {
    const double th = kTau * drawU();
    const double k = drawU();
    Line l;
    l.Life = rf(0.6, 1.2);
    l.Sag = rf(-6, 10);
    const double len = (0.6 + 0.8 * k) * s;
    l.X0 = x;
    l.Y0 = y;
    l.X1 = x + std::cos(th) * len;
    l.Y1 = y + 0.7 * std::sin(th) * len;
    l.Color = silkColour;
    l.Alpha = 0.7;
    l.Blend = BlendOver;
    // Draws the line's seed, even when the line list is full, so each strand uses five draws: four
    // here and one inside. Collecting the strands and adding them after the loop would reorder the
    // draws.
    AddLine(l);
  }
  std::vector<Particle> ps(static_cast<size_t>(countOf(s / 8) + 5));
  for (Particle& p : ps) {
    const double th = kTau * drawU();
    const double k = drawU();
    p.Z = rf(4, 0.5 * s);
    p.VZ = rf(6, 24);
    p.Life = rf(1.2, 2.2);
    p.Size0 = rf(1.5, 3);
    p.Size1 = rf(3, 6);
    const double sp = (0.4 + 0.8 * k) * s;
    p.X = f(x);
    p.Y = f(y);
    p.VX = f(std::cos(th) * sp);
    p.VY = f(0.6 * std::sin(th) * sp);
    p.Start = silkColour;
    p.End = {200, 190, 230};
    p.Alpha0 = 0.55f;
    p.FadeIn = 0.05f;
    p.Drag = 2.2f;
    p.Gravity = -6;
    p.Wind = 1.2f;
    p.Blend = BlendOver;
    p.Shape = ShapeSoft;
  }
  Emit(ps);
}

void Effects::Shimmer(int n, double x0, double y0, double x1, double y1) {
  if (n <= 0) return;
  std::vector<Particle> ps(static_cast<size_t>(n));
  for (Particle& p : ps) {
    // One t serves both coordinates, which keeps each point on the segment; separate draws would
    // scatter them over the rectangle.
    const double t = drawU();
    p.Life = rf(0.25, 0.6);
    p.X = f(x0 + (x1 - x0) * t);
    p.Y = f(y0 + (y1 - y0) * t);
    p.Start = silkColour;
    p.Size0 = 1.2f;
    p.Size1 = 0.4f;
    p.End = {200, 170, 255};
    p.Alpha0 = 0.9f;
    p.FadeIn = 0.3f;
    p.Blend = BlendAdd;
    p.Shape = ShapeSoft;
    p.Light = 0.15f;
  }
  Emit(ps);
}

void Effects::Scorch(double x, double y, double s) {
  Particle p;
  p.Life = rf(3, 4);
  p.Seed = seed64();
  p.X = f(x);
  p.Y = f(y);
  p.Size0 = f(s);
  p.Size1 = f(1.1 * s);
  p.Ground = true;
  p.Start = p.End = {12, 9, 8};
  p.Alpha0 = 0.6f;
  p.Alpha1 = 0.55f;
  p.Blend = BlendOver;
  p.Shape = ShapePuff;
  Emit(std::span<const Particle>(&p, 1));
}

// Makes no draws, so adding or removing a glint leaves the effects after it unchanged.
void Effects::Glint(double x, double y, double size, double light, RGB c) {
  Particle p;
  p.X = f(x);
  p.Y = f(y);
  p.Z = 2;
  p.Life = 0.12f;
  p.Size0 = f(size);
  p.Size1 = f(0.3 * size);
  p.Start = {255, 255, 240};
  p.End = c;
  p.Alpha0 = 1;
  p.Blend = BlendAdd;
  p.Shape = ShapeSoft;
  p.Light = f(light);
  Emit(std::span<const Particle>(&p, 1));
}

// Nothing is drawn here, but AddLine takes one draw for the seed that shapes the line, so an arc
// still moves the generator on by one. The same goes for Beam.
void Effects::Arc(double x0, double y0, double x1, double y1, double life, RGB c) {
  Line l;
  l.X0 = x0;
  l.Y0 = y0;
  l.X1 = x1;
  l.Y1 = y1;
  l.Life = life;
  l.Color = c;
  l.Width = 3;
  l.Alpha = 1;
  l.Jag = 0.16;
  l.Branches = 2;
  l.Blend = BlendAdd;
  l.Light = 1.1;
  AddLine(l);
}

void Effects::Beam(double x0, double y0, double x1, double y1, RGB c, double width) {
  Line l;
  l.X0 = x0;
  l.Y0 = y0;
  l.X1 = x1;
  l.Y1 = y1;
  // About five frames at 60 a second, so a lasting beam has to be fired again and again.
  l.Life = 0.09;
  l.Color = c;
  l.Width = width;
  l.Alpha = 1;
  l.Blend = BlendAdd;
  l.Light = 0.8;
  AddLine(l);
}

void Effects::Hit(Race race, double x, double y, double size) {
  const Material m = MaterialFor(race);
  switch (race) {
    case Race::Rivuziva:
      Sparks(4, x, y, 110, m.Core);
      Glint(x, y, 5, 0.5, m.Core);
      break;
    case Race::RirudiViruzezo:
      // The floor keeps a hit on something small visible: size 8 would give a mist of 4 and gets
      // 10 instead. This is the only case that uses size.
      Mist(x, y, std::max(0.5 * size, 10.0), 0.35, m.Fluid);
      Glint(x, y, 4, 0.35, m.Core);
      break;
    default:
      Sparks(5, x, y, 150, m.Ember);
      Glint(x, y, 5, 0.6, m.Core);
      break;
  }
}

void Effects::Death(Race race, double x, double y, double size, double lift) {
  const Material mat = MaterialFor(race);
  // Anything smaller dies like a 12 pixel target, with the same draws and the same particles.
  const double m = std::max(size, 12.0);
  // Screen y grows downwards, so subtracting lift raises the centre of the blast. Goo and scorch
  // use the plain y to stay on the ground, while shards take y with lift as their height.
  const double cy = y - lift;
  auto flashAt = [&](double radius, RGB c, double intensity, double life) {
    Light l;
    l.X = x;
    l.Y = cy;
    l.Radius = radius;
    l.Color = rgb(c);
    l.Intensity = intensity;
    Flash(l, life);
  };
  switch (race) {
    case Race::Rivuziva:
      flashAt(2.6 * m, mat.Core, 1.3, 0.3);
      Sparks(countOf(m / 3) + 10, x, cy, 5 * m, mat.Core);
      Shards(countOf(m / 5) + 6, x, y, lift, 2.2 + m / 16, 3 * m, mat.Debris);
      SilkBurst(x, cy, m);
      GooSplat(x, y, 0.9 * m, mat.Goo, mat.Fluid);
      break;
    case Race::RirudiViruzezo:
      flashAt(2 * m, mat.Core, 0.7, 0.25);
      GooSplat(x, y, 1.3 * m, mat.Goo, mat.Fluid);
      Mist(x, cy, 1.2 * m, 0.45, mat.Haze);
      Shards(countOf(m / 8) + 4, x, y, lift, 2 + m / 18, 2.5 * m, mat.Debris);
      break;
    default:
      flashAt(2.6 * m, mat.Hot, 1.1, 0.3);
      // Four draws per arc: direction, length and life here, then the seed inside Arc. The length
      // runs from 0.8 to 1.6 of m.
      for (int i = 0; i < 3; ++i) {
        const double th = kTau * drawU();
        const double k = drawU();
        const double u = drawU();
        const double len = (0.8 + 0.8 * k) * m;
        Arc(x, cy, x + std::cos(th) * len, cy + 0.7 * std::sin(th) * len, 0.25 + 0.2 * u, mat.Core);
      }
      Sparks(countOf(m / 2) + 14, x, cy, 6 * m, mat.Ember);
      // Sits half the lift up, between the blast and the ground: y = 100 with lift 10 gives 95,
      // where the arcs start at 90.
      Fireball(x, y - 0.5 * lift, 0.8 * m, mat.Haze);
      Shards(countOf(m / 5) + 5, x, y, lift, 2 + m / 16, 3 * m, mat.Debris);
      Scorch(x, y, 0.6 * m);
      break;
  }
}

void Effects::Burning(Race race, double x, double y, double size, double damage) {
  if (!(damage > 0.35)) return;  // also a NaN damage: nothing burns, nothing is drawn
  // Rescales damage from 0.35..1 to 0..1, so 0.675 becomes 0.5.
  const double d = (damage - 0.35) / 0.65;
  // The chance per call rises from 15% just above the threshold to 75% at full damage. A miss
  // costs exactly one draw. As this is rolled on each call, calling more often makes the fire
  // denser.
  if (drawU() > 0.15 + 0.6 * d) return;
  const double u1 = drawU();
  const double u2 = drawU();
  // Scatters the spot by up to 0.3 of size sideways and 0.2 up or down: about 19 and 13 for size
  // 64.
  const double px = x + (u1 - 0.5) * 0.6 * size;
  const double py = y + (u2 - 0.5) * 0.4 * size;
  const Material m = MaterialFor(race);
  switch (race) {
    case Race::Rivuziva:
      Flame(px, py, 8 + 10 * d);
      // Rolled after the flame has made its draws. How many draws a call takes depends on these
      // rolls, but the same seed still gives the same run.
      if (drawU() < 0.35) Smoke(px, py, 16 + 0.25 * size, 0.4, m.Haze);
      break;
    case Race::RirudiViruzezo:
      // The shift of 0.2 size moves the splat from the scattered spot into the lower part, between
      // y and y + 0.4 size.
      if (drawU() < 0.2) GooSplat(px, py + 0.2 * size, 6 + 8 * d, m.Goo, m.Fluid);
      if (drawU() < 0.4) Smoke(px, py, 14 + 0.2 * size, 0.25, m.Haze);
      break;
    default:
      Flame(px, py, 10 + 14 * d);
      if (drawU() < 0.5) Smoke(px, py, 18 + 0.3 * size, 0.55, m.Haze);
      // Sparks are rare, at most 5% of the calls that get this far at full damage, and fewer as d
      // falls.
      if (drawU() < 0.05 * d) Sparks(6, px, py, 140, m.Ember);
      break;
  }
}

}  // namespace corv::fx
