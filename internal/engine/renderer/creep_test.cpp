// Creep overlays and creep effects over hand-made chunks: keys, radius steps, repaints and
// restores, and the random draws of the ambient effects.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <random>
#include <thread>

#include "grevel/task/pool.h"
#include "internal/engine/renderer/background_test.h"
#include "internal/engine/fx/lines.h"
#include "internal/engine/renderer/terrain.h"

namespace corv::renderer {
namespace {

using terrainart::SilkDisc;

// Counts every draw of the generator it wraps.
class countingRand final : public fx::Rand {
 public:
  countingRand(int64_t seed, std::shared_ptr<std::atomic<int>> n) : r_(seed), n_(std::move(n)) {}
  int64_t Int63() override {
    n_->fetch_add(1);
    return r_.Int63();
  }

 private:
  fx::SplitMix r_;
  std::shared_ptr<std::atomic<int>> n_;
};

struct overlayCall {
  int x, y;
  std::vector<SilkDisc> power, tissue, silk;
  bool low;  // made on a thread of the background class
};

// A renderer with painted chunks and a recording overlay painter that marks pixel (0, 0).
struct creepScene {
  std::shared_ptr<TerrainRenderer> r = std::make_shared<TerrainRenderer>();
  double clock = 100;
  std::mutex m;
  std::condition_variable cv;
  std::vector<overlayCall> calls;
  bool hold = false;  // overlay calls wait while set
  std::shared_ptr<std::atomic<int>> draws = std::make_shared<std::atomic<int>>(0);

  creepScene() {
    r->seed = 9;
    // A waiter never repaints what a task holds, so every repaint is asked for once.
    r->takeOver = std::chrono::hours(1);
    r->now = [this] { return clock; };
    r->overlay = [this](Image& dst, int ox, int oy, const std::vector<SilkDisc>& p,
                        const std::vector<SilkDisc>& t, const std::vector<SilkDisc>& s, int64_t) {
      grevel::task::BlockingScope blocking;
      std::unique_lock lk(m);
      calls.push_back({ox, oy, p, t, s, inBackgroundClass()});
      cv.notify_all();
      cv.wait(lk, [&] { return !hold; });
      dst.Set(0, 0, {255, 0, 0, 255});
    };
  }
  ~creepScene() {
    release();
    idle();
  }
  piecePtr chunk(int x, int y, int w = 512, int h = 512) {
    auto p = std::make_shared<terrainPiece>();
    p->x = x;
    p->y = y;
    Image img(w, h);
    img.Fill({20, 60, 40, 255});
    p->sprite = draw::newOpaqueSprite(std::make_shared<const Image>(std::move(img)), x, y);
    p->drawn = true;
    r->pieces.push_back(p);
    return p;
  }
  void withEffects(int64_t seed = 3) {
    r->fx = std::make_shared<fx::Effects>(std::make_unique<countingRand>(seed, draws), [] { return 0.0; });
  }
  void idle() {
    r->waitUntil([&] { return r->tasksRunning() == 0; });
  }
  void waitCalls(size_t n) {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return calls.size() >= n; });
  }
  void release() {
    std::lock_guard lk(m);
    hold = false;
    cv.notify_all();
  }
  void sync(const std::vector<world::Creep>& c, const std::vector<world::PowerField>& p = {}) {
    r->SyncCreep(c, p);
  }
};

world::Creep silk(double x, double y, double r) { return {x, y, r, 1, world::CreepKind::Silk}; }
world::Creep tissue(double x, double y, double r) { return {x, y, r, 2, world::CreepKind::Tissue}; }
world::PowerField power(double x, double y, double r) { return {x, y, r, 3}; }

TEST(CreepKey, TextOfDiscs) {
  std::string k;
  appendCreepKey(k, 0, 1000, 2001, 120);
  appendCreepKey(k, -1, 512, 512, 380);
  EXPECT_EQ(k, "0:1000,2001,120;-1:512,512,380;");
  k.clear();
  EXPECT_EQ(appendCreepKey(k, 1, 2000.5, 2001.5, 24.4), "1:2000,2002,24;") << "halves go to even";
  k.clear();
  EXPECT_EQ(appendCreepKey(k, 1, -0.4, -2.5, 1e7), "1:-0,-2,10000000;");

  // Every value writes as the C library's "%.0f" does.
  std::mt19937_64 rng(12);
  const double specials[] = {
      0.5,  1.5,  2.5, -0.5, -1.5, -0.0, 0.49999999999999994, 4503599627370495.5, 4503599627370497.0,
      1e30, -1e19};
  std::vector<double> values(std::begin(specials), std::end(specials));
  for (int i = 0; i < 2000; ++i) {
    const double base = double(int64_t(rng() % 20001) - 10000);
    values.push_back(i % 3 == 0 ? base + 0.5 : base + double(rng() % 1000) / 1000.0);
  }
  for (double v : values) {
    char want[400];
    std::snprintf(want, sizeof want, "-1:%.0f,%.0f,%.0f;", v, v, v);
    k.clear();
    ASSERT_EQ(appendCreepKey(k, -1, v, v, v), want) << v;
  }
}

