// The terrain chunk renderer with a scripted painter: the chunk grid, the rush waves, the order in
// which chunks are picked, re-targeting and the end of the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "grevel/task/pool.h"
#include "internal/engine/renderer/background_test.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/terrain.h"
#include "tests/timescale.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;
using namespace std::chrono_literals;

// A painter that records every chunk it is asked for and then waits for a permit (or for the
// gate to open) before returning a 1 × 1 picture.
struct scriptedPainter {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::array<int, 4>> calls;  // x, y, w, h
  std::vector<bool> low;                  // whether the painting thread ran in the background class
  int permits = 0;
  bool open = false;

  Image paint(int x, int y, int w, int h) {
    grevel::task::BlockingScope blocking;
    std::unique_lock lk(m);
    calls.push_back({x, y, w, h});
    low.push_back(inBackgroundClass());
    cv.notify_all();
    cv.wait(lk, [&] { return open || permits > 0; });
    if (!open) --permits;
    return Image(1, 1);
  }
  void waitCalls(size_t n) {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return calls.size() >= n; });
  }
  void permit() {
    std::lock_guard lk(m);
    ++permits;
    cv.notify_all();
  }
  void openGate() {
    std::lock_guard lk(m);
    open = true;
    cv.notify_all();
  }
  size_t count() {
    std::lock_guard lk(m);
    return calls.size();
  }
};

struct scene {
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  std::shared_ptr<scriptedPainter> script = std::make_shared<scriptedPainter>();

  scene() {
    auto [c, cf] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = cf;
    ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
  }
  ~scene() { cancel(); }

  TerrainOptions opts(int processors) {
    TerrainOptions o;
    auto s = script;
    o.painter = [s](const terrainart::Map&, int x, int y, int w, int h) { return s->paint(x, y, w, h); };
    o.processors = processors;
    // A waiter never paints a held chunk again, so every chunk is asked for once.
    o.takeOver = std::chrono::hours(1);
    return o;
  }
  size_t onStack0() {
    ctx->DrawStack->PreDraw();
    return std::dynamic_pointer_cast<draw::drawHeap>(ctx->DrawStack->LayerAt(0))->Len();
  }
};

terrainart::Map mapOf(int w, int h) {
  terrainart::Map m;
  m.W = w;
  m.H = h;
  m.Seed = 5;
  return m;
}

void finish(scene& s, TerrainRenderer& r) {
  s.script->openGate();
  r.waitUntil([&] { return r.tasksRunning() == 0; });
}

TEST(TerrainChunks, GridSizesAndEveryChunkOnStack0) {
  scene s;
  s.script->openGate();
  auto r = DrawTerrainMap(s.ctx, mapOf(5760, 4320), 2880, 2160, s.opts(8));
  r->waitUntil([&] { return r->tasksRunning() == 0; });
  ASSERT_EQ(r->pieces.size(), 108u);
  EXPECT_TRUE(r->pending.empty());
  std::set<std::array<int, 2>> origins;
  for (const auto& p : r->pieces) {
    origins.insert({p->x, p->y});
    EXPECT_TRUE(p->drawn);
  }
  EXPECT_EQ(origins.size(), 108u);
  ASSERT_EQ(s.script->calls.size(), 108u);
  for (const auto& c : s.script->calls) {
    EXPECT_EQ(c[2], c[0] == 5632 ? 128 : 512) << c[0];
    EXPECT_EQ(c[3], c[1] == 4096 ? 224 : 512) << c[1];
  }
  EXPECT_EQ(s.onStack0(), 108u);
}

TEST(TerrainChunks, RushWaveSizeAndFirstWant) {
  struct row {
    int processors;
    int rushing;
  };
  for (const row& c : {row{1, 1}, row{3, 1}, row{4, 1}, row{5, 2}, row{8, 5}}) {
    scene s;
    auto r = DrawTerrainMap(s.ctx, mapOf(5760, 4320), 1000.7, 2000.2, s.opts(c.processors));
    {
      std::lock_guard lk(r->mu);
      EXPECT_EQ(r->rushing, c.rushing) << c.processors << " processors";
      EXPECT_EQ(r->waves, 1);
      // No window: grown by 1920 on every side, from the truncated point.
      EXPECT_EQ(r->want, (WorldRect{1000 - 1920, 2000 - 1920, 1000 + 1920, 2000 + 1920}));
    }
    finish(s, *r);
    EXPECT_EQ(r->pieces.size(), 108u);
    EXPECT_EQ(r->rushing, 0);
  }
}

