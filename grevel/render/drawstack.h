// The draw stack: the ordered layers the window draws every frame.
//
// Any task hands a renderable to the stack with Draw; it is queued in the chosen stack layer and
// joins it at the next PreDraw, so it shows from the next frame on. Every frame the draw task
// calls PreDraw and then DrawToScreen with the frame buffer, the viewport's top-left world
// position and the screen size; each layer culls what lies outside the view, draws the rest
// (index 0 first, so higher layers paint over lower ones) and drops what was withdrawn.
//
// Two layer types: RenderableHeap orders its renderables by layer every frame; CompositeR keeps
// insertion order. A renderable is held at most once per layer: handing it to a layer that
// already holds it (or has it queued) changes its layer but never draws it twice.
//
// Culling (both types): a renderable at x = X(), y = Y() truncated towards zero, of size
// (dw, dh) = GetDims(), is drawn only when vx < x + dw, vy < y + dh, x < vx + w and y < vy + h,
// all strict; it is drawn with Draw(buff, -vx, -vy).
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "grevel/alg/intgeom/intgeom.h"
#include "grevel/render/renderable.h"

namespace grevel::render {

using RenderablePtr = std::shared_ptr<Renderable>;

// One layer of a draw stack.
class Stackable {
 public:
  virtual ~Stackable() = default;
  // Queues r for this layer; layers are the numbers of the Draw call after the stack index.
  virtual RenderablePtr Add(RenderablePtr r, std::span<const int64_t> layers) = 0;
  // Forgets everything held and queued.
  virtual void Clear() = 0;
  // An independent layer holding the same renderables.
  virtual std::shared_ptr<Stackable> Copy() = 0;
  virtual void DrawToScreen(Image& buff, intgeom::Point2 viewPos, int w, int h) = 0;
  // Applies what was queued since the last frame.
  virtual void PreDraw() = 0;
  // Queues nw for adding and old for withdrawing.
  virtual void Replace(RenderablePtr old, RenderablePtr nw, int64_t layer) = 0;
};

// True when the renderable lies inside the view by the culling rule.
bool InView(const Renderable& r, intgeom::Point2 viewPos, int w, int h);

// Orders its renderables by layer, lowest drawn first; equal layers have no set order. Every
// frame the whole heap is popped in layer order into a second array, which becomes the next
// frame's heap. A renderable re-layered while held is placed by the comparisons of the next
// frame's pops and pushes, so for one frame it may still show in its old place.
//
// Each pass reads every held renderable's layer and culls it once, as it starts, and sorts by
// those layers: the outcome is the one a pass with nothing changing during it would give, and
// one sweep over the renderables followed by comparisons inside the heap array (instead of
// reaching into every renderable at each step) keeps a pass over tens of thousands of
// renderables within a small part of a frame.
class RenderableHeap : public Stackable {
 public:
  explicit RenderableHeap(bool isStatic);

  // With at least one number, sets r's layer to the first; queues r.
  RenderablePtr Add(RenderablePtr r, std::span<const int64_t> layers) override;
  RenderablePtr Add(RenderablePtr r, std::initializer_list<int64_t> layers = {}) {
    return Add(std::move(r), std::span<const int64_t>(layers.begin(), layers.size()));
  }
  void Clear() override;
  std::shared_ptr<Stackable> Copy() override;
  // Pops every renderable in layer order, drops the withdrawn ones, draws the rest (dynamic:
  // culled and offset by the viewport; static: all, at screen positions) and keeps them for
  // the next frame.
  void DrawToScreen(Image& buff, intgeom::Point2 viewPos, int w, int h) override;
  void PreDraw() override;
  // Queues nw at the given layer and old for withdrawal.
  void Replace(RenderablePtr old, RenderablePtr nw, int64_t layer) override;

  bool IsStatic() const { return static_; }
  // Renderables held (not counting queued ones); for the draw task and tests.
  size_t Len() const { return rs_.size(); }

 private:
  // A heap entry: the layer this pass sorts by, and the renderable with the pass's culling
  // result in its lowest bit (renderables are at least 8-byte aligned). Sixteen bytes, so the
  // sifts stay in cache.
  struct Entry {
    int64_t layer;
    uintptr_t bits;
    Renderable* R() const { return reinterpret_cast<Renderable*>(bits & ~uintptr_t{1}); }
    bool Visible() const { return (bits & 1u) != 0; }
    void SetVisible(bool v) { bits = (bits & ~uintptr_t{1}) | uintptr_t{v}; }
  };
  // The heap, in array form.
  static void Push(std::vector<Entry>& h, Entry e);
  static Entry Pop(std::vector<Entry>& h);

