#include "internal/engine/renderer/terrain.h"

#include <algorithm>
#include <utility>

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
    if (rush && (want.Empty() ||
                 !(x < want.MaxX && want.MinX < x + kChunk && y < want.MaxY && want.MinY < y + kChunk)))
      continue;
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
  tasks_.fetch_add(1);
  auto self = shared_from_this();
  // The painters that work through the whole map run in the background, below the frame and the
  // match; those rushing what the player is about to see keep the ordinary priority.
  if (rush) {
    grevel::task::Go([self] { self->paint(true); });
  } else {
    grevel::task::GoBackground([self] { self->paint(false); });
  }
}

void TerrainRenderer::taskEnded() {
  {
    // Taking mu orders the count against a waiter that has just tested it.
    std::lock_guard lk(mu);
    tasks_.fetch_sub(1);
  }
  cv_.notify_all();
}

void TerrainRenderer::paint(bool rush) {
  onExit done{[this, rush] {
    if (rush) {
      std::lock_guard lk(mu);
      --rushing;
    }
    taskEnded();
  }};
  while (!ended()) {
    int x = 0, y = 0;
    {
      std::lock_guard lk(mu);
      const int i = nearestChunk(pending, want, rush);
      if (i < 0) return;
      x = pending[i][0];
      y = pending[i][1];
      pending.erase(pending.begin() + i);
    }
    Image pic = painter(*art, x, y, std::min(kChunk, art->W - x), std::min(kChunk, art->H - y));
    if (ended()) return;
    auto p = std::make_shared<terrainPiece>();
    p->x = x;
    p->y = y;
    p->sprite = draw::newOpaqueSprite(std::make_shared<const Image>(std::move(pic)), x, y);
    add(p);
  }
}

void TerrainRenderer::add(const piecePtr& p) {
  {
    std::lock_guard lk(mu);
    // Checked again under the lock: a scene that ended while the chunk was being finished gets
    // nothing more on its stack.
    if (ended()) return;
    if (!p->drawn) {
      if (stack()->Draw(p->sprite, {0, 0}).ok()) p->drawn = true;
    }
    pieces.push_back(p);
  }
  cv_.notify_all();
}

void TerrainRenderer::Cull(int x, int y, int w, int h) {
  std::lock_guard lk(mu);
  view = {x, y, w, h};
  if (pending.empty()) return;
  const auto sat = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  want = {sat(int64_t{x} - 256), sat(int64_t{y} - 256), sat(int64_t{x} + w + 256), sat(int64_t{y} + h + 256)};
  rushLocked();
}

void TerrainRenderer::waitUntil(const std::function<bool()>& pred) {
  grevel::task::BlockingScope blocking;
  std::unique_lock lk(mu);
  cv_.wait(lk, pred);
}

}  // namespace corv::renderer