TEST(TerrainChunks, NoSceneContextStartsNoRushWave) {
  auto script = std::make_shared<scriptedPainter>();
  script->openGate();
  TerrainOptions o;
  o.painter = [script](const terrainart::Map&, int x, int y, int w, int h) {
    return script->paint(x, y, w, h);
  };
  o.processors = 8;
  o.takeOver = std::chrono::hours(1);
  // The editor's way in without a scene: chunks go to the main stack, painted by the two
  // background painters only.
  auto r = DrawTerrainMap(nullptr, mapOf(1024, 1024), 0, 0, o);
  r->waitUntil([&] { return r->tasksRunning() == 0; });
  EXPECT_EQ(r->waves, 0);
  EXPECT_EQ(r->pieces.size(), 4u);
}

#ifndef _WIN32
// The two painters that work through the whole map run in the background class; the rush wave
// paints what the player is about to see at the ordinary priority. Each painter takes one chunk
// and waits at the gate, so the first calls are one per painter.
TEST(TerrainChunks, BackgroundPaintersRunAtALowPriority) {
  if (!backgroundIsVisible()) GTEST_SKIP() << "a background thread looks like any other here";
  scene s;
  auto r = DrawTerrainMap(s.ctx, mapOf(5760, 4320), 2880, 2160, s.opts(8));
  s.script->waitCalls(7);
  {
    std::lock_guard lk(s.script->m);
    const std::vector<bool> first(s.script->low.begin(), s.script->low.begin() + 7);
    EXPECT_EQ(std::count(first.begin(), first.end(), true), 2);
  }
  finish(s, *r);
}

// A painter that holds every call from a background-class thread until released (20 s at most,
// so that a wait that needs them ends, late); the others go through at once. The 1 × 1 picture
// says who painted it: red a held painter, green the thread that made the hold (the test's, which
// waits), blue any other.
struct backgroundHold {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  int held = 0, returned = 0;
  std::vector<std::array<int, 2>> heldAt;  // the chunks held, in the order they were asked for
  const std::thread::id waiter = std::this_thread::get_id();

  Image paint(int x, int y) {
    Image img(1, 1);
    if (!inBackgroundClass()) {
      img.Set(0, 0,
              std::this_thread::get_id() == waiter ? gr::Pixel{0, 255, 0, 255} : gr::Pixel{0, 0, 255, 255});
      return img;
    }
    grevel::task::BlockingScope blocking;
    std::unique_lock lk(m);
    ++held;
    heldAt.push_back({x, y});
    cv.notify_all();
    if (!cv.wait_for(lk, 20s, [&] { return released; })) released = true;
    ++returned;
    img.Set(0, 0, {255, 0, 0, 255});
    return img;
  }
  bool waitHeld(int n) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, 10s, [&] { return held >= n; });
  }
  int returnedNow() {
    std::lock_guard lk(m);
    return returned;
  }
  void release() {
    std::lock_guard lk(m);
    released = true;
    cv.notify_all();
  }
};

// The background painters may get no processor at all on a busy machine: a wait for the ground
// does their work on the waiting thread, takes over the chunks they hold (at once here), and once
// the scene has ended waits for them no longer. What a held painter finishes afterwards is dropped.
TEST(TerrainChunks, WaitsEndWhileTheBackgroundPaintersAreHeld) {
  if (!backgroundIsVisible()) GTEST_SKIP() << "a background thread looks like any other here";
  for (const bool ends : {false, true}) {
    SCOPED_TRACE(ends ? "the scene ended" : "the scene goes on");
    scene s;
    auto hold = std::make_shared<backgroundHold>();
    TerrainOptions o;
    o.painter = [hold](const terrainart::Map&, int x, int y, int, int) { return hold->paint(x, y); };
    o.processors = 1;  // one rush painter, for the chunks around the start
    o.takeOver = 0ms;
    auto r = DrawTerrainMap(s.ctx, mapOf(8192, 4096), 0, 0, o);
    ASSERT_TRUE(hold->waitHeld(2)) << "both background painters hold a chunk";
    if (ends) {
      s.cancel();
    } else {
      r->waitUntil([&] { return r->pieces.size() == 128; });
    }
    r->waitUntil([&] { return r->tasksRunning() == 0; });
    EXPECT_EQ(hold->returnedNow(), 0) << "the waits ended while the painters were held";
    std::vector<piecePtr> painted;
    {
      std::lock_guard lk(r->mu);
      painted = r->pieces;
    }
    if (!ends) {
      EXPECT_EQ(painted.size(), 128u);
    }
    std::set<std::array<int, 2>> origins;
    int fromHeld = 0;
    for (const piecePtr& p : painted) {
      origins.insert({p->x, p->y});
      fromHeld += p->sprite->picture()->At(0, 0).r == 255;
    }
    EXPECT_EQ(origins.size(), painted.size()) << "every chunk once";
    EXPECT_EQ(fromHeld, 0) << "chunks painted by the held painters";
    hold->release();
    while (r.use_count() > 1) std::this_thread::yield();  // the held painters have finished
    EXPECT_EQ(r->pieces.size(), painted.size()) << "what they finished afterwards is dropped";
    EXPECT_EQ(s.onStack0(), painted.size());
  }
}