TEST(CreepSync, KeysRadiusStepsAndTouching) {
  struct row {
    const char* name;
    std::vector<world::Creep> creep;
    std::vector<world::PowerField> power;
    std::string key;  // of the chunk at (512, 1536)
  };
  const row rows[] = {
      {"silk floored to 120, power far away",
       {silk(1000, 2001, 130)},
       {power(512, 512, 380)},
       "0:1000,2001,120;"},
      {"radius 23 is not painted", {silk(700, 1700, 23)}, {}, ""},
      {"radius 24", {silk(700, 1700, 24)}, {}, "0:700,1700,24;"},
      {"radius 47 paints 24", {tissue(700, 1700, 47)}, {}, "1:700,1700,24;"},
      {"radius 48", {tissue(700, 1700, 48)}, {}, "1:700,1700,48;"},
      {"left edge exactly touched", {silk(488, 1700, 24)}, {}, "0:488,1700,24;"},
      {"one pixel short of the left edge", {silk(487, 1700, 24)}, {}, ""},
      {"right edge exactly touched", {silk(1048, 1700, 24)}, {}, "0:1048,1700,24;"},
      {"bottom edge exactly touched", {}, {power(700, 2100, 52)}, "-1:700,2100,52;"},
      {"list order: creep first, then power",
       {tissue(600, 1600, 30), silk(900, 1900, 60)},
       {power(800, 1800, 100)},
       "1:600,1600,24;0:900,1900,48;-1:800,1800,100;"},
  };
  for (const row& c : rows) {
    creepScene s;
    auto p = s.chunk(512, 1536);
    auto far = s.chunk(3584, 3584);
    s.sync(c.creep, c.power);
    s.idle();
    EXPECT_EQ(p->silkKey, c.key) << c.name;
    EXPECT_EQ(p->base != nullptr, !c.key.empty()) << c.name;
    EXPECT_EQ(far->silkKey, "") << c.name;
    EXPECT_FALSE(far->base) << c.name << ": an untouched chunk gets no plain copy";
  }
}

TEST(CreepSync, PowerChunkAndRepaintLists) {
  creepScene s;
  auto a = s.chunk(0, 0);
  auto b = s.chunk(512, 1536);
  s.sync({silk(1000, 2001, 130), tissue(300, 300, 50)}, {power(512, 512, 380)});
  s.idle();
  EXPECT_EQ(a->silkKey, "1:300,300,48;-1:512,512,380;");
  EXPECT_EQ(b->silkKey, "0:1000,2001,120;");
  ASSERT_EQ(s.calls.size(), 2u);
  for (const auto& c : s.calls) {
    if (c.x == 0) {
      ASSERT_EQ(c.power.size(), 1u);
      ASSERT_EQ(c.tissue.size(), 1u);
      EXPECT_TRUE(c.silk.empty());
      EXPECT_EQ(c.tissue[0].R, 48);
      EXPECT_EQ(c.power[0].R, 380);
    } else {
      EXPECT_EQ(c.y, 1536);
      ASSERT_EQ(c.silk.size(), 1u);
      EXPECT_EQ(c.silk[0].R, 120);
    }
  }
  // The same discs again: nothing changes, nothing is repainted.
  s.sync({silk(1000, 2001, 130), tissue(300, 300, 50)}, {power(512, 512, 380)});
  s.idle();
  EXPECT_EQ(s.calls.size(), 2u);
  // Growing within a 24-pixel step repaints nothing either.
  s.sync({silk(1000, 2001, 143), tissue(300, 300, 71)}, {power(512, 512, 380)});
  s.idle();
  EXPECT_EQ(s.calls.size(), 2u);
}

