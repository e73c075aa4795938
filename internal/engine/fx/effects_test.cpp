/*
 * Tests the effects store from outside: what it accepts and drops, how a step moves, lands and
 * fades particles, and how the passes keep time, cull and draw. The store tests call Emit,
 * AddLine, Flash and step directly and read the public containers. The pass tests go through
 * drawPass or preparePass and drawBand, with a hand-moved clock where time matters. The band tests
 * fill two stores alike and compare the finished images byte for byte, so their input uses no
 * randomness of its own.
 */
#include "internal/engine/fx/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corv::fx {
namespace {

// Life is 1, so a particle's Age is also the fraction of its life that has passed, which the
// fading checks rely on.
Particle airborne(float x = 100, float y = 100) {
  Particle p;
  p.X = x;
  p.Y = y;
  p.Life = 1;
  p.Size0 = p.Size1 = 2;
  p.Start = p.End = {255, 200, 100};
  p.Alpha0 = p.Alpha1 = 1;
  return p;
}

Particle ground() {
  Particle p = airborne();
  p.Ground = true;
  return p;
}

// A clock the test moves by hand.
struct fakeClock {
  // Shared, because the store keeps its own copy of the clock function: moving *t is seen through
  // every copy, and the value outlives the fakeClock.
  std::shared_ptr<double> t = std::make_shared<double>(1000);
  Effects::Clock fn() const {
    auto s = t;
    return [s] { return *s; };
  }
};

TEST(EffectsStore, AirborneLimitDropsTheRestOfTheBatch) {
  Effects fx;
  std::vector<Particle> full(3995, airborne());
  fx.Emit(full);
  std::vector<Particle> batch(10, airborne());
  batch.push_back(ground());
  // Five of the ten fit (3995 + 5 = 4000). The sixth ends the batch, so the decal behind it is
  // lost although decals are exempt from the limit.
  fx.Emit(batch);
  EXPECT_EQ(fx.pending.size(), 4000u);
  EXPECT_EQ(std::count_if(fx.pending.begin(), fx.pending.end(), [](const Particle& p) { return p.Ground; }),
            0);
  const Particle g = ground();
  // On its own, the same decal gets into the full store.
  fx.Emit(std::span<const Particle>(&g, 1));
  EXPECT_EQ(fx.pending.size(), 4001u);
  // Life 0 is skipped and the batch goes on; a broken particle is dropped on entry.
  Effects other;
  Particle dead = airborne(), broken = airborne();
  dead.Life = 0;
  broken.VX = std::numeric_limits<float>::quiet_NaN();
  const Particle mixed[] = {dead, airborne(1), broken, airborne(2)};
  other.Emit(mixed);
  ASSERT_EQ(other.pending.size(), 2u);
  // The particle at X = 2 came after the broken one, which shows that the batch went on.
  EXPECT_EQ(other.pending[1].X, 2);
}

TEST(EffectsStore, LineFlashAndDecalLimits) {
  Effects fx;
  Line l;
  l.X1 = 10;
  l.Life = 1;
  for (int i = 0; i < 601; ++i) fx.AddLine(l);
  EXPECT_EQ(fx.lines.size(), 600u);
  EXPECT_NE(fx.lines[0].Seed, 0) << "a zero seed is replaced";
  EXPECT_NE(fx.lines[0].Seed, fx.lines[1].Seed);
  Line dead = l, broken = l;
  dead.Life = 0;
  broken.X0 = std::numeric_limits<double>::infinity();
  // A fresh store, because fx is full of lines and would refuse these two for that reason alone.
  Effects few;
  few.AddLine(dead);
  few.AddLine(broken);
  EXPECT_TRUE(few.lines.empty());
  Light light;
  light.Intensity = 1;
  for (int i = 0; i < 401; ++i) fx.Flash(light, 0.25);
  EXPECT_EQ(fx.flashes.size(), 400u);
  SetReduceFlashing(true);
  few.Flash(light, 0.25);
  // The flag is shared by the whole process; left on, it would dim the next flash here and those
  // of later tests.
  SetReduceFlashing(false);
  few.Flash(light, 0.25);
  EXPECT_DOUBLE_EQ(few.flashes[0].l.Intensity, 0.3);
  EXPECT_DOUBLE_EQ(few.flashes[0].life, 0.4);
  EXPECT_DOUBLE_EQ(few.flashes[1].l.Intensity, 1.0);
  // The 701st decal removes the oldest.
  std::vector<Particle> decals(701, ground());
  // Numbered by X, so that the front one tells which decal was removed.
  for (int i = 0; i < 701; ++i) decals[i].X = static_cast<float>(i);
  fx.Emit(decals);
  // Emit takes all 701; the limit is applied when the step moves them out of pending. The step is
  // far shorter than their life of 1, so none expires.
  fx.step(0.01f);
  ASSERT_EQ(fx.decals.size(), 700u);
  EXPECT_EQ(fx.decals.front().X, 1);
  // Glows: an empty picture removes, also for an unknown id.
  fx.SetGlow(5, nullptr, 0, 0, 1);
  EXPECT_TRUE(fx.glows.empty());
  fx.SetGlow(5, std::make_shared<Image>(2, 2), 0, 0, 1);
  EXPECT_EQ(fx.glows.size(), 1u);
  fx.DropGlow(5);
  EXPECT_TRUE(fx.glows.empty());
}

TEST(EffectsStore, LandingMotionAndFading) {
  struct Case {
    Landing land;
    size_t decals;
    float size0, size1, alpha;
    Shape shape;
  } cases[] = {{LandNone, 0, 0, 0, 0, ShapeBlob},
               {LandStain, 1, 1.3f * 4, 1.6f * 4, 0.8f, ShapeBlob},
               {LandScorch, 1, 1.8f * 4, 2 * 4.0f, 0.5f, ShapeSoft}};
  for (const Case& c : cases) {
    Effects fx;
    Particle p = airborne();
    p.Z = 1;
    p.VZ = -50;
    p.Gravity = -100;
    p.Size0 = 4;
    p.Land = c.land;
    fx.Emit(std::span<const Particle>(&p, 1));
    // VZ becomes -50 - 100 × 0.05 = -55 and Z becomes 1 - 55 × 0.05 = -1.75, so each particle
    // lands in this one step.
    fx.step(0.05f);
    EXPECT_TRUE(fx.parts.empty());
    ASSERT_EQ(fx.decals.size(), c.decals);
    if (c.decals == 0) continue;
    const Particle& d = fx.decals[0];
    EXPECT_TRUE(d.Ground);
    EXPECT_EQ(d.Shape, c.shape);
    EXPECT_FLOAT_EQ(d.Size0, c.size0);
    EXPECT_FLOAT_EQ(d.Size1, c.size1);
    EXPECT_FLOAT_EQ(d.Alpha0, c.alpha);
    EXPECT_EQ(d.X, p.X);
  }
  // Below the ground without gravity: still flying. Drag · dt above 1 stops its own velocity.
  Effects fx;
  Particle p = airborne();
  p.Z = -5;
  p.VX = 30;
  p.Drag = 30;
  fx.Emit(std::span<const Particle>(&p, 1));
  fx.step(0.05f);
  ASSERT_EQ(fx.parts.size(), 1u);
  // Drag × dt is 1.5, which would leave VX at -15 if the factor were not held at zero.
  EXPECT_EQ(fx.parts[0].VX, 0.0f);
  EXPECT_EQ(fx.parts[0].X, 100.0f);
  // Fade-in and the decal's fade-out.
  Particle f = airborne();
  f.Alpha0 = f.Alpha1 = 0.8f;
  f.FadeIn = 0.25f;
  f.Age = 0.25f;
  // At f = FadeIn the ramp is over and the full opacity shows.
  EXPECT_FLOAT_EQ(f.state().a, 0.8f);
  f.Age = 0.125f;
  // Halfway up the ramp: 0.125 / 0.25 × 0.8.
  EXPECT_FLOAT_EQ(f.state().a, 0.4f);
  Particle d = ground();
  d.Alpha0 = d.Alpha1 = 0.8f;
  d.Age = 0.75f;
  // The ground fade gives (1 - 0.75) × 2 = 0.5 of 0.8.
  EXPECT_FLOAT_EQ(d.state().a, 0.4f);
}

TEST(EffectsPasses, StepTimesAndMotes) {
  fakeClock clk;
  Effects fx(nullptr, clk.fn());
  Image target(320, 180);
  fx.drawPass(target, 0, 0, passGround);
  EXPECT_FLOAT_EQ(static_cast<float>(fx.clock), 1.0f / 60);
  // Counted apart, as the first pass can already add a mote: its sixtieth of a second is worth
  // about 0.1.
  const size_t motes0 = fx.parts.size();
  *clk.t += 5;
  fx.drawPass(target, 0, 0, passGround);
  // Five seconds passed, but the step was held to 0.1.
  EXPECT_NEAR(fx.clock, 1.0 / 60 + 0.1, 1e-6);
  const size_t five = fx.parts.size() - motes0;
  // 40 × 5 / 7 = 28.57. The difference counts new motes alone, because the shortest mote life of
  // 4.2 s is far longer than the 0.1 s stepped.
  EXPECT_TRUE(five == 28 || five == 29) << five;
  // A minute's stall brings the motes of 10 s, not of 60.
  const size_t before = fx.parts.size();
  *clk.t += 60;
  fx.drawPass(target, 0, 0, passGround);
  const size_t sixty = fx.parts.size() - before;
  // 40 × 10 / 7 = 57.14, so the fraction adds a 58th now and then.
  EXPECT_TRUE(sixty == 57 || sixty == 58) << sixty;
}

TEST(EffectsPasses, OpacityAndReachCulling) {
  struct Case {
    float x, alpha;
    bool drawn;
  } cases[] = {{50, 0.004f, false}, {50, 0.0041f, true}, {-3, 1, true}, {-5, 1, false}};
  // A still particle of size 2 has a reach of 4: at x = -3 it touches the target (-3 + 4 = 1), at
  // x = -5 it does not. An opacity of exactly 0.004 is dropped.
  for (const Case& c : cases) {
    Effects fx;
    Particle p = airborne(c.x, 50);
    p.Alpha0 = p.Alpha1 = c.alpha;
    p.Blend = BlendAdd;
    // Put straight into parts, since the air pass does not step and would leave an emitted
    // particle in pending.
    fx.parts.push_back(p);
    Image target(100, 100);
    fx.drawPass(target, 0, 0, passAir);
    EXPECT_EQ(fx.lastKept(), c.drawn ? 1u : 0u) << c.x << " " << c.alpha;
  }
}

// Airborne particles of every shape and blend, some lit, and a lit line with branches.
void fillForBands(Effects& fx) {
  for (int i = 0; i < 300; ++i) {
    Particle p = airborne(static_cast<float>(i * 7 % 320), static_cast<float>(i * 13 % 180));
    p.Shape = static_cast<Shape>(i % 5);
    p.Blend = i % 2 ? BlendAdd : BlendOver;
    p.Size0 = p.Size1 = 1 + i % 9;
    p.VX = static_cast<float>(i % 40 - 20) * 10;
    // Together with VX this gives streaks tails of 9 rows or more, which cross band edges.
    p.VZ = -200;
    p.Light = i % 3 == 0 ? 1 : 0;
    p.Seed = static_cast<uint16_t>(i);
    fx.parts.push_back(p);
  }
  Line l;
  l.X0 = 10;
  l.Y0 = 170;
  l.X1 = 300;
  l.Y1 = 20;
  l.Life = 1;
  l.Alpha = 1;
  l.Width = 3;
  l.Jag = 0.1;
  l.Branches = 2;
  l.Blend = BlendAdd;
  l.Light = 1;
  l.Color = {100, 200, 255};
  // Pushed past AddLine, so the seed is set here; the same one gives both stores the same jagged
  // path.
  l.Seed = 9;
  fx.lines.push_back(l);
}

TEST(EffectsPasses, BandsDrawLikeOneWorker) {
  Image one(320, 180), eight(320, 180);
  // The cap is global to the process; the old value is put back before the checks.
  const int before = draw::setRowWorkerCap(1);
  {
    Effects fx;
    fillForBands(fx);
    for (auto pass : {passAir, passLight}) fx.drawPass(one, 0, 0, pass);
  }
  draw::setRowWorkerCap(8);
  {
    Effects fx;
    fillForBands(fx);
    for (auto pass : {passAir, passLight}) fx.drawPass(eight, 0, 0, pass);
  }
  draw::setRowWorkerCap(before);
  EXPECT_TRUE(one == eight);
  // Guards against two blank images passing as equal.
  EXPECT_FALSE(one == Image(320, 180));
}

// As the draw heap runs them: the three passes prepared, then the frame drawn band by band, each
// band with every pass in turn. Any bands give the bytes of the whole passes drawn one after the
// other.
TEST(EffectsPasses, PreparedPassesDrawnBandByBandGiveTheWholePasses) {
  auto fill = [](Effects& fx) {
    fillForBands(fx);
    for (int i = 0; i < 40; ++i) {
      Particle d = ground();
      d.X = static_cast<float>(i * 37 % 320);
      d.Y = static_cast<float>(i * 23 % 180);
      d.Shape = static_cast<Shape>(i % 5);
      d.Size0 = d.Size1 = 3 + i % 6;
      d.Life = 30;
      fx.decals.push_back(d);
    }
  };
  // 5 divides the 180 rows evenly; 34 leaves a last band of 10, which the min below cuts to size.
  for (int height : {1, 5, 34}) {
    fakeClock clk;
    Image whole(320, 180), banded(320, 180);
    {
      Effects fx(nullptr, clk.fn());
      fill(fx);
      for (auto pass : {passGround, passAir, passLight}) fx.drawPass(whole, 0, 0, pass);
    }
    {
      // The clock has not moved and both stores use the default generator, so this one takes the
      // same first step and gets the same motes as the first.
      Effects fx(nullptr, clk.fn());
      fill(fx);
      // All three passes are prepared before any row is drawn, so this fails if preparing one pass
      // disturbs the plan of another.
      for (auto pass : {passGround, passAir, passLight}) fx.preparePass(banded, 0, 0, pass);
      for (int y = 0; y < 180; y += height)
        for (auto pass : {passGround, passAir, passLight})
          fx.drawBand(banded, Box{0, y, 320, std::min(180, y + height)}, pass);
    }
    EXPECT_TRUE(whole == banded) << height << "-row bands";
    EXPECT_FALSE(whole == Image(320, 180));
  }
}

}  // namespace
}  // namespace corv::fx
