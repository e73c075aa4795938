#include "internal/engine/renderer/terrain.h"

#include <algorithm>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#include <time.h>
#endif

#include "grevel/task/pool.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/terrainart/coarse.h"

namespace corv::renderer {

namespace {

// Runs fn when it leaves scope, however that happens.
template <class F>
struct onExit {
  F fn;
  ~onExit() { fn(); }
};
template <class F>
onExit(F) -> onExit<F>;

// Whether the chunk at (x, y) overlaps want, an edge shared being no overlap.
bool chunkWanted(const WorldRect& want, int64_t x, int64_t y) {
  return !want.Empty() && x < want.MaxX && want.MinX < x + kChunk && y < want.MaxY && want.MinY < y + kChunk;
}

}  // namespace

terrainart::Map TerrainMap(const world::World& w) {
  terrainart::Map m;
  m.W = w.WorldW;
  m.H = w.WorldH;
  m.Seed = w.TerrainSeed;
  std::vector<terrainart::Disc> discs;
  if (w.Blockers) {
    discs.reserve(w.Blockers->size());
    for (const auto& b : *w.Blockers) discs.push_back({b.X, b.Y, b.R});
  }
  m.Walls = std::make_shared<const terrainart::Walls>(terrainart::NewWalls(std::move(discs)));
  if (w.Plateaus && !w.Plateaus->empty()) {
    std::vector<std::vector<terrainart::Vertex>> outlines;
    for (const auto& p : *w.Plateaus) {
      // An empty outline holds no ground; the painters' outlines need a vertex.
      if (p.Outline.empty()) continue;
      std::vector<terrainart::Vertex> o;
      o.reserve(p.Outline.size());
      for (const auto& v : p.Outline) o.push_back({v[0], v[1]});
      outlines.push_back(std::move(o));
    }
    if (!outlines.empty())
      m.High = std::make_shared<const terrainart::Plateaus>(terrainart::NewPlateaus(std::move(outlines)));
  }
  return m;
}

Image paintChunk(const terrainart::Map& m, int x, int y, int w, int h) {
  return terrainart::Chunk(m, x, y, w, h);
}

int viewW(const std::shared_ptr<grevel::scene::Context>& ctx) {
  if (!ctx || ctx->Window == nullptr) return 1920;
  const auto b = ctx->Window->Bounds();
  return static_cast<int>(std::clamp<int64_t>(std::max(b.X(), b.Y()), 0, 1 << 20));
}

int nearestChunk(const std::vector<std::array<int, 2>>& pending, const WorldRect& want, bool rush) {
  const int64_t cx = (int64_t{want.MinX} + want.MaxX) / 2;
  const int64_t cy = (int64_t{want.MinY} + want.MaxY) / 2;
  int best = -1;
  int64_t bestD = 0;
  for (size_t i = 0; i < pending.size(); ++i) {
    const int64_t x = pending[i][0], y = pending[i][1];
    if (rush && !chunkWanted(want, x, y)) continue;
    const int64_t dx = x + kChunk / 2 - cx, dy = y + kChunk / 2 - cy;
    const int64_t d = dx * dx + dy * dy;
    if (best < 0 || d < bestD) {
      best = static_cast<int>(i);
      bestD = d;
    }
  }
  return best;
}

std::shared_ptr<TerrainRenderer> DrawTerrain(const std::shared_ptr<grevel::scene::Context>& ctx,
                                             const world::World& w, double x, double y, TerrainOptions opts) {
  return DrawTerrainMap(ctx, TerrainMap(w), x, y, std::move(opts));
}

std::shared_ptr<TerrainRenderer> DrawTerrainMap(const std::shared_ptr<grevel::scene::Context>& ctx,
                                                terrainart::Map art, double x, double y,
                                                TerrainOptions opts) {
  auto r = std::make_shared<TerrainRenderer>();
  r->seed = art.Seed;
  r->art = std::make_shared<const terrainart::Map>(std::move(art));
  r->fx = fx::EffectsFor(ctx);
  r->ctx = ctx;
  r->painter = opts.painter ? std::move(opts.painter) : ChunkPainter(paintChunk);
  r->overlay = opts.overlay ? std::move(opts.overlay) : OverlayPainter(paintOverlay);
  r->processors = opts.processors > 0 ? opts.processors : grevel::task::Processors();
  r->now = opts.now ? std::move(opts.now) : Clock(steadySeconds);
  r->takeOver = opts.takeOver;
  r->start(x, y);
  return r;
}

void TerrainRenderer::start(double x, double y) {
  const int W = art->W, H = art->H;
  if (ctx) stop_ = ctx->Ctx;
  {
    std::lock_guard lk(mu);
    pending.clear();
    for (int cy = 0; cy < H; cy += kChunk)
      for (int cx = 0; cx < W; cx += kChunk) pending.push_back({cx, cy});
    // Positions far outside the int range are held at its edge.
    const auto clampInt = [](double v) {
      if (!(v == v)) return 0;
      return static_cast<int>(std::clamp(v, -1e9, 1e9));
    };
    const int px = clampInt(x), py = clampInt(y);
    const int g = std::max(viewW(ctx), kChunk);
    want = {px - g, py - g, px + g, py + g};
    rushLocked();
  }
  spawnPainter(false);
  spawnPainter(false);
}

bool TerrainRenderer::ended() const { return !stop_.Err().ok(); }

std::shared_ptr<grevel::render::DrawStack> TerrainRenderer::stack() const {
  if (ctx && ctx->DrawStack) return ctx->DrawStack;
  return grevel::render::MainDrawStack();
}

void TerrainRenderer::rushLocked() {
  if (rushing > 0 || !ctx || nearestChunk(pending, want, true) < 0) return;
  rushing = std::max(processors - 3, 1);
  ++waves;
  for (int i = 0; i < rushing; ++i) spawnPainter(true);
}

void TerrainRenderer::spawnPainter(bool rush) {
  auto self = shared_from_this();
  // The painters that work through the whole map run in the background, below the frame and the
  // match; those rushing what the player is about to see keep the ordinary priority.
  if (rush) {
    tasks_.fetch_add(1);
    grevel::task::Go([self] { self->paint(true, nullptr); });
  } else {
    ticketPtr t;
    {
      std::lock_guard lk(mu);
      t = newTicketLocked();
    }
    grevel::task::GoBackground([self, t] { self->paint(false, t); });
  }
}

TerrainRenderer::ticketPtr TerrainRenderer::newTicketLocked() {
  auto t = std::make_shared<ticket>();
  tickets_.push_back(t);
  tasks_.fetch_add(1);
  return t;
}

void TerrainRenderer::endTicketLocked(const ticketPtr& t) {
  t->retired = true;
  t->chunk = false;
  t->job = nullptr;
  tickets_.erase(std::find(tickets_.begin(), tickets_.end(), t));
  tasks_.fetch_sub(1);
}

void TerrainRenderer::taskEnded() {
  {
    // Taking mu orders the count against a waiter that has just tested it.
    std::lock_guard lk(mu);
    tasks_.fetch_sub(1);
  }
  cv_.notify_all();
}

piecePtr TerrainRenderer::paintPiece(int x, int y) const {
  Image pic = painter(*art, x, y, std::min(kChunk, art->W - x), std::min(kChunk, art->H - y));
  auto p = std::make_shared<terrainPiece>();
  p->x = x;
  p->y = y;
  p->sprite = draw::newOpaqueSprite(std::make_shared<const Image>(std::move(pic)), x, y);
  return p;
}

void TerrainRenderer::paint(bool rush, const ticketPtr& t) {
  if (rush) {
    onExit done{[this] {
      {
        std::lock_guard lk(mu);
        --rushing;
      }
      taskEnded();
    }};
    while (!ended()) {
      int x = 0, y = 0;
      {
        std::lock_guard lk(mu);
        const int i = nearestChunk(pending, want, true);
        if (i < 0) return;
        x = pending[i][0];
        y = pending[i][1];
        pending.erase(pending.begin() + i);
      }
      piecePtr p = paintPiece(x, y);
      if (ended()) return;
      add(p);
    }
    return;
  }
  // A background painter: every step checks its ticket first, as a waiter may have taken its
  // chunk over (and painted and added it) while it was painting. Once the scene has ended or the
  // background pool ends, the chunk painter stops within a few rows (StopRequested) and the
  // picture, finished or not, is dropped.
  grevel::task::StopScope stop([this] { return ended(); });
  for (;;) {
    int x = 0, y = 0;
    const cpuMark mark = markThread();
    {
      std::lock_guard lk(mu);
      if (t->retired) return;
      const int i = grevel::task::StopRequested() ? -1 : nearestChunk(pending, want, false);
      if (i < 0) {
        endTicketLocked(t);
        break;
      }
      x = pending[i][0];
      y = pending[i][1];
      pending.erase(pending.begin() + i);
      t->chunk = true;
      t->x = x;
      t->y = y;
      holdLocked(*t, mark);
    }
    piecePtr p = paintPiece(x, y);
    const bool stopped = grevel::task::StopRequested();
    {
      std::lock_guard lk(mu);
      if (t->retired) return;
      t->chunk = false;
      if (stopped) {
        // The chunk waits for whoever paints it next (a waiter; nobody once the scene has ended).
        if (!std::exchange(t->handedOver, false)) pending.push_back({x, y});
        endTicketLocked(t);
        break;
      }
      if (!t->handedOver) {
        addLocked(p);
      } else {
        // The rush wave was given the chunk meanwhile (see Cull): the picture counts only while
        // the chunk still waits there.
        t->handedOver = false;
        if (auto it = std::find(pending.begin(), pending.end(), std::array<int, 2>{x, y});
            it != pending.end()) {
          pending.erase(it);
          addLocked(p);
        }
      }
    }
    cv_.notify_all();
  }
  cv_.notify_all();
}

void TerrainRenderer::addLocked(const piecePtr& p) {
  // Checked again under the lock: a scene that ended while the chunk was being finished gets
  // nothing more on its stack.
  if (ended()) return;
  if (!p->drawn) {
    if (stack()->Draw(p->sprite, {0, 0}).ok()) p->drawn = true;
  }
  pieces.push_back(p);
}

void TerrainRenderer::add(const piecePtr& p) {
  {
    std::lock_guard lk(mu);
    addLocked(p);
  }
  cv_.notify_all();
}

void TerrainRenderer::Cull(int x, int y, int w, int h) {
  lockMu();
  std::lock_guard lk(mu, std::adopt_lock);
  view = {x, y, w, h};
  const bool held =
      std::any_of(tickets_.begin(), tickets_.end(), [](const ticketPtr& t) { return t->chunk; });
  if (pending.empty() && !held) return;
  const auto sat = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  want = {sat(int64_t{x} - 256), sat(int64_t{y} - 256), sat(int64_t{x} + w + 256), sat(int64_t{y} + h + 256)};
  if (held) handOverLocked();
  rushLocked();
}

// The background painters may get no processor for as long as the machine stays busy, and the
// frames wait for nobody: a chunk of the view that one of them holds would stay black all that
// time. Once such a painter is starved (see starvedLocked) the chunk goes back to the pending list,
// where the rush wave paints it at the ordinary priority; the painter keeps its place and goes on
// with the rest of the map when it gets a processor again.
void TerrainRenderer::handOverLocked() {
  // Without a scene there is no rush wave to hand the chunk to.
  if (!ctx || ended()) return;
  const auto now = std::chrono::steady_clock::now();
  for (const ticketPtr& t : tickets_) {
    if (!t->chunk || !chunkWanted(want, t->x, t->y) || !starvedLocked(*t, now)) continue;
    t->chunk = false;
    t->handedOver = true;
    pending.push_back({t->x, t->y});
  }
}

TerrainRenderer::cpuMark TerrainRenderer::markThread() {
  cpuMark m;
#ifdef __linux__
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(pthread_self(), &clock) == 0 && clock_gettime(clock, &ts) == 0) {
    m.clock = clock;
    m.at = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
  }
#endif
  return m;
}

