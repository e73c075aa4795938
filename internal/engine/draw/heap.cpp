#include "internal/engine/draw/heap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "grevel/render/sequence.h"
#include "grevel/render/sprite.h"

namespace corv::draw {

namespace gr = grevel::render;

namespace {

// The rectangle of bounds [x0, x1) × [y0, y1) moved by (x, y), clamped to the int range.
Box moved(int x0, int y0, int x1, int y1, int x, int y) {
  auto c = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return Box{c(int64_t{x0} + x), c(int64_t{y0} + y), c(int64_t{x1} + x), c(int64_t{y1} + y)};
}

void imageOp(std::vector<drawOp>& ops, ImagePtr img, uint32_t k, int x, int y) {
  drawOp op;
  op.img = img.get();
  op.k = k;
  op.x = x;
  op.y = y;
  op.rect = moved(img->minX, img->minY, img->MaxX(), img->MaxY(), x, y);
  op.hold = std::move(img);
  ops.push_back(std::move(op));
}

void runsOp(std::vector<drawOp>& ops, RunsPtr runs, int x, int y) {
  const Image& img = *runs->img;
  drawOp op;
  op.runs = runs.get();
  op.x = x;
  op.y = y;
  op.rect = moved(img.minX, img.minY, img.MaxX(), img.MaxY(), x, y);
  op.hold = std::move(runs);
  ops.push_back(std::move(op));
}

// Steps a sequence's clock the way a draw would, and returns the frame it now shows.
std::shared_ptr<gr::Modifiable> advance(gr::Sequence& s) {
  Image none;
  s.Draw(none, 0, 0);
  return s.Get(s.SheetPos());
}

}  // namespace

void drawOp::draw(Image& dst, const Box& clip) const {
  if (runs != nullptr) {
    runs->drawClipped(dst, x, y, clip);
  } else if (mask != nullptr) {
    darkenAlphaClipped(dst, *mask, x, y, clip);
  } else if (img != nullptr) {
    if (k >= 256) {
      blendOverClipped(dst, *img, x, y, clip);
    } else {
      blendOverScaledClipped(dst, *img, x, y, k, clip);
    }
  }
}

double sortY(const Renderable& r) {
  if (auto* ys = dynamic_cast<const ySorter*>(&r)) return ys->SortY();
  return -std::numeric_limits<double>::infinity();
}

void resolveOps(std::vector<drawOp>& ops, Renderable& r, double xOff, double yOff) {
  if (auto* c = dynamic_cast<gr::CompositeR*>(&r)) {
    const double cx = xOff + c->X(), cy = yOff + c->Y();
    for (size_t i = 0;; ++i) {
      RenderablePtr e = c->Get(i);
      if (!e) break;
      resolveOps(ops, *e, cx, cy);
    }
    return;
  }
  if (auto* c = dynamic_cast<gr::CompositeM*>(&r)) {
    for (size_t i = 0; i < c->Len(); ++i) resolveOps(ops, *c->Get(i), xOff + c->X(), yOff + c->Y());
    return;
  }
  if (auto* s = dynamic_cast<gr::Switch*>(&r)) {
    if (auto sub = s->GetSub(s->Get())) resolveOps(ops, *sub, xOff + s->X(), yOff + s->Y());
    return;
  }
  if (auto* s = dynamic_cast<gr::Sequence*>(&r)) {
    if (auto f = advance(*s)) resolveOps(ops, *f, xOff + s->X(), yOff + s->Y());
    return;
  }
  if (auto* s = dynamic_cast<gr::Sprite*>(&r)) {
    ImagePtr img = s->GetRGBA();
    int x = 0, y = 0;
    if (!img || !truncPos(s->X() + xOff, x) || !truncPos(s->Y() + yOff, y)) return;
    imageOp(ops, std::move(img), 256, x, y);
    return;
  }
  if (auto* d = dynamic_cast<depthSprite*>(&r)) {
    auto f = d->frame();
    const uint32_t k = d->Opacity();
    int x = 0, y = 0;
    if (!f->img || k == 0 || !truncPos(f->x + xOff, x) || !truncPos(f->y + yOff, y)) return;
    if (k >= 256) {
      RunsPtr runs = d->Prepared();
      if (runs && runs->img == f->img) {
        runsOp(ops, std::move(runs), x, y);
        return;
      }
    }
    imageOp(ops, f->img, std::min<uint32_t>(k, 256), x, y);
    return;
  }
  if (auto* s = dynamic_cast<swapSprite*>(&r)) {
    auto f = s->frame();
    int x = 0, y = 0;
    if (!f->img || !truncPos(f->x + xOff, x) || !truncPos(f->y + yOff, y)) return;
    imageOp(ops, f->img, 256, x, y);
    return;
  }
  if (auto* s = dynamic_cast<shadowSprite*>(&r)) {
    auto f = s->frame();
    int x = 0, y = 0;
    if (!f->mask || !nearestPos(f->x + xOff, x) || !nearestPos(f->y + yOff, y)) return;
    const Alpha& m = *f->mask;
    drawOp op;
    op.mask = &m;
    op.x = x;
    op.y = y;
    op.rect = moved(m.minX, m.minY, m.minX + m.width, m.minY + m.height, x, y);
    op.hold = std::shared_ptr<const void>(f, &m);
    ops.push_back(std::move(op));
    return;
  }
  if (auto* s = dynamic_cast<runsSprite*>(&r)) {
    auto p = s->pos();
    int x = 0, y = 0;
    if (!s->runs() || !s->runs()->img || !truncPos(p->x + xOff, x) || !truncPos(p->y + yOff, y)) return;
    runsOp(ops, s->runs(), x, y);
    return;
  }
  drawOp op;
  op.fence = &r;
  op.xOff = xOff;
  op.yOff = yOff;
  ops.push_back(std::move(op));
}

void drawOps(Image& target, const std::vector<drawOp>& ops) {
  const Box bounds = BoundsOf(target);
  size_t i = 0;
  while (i < ops.size()) {
    if (ops[i].fence != nullptr) {
      ops[i].fence->Draw(target, ops[i].xOff, ops[i].yOff);
      ++i;
      continue;
    }
    size_t end = i;
    int64_t area = 0;
    while (end < ops.size() && ops[end].fence == nullptr) {
      area += Intersect(ops[end].rect, bounds).Area();
      ++end;
    }
    if (area >= 32768) {
      const size_t first = i;
      parallelRows(target.height, [&](int from, int to) {
        const Box band{bounds.x0, bounds.y0 + from, bounds.x1, bounds.y0 + to};
        for (size_t j = first; j < end; ++j) {
          const drawOp& op = ops[j];
          if (op.rect.y1 > band.y0 && op.rect.y0 < band.y1) op.draw(target, band);
        }
      });
    } else {
      for (size_t j = i; j < end; ++j) ops[j].draw(target);
    }
    i = end;
  }
}

void drawRenderable(Image& target, Renderable& r, double xOff, double yOff) {
  if (auto* c = dynamic_cast<gr::CompositeR*>(&r)) {
    const double cx = xOff + c->X(), cy = yOff + c->Y();
    for (size_t i = 0;; ++i) {
      RenderablePtr e = c->Get(i);
      if (!e) break;
      drawRenderable(target, *e, cx, cy);
    }
    return;
  }
  if (auto* c = dynamic_cast<gr::CompositeM*>(&r)) {
    for (size_t i = 0; i < c->Len(); ++i) drawRenderable(target, *c->Get(i), xOff + c->X(), yOff + c->Y());
    return;
  }
  if (auto* s = dynamic_cast<gr::Switch*>(&r)) {
    if (auto sub = s->GetSub(s->Get())) drawRenderable(target, *sub, xOff + s->X(), yOff + s->Y());
    return;
  }
  if (auto* s = dynamic_cast<gr::Sequence*>(&r)) {
    if (auto f = advance(*s)) drawRenderable(target, *f, xOff + s->X(), yOff + s->Y());
    return;
  }
  if (auto* s = dynamic_cast<gr::Sprite*>(&r)) {
    ImagePtr img = s->GetRGBA();
    int x = 0, y = 0;
    if (!img || !truncPos(s->X() + xOff, x) || !truncPos(s->Y() + yOff, y)) return;
    blendOver(target, *img, x, y);
    return;
  }
  r.Draw(target, xOff, yOff);
}

// ---- heap -----------------------------------------------------------------------------------

drawHeap::drawHeap(bool isStatic) : static_(isStatic) {}

std::shared_ptr<drawHeap> newDrawHeap(bool isStatic) { return std::make_shared<drawHeap>(isStatic); }

RenderablePtr drawHeap::Add(RenderablePtr r, std::span<const int64_t> layers) {
  if (!r) return r;
  if (!layers.empty()) r->SetLayer(layers[0]);
  std::scoped_lock lock(addLock_);
  toPush_.push_back(r);
  return r;
}

void drawHeap::PreDraw() {
  std::scoped_lock lock(addLock_);
  for (RenderablePtr& r : toPush_) {
    if (!r) continue;
    // Held already (withdrawn and added again before the heap drew): it keeps its one place.
    if (!held_.insert(r.get()).second) continue;
    const ySorter* ys = dynamic_cast<const ySorter*>(r.get());
    rs_.push_back(Entry{std::move(r), ys});
  }
  for (RenderablePtr& r : toUndraw_) {
    if (r) r->Undraw();
  }
  toPush_.clear();
  toUndraw_.clear();
}

void drawHeap::Clear() {
  {
    std::scoped_lock lock(addLock_);
    toPush_.clear();
    toUndraw_.clear();
  }
  rs_.clear();
  scratch_.clear();
  keys_.clear();
  held_.clear();
  ops_.clear();
}

std::shared_ptr<Stackable> drawHeap::Copy() {
  auto out = newDrawHeap(static_);
  for (const Entry& e : rs_) {
    out->held_.insert(e.r.get());
    out->rs_.push_back(e);
  }
  return out;
}

void drawHeap::Replace(RenderablePtr old, RenderablePtr nw, int64_t layer) {
  if (nw) Add(std::move(nw), {layer});
  if (old) {
    std::scoped_lock lock(addLock_);
    toUndraw_.push_back(std::move(old));
  }
}

void drawHeap::order() {
  // Withdrawn renderables leave, and every other one's keys are read once: a comparator over
  // live values could change its answer in the middle of the sort.
  keys_.clear();
  size_t kept = 0;
  for (size_t i = 0; i < rs_.size(); ++i) {
    const int64_t layer = rs_[i].r->GetLayer();
    if (layer == gr::UndrawLayer) {
      held_.erase(rs_[i].r.get());
      continue;
    }
    Key k{layer, 0, 0, static_cast<uint32_t>(kept)};
    if (rs_[i].ys != nullptr) {
      k.y = rs_[i].ys->SortY();
      k.cls = std::isnan(k.y) ? 1 : 2;
      if (k.cls == 1) k.y = 0;
    }
    keys_.push_back(k);
    if (kept != i) rs_[kept] = std::move(rs_[i]);
    ++kept;
  }
  rs_.resize(kept);  // releases the tail

  auto less = [](const Key& a, const Key& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.cls != b.cls) return a.cls < b.cls;
    return a.y < b.y;
  };
  if (std::is_sorted(keys_.begin(), keys_.end(), less)) return;
  std::stable_sort(keys_.begin(), keys_.end(), less);
  scratch_.clear();
  scratch_.reserve(rs_.size());
  for (const Key& k : keys_) scratch_.push_back(std::move(rs_[k.idx]));
  rs_.swap(scratch_);
  scratch_.clear();
}

