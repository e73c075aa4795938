// The game's three draw stacks and the draw heap that orders, culls and draws them.
//
//   stack 0  ground heap: the terrain chunks (opaque, one layer, insertion order), camera offset,
//            culled to the view
//   stack 1  world heap: everything in the world, by layer and then ground y, camera offset,
//            culled to the view
//   stack 2  screen heap (static): HUD, menus, screen overlays, no offset, no culling
//
// World layers: 0 bare resource nodes; 5 decals, motes and node halos; 6 platform shadows;
// 10 shadows and team rings; 11 braces; 12 platforms; 20 ground bodies; 21 canopies; 22 flyers;
// 23 particles, lines, blast rings; 24 light; 25 bars, ranks, status glyphs; 26 mist; 30
// selection brackets, auras, command markers. Screen layers: 0..100 HUD panels; 10 placement
// ghost, cursor ring, drag rectangle; front-end backgrounds 0, buttons and fields 10..12.
//
// Threads: Add runs on any task; PreDraw and DrawToScreen belong to the draw loop. A heap holds a
// renderable at most once: adding one that is still held (say, withdrawn and added again before
// the heap next drew) only changes its layer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_set>
#include <vector>

#include "grevel/render/drawstack.h"
#include "internal/engine/draw/sprites.h"

namespace corv::draw {

using grevel::render::RenderablePtr;
using grevel::render::Stackable;

// A renderable whose drawing the heap shares out in the row bands of the sprites around it, so
// that a frame's world goes through the bands once rather than once per full-frame pass. The heap
// calls prepareBands once per frame on the draw loop, before the band pass that holds the
// renderable (the ops before it are then resolved but not yet drawn: it must not read the
// target), then drawBand for every band of that pass, on the band threads at once; each call
// draws only the rows of its band, from what the prepare kept. Draw must give the pixels of
// prepareBands followed by drawBand over bands that cover the target.
class bandDrawn {
 public:
  virtual void prepareBands(Image& target, double xOff, double yOff) = 0;
  virtual void drawBand(Image& target, const Box& band) const = 0;

 protected:
  ~bandDrawn() = default;
};

// One resolved blit, a band-drawn renderable, or a fence: a renderable drawn by its own Draw.
struct drawOp {
  Renderable* fence = nullptr;
  bandDrawn* banded = nullptr;  // with xOff and yOff; drawn within the bands
  double xOff = 0, yOff = 0;
  const spriteRuns* runs = nullptr;
  const Image* img = nullptr;
  const Alpha* mask = nullptr;
  uint32_t k = 256;
  bool opaque = false;  // img replaces what lies under it (k is then ignored)
  int x = 0, y = 0;
  Box rect;
  // Keeps the picture, mask or runs alive while the op waits to be drawn.
  std::shared_ptr<const void> hold;

  // Draws a non-fence op within clip.
  void draw(Image& dst, const Box& clip) const;
  void draw(Image& dst) const { draw(dst, BoundsOf(dst)); }
};

// The empty 0 × 0 picture on which the heap steps engine sequences: drawing into it only moves
// their clocks. Made once for the process; nothing is ever painted on it.
Image& sequenceScratch();

// Appends the ops of r drawn at the offsets (see DrawToScreen).
void resolveOps(std::vector<drawOp>& ops, Renderable& r, double xOff, double yOff);
// The concrete kinds resolveOps knows; a renderable's kind never changes, so the heap finds it
// once, when the renderable joins.
enum : int {
  kOther = 0,
  kCompositeR,
  kCompositeM,
  kSwitch,
  kSequence,
  kSprite,
  kSwap,
  kDepth,
  kShadow,
  kRuns,
  kOpaque,
  kBanded,
};
int kindOf(const Renderable& r);
// resolveOps for a renderable of a known kind.
void resolveKind(std::vector<drawOp>& ops, Renderable& r, int kind, double xOff, double yOff);
// Draws the ops in order: fences at once, runs of other ops as batches, in row bands when a
// batch covers 32768 pixels or more or holds a band-drawn renderable (whose prepareBands runs
// just before the bands of its batch).
void drawOps(Image& target, const std::vector<drawOp>& ops);
// Draws r without ops; the same pixels as resolving and drawing its ops.
void drawRenderable(Image& target, Renderable& r, double xOff, double yOff);
// The ground y of r: SortY of a ySorter, minus infinity otherwise.
double sortY(const Renderable& r);

class drawHeap : public Stackable {
 public:
  explicit drawHeap(bool isStatic);

  RenderablePtr Add(RenderablePtr r, std::span<const int64_t> layers) override;
  RenderablePtr Add(RenderablePtr r, std::initializer_list<int64_t> layers = {}) {
    return Add(std::move(r), std::span<const int64_t>(layers.begin(), layers.size()));
  }
  void Clear() override;
  // A heap of the same kind holding the same renderables.
  std::shared_ptr<Stackable> Copy() override;
  void DrawToScreen(Image& target, grevel::intgeom::Point2 view, int w, int h) override;
  void PreDraw() override;
  void Replace(RenderablePtr old, RenderablePtr nw, int64_t layer) override;

  bool isStatic() const { return static_; }
  // Renderables held, in the last frame's order; draw loop and tests only.
  size_t Len() const { return rs_.size(); }
  const RenderablePtr& At(size_t i) const { return rs_[i].r; }

  // Orders the held renderables as a frame would (withdrawn ones dropped, then the sort), and
  // returns the culled, ordered list without drawing; for benchmarks and tests.
  void order();

 private:
  struct Entry {
    RenderablePtr r;
    const ySorter* ys = nullptr;  // r as a ySorter, found once when it joins
    int kind = 0;                 // kindOf(r), found once when it joins
  };
  // The sort key of one renderable: its layer, then its ground y as an unsigned number that
  // orders like the double (0 without a ground y, 1 for NaN, numbers above both); idx is its
  // place in the previous order. The keys are sorted by a stable radix sort.
  struct Key {
    uint64_t y;
    uint32_t idx;
    uint32_t rank;  // the layer's rank among this frame's layers
  };
  void sortKeys();

  std::vector<Key> keyScratch_;
  std::vector<int64_t> layers_;
  std::vector<int64_t> keyLayers_;
  std::vector<uint32_t> counts_;

  std::vector<Entry> rs_;
  std::vector<Entry> scratch_;
  std::vector<Key> keys_;
  std::unordered_set<Renderable*> held_;
  std::vector<drawOp> ops_;
  bool static_;

  std::mutex addLock_;
  std::vector<RenderablePtr> toPush_;
  std::vector<RenderablePtr> toUndraw_;
};

std::shared_ptr<drawHeap> newDrawHeap(bool isStatic);

// The three stacks in drawing order: the ground heap, the world heap and the screen heap.
std::vector<std::shared_ptr<Stackable>> NewDrawStack();

}  // namespace corv::draw