// Nothing waits for the ground while a match, the editor or a replay plays: a chunk of the view that
// a background painter holds without a processor (on a busy machine, for as long as it stays busy)
// goes to the rush wave as the frames cull, once the painter has starved for takeOver (at once
// here). The painters keep their places: released, they drop the pictures of what was handed over
// and go on with the rest of the map, each chunk painted once.
TEST(TerrainChunks, TheViewsChunksThatStarvedBackgroundPaintersHoldGoToTheRushWave) {
  if (!backgroundIsVisible()) GTEST_SKIP() << "a background thread looks like any other here";
  scene s;
  auto hold = std::make_shared<backgroundHold>();
  TerrainOptions o;
  o.painter = [hold](const terrainart::Map&, int x, int y, int, int) { return hold->paint(x, y); };
  o.processors = 1;
  o.takeOver = 0ms;
  auto r = DrawTerrainMap(s.ctx, mapOf(8192, 4096), 0, 0, o);
  ASSERT_TRUE(hold->waitHeld(2)) << "both background painters hold a chunk";
  std::vector<std::array<int, 2>> held;
  {
    std::lock_guard lk(hold->m);
    held.assign(hold->heldAt.begin(), hold->heldAt.begin() + 2);
  }
  // A view over both held chunks, culled frame after frame until both are on the list.
  const int x0 = std::min(held[0][0], held[1][0]), y0 = std::min(held[0][1], held[1][1]);
  const int x1 = std::max(held[0][0], held[1][0]) + kChunk, y1 = std::max(held[0][1], held[1][1]) + kChunk;
  auto shownBy = [&](const std::array<int, 2>& c) -> std::optional<gr::Pixel> {
    std::lock_guard lk(r->mu);
    for (const piecePtr& p : r->pieces)
      if (p->x == c[0] && p->y == c[1]) return p->sprite->picture()->At(0, 0);
    return std::nullopt;
  };
  const auto until = std::chrono::steady_clock::now() + testtime::Scaled(10s);
  while (!(shownBy(held[0]) && shownBy(held[1])) && std::chrono::steady_clock::now() < until) {
    r->Cull(x0, y0, x1 - x0, y1 - y0);
    std::this_thread::sleep_for(5ms);
  }
  for (const auto& c : held) {
    const auto by = shownBy(c);
    ASSERT_TRUE(by) << "the held chunk at " << c[0] << ", " << c[1] << " never came";
    EXPECT_EQ(*by, (gr::Pixel{0, 0, 255, 255})) << c[0] << ", " << c[1] << ": painted by the rush wave";
  }
  EXPECT_EQ(hold->returnedNow(), 0) << "the chunks came while the painters were held";

  hold->release();
  r->waitUntil([&] { return r->pieces.size() == 128; });
  r->waitUntil([&] { return r->tasksRunning() == 0; });
  std::set<std::array<int, 2>> origins;
  for (const piecePtr& p : r->pieces) origins.insert({p->x, p->y});
  EXPECT_EQ(r->pieces.size(), 128u);
  EXPECT_EQ(origins.size(), r->pieces.size()) << "every chunk once";
  for (const auto& c : held) EXPECT_EQ(*shownBy(c), (gr::Pixel{0, 0, 255, 255})) << "kept from the rush wave";
  EXPECT_EQ(s.onStack0(), 128u);
}

