/*
 * Queues renderables handed in by other tasks and turns them into drawn frames, either in layer
 * order or in insertion order. Adding and replacing touch just the two queues under a mutex;
 * PreDraw moves those queues into the held list, and DrawToScreen then walks that list, so PreDraw
 * has to come first in each frame. Withdrawing is a mark, not a removal: Undraw sets UndrawLayer
 * on the renderable, and the next DrawToScreen that meets the mark lets go of it. The process-wide
 * stack at the end sits in an atomic slot, so it can be swapped while other tasks draw through it.
 */
#include "grevel/render/drawstack.h"

#include <limits>
#include <utility>

#include "base/lasting.h"
#include "grevel/render/atomic_shared.h"
#include "grevel/render/errors.h"

namespace grevel::render {

namespace {

// A sum overflows only when both operands have the same sign, so the sign of b alone tells which
// limit was passed: the int64_t maximum plus 5 stays the maximum instead of wrapping to a negative
// edge that would fail the culling tests.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

}  // namespace

bool InView(const Renderable& r, intgeom::Point2 viewPos, int w, int h) {
  int64_t x = 0, y = 0;
  // A coordinate that ToPixel cannot convert, such as NaN or 1e30, puts the renderable out of
  // view, so x and y are not used for it.
  if (!ToPixel(r.X(), x) || !ToPixel(r.Y(), y)) return false;
  const intgeom::Point2 d = r.GetDims();
  const int64_t vx = viewPos.X(), vy = viewPos.Y();
  return vx < SaturatingAdd(x, d.X()) && vy < SaturatingAdd(y, d.Y()) && x < SaturatingAdd(vx, w) &&
         y < SaturatingAdd(vy, h);
}

// ---- Renderable heap ----

RenderableHeap::RenderableHeap(bool isStatic) : static_(isStatic) {}

std::shared_ptr<RenderableHeap> NewDynamicHeap() { return std::make_shared<RenderableHeap>(false); }
std::shared_ptr<RenderableHeap> NewStaticHeap() { return std::make_shared<RenderableHeap>(true); }

// Append and sift up. Every index is checked against the array, never inferred from earlier
// comparisons.
void RenderableHeap::Push(std::vector<Entry>& h, Entry e) {
  // Pushing layer 1 onto 2, 5, 3 places it at index 3; it passes 5 at index 1, then 2 at index 0,
  // giving 1, 2, 3, 5.
  h.push_back(e);
  size_t i = h.size() - 1;
  while (i > 0) {
    size_t parent = (i - 1) / 2;
    if (!(h[i].layer < h[parent].layer)) break;
    std::swap(h[i], h[parent]);
    i = parent;
  }
}

// Swap the root with the last entry, sift the new root down within the first n − 1 entries,
// and take the last entry off.
RenderableHeap::Entry RenderableHeap::Pop(std::vector<Entry>& h) {
  // The heap must not be empty, or n would wrap around. With layers 1, 3, 2, 5, n is 3: the swap
  // gives 5, 3, 2, 1, then 5 trades places with the lower child 2, leaving 2, 3, 5 as the heap and
  // 1 to return.
  const size_t n = h.size() - 1;
  std::swap(h[0], h[n]);
  Entry* a = h.data();
  size_t i = 0;
  for (;;) {
    const size_t left = 2 * i + 1;
    if (left >= n) break;
    const size_t right = left + 1;
    // The right child when it exists and is lower, chosen without a branch: which child wins
    // is a coin toss the processor cannot predict.
    const size_t child = left + static_cast<size_t>(right < n && a[right].layer < a[left].layer);
    if (!(a[child].layer < a[i].layer)) break;
    std::swap(a[i], a[child]);
    i = child;
  }
  Entry out = h[n];
  h.pop_back();
  return out;
}

RenderablePtr RenderableHeap::Add(RenderablePtr r, std::span<const int64_t> layers) {
  // The layer changes at once, not at PreDraw, so for a renderable that is already held this also
  // lifts a withdrawal no frame has seen yet.
  if (r && !layers.empty()) r->SetLayer(layers[0]);
  std::scoped_lock lock(addLock_);
  toPush_.push_back(r);
  return r;
}

void RenderableHeap::PreDraw() {
  std::scoped_lock lock(addLock_);
  for (RenderablePtr& r : toPush_) {
    // One that is already held (added again before its withdrawal was seen, or twice in one
    // frame) stays a single entry: its layer was set by Add and it draws once.
    if (!r) continue;
    // The raw pointer is taken first because try_emplace moves r away when it inserts. It serves
    // as the map key and as the heap entry, while the map's value keeps the object alive.
    Renderable* raw = r.get();
    if (held_.try_emplace(raw, std::move(r)).second) {
      Push(rs_, Entry{raw->GetLayer(), reinterpret_cast<uintptr_t>(raw)});
    }
  }
  // Runs after the additions, so a renderable queued both ways for one frame ends up withdrawn,
  // and the coming DrawToScreen drops it.
  for (RenderablePtr& r : toUndraw_) {
    if (r) r->Undraw();
  }
  toPush_.clear();
  toUndraw_.clear();
}

void RenderableHeap::DrawToScreen(Image& buff, intgeom::Point2 viewPos, int w, int h) {
  const double xOff = static_cast<double>(-viewPos.X());
  const double yOff = static_cast<double>(-viewPos.Y());
  swap_.clear();
  // Layers are refreshed in place without rebuilding the heap. Withdrawn entries and static heaps
  // skip the view test, since the loop below does not need its result for them.
  for (Entry& e : rs_) {
    Renderable* r = e.R();
    e.layer = r->GetLayer();
    e.SetVisible(!static_ && e.layer != UndrawLayer && InView(*r, viewPos, w, h));
  }
  // Runs until the heap is empty instead of stopping at a withdrawn entry, because layers may lie
  // below UndrawLayer as well as above it.
  while (!rs_.empty()) {
    Entry e = Pop(rs_);
    Renderable* r = e.R();
    if (e.layer == UndrawLayer) {
      held_.erase(r);  // releases it
      continue;
    }
    if (static_) {
      r->Draw(buff, 0, 0);
    } else if (e.Visible()) {
      r->Draw(buff, xOff, yOff);
    }
    // Culled entries are kept too, as they may come into view in a later frame.
    Push(swap_, e);
  }
  rs_.swap(swap_);
}

void RenderableHeap::Replace(RenderablePtr old, RenderablePtr nw, int64_t layer) {
  if (nw) nw->SetLayer(layer);
  std::scoped_lock lock(addLock_);
  toPush_.push_back(std::move(nw));
  toUndraw_.push_back(std::move(old));
}

void RenderableHeap::Clear() {
  std::scoped_lock lock(addLock_);
  // Heap entries are raw pointers into what held_ owns, so both must be emptied together.
  rs_.clear();
  swap_.clear();
  held_.clear();
  toPush_.clear();
  toUndraw_.clear();
}

std::shared_ptr<Stackable> RenderableHeap::Copy() {
  auto out = std::make_shared<RenderableHeap>(static_);
  std::scoped_lock lock(addLock_);
  // The copied entries point at the same objects, so withdrawing one of them later affects both
  // heaps. The layer numbers in them are refreshed at the next pass.
  out->rs_ = rs_;
  out->held_ = held_;  // shares ownership of the same renderables
  out->toPush_ = toPush_;
  out->toUndraw_ = toUndraw_;
  return out;
}

// ---- Composite ----

CompositeR::CompositeR(std::vector<RenderablePtr> rs) : Layered<Renderable>(0, 0, 0) {
  for (RenderablePtr& r : rs) {
    // Only repeats are skipped. A null pointer is stored, which is why Draw and Undraw test every
    // entry.
    if (r && !held_.insert(r.get()).second) continue;
    rs_.push_back(std::move(r));
  }
}

std::shared_ptr<CompositeR> NewCompositeR(std::vector<RenderablePtr> rs) {
  return std::make_shared<CompositeR>(std::move(rs));
}

RenderablePtr CompositeR::Add(RenderablePtr r, std::span<const int64_t>) {
  std::scoped_lock lock(predrawLock_);
  toPush_.push_back(r);
  return r;
}

void CompositeR::Replace(RenderablePtr old, RenderablePtr nw, int64_t) {
  std::scoped_lock lock(predrawLock_);
  toPush_.push_back(std::move(nw));
  toUndraw_.push_back(std::move(old));
}

void CompositeR::PreDraw() {
  std::scoped_lock lock(predrawLock_);
  for (RenderablePtr& r : toPush_) {
    // A renderable already held keeps its place in the order, and a null one is ignored.
    if (r && held_.insert(r.get()).second) rs_.push_back(std::move(r));
  }
  for (RenderablePtr& r : toUndraw_) {
    if (r) r->Undraw();
  }
  toPush_.clear();
  toUndraw_.clear();
}

void CompositeR::DrawToScreen(Image& buff, intgeom::Point2 viewPos, int w, int h) {
  const double xOff = static_cast<double>(-viewPos.X());
  const double yOff = static_cast<double>(-viewPos.Y());
  // The lock only keeps Undraw, Len and Get of other tasks off the list while it changes;
  // queueing goes on unhindered between frames.
  std::scoped_lock lock(predrawLock_);
  size_t i = 0;
  while (i < rs_.size()) {
    Renderable* r = rs_[i].get();
    if (LayerOf(r) == UndrawLayer) {
      // Forgetting the pointer here lets a later Add bring the same renderable back; otherwise
      // PreDraw would take it for a duplicate.
      if (r != nullptr) held_.erase(r);
      rs_[i] = std::move(rs_.back());
      rs_.pop_back();
      continue;  // the moved entry is examined at the same index
    }
    if (InView(*r, viewPos, w, h)) r->Draw(buff, xOff, yOff);
    ++i;
  }
}

void CompositeR::Draw(Image& buff, double xOff, double yOff) {
  std::scoped_lock lock(predrawLock_);
  // Entry positions are relative to the composite: at (3, 4) with an offset of (1, 1), each entry
  // is drawn with offset (4, 5). Queued entries are not drawn until PreDraw has moved them in.
  const double x = xOff + X(), y = yOff + Y();
  for (const RenderablePtr& r : rs_) {
    if (r) r->Draw(buff, x, y);
  }
}

void CompositeR::Undraw() {
  lp_.Undraw();
  std::scoped_lock lock(predrawLock_);
  for (const RenderablePtr& r : rs_) {
    if (r) r->Undraw();
  }
}

size_t CompositeR::Len() const {
  std::scoped_lock lock(predrawLock_);
  return rs_.size();
}

RenderablePtr CompositeR::Get(size_t i) const {
  std::scoped_lock lock(predrawLock_);
  // The returned pointer shares ownership, so it stays usable after the entry leaves the list.
  return i < rs_.size() ? rs_[i] : nullptr;
}

void CompositeR::Clear() {
  std::scoped_lock lock(predrawLock_);
  lp_.SetPos(0, 0);
  lp_.SetLayer(0);
  toPush_.clear();
  toUndraw_.clear();
  rs_.clear();
  held_.clear();
}

std::shared_ptr<Stackable> CompositeR::Copy() {
  std::scoped_lock lock(predrawLock_);
  // The constructor rebuilds held_ from the list, so just the position, layer and queues remain to
  // be carried over.
  auto out = std::make_shared<CompositeR>(rs_);
  out->lp_ = lp_.Copy();
  out->toPush_ = toPush_;
  out->toUndraw_ = toUndraw_;
  return out;
}

// ---- Draw stack ----

DrawStack::DrawStack(std::vector<std::shared_ptr<Stackable>> layers)
    : as_(layers.empty() ? std::vector<std::shared_ptr<Stackable>>{NewDynamicHeap()} : std::move(layers)) {}

std::shared_ptr<DrawStack> NewDrawStack(std::vector<std::shared_ptr<Stackable>> layers) {
  return std::make_shared<DrawStack>(std::move(layers));
}

base::Result<RenderablePtr> DrawStack::Draw(RenderablePtr r, std::span<const int64_t> layers) {
  if (!r) return NilInputError("r");
  if (as_.size() == 1) return as_[0]->Add(std::move(r), layers);
  if (layers.empty()) return as_[0]->Add(std::move(r), layers);
  const int64_t index = layers[0];
  // The sign is tested before the cast, which would turn -1 into a huge index. On a three-layer
  // stack {1, 5} picks stack layer 1 and passes {5} on.
  if (index < 0 || static_cast<uint64_t>(index) >= as_.size()) return InvalidInputError("layers");
  return as_[static_cast<size_t>(index)]->Add(std::move(r), layers.subspan(1));
}

void DrawStack::PreDraw() {
  for (const auto& s : as_) s->PreDraw();
}

void DrawStack::DrawToScreen(Image& buff, intgeom::Point2 viewPos, int w, int h) {
  for (const auto& s : as_) s->DrawToScreen(buff, viewPos, w, h);
}

void DrawStack::Clear() {
  for (const auto& s : as_) s->Clear();
}

namespace {

AtomicShared<DrawStack>& MainSlot() {
  static auto& slot = base::Lasting<AtomicShared<DrawStack>>(
      std::make_shared<DrawStack>(std::vector<std::shared_ptr<Stackable>>{NewDynamicHeap()}));
  return slot;
}

}  // namespace

std::shared_ptr<DrawStack> MainDrawStack() { return MainSlot().load(); }

void SetDrawStack(std::shared_ptr<DrawStack> stack) {
  // A null stack is ignored, so the slot keeps a stack that Draw below can use without a check.
  // Renderables in the replaced stack are not carried over.
  if (stack) MainSlot().store(std::move(stack));
}

base::Result<RenderablePtr> Draw(RenderablePtr r, std::initializer_list<int64_t> layers) {
  return MainDrawStack()->Draw(std::move(r), layers);
}

}  // namespace grevel::render