void TerrainRenderer::holdLocked(ticket& t, const cpuMark& m) {
  t.since = std::chrono::steady_clock::now();
  t.clock = m.clock;
  t.cpuAt = m.at;
}

// Background painters take mu too, and mu is only ever held for a few microseconds.
void TerrainRenderer::lockMu() { grevel::task::LockBesideBackground(mu); }

bool TerrainRenderer::starvedLocked(const ticket& t, std::chrono::steady_clock::time_point now) const {
  if (now - t.since < takeOver) return false;
#ifdef __linux__
  // The holder is at work, and its clock alive, until it ends or loses its ticket under mu.
  timespec ts{};
  if (t.cpuAt >= 0 && clock_gettime(static_cast<clockid_t>(t.clock), &ts) == 0) {
    const int64_t used = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec - t.cpuAt;
    const int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(now - t.since).count();
    return 2 * used < wall;
  }
#endif
  return true;
}

// The waiting thread works rather than waits, so that no wait depends on the background pool,
// which may get no processor at all while the machine is busy. One step, the first that applies: a
// queued repaint; a repaint, then a chunk, whose background task is starved (it has held it for
// longer than takeOver and had less than half a processor meanwhile): done again here, and the
// task's own result dropped; the missing chunk nearest to the view among those the view wants;
// nothing while a background task at work holds something; the nearest missing chunk; and when none
// is left, background tasks that hold nothing are waited for no longer. Once the scene has ended
// nothing is painted and no background task is waited for. Returns whether anything changed.
bool TerrainRenderer::helpLocked(std::unique_lock<std::mutex>& lk) {
  if (ended()) {
    if (tickets_.empty() && repaints_.empty()) return false;
    while (!tickets_.empty()) {
      const ticketPtr t = tickets_.back();
      if (t->job) t->job->piece->busy.store(false);
      endTicketLocked(t);
    }
    for (const repaintPtr& job : repaints_) job->piece->busy.store(false);
    repaints_.clear();
    return true;
  }
  const auto repaintHere = [&](repaintPtr job) {
    lk.unlock();
    const std::optional<draw::ImagePtr> pic = repainted(*job);
    lockMu();
    lk = std::unique_lock(mu, std::adopt_lock);
    showLocked(*job, pic);
    cv_.notify_all();
  };
  const auto paintHere = [&](int x, int y) {
    lk.unlock();
    const piecePtr p = paintPiece(x, y);
    lockMu();
    lk = std::unique_lock(mu, std::adopt_lock);
    addLocked(p);
    cv_.notify_all();
  };
  if (!repaints_.empty()) {
    repaintPtr job = std::move(repaints_.front());
    repaints_.pop_front();
    repaintHere(std::move(job));
    return true;
  }
  const auto now = std::chrono::steady_clock::now();
  for (const ticketPtr& t : tickets_) {
    if (t->job && starvedLocked(*t, now)) {
      repaintPtr job = t->job;
      endTicketLocked(t);
      repaintHere(std::move(job));
      return true;
    }
  }
  for (const ticketPtr& t : tickets_) {
    if (t->chunk && starvedLocked(*t, now)) {
      const int x = t->x, y = t->y;
      endTicketLocked(t);
      paintHere(x, y);
      return true;
    }
  }
  for (const bool wanted : {true, false}) {
    if (const int i = nearestChunk(pending, want, wanted); i >= 0) {
      const int x = pending[i][0], y = pending[i][1];
      pending.erase(pending.begin() + i);
      paintHere(x, y);
      return true;
    }
    // What is waited for is most likely what a background task at work holds: the rest of the map
    // is left to them meanwhile.
    for (const ticketPtr& t : tickets_)
      if (t->chunk || t->job) return false;
  }
  // Nothing is missing or queued: the background tasks that hold nothing have nothing left to do.
  bool retired = false;
  for (size_t i = tickets_.size(); i-- > 0;) {
    const ticketPtr t = tickets_[i];
    if (!t->chunk && !t->job) {
      endTicketLocked(t);
      retired = true;
    }
  }
  return retired;
}

void TerrainRenderer::waitUntil(const std::function<bool()>& pred) {
  grevel::task::BlockingScope blocking;
  lockMu();
  std::unique_lock lk(mu, std::adopt_lock);
  while (!pred()) {
    if (helpLocked(lk)) continue;
    // Nothing to do here now: wait for the other tasks, and look again at what a background task
    // holds once it is due (every 20 ms after that while its task still gets a processor).
    const auto now = std::chrono::steady_clock::now();
    auto due = std::chrono::steady_clock::time_point::max();
    for (const ticketPtr& t : tickets_)
      if (t->chunk || t->job)
        due = std::min(due, std::max(t->since + takeOver, now + std::chrono::milliseconds(20)));
    if (due == std::chrono::steady_clock::time_point::max()) {
      cv_.wait(lk);
    } else {
      cv_.wait_until(lk, due);
    }
  }
}

}  // namespace corv::renderer