  std::vector<Entry> rs_;
  std::vector<Entry> swap_;
  // Owns what rs_ holds and tells whether a renderable is held already; draw task only.
  std::unordered_map<Renderable*, RenderablePtr> held_;
  bool static_;

  std::mutex addLock_;
  std::vector<RenderablePtr> toPush_;
  std::vector<RenderablePtr> toUndraw_;
};

std::shared_ptr<RenderableHeap> NewDynamicHeap();
std::shared_ptr<RenderableHeap> NewStaticHeap();

// Keeps insertion order. Withdrawn entries are dropped by moving the last entry into their
// place, so a withdrawal changes the order of the others. It is also a renderable: drawn inside
// another layer it draws every entry at its own position, without culling.
class CompositeR : public Layered<Renderable>, public Stackable {
 public:
  explicit CompositeR(std::vector<RenderablePtr> rs = {});

  // Queues r; the numbers are ignored and r keeps its own layer.
  RenderablePtr Add(RenderablePtr r, std::span<const int64_t> layers) override;
  RenderablePtr Add(RenderablePtr r, std::initializer_list<int64_t> layers = {}) {
    return Add(std::move(r), std::span<const int64_t>(layers.begin(), layers.size()));
  }
  void Clear() override;
  std::shared_ptr<Stackable> Copy() override;
  void DrawToScreen(Image& buff, intgeom::Point2 viewPos, int w, int h) override;
  void PreDraw() override;
  // Queues nw and old for withdrawal; the layer is not used.
  void Replace(RenderablePtr old, RenderablePtr nw, int64_t layer) override;

  // As a renderable.
  void Draw(Image& buff, double xOff, double yOff) override;
  // Withdraws the composite and every entry it holds.
  void Undraw() override;
  std::shared_ptr<const Image> GetRGBA() const { return nullptr; }
  size_t Len() const;
  RenderablePtr Get(size_t i) const;

 private:
  mutable std::mutex predrawLock_;
  std::vector<RenderablePtr> toPush_;
  std::vector<RenderablePtr> toUndraw_;
  std::vector<RenderablePtr> rs_;
  std::unordered_set<Renderable*> held_;
};

std::shared_ptr<CompositeR> NewCompositeR(std::vector<RenderablePtr> rs = {});

class DrawStack {
 public:
  // A stack over the given layers, index 0 drawn first; an empty list gets one dynamic heap,
  // since a stack always has a layer.
  explicit DrawStack(std::vector<std::shared_ptr<Stackable>> layers);

  // Queues r. With a one-layer stack all the numbers go to that layer (the first is the draw
  // layer). Otherwise no numbers queue r in layer 0 unchanged, and the first number picks the
  // stack layer and the rest go to it. Fails with NilInput "r" for no renderable and
  // InvalidInput "layers" for a stack index out of range, queueing nothing.
  base::Result<RenderablePtr> Draw(RenderablePtr r, std::span<const int64_t> layers);
  base::Result<RenderablePtr> Draw(RenderablePtr r, std::initializer_list<int64_t> layers = {}) {
    return Draw(std::move(r), std::span<const int64_t>(layers.begin(), layers.size()));
  }
  void PreDraw();
  void DrawToScreen(Image& buff, intgeom::Point2 viewPos, int w, int h);
  void Clear();

  size_t Len() const { return as_.size(); }
  const std::shared_ptr<Stackable>& LayerAt(size_t i) const { return as_.at(i); }

 private:
  const std::vector<std::shared_ptr<Stackable>> as_;
};

std::shared_ptr<DrawStack> NewDrawStack(std::vector<std::shared_ptr<Stackable>> layers);

// The stack the window draws: one dynamic heap until the game installs its own at start-up.
std::shared_ptr<DrawStack> MainDrawStack();
void SetDrawStack(std::shared_ptr<DrawStack> stack);

// MainDrawStack()->Draw(r, layers).
base::Result<RenderablePtr> Draw(RenderablePtr r, std::initializer_list<int64_t> layers = {});

}  // namespace grevel::render