void drawHeap::DrawToScreen(Image& target, grevel::intgeom::Point2 view, int w, int h) {
  const double xOff = static_ ? 0.0 : -static_cast<double>(view.X());
  const double yOff = static_ ? 0.0 : -static_cast<double>(view.Y());
  order();
  const bool fast = !static_ && int64_t{target.width} * int64_t{target.height} >= 65536;
  for (size_t i = 0; i < rs_.size(); ++i) {
    Renderable& r = *rs_[i].r;
    // Order read the layer once; one withdrawn since then is skipped, and dropped next frame.
    if (r.GetLayer() == gr::UndrawLayer) continue;
    if (!static_) {
      int64_t x = 0, y = 0;
      if (!gr::ToPixel(r.X(), x) || !gr::ToPixel(r.Y(), y)) continue;
      const auto d = r.GetDims();
      if (!(view.X() < x + d.X() && view.Y() < y + d.Y() && x < view.X() + w && y < view.Y() + h)) continue;
    }
    if (fast) {
      resolveOps(ops_, r, xOff, yOff);
    } else {
      drawRenderable(target, r, xOff, yOff);
    }
  }
  if (fast) {
    drawOps(target, ops_);
    ops_.clear();
  }
}

std::vector<std::shared_ptr<Stackable>> NewDrawStack() {
  return {gr::NewCompositeR(), newDrawHeap(false), newDrawHeap(true)};
}

}  // namespace corv::draw