TEST(CreepSync, CreepLeavingRestoresThePlainPicture) {
  creepScene s;
  auto p = s.chunk(0, 0);
  const draw::ImagePtr plain = p->sprite->picture();
  s.sync({tissue(200, 200, 100)});
  s.idle();
  EXPECT_EQ(p->base, plain);
  const draw::ImagePtr painted = p->sprite->picture();
  EXPECT_NE(painted, plain);
  EXPECT_EQ(painted->At(0, 0), (grevel::render::Pixel{255, 0, 0, 255}));
  EXPECT_EQ(plain->At(0, 0), (grevel::render::Pixel{20, 60, 40, 255}))
      << "the plain picture is never painted";

  s.sync({});
  s.idle();
  EXPECT_EQ(p->sprite->picture(), plain);
  EXPECT_EQ(p->silkKey, "");
  EXPECT_EQ(s.calls.size(), 1u);

  // Creep coming back repaints from a fresh copy of the plain picture.
  s.sync({tissue(300, 300, 100)});
  s.idle();
  EXPECT_NE(p->sprite->picture(), painted);
  EXPECT_EQ(s.calls.size(), 2u);
}

TEST(CreepSync, ChangesDuringARepaintBringASecondOneWithTheNewestKey) {
  creepScene s;
  auto p = s.chunk(0, 0);
  s.hold = true;
  s.sync({tissue(200, 200, 48)});
  s.waitCalls(1);
  EXPECT_TRUE(p->busy.load());
  s.sync({tissue(200, 200, 72)});
  s.sync({tissue(200, 200, 96)});
  EXPECT_EQ(p->silkKey, "1:200,200,48;") << "a busy chunk is skipped";
  s.release();
  s.idle();
  EXPECT_FALSE(p->busy.load());
  EXPECT_EQ(s.calls.size(), 1u);
  s.sync({tissue(200, 200, 96)});
  s.idle();
  ASSERT_EQ(s.calls.size(), 2u);
  EXPECT_EQ(p->silkKey, "1:200,200,96;");
  ASSERT_EQ(s.calls[1].tissue.size(), 1u);
  EXPECT_EQ(s.calls[1].tissue[0].R, 96);
}

#ifndef _WIN32
// A repaint is posted from inside the frame's world read and takes tens of milliseconds: at the
// frame's own priority the task woken for it took the frame thread's processor for a whole time
// slice on a busy machine.
TEST(CreepSync, RepaintsRunBelowTheFramesPriority) {
  if (!backgroundIsVisible()) GTEST_SKIP() << "a background thread looks like any other here";
  creepScene s;
  s.chunk(0, 0);
  s.hold = true;  // so that the task, not the wait below, takes the repaint
  s.sync({tissue(200, 200, 100)});
  s.waitCalls(1);
  EXPECT_TRUE(s.calls[0].low);
  s.release();
  s.idle();
}
#endif

// The background class may get no processor at all on a busy machine: a wait repaints what a
// background task holds itself (at once here), and what the task finishes afterwards replaces
// no newer picture.
TEST(CreepSync, AWaitRepaintsWhatABackgroundTaskHolds) {
  struct holdState {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    int held = 0;
  };
  auto h = std::make_shared<holdState>();
  creepScene s;
  s.r->takeOver = std::chrono::milliseconds(0);
  const std::thread::id waiter = std::this_thread::get_id();
  // Every thread but the test's is held (20 s at most, so that a wait that needs it ends, late);
  // pixel (0, 0) gets the tissue's radius and, in green, whether the test's thread painted it.
  s.r->overlay = [h, waiter](Image& dst, int, int, const std::vector<SilkDisc>&,
                             const std::vector<SilkDisc>& t, const std::vector<SilkDisc>&, int64_t) {
    const bool here = std::this_thread::get_id() == waiter;
    if (!here) {
      grevel::task::BlockingScope blocking;
      std::unique_lock lk(h->m);
      ++h->held;
      h->cv.notify_all();
      if (!h->cv.wait_for(lk, std::chrono::seconds(20), [&] { return h->released; })) h->released = true;
    }
    dst.Set(0, 0, {static_cast<uint8_t>(t.at(0).R), static_cast<uint8_t>(here ? 255 : 0), 0, 255});
  };
  auto p = s.chunk(0, 0);
  int n = 0;
  for (const double radius : {48.0, 96.0}) {
    SCOPED_TRACE(radius);
    s.sync({tissue(200, 200, radius)});
    {
      std::unique_lock lk(h->m);
      ASSERT_TRUE(h->cv.wait_for(lk, std::chrono::seconds(10), [&] { return h->held > n; }))
          << "a background task holds the repaint";
      n = h->held;
    }
    s.r->waitUntil([&] { return !p->busy.load(); });
    EXPECT_EQ(p->sprite->picture()->At(0, 0),
              (grevel::render::Pixel{static_cast<uint8_t>(radius), 255, 0, 255}))
        << "repainted by the waiting thread";
    EXPECT_EQ(s.r->tasksRunning(), 0);
  }
  {
    std::lock_guard lk(h->m);
    h->released = true;
    h->cv.notify_all();
  }
  while (s.r.use_count() > 1) std::this_thread::yield();  // the held tasks have finished
  EXPECT_EQ(p->sprite->picture()->At(0, 0), (grevel::render::Pixel{96, 255, 0, 255}))
      << "the held repaints, finished last, replace nothing";
  EXPECT_FALSE(p->busy.load());
}