// Once the scene ends a background painter stops part way through its chunk: the game's chunk
// painter looks every 8 rows (the scene ends here as it looks the fourth time, after row 31) and
// what it painted is dropped, neither kept nor drawn. The rush wave and the other background
// painter paint 1 × 1 placeholders.
TEST(TerrainChunks, ABackgroundPainterStopsPartWayThroughItsChunkOnceTheSceneEnds) {
  if (!backgroundIsVisible()) GTEST_SKIP() << "a background thread looks like any other here";
  scene s;
  struct stopped {
    std::atomic<bool> claimed{false};
    std::mutex m;
    std::optional<Image> picture;
    std::array<int, 2> at{};
    int looks = 0;
    grevel::task::Signal painted;
  };
  auto st = std::make_shared<stopped>();
  TerrainOptions o;
  o.painter = [st, cancel = s.cancel](const terrainart::Map& m, int x, int y, int w, int h) {
    if (!inBackgroundClass() || st->claimed.exchange(true)) return Image(1, 1);
    int looks = 0;
    grevel::task::StopScope probe([&] {
      if (++looks == 4) cancel();
      return false;
    });
    Image pic = paintChunk(m, x, y, w, h);
    std::lock_guard lk(st->m);
    st->picture = pic;
    st->at = {x, y};
    st->looks = looks;
    st->painted.Close();
    return pic;
  };
  o.processors = 1;
  auto r = DrawTerrainMap(s.ctx, mapOf(8192, 4096), 0, 0, o);
  ASSERT_TRUE(st->painted.WaitFor(testtime::Scaled(30s))) << "no background painter took a chunk";
  EXPECT_TRUE(s.ctx->Ctx.Done().IsClosed()) << "the painter never looked whether to stop";
  s.cancel();
  r->waitUntil([&] { return r->tasksRunning() == 0; });
  while (r.use_count() > 1) std::this_thread::yield();  // every task has ended

  std::lock_guard lk(st->m);
  ASSERT_TRUE(st->picture.has_value());
  EXPECT_EQ(st->looks, 4);
  const Image& pic = *st->picture;
  ASSERT_EQ(pic.width, kChunk);
  ASSERT_EQ(pic.height, kChunk);
  EXPECT_EQ(pic.At(0, 31).a, 255);
  EXPECT_EQ(pic.At(kChunk - 1, 31).a, 255);
  for (const int y : {32, 100, kChunk - 1}) EXPECT_EQ(pic.At(0, y).a, 0) << "row " << y << " was painted";
  for (const piecePtr& p : r->pieces) {
    EXPECT_EQ(p->sprite->picture()->width, 1)
        << "the unfinished chunk at " << p->x << ", " << p->y << " is kept";
    EXPECT_FALSE(p->x == st->at[0] && p->y == st->at[1]);
  }
  EXPECT_EQ(s.onStack0(), r->pieces.size());
}
#endif

TEST(TerrainChunks, NearestChunkOrder) {
  using P = std::vector<std::array<int, 2>>;
  struct row {
    const char* name;
    P pending;
    WorldRect want;
    bool rush;
    int index;
  };
  const row rows[] = {
      {"four around the centre: the first listed",
       {{0, 0}, {512, 0}, {0, 512}, {512, 512}},
       {0, 0, 1024, 1024},
       false,
       0},
      {"equal: the upper row first", {{512, 0}, {0, 512}}, {0, 0, 1024, 1024}, false, 0},
      {"equal: then the left", {{0, 0}, {512, 0}}, {0, 0, 1024, 512}, false, 0},
      {"the nearer wins whatever its place", {{0, 0}, {1024, 0}, {2048, 0}}, {1900, 0, 2400, 512}, false, 2},
      {"rush skips what does not overlap", {{0, 0}, {2048, 0}}, {0, 0, 100, 100}, true, 0},
      {"rush: a touching edge is no overlap", {{512, 0}}, {0, 0, 512, 512}, true, -1},
      {"rush: empty want", {{0, 0}}, {10, 10, 10, 10}, true, -1},
      {"background painters take any", {{4096, 4096}}, {0, 0, 100, 100}, false, 0},
      {"nothing pending", {}, {0, 0, 100, 100}, false, -1},
      {"the centre truncates toward zero", {{0, 0}, {-512, 0}}, {-1, 0, 0, 512}, false, 0},
  };
  for (const row& c : rows) EXPECT_EQ(nearestChunk(c.pending, c.want, c.rush), c.index) << c.name;
}

