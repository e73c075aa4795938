/*
 * Keeps renderables in layered heaps and draws them back to front. Add and Replace only queue work
 * under addLock_; PreDraw takes the queues over, and DrawToScreen then sorts by layer and ground
 * y, skips what a moving view does not show and draws the rest. On a large target renderables are
 * first resolved to draw ops, which drawOps may run in row bands; on a small one drawRenderable
 * draws straight away. The sorted list and its scratch vectors are used without the lock, so
 * PreDraw, DrawToScreen, Clear and Copy must not overlap on one heap.
 */
#include "internal/engine/draw/heap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "grevel/render/sequence.h"
#include "grevel/render/sprite.h"
#include "internal/engine/draw/built.h"

namespace corv::draw {

namespace gr = grevel::render;

namespace {

// The rectangle of bounds [x0, x1) × [y0, y1) moved by (x, y), clamped to the int range.
Box moved(int x0, int y0, int x1, int y1, int x, int y) {
  // Added in 64 bits because int + int could overflow for a picture far off; the clamp then stops
  // the edge at the int limit instead of letting it wrap.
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
  s.Draw(sequenceScratch(), 0, 0);
  return s.Get(s.SheetPos());
}

// A ground y as an unsigned number in the same order: NaN becomes 1, every number (minus
// infinity included) lies above 1, and 0 is left for renderables without a ground y.
uint64_t orderedY(double y) {
  if (std::isnan(y)) return 1;
  if (y == 0) y = 0;  // -0 and +0 are equal
  const uint64_t b = std::bit_cast<uint64_t>(y);
  // As raw bits, negative doubles grow with their magnitude and lie above the positive ones.
  // Inverting them turns their order round, and setting the top bit lifts the positives over them:
  // -2, -1 and 1 become 0x3FFF..., 0x400F... and 0xBFF0....
  return (b & 0x8000000000000000ull) ? ~b : b | 0x8000000000000000ull;
}

}  // namespace

Image& sequenceScratch() {
  static Image& none = draw::built<Image>("sequence scratch picture");
  return none;
}

// The first pointer that is set decides how the op is drawn. A fence or banded op has none of the
// three, so it draws nothing here.
void drawOp::draw(Image& dst, const Box& clip) const {
  if (runs != nullptr) {
    runs->drawClipped(dst, x, y, clip);
  } else if (mask != nullptr) {
    darkenAlphaClipped(dst, *mask, x, y, clip);
  } else if (img != nullptr) {
    if (opaque) {
      copyClipped(dst, *img, x, y, clip);
    } else if (k >= 256) {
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

// The first match wins, and resolveKind casts statically by the answer, so a kind may be returned
// only for an object that really is of that type.
int kindOf(const Renderable& r) {
  // Our own kinds first: they are most of what a heap holds.
  if (dynamic_cast<const depthSprite*>(&r)) return kDepth;
  if (dynamic_cast<const shadowSprite*>(&r)) return kShadow;
  if (dynamic_cast<const swapSprite*>(&r)) return kSwap;
  if (dynamic_cast<const runsSprite*>(&r)) return kRuns;
  if (dynamic_cast<const opaqueSprite*>(&r)) return kOpaque;
  if (dynamic_cast<const bandDrawn*>(&r)) return kBanded;
  if (dynamic_cast<const gr::Sprite*>(&r)) return kSprite;
  if (dynamic_cast<const gr::CompositeR*>(&r)) return kCompositeR;
  if (dynamic_cast<const gr::CompositeM*>(&r)) return kCompositeM;
  if (dynamic_cast<const gr::Switch*>(&r)) return kSwitch;
  if (dynamic_cast<const gr::Sequence*>(&r)) return kSequence;
  return kOther;
}

void resolveOps(std::vector<drawOp>& ops, Renderable& r, double xOff, double yOff) {
  resolveKind(ops, r, kindOf(r), xOff, yOff);
}

// Containers recurse with their own position added to the offsets; leaves add one op, or none if
// they have no picture or a position that fails to convert. kind must come from kindOf for this
// same r.
void resolveKind(std::vector<drawOp>& ops, Renderable& r, int kind, double xOff, double yOff) {
  switch (kind) {
    case kCompositeR: {
      auto* c = static_cast<gr::CompositeR*>(&r);
      const double cx = xOff + c->X(), cy = yOff + c->Y();
      for (size_t i = 0;; ++i) {
        RenderablePtr e = c->Get(i);
        if (!e) break;
        resolveOps(ops, *e, cx, cy);
      }
      return;
    }
    case kCompositeM: {
      auto* c = static_cast<gr::CompositeM*>(&r);
      for (size_t i = 0; i < c->Len(); ++i) resolveOps(ops, *c->Get(i), xOff + c->X(), yOff + c->Y());
      return;
    }
    case kSwitch: {
      auto* s = static_cast<gr::Switch*>(&r);
      if (auto sub = s->GetSub(s->Get())) resolveOps(ops, *sub, xOff + s->X(), yOff + s->Y());
      return;
    }
    case kSequence: {
      auto* s = static_cast<gr::Sequence*>(&r);
      // Resolving steps the sequence's clock, so one extra resolve in a frame counts as an extra
      // draw.
      if (auto f = advance(*s)) resolveOps(ops, *f, xOff + s->X(), yOff + s->Y());
      return;
    }
    case kSprite: {
      auto* s = static_cast<gr::Sprite*>(&r);
      ImagePtr img = s->GetRGBA();
      int x = 0, y = 0;
      if (!img || !truncPos(s->X() + xOff, x) || !truncPos(s->Y() + yOff, y)) return;
      imageOp(ops, std::move(img), 256, x, y);
      return;
    }
    case kDepth: {
      auto* d = static_cast<depthSprite*>(&r);
      // The frame is fetched once, so the picture and position belong together even if the logic
      // side places the sprite meanwhile.
      auto f = d->frame();
      const uint32_t k = d->Opacity();
      int x = 0, y = 0;
      if (!f->img || k == 0 || !truncPos(f->x + xOff, x) || !truncPos(f->y + yOff, y)) return;
      if (k >= 256) {
        RunsPtr runs = d->Prepared();
        // Prepared runs are set apart from the frame and may belong to another picture; then the
        // plain blend below is used. A runs op carries no opacity, hence the test for full k
        // first.
        if (runs && runs->img == f->img) {
          runsOp(ops, std::move(runs), x, y);
          return;
        }
      }
      imageOp(ops, f->img, std::min<uint32_t>(k, 256), x, y);
      return;
    }
    case kSwap: {
      auto* s = static_cast<swapSprite*>(&r);
      auto f = s->frame();
      int x = 0, y = 0;
      if (!f->img || !truncPos(f->x + xOff, x) || !truncPos(f->y + yOff, y)) return;
      imageOp(ops, f->img, 256, x, y);
      return;
    }
    case kShadow: {
      auto* s = static_cast<shadowSprite*>(&r);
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
    case kRuns: {
      auto* s = static_cast<runsSprite*>(&r);
      auto p = s->pos();
      int x = 0, y = 0;
      if (!s->runs() || !s->runs()->img || !truncPos(p->x + xOff, x) || !truncPos(p->y + yOff, y)) return;
      runsOp(ops, s->runs(), x, y);
      return;
    }
    case kOpaque: {
      auto* s = static_cast<opaqueSprite*>(&r);
      ImagePtr img = s->picture();
      int x = 0, y = 0;
      if (!img || img->Empty() || !truncPos(s->X() + xOff, x) || !truncPos(s->Y() + yOff, y)) return;
      imageOp(ops, std::move(img), 256, x, y);
      ops.back().opaque = true;
      return;
    }
    case kBanded: {
      drawOp op;
      op.banded = dynamic_cast<bandDrawn*>(&r);
      op.xOff = xOff;
      op.yOff = yOff;
      ops.push_back(std::move(op));
      return;
    }
    default: {
      drawOp op;
      // An unknown type can only draw itself, on the whole target. The op holds a bare pointer, so
      // r must live until drawOps is done.
      op.fence = &r;
      op.xOff = xOff;
      op.yOff = yOff;
      ops.push_back(std::move(op));
    }
  }
}

// Cuts the list at the fences: the ops between two fences are drawn as one batch, and a fence
// draws alone, so the order of the list is kept.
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
    bool banded = false;
    while (end < ops.size() && ops[end].fence == nullptr) {
      if (ops[end].banded != nullptr) {
        banded = true;
      } else {
        area += Intersect(ops[end].rect, bounds).Area();
      }
      ++end;
    }
    // drawOp::draw does nothing for a banded op, so a single one forces the band path. Otherwise
    // the visible areas decide, overlaps counted each time: three sprites of 100 × 100 make 30000
    // and are drawn one after another, four make 40000 and go to bands.
    if (banded || area >= 32768) {
      // Preparation comes before the bands start because it is given the offsets, which drawBand
      // is not.
      const size_t first = i;
      for (size_t j = first; j < end; ++j)
        if (ops[j].banded != nullptr) ops[j].banded->prepareBands(target, ops[j].xOff, ops[j].yOff);
      parallelBands(target, [&](const Box& band) {
        // Each band goes through the whole batch in list order, so overlapping blends stack as
        // they would without bands. Ops whose rows miss the band are skipped: one ending at row 40
        // has nothing in a band that starts there.
        for (size_t j = first; j < end; ++j) {
          const drawOp& op = ops[j];
          if (op.banded != nullptr) {
            op.banded->drawBand(target, band);
          } else if (op.rect.y1 > band.y0 && op.rect.y0 < band.y1) {
            op.draw(target, band);
          }
        }
      });
    } else {
      for (size_t j = i; j < end; ++j) ops[j].draw(target);
    }
    i = end;
  }
}

// The path for small targets: it unwraps the same containers as resolveKind but draws at once. A
// container type added there needs a branch here too, or it falls through to its own Draw.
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
    // Looked up once, while r still holds the object, so that sorting and dispatching the entry
    // need no dynamic_cast in each frame.
    const ySorter* ys = dynamic_cast<const ySorter*>(r.get());
    const int kind = kindOf(*r);
    rs_.push_back(Entry{std::move(r), ys, kind});
  }
  // Withdrawals follow the additions, so a replacement and the one it replaces can change places
  // in the same PreDraw.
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
  // Add takes addLock_ itself, so it runs before the lock below. A PreDraw between the two shows
  // both renderables for a frame instead of neither.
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
  keyLayers_.clear();
  size_t kept = 0;
  for (size_t i = 0; i < rs_.size(); ++i) {
    const int64_t layer = rs_[i].r->GetLayer();
    if (layer == gr::UndrawLayer) {
      // Leaving held_ lets the same renderable be added again later.
      held_.erase(rs_[i].r.get());
      continue;
    }
    keys_.push_back(
        Key{rs_[i].ys != nullptr ? orderedY(rs_[i].ys->SortY()) : 0, static_cast<uint32_t>(kept), 0});
    keyLayers_.push_back(layer);
    // Closes gaps in place: of A, a withdrawn B and C, C moves from slot 2 to slot 1, and its key
    // already carries that new slot.
    if (kept != i) rs_[kept] = std::move(rs_[i]);
    ++kept;
  }
  rs_.resize(kept);  // releases the tail
  sortKeys();
}

void drawHeap::sortKeys() {
  const size_t n = keys_.size();
  if (n < 2) return;
  // Layer ranks: few distinct layers, and runs of equal layers after the previous sort.
  layers_.clear();
  int64_t prev = keyLayers_[0];
  layers_.push_back(prev);
  for (size_t i = 1; i < n; ++i) {
    const int64_t l = keyLayers_[i];
    if (l == prev) continue;
    prev = l;
    if (std::find(layers_.begin(), layers_.end(), l) == layers_.end()) {
      layers_.push_back(l);
      if (layers_.size() > 64) {  // many layers: collect them the general way
        layers_.assign(keyLayers_.begin(), keyLayers_.end());
        std::sort(layers_.begin(), layers_.end());
        layers_.erase(std::unique(layers_.begin(), layers_.end()), layers_.end());
        break;
      }
    }
  }
  std::sort(layers_.begin(), layers_.end());
  // Layers become small ranks, so one counting pass can sort them: layers 5, 20, 5 give ranks 0,
  // 1, 0.
  int64_t lastLayer = keyLayers_[0];
  uint32_t lastRank =
      static_cast<uint32_t>(std::lower_bound(layers_.begin(), layers_.end(), lastLayer) - layers_.begin());
  bool sorted = true;
  for (size_t i = 0; i < n; ++i) {
    if (keyLayers_[i] != lastLayer) {
      lastLayer = keyLayers_[i];
      lastRank = static_cast<uint32_t>(std::lower_bound(layers_.begin(), layers_.end(), lastLayer) -
                                       layers_.begin());
    }
    keys_[i].rank = lastRank;
    // Once a pair is out of order the comparing stops, but the loop goes on because every key
    // needs its rank.
    if (i > 0 && sorted) {
      const Key& p = keys_[i - 1];
      sorted = p.rank < lastRank || (p.rank == lastRank && p.y <= keys_[i].y);
    }
  }
  if (sorted) return;

  // Least significant digit first, 11 bits at a time, skipping digits every key shares; then the
  // layer rank. Each pass is stable, so equal keys keep their previous order.
  uint64_t differ = 0;
  // Collects the bits in which some key differs from the first; if the ground ys are all equal, no
  // y pass runs.
  for (size_t i = 1; i < n; ++i) differ |= keys_[i].y ^ keys_[0].y;
  keyScratch_.resize(n);
  // counts_ is filled one slot up, so after the running sum counts_[d] is the first free place for
  // digit d. Digits 1, 0, 1 give sums 0, 1, 3 and go to places 1, 0, 2.
  auto pass = [&](auto digitOf, size_t buckets) {
    counts_.assign(buckets + 1, 0);
    for (const Key& k : keys_) ++counts_[digitOf(k) + 1];
    for (size_t b = 1; b <= buckets; ++b) counts_[b] += counts_[b - 1];
    for (const Key& k : keys_) keyScratch_[counts_[digitOf(k)]++] = k;
    keys_.swap(keyScratch_);
  };
  // Six passes at most, at shifts 0 to 55; the last covers the remaining 9 bits.
  for (int shift = 0; shift < 64; shift += 11) {
    if (((differ >> shift) & 0x7FF) == 0) continue;
    pass([shift](const Key& k) { return static_cast<size_t>((k.y >> shift) & 0x7FF); }, 2048);
  }
  if (layers_.size() > 1) pass([](const Key& k) { return static_cast<size_t>(k.rank); }, layers_.size());

  scratch_.resize(rs_.size());
  for (size_t j = 0; j < n; ++j) scratch_[j] = std::move(rs_[keys_[j].idx]);
  rs_.swap(scratch_);
  scratch_.clear();
}

void drawHeap::DrawToScreen(Image& target, grevel::intgeom::Point2 view, int w, int h) {
  const double xOff = static_ ? 0.0 : -static_cast<double>(view.X());
  const double yOff = static_ ? 0.0 : -static_cast<double>(view.Y());
  order();
  const bool fast = int64_t{target.width} * int64_t{target.height} >= 65536;
  for (size_t i = 0; i < rs_.size(); ++i) {
    Renderable& r = *rs_[i].r;
    // Order read the layer once; one withdrawn since then is skipped, and dropped next frame.
    if (r.GetLayer() == gr::UndrawLayer) continue;
    if (!static_) {
      int64_t x = 0, y = 0;
      if (!gr::ToPixel(r.X(), x) || !gr::ToPixel(r.Y(), y)) continue;
      const auto d = r.GetDims();
      // The edges are exclusive: with the view at 1000, a sprite at 960 that is 40 wide ends at
      // 1000 and is skipped, while one at 961 is drawn.
      if (!(view.X() < x + d.X() && view.Y() < y + d.Y() && x < view.X() + w && y < view.Y() + h)) continue;
    }
    if (fast) {
      resolveKind(ops_, r, rs_[i].kind, xOff, yOff);
    } else {
      drawRenderable(target, r, xOff, yOff);
    }
  }
  if (fast) {
    drawOps(target, ops_);
    // Lets go of the pictures the ops held, while the vector keeps its memory for the next frame.
    ops_.clear();
  }
}

// Only the third heap is static, so what is put there stays at its place on the screen while the
// view moves.
std::vector<std::shared_ptr<Stackable>> NewDrawStack() {
  // The ground is a heap of its own so that its pieces, copied as one batch, share the row bands.
  return {newDrawHeap(false), newDrawHeap(false), newDrawHeap(true)};
}

}  // namespace corv::draw