TEST(CreepEffects, FirstSyncNoneAndALongGapActsAsATenthOfASecond) {
  // Fifty small discs: at 0.1 s some fire, at 2 s every one would.
  std::vector<world::Creep> creep;
  std::vector<world::PowerField> fields;
  for (int i = 0; i < 50; ++i) {
    creep.push_back((i % 2 ? silk : tissue)(100 + 30 * i, 400, 100));
    fields.push_back(power(200 + 30 * i, 600, 120));
  }
  creepScene a;
  a.withEffects();
  a.r->view = {0, 0, 1920, 1080};
  a.sync(creep, fields);
  EXPECT_EQ(a.draws->load(), 0) << "the first sync only starts the clock";
  EXPECT_TRUE(a.r->fx->pending.empty());
  a.clock += 2;
  a.sync(creep, fields);

  creepScene b;
  b.withEffects();
  b.r->view = {0, 0, 1920, 1080};
  b.r->creepFX(creep, fields, 0.1);

  EXPECT_GT(a.draws->load(), 100);
  EXPECT_EQ(a.draws->load(), b.draws->load());
  EXPECT_EQ(a.r->fx->pending.size(), b.r->fx->pending.size());
  EXPECT_EQ(a.r->fx->lines.size(), b.r->fx->lines.size());
  EXPECT_LT(a.r->fx->lines.size(), 50u) << "not every field fired, as it would have over 2 s";
  EXPECT_GT(a.r->fx->lines.size(), 0u);
}

TEST(CreepEffects, WhatFiresAndWhatItMakes) {
  creepScene s;
  s.withEffects();
  s.r->view = {0, 0, 800, 600};
  // Large enough to fire every time at 0.1 s.
  s.r->creepFX({tissue(400, 300, 400)}, {}, 0.1);
  ASSERT_GE(s.r->fx->pending.size(), 1u);
  const fx::Particle& p = s.r->fx->pending[0];
  EXPECT_FLOAT_EQ(p.Life, 0.5f);
  EXPECT_EQ(p.Shape, fx::ShapeBlob);
  EXPECT_EQ(p.Start, (fx::RGB{226, 206, 70}));
  EXPECT_EQ(p.End, (fx::RGB{190, 22, 40}));
  EXPECT_LT(p.Seed, 8);
  EXPECT_LE(std::hypot(p.X - 400, p.Y - 300), 0.9 * 400 + 1e-3) << "inside the inner 90 %";

  s.r->creepFX({}, {power(400, 300, 600)}, 0.1);
  ASSERT_EQ(s.r->fx->lines.size(), 1u);
  const fx::Line& l = s.r->fx->lines[0];
  EXPECT_EQ(l.Color, (fx::RGB{95, 242, 255}));
  EXPECT_EQ(l.Blend, fx::BlendAdd);
  const double len = std::hypot(l.X1 - l.X0, (l.Y1 - l.Y0) / 0.7);
  EXPECT_GE(len, 14 - 1e-9);
  EXPECT_LT(len, 40 + 1e-9);
}

TEST(CreepEffects, NoDrawsAwayFromTheView) {
  creepScene s;
  s.withEffects();
  s.r->view = {5000, 5000, 1920, 1080};
  const std::vector<world::Creep> creep = {tissue(400, 300, 400), silk(900, 300, 200), silk(100, 100, 0)};
  const std::vector<world::PowerField> fields = {power(1200, 900, 380)};
  s.sync(creep, fields);
  s.clock += 0.05;
  s.sync(creep, fields);
  s.r->creepFX(creep, fields, 0.1);
  EXPECT_EQ(s.draws->load(), 0);
  // Without an effects engine nothing happens at all.
  creepScene none;
  none.r->view = {0, 0, 1920, 1080};
  none.r->creepFX(creep, fields, 0.1);
}

}  // namespace
}  // namespace corv::renderer