TEST(TerrainChunks, MovingTheCameraRetargetsAndTheWaveGoesOn) {
  scene s;
  // One row of sixteen chunks; four processors: one rush painter and two background painters.
  auto r = DrawTerrainMap(s.ctx, mapOf(8192, 512), 0, 0, s.opts(4));
  s.script->waitCalls(3);
  {
    std::lock_guard lk(r->mu);
    EXPECT_EQ(r->rushing, 1);
  }
  std::set<int> first;
  for (const auto& c : s.script->calls) first.insert(c[0]);
  EXPECT_EQ(first, (std::set<int>{0, 512, 1024}));

  // want becomes (5744, -256)-(8176, 1336), centre (6960, 540).
  r->Cull(6000, 0, 1920, 1080);
  std::vector<int> next;
  for (size_t n = 4; n <= 8; ++n) {
    s.script->permit();
    s.script->waitCalls(n);
    next.push_back(s.script->calls[n - 1][0]);
  }
  EXPECT_EQ(next, (std::vector<int>{6656, 7168, 6144, 7680, 5632}));
  finish(s, *r);
  EXPECT_EQ(r->pieces.size(), 16u);
  EXPECT_EQ(s.script->count(), 16u);
  EXPECT_EQ(r->waves, 1) << "the running wave served the new view; no second wave";
  EXPECT_EQ(r->rushing, 0);
  EXPECT_EQ(r->view, (std::array<int, 4>{6000, 0, 1920, 1080}));
}

TEST(TerrainChunks, CullAfterEverythingIsPaintedOnlyRecordsTheView) {
  scene s;
  s.script->openGate();
  auto r = DrawTerrainMap(s.ctx, mapOf(1024, 512), 0, 0, s.opts(8));
  r->waitUntil([&] { return r->tasksRunning() == 0; });
  const WorldRect before = r->want;
  r->Cull(300, 200, 640, 480);
  EXPECT_EQ(r->want, before);
  EXPECT_EQ(r->view, (std::array<int, 4>{300, 200, 640, 480}));
  EXPECT_EQ(r->waves, 1);
}

TEST(TerrainChunks, LeavingTheSceneAddsNoChunkAfterwards) {
  scene s;
  auto r = DrawTerrainMap(s.ctx, mapOf(4096, 4096), 0, 0, s.opts(4));
  s.script->waitCalls(3);
  s.cancel();
  finish(s, *r);
  EXPECT_TRUE(r->pieces.empty());
  EXPECT_EQ(s.onStack0(), 0u);
  EXPECT_EQ(s.script->count(), 3u) << "no painter picks another chunk after the scene ended";
}

TEST(TerrainChunks, ATaskOutlivesItsRenderer) {
  scene s;
  std::weak_ptr<TerrainRenderer> weak;
  {
    auto r = DrawTerrainMap(s.ctx, mapOf(2048, 512), 0, 0, s.opts(4));
    s.script->waitCalls(3);
    weak = r;
  }
  // The scene dropped its renderer while three painters still run: they keep it alive and
  // finish their chunks.
  EXPECT_FALSE(weak.expired());
  s.script->openGate();
  while (!weak.expired()) std::this_thread::yield();
  EXPECT_EQ(s.onStack0(), 4u);
}

TEST(TerrainMapOf, CopiesTheWorldsTerrain) {
  world::World w;
  w.WorldW = 3000;
  w.WorldH = 2000;
  w.TerrainSeed = 42;
  auto m = TerrainMap(w);
  EXPECT_EQ(m.W, 3000);
  EXPECT_EQ(m.H, 2000);
  EXPECT_EQ(m.Seed, 42);
  ASSERT_TRUE(m.Walls) << "walls are always present";
  EXPECT_TRUE(m.Walls->discs.empty());
  EXPECT_FALSE(m.High);

  w.Blockers = std::vector<world::Blocker>{{10, 20, 30}, {40, 50, 60}};
  world::Plateau tri;
  tri.Outline = {{0, 0}, {100, 0}, {100, 100}};
  w.Plateaus = std::vector<world::Plateau>{tri, world::Plateau{}};
  m = TerrainMap(w);
  w.Blockers->clear();
  w.Plateaus->clear();
  ASSERT_EQ(m.Walls->discs.size(), 2u);
  EXPECT_EQ(m.Walls->discs[1].R, 60);
  ASSERT_TRUE(m.High);
  ASSERT_EQ(m.High->outlines.size(), 1u) << "the empty outline holds no ground";
  EXPECT_EQ(m.High->outlines[0].size(), 3u);
}

TEST(TerrainViewW, WithoutAWindow) {
  EXPECT_EQ(viewW(nullptr), 1920);
  EXPECT_EQ(viewW(std::make_shared<grevel::scene::Context>()), 1920);
}

}  // namespace
}  // namespace corv::renderer
