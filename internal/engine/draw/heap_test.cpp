/*
 * Exercises the draw heap through whole frames: renderables are added, PreDraw and DrawToScreen
 * run through one helper, and the tests read back the held order, the draw counts or the target's
 * pixels. The early tests pin single rules such as order, withdrawal, culling and clipping. The
 * later ones demand the same bytes from the heap's own frame, from drawRenderable and, for random
 * scenes, from resolved ops drawn one by one. Those replays take their order from the heap, so its
 * frame has to run first. The worker cap is shared by the whole process, so a test that changes it
 * puts the old value back.
 */
#include "internal/engine/draw/heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "grevel/render/sequence.h"
#include "grevel/render/sprite.h"

namespace corv::draw {
namespace {

namespace gr = grevel::render;
using gr::Pixel;
using grevel::intgeom::Point2;

std::shared_ptr<const Image> solid(int w, int h, Pixel p) {
  auto img = std::make_shared<Image>(w, h);
  img->Fill(p);
  return img;
}

// A renderable that counts its draws.
class Counter : public gr::Layered<gr::Renderable> {
 public:
  Counter(double x, double y, int w, int h) : gr::Layered<gr::Renderable>(x, y, 0), w_(w), h_(h) {}
  // Paints nothing and ignores the offsets, so a test learns from the count alone whether the heap
  // culled the renderable.
  void Draw(Image&, double, double) override { ++draws; }
  Point2 GetDims() const override { return {w_, h_}; }
  int draws = 0;

 private:
  int w_, h_;
};

// Runs one frame in the draw loop's order. The view takes the target's own size, so culling to the
// view and clipping to the target agree.
void frame(drawHeap& h, Image& target, Point2 view = {0, 0}) {
  h.PreDraw();
  h.DrawToScreen(target, view, target.width, target.height);
}

// The expected order is under (layer 10), then within layer 20: plain with no ground y, nan, low
// at -4, and a before b, which tie at 5 and keep the order they were added in.
TEST(DrawHeap, OrderByLayerThenGroundY) {
  drawHeap h(false);
  auto a = newDepthSprite(), b = newDepthSprite(), nan = newDepthSprite(), low = newDepthSprite();
  a->Place(solid(2, 2, {255, 0, 0, 255}), 0, 0, 5);
  b->Place(solid(2, 2, {0, 255, 0, 255}), 0, 0, 5);
  nan->Place(solid(2, 2, {0, 0, 255, 255}), 0, 0, std::nan(""));
  low->Place(solid(2, 2, {9, 9, 9, 255}), 0, 0, -4);
  // A swap sprite has no ground y and so sorts at minus infinity, below even the NaN one, although
  // it was added after a and b.
  auto plain = newSwapSprite(solid(2, 2, {1, 1, 1, 255}), 0, 0);
  auto under = newSwapSprite(solid(2, 2, {2, 2, 2, 255}), 0, 0);
  h.Add(a, {20});
  h.Add(b, {20});
  h.Add(plain, {20});
  h.Add(nan, {20});
  h.Add(low, {20});
  h.Add(under, {10});
  Image target(4, 4);
  frame(h, target);
  std::vector<gr::Renderable*> want{under.get(), plain.get(), nan.get(), low.get(), a.get(), b.get()};
  ASSERT_EQ(h.Len(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(h.At(i).get(), want[i]) << i;
  EXPECT_EQ(target.At(0, 0), (Pixel{0, 255, 0, 255}));  // added last among equals: on top
  EXPECT_DOUBLE_EQ(sortY(*plain), -INFINITY);
}

TEST(DrawHeap, WithdrawnRenderableIsGoneNextFrameAndReleased) {
  drawHeap h(false);
  std::weak_ptr<swapSprite> weak;
  Image target(8, 8);
  {
    // The inner scope drops the test's own reference, so the weak pointer can expire only once the
    // heap has let go of every reference it holds, including those in resolved ops.
    auto s = newSwapSprite(solid(2, 2, {255, 255, 255, 255}), 1, 1);
    weak = s;
    h.Add(s, {20});
    frame(h, target);
    EXPECT_EQ(target.At(1, 1), (Pixel{255, 255, 255, 255}));
    s->Undraw();
  }
  // A new blank picture is needed here, since the first one still shows the sprite from the frame
  // before.
  Image next(8, 8);
  frame(h, next);
  EXPECT_EQ(next.At(1, 1), (Pixel{}));
  EXPECT_EQ(h.Len(), 0u);
  EXPECT_TRUE(weak.expired());
}

TEST(DrawHeap, AddedAgainBeforeRemovalIsHeldOnce) {
  drawHeap h(false);
  // Half-transparent on purpose: a second blend over itself would give blue 150 and alpha 192
  // instead of 100 and 128, so a renderable held twice would show in the pixel.
  auto s = newSwapSprite(solid(1, 1, {0, 0, 100, 128}), 0, 0);
  Image target(2, 2);
  h.Add(s, {20});
  frame(h, target);
  s->Undraw();
  // The sprite is still held from the first frame when it is added again, and the second call
  // repeats an add that is itself still waiting. Both must end as one entry.
  h.Add(s, {21});
  h.Add(s, {21});
  target.Fill({});
  frame(h, target);
  EXPECT_EQ(h.Len(), 1u);
  EXPECT_EQ(target.At(0, 0), (Pixel{0, 0, 100, 128}));  // drawn once over transparency
}

// The view covers x 100 to 164 and y 200 to 232. The static heap ignores it and calls Draw even
// for renderables far outside the target.
TEST(DrawHeap, CullsToTheViewExceptWhenStatic) {
  for (bool isStatic : {false, true}) {
    drawHeap h(isStatic);
    auto inside = std::make_shared<Counter>(110, 210, 5, 5);
    auto partly = std::make_shared<Counter>(95, 195, 10, 10);
    // Spans x 90 to 100 with the end excluded, so it shares an edge with the view but no pixel,
    // and has to be culled.
    auto touching = std::make_shared<Counter>(90, 200, 10, 10);  // ends where the view starts
    auto outside = std::make_shared<Counter>(500, 500, 10, 10);
    for (auto& c : {inside, partly, touching, outside}) h.Add(c, {1});
    Image target(64, 32);
    frame(h, target, {100, 200});
    EXPECT_EQ(inside->draws, 1);
    EXPECT_EQ(partly->draws, 1);
    EXPECT_EQ(touching->draws, isStatic ? 1 : 0);
    EXPECT_EQ(outside->draws, isStatic ? 1 : 0);
  }
}

TEST(DrawHeap, PartlyVisibleSpriteIsClipped) {
  drawHeap h(false);
  // The sprite covers x 95 to 105, which the view at 100 moves to -5 to 5. Columns 0 to 4 of the
  // target are painted and column 5 stays blank; y works out alike.
  h.Add(newSwapSprite(solid(10, 10, {255, 0, 0, 255}), 95, 195), {20});
  Image target(300, 300);  // large enough for the fast path
  frame(h, target, {100, 200});
  EXPECT_EQ(target.At(0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(target.At(4, 4), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(target.At(5, 5), (Pixel{}));
}

TEST(DrawHeap, ClearAndNewDrawStack) {
  auto stacks = NewDrawStack();
  ASSERT_EQ(stacks.size(), 3u);
  auto* ground = dynamic_cast<drawHeap*>(stacks[0].get());
  ASSERT_NE(ground, nullptr);
  EXPECT_FALSE(ground->isStatic());
  auto* world = dynamic_cast<drawHeap*>(stacks[1].get());
  auto* screen = dynamic_cast<drawHeap*>(stacks[2].get());
  ASSERT_TRUE(world && screen);
  EXPECT_FALSE(world->isStatic());
  EXPECT_TRUE(screen->isStatic());
  // A sprite without a picture must still be accepted and held. The PreDraw after Clear shows that
  // nothing comes back from the add queue.
  world->Add(newSwapSprite(nullptr, 0, 0), {20});
  world->PreDraw();
  world->Clear();
  world->PreDraw();
  EXPECT_EQ(world->Len(), 0u);
  EXPECT_FALSE(world->isStatic());
}

// ---- equivalence of the three paths ---------------------------------------------------------

std::shared_ptr<Image> randomPicture(std::mt19937& rng, int w, int h) {
  auto img = std::make_shared<Image>(w, h);
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A quarter of the pixels are clear, a quarter opaque and the rest take a random alpha, so
      // the kernels' skip, copy and blend branches all get work.
      const int k = kind(rng);
      const uint8_t a = k == 0 ? 0 : k == 1 ? 255 : uint8_t(byte(rng));
      // Colours are scaled by alpha because pixels are premultiplied: no channel may exceed its
      // alpha. With a = 128, a byte of 255 becomes 128.
      img->Set(x, y,
               {uint8_t(byte(rng) * a / 255), uint8_t(byte(rng) * a / 255), uint8_t(byte(rng) * a / 255), a});
    }
  return img;
}

struct Scene {
  std::vector<RenderablePtr> items;
};

// A band-drawn renderable: swaps the colour channels of every pixel of its rectangle, at the
// offset its prepare took. Counts its prepares.
class channelSwap final : public gr::Layered<gr::Renderable>, public bandDrawn {
 public:
  channelSwap(double x, double y, int w, int h) : gr::Layered<gr::Renderable>(x, y, 0), w_(w), h_(h) {}
  Point2 GetDims() const override { return {w_, h_}; }
  // Follows the bandDrawn contract: one prepare, then bands over the whole target, so that a
  // direct draw gives the pixels of the heap's band pass.
  void Draw(Image& target, double xOff, double yOff) override {
    prepareBands(target, xOff, yOff);
    parallelBands(target, [&](const Box& band) { drawBand(target, band); });
  }
  void prepareBands(Image&, double xOff, double yOff) override {
    ++prepares;
    // The floored position is stored here because drawBand is const and runs on several threads at
    // once; it may only read what the prepare left.
    x_ = static_cast<int>(std::floor(X() + xOff));
    y_ = static_cast<int>(std::floor(Y() + yOff));
  }
  void drawBand(Image& target, const Box& band) const override {
    // Cut to the rectangle, the band and the target. Bands do not share rows, so threads calling
    // this together write to separate pixels.
    const Box b = Intersect(Intersect(Box{x_, y_, x_ + w_, y_ + h_}, band), BoundsOf(target));
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        // Rotates the channels, so (1, 2, 3) becomes (2, 3, 1). The result depends on what is
        // already in the target, which exposes a band pass that draws its ops out of order or a
        // pixel handled twice.
        const gr::Pixel p = target.At(x, y);
        target.Set(x, y, {p.g, p.b, p.r, p.a});
      }
  }
  int prepares = 0;

 private:
  int w_, h_;
  int x_ = 0, y_ = 0;
};

// One of every kind, at random places around a w × h view at (vx, vy).
Scene randomScene(std::mt19937& rng, int n, int w, int h, int vx, int vy) {
  Scene sc;
  // Fourteen outcomes: 5 and 6 both make depth sprites, doubling their share, and 13 falls to the
  // default colour box. With only four layers, many items share one and their order rests on
  // ground y or insertion.
  std::uniform_int_distribution<int> kind(0, 13), size(1, 90), layer(0, 3);
  // Places start up to 100 pixels before the view and end 20 past it, so with sizes up to 90 some
  // items are whole, some clipped and some culled.
  std::uniform_real_distribution<double> px(vx - 100.0, vx + w + 20.0), py(vy - 100.0, vy + h + 20.0);
  // A clock that stands still keeps a sequence on one frame; with real time the three drawing
  // paths could each catch a different picture.
  auto fixedClock = [] { return grevel::timing::TimePoint{}; };
  for (int i = 0; i < n; ++i) {
    RenderablePtr r;
    const double x = px(rng), y = py(rng);
    switch (kind(rng)) {
      case 0:
        r = gr::NewSprite(x, y, randomPicture(rng, size(rng), size(rng)));
        break;
      case 1: {
        auto c = gr::NewCompositeR({gr::NewSprite(3, 4, randomPicture(rng, 20, 30)),
                                    gr::NewSprite(-7.5, 2.25, randomPicture(rng, 33, 9))});
        c->SetPos(x, y);
        r = c;
        break;
      }
      case 2: {
        auto sw = std::make_shared<gr::Switch>(
            std::map<std::string, std::shared_ptr<gr::Modifiable>>{
                {"a", gr::NewSprite(1, 1, randomPicture(rng, 25, 25))},
                {"b", gr::NewSprite(0, 0, randomPicture(rng, 40, 10))}},
            "b");
        sw->SetPos(x, y);
        r = sw;
        break;
      }
      case 3: {
        auto s = gr::NewSequence(0,
                                 {gr::NewSprite(0, 0, randomPicture(rng, 30, 30)),
                                  gr::NewSprite(0, 0, randomPicture(rng, 30, 30))},
                                 fixedClock);
        s->SetPos(x, y);
        r = s;
        break;
      }
      case 4:
        r = newSwapSprite(randomPicture(rng, size(rng), size(rng)), x, y);
        break;
      case 5:
      case 6: {
        auto d = newDepthSprite();
        auto img = randomPicture(rng, size(rng), size(rng));
        d->Place(img, x, y, py(rng));
        // Of four equal outcomes, 0 sets an opacity and prepared runs, 1 sets the runs alone, and
        // 2 and 3 leave the plain picture.
        const int op = std::uniform_int_distribution<int>(0, 3)(rng);
        if (op == 0) d->SetOpacity(std::uniform_real_distribution<double>(0, 1)(rng));
        if (op <= 1) d->SetPrepared(prepareSpriteRuns(img));
        r = d;
        break;
      }
      case 7: {
        auto m = std::make_shared<Alpha>(size(rng), size(rng));
        for (auto& b : m->pix) b = uint8_t(rng());
        auto s = newShadowSprite();
        // The half-pixel shifts give the mask a fractional place different from the one drawn for
        // it, so rounding has to agree between the paths.
        s->Place(m, x + 0.5, y - 0.5);
        r = s;
        break;
      }
      case 8:
        r = newRunsSprite(prepareSpriteRuns(randomPicture(rng, size(rng), size(rng))), x, y);
        break;
      case 9: {
        auto b = NewBoxFill(20, 40, 60, 128);
        b->SetDims(size(rng), size(rng));
        b->SetPos(x, y);
        r = b;
        break;
      }
      case 10: {
        auto m = std::make_shared<gr::CompositeM>(
            std::vector<std::shared_ptr<gr::Modifiable>>{gr::NewSprite(0, 0, randomPicture(rng, 12, 12)),
                                                         gr::NewSprite(5, 5, randomPicture(rng, 12, 12))});
        m->SetPos(x, y);
        r = m;
        break;
      }
      case 11:
        r = newOpaqueSprite(randomPicture(rng, size(rng), size(rng)), x, y);
        break;
      case 12:
        r = std::make_shared<channelSwap>(x, y, 2 * size(rng), 2 * size(rng));
        break;
      default:
        r = gr::NewColorBoxR(size(rng), size(rng), {200, 10, 10, 90});
        r->SetPos(x, y);
        break;
    }
    r->SetLayer(layer(rng));
    sc.items.push_back(r);
  }
  return sc;
}

// Opaque, and different from pixel to pixel, so that a blend at the wrong place or over the wrong
// background changes the bytes.
Image background(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.Set(x, y, {uint8_t(x * 7), uint8_t(y * 3), uint8_t((x ^ y) & 255), 255});
  return img;
}

// Restates the heap's culling rule on its own, for the replays below. The comparisons are strict,
// so touching edges count as outside, and a position that does not convert to a pixel counts as
// culled.
bool culled(const gr::Renderable& r, Point2 view, int w, int h) {
  int64_t x = 0, y = 0;
  if (!gr::ToPixel(r.X(), x) || !gr::ToPixel(r.Y(), y)) return true;
  auto d = r.GetDims();
  return !(view.X() < x + d.X() && view.Y() < y + d.Y() && x < view.X() + w && y < view.Y() + h);
}

TEST(DrawHeap, FastSerialAndDirectPathsGiveTheSameBytes) {
  struct Case {
    int w, h, n;
  };
  // 65535 and 65536 pixels; the small scenes make batches near 32768 pixels likely.
  const Case cases[] = {{255, 257, 40}, {256, 256, 40}, {256, 256, 6}, {640, 360, 200}, {181, 181, 12}};
  // A fixed seed keeps failures repeatable. The generator runs on through all cases, so each gets
  // another scene.
  std::mt19937 rng(1234);
  for (const Case& c : cases) {
    for (int cap : {1, 8}) {
      // A world heap seen from a moved view, and a screen heap, which neither moves nor culls.
      for (bool isStatic : {false, true}) {
        // A cap of 1 keeps row work on the calling thread, while 8 lets the band crew take part
        // where the machine has the processors.
        const int old = setRowWorkerCap(cap);
        const Point2 view{37, -11};
        Scene sc = randomScene(rng, c.n, c.w, c.h, isStatic ? 0 : 37, isStatic ? 0 : -11);
        drawHeap h(isStatic);
        for (auto& r : sc.items) h.Add(r);
        Image fast = background(c.w, c.h);
        frame(h, fast, view);
        // Each band-drawn renderable in view was prepared once, before its bands.
        for (size_t i = 0; i < h.Len(); ++i) {
          if (auto* b = dynamic_cast<channelSwap*>(h.At(i).get())) {
            // Has to be read before the replays below, which prepare the same objects again and
            // raise their counts.
            EXPECT_EQ(b->prepares, !isStatic && culled(*b, view, c.w, c.h) ? 0 : 1);
          }
        }
        // The drawing offset is the view negated: a view at (37, -11) moves the world by (-37,
        // 11).
        const double xo = isStatic ? 0 : -37, yo = isStatic ? 0 : 11;
        // The path without ops.
        Image direct = background(c.w, c.h);
        // Ops drawn one at a time on the caller.
        Image serial = background(c.w, c.h);
        std::vector<drawOp> ops;
        for (size_t i = 0; i < h.Len(); ++i) {
          gr::Renderable& r = *h.At(i);
          // The replays must leave out what the heap left out, as drawRenderable and resolveOps
          // are handed each renderable without a view.
          if (!isStatic && culled(r, view, c.w, c.h)) continue;
          drawRenderable(direct, r, xo, yo);
          ops.clear();
          resolveOps(ops, r, xo, yo);
          for (const drawOp& op : ops) {
            // An op is a fence, a banded renderable or a plain blit, and drawOp::draw handles only
            // the last. One band covering the target stands in for the heap's many.
            if (op.fence) {
              op.fence->Draw(serial, op.xOff, op.yOff);
            } else if (op.banded) {
              op.banded->prepareBands(serial, op.xOff, op.yOff);
              op.banded->drawBand(serial, BoundsOf(serial));
            } else {
              op.draw(serial);
            }
          }
        }
        setRowWorkerCap(old);
        const char* kind = isStatic ? " screen" : " world";
        EXPECT_EQ(fast, direct) << c.w << "x" << c.h << kind << " workers " << cap;
        EXPECT_EQ(fast, serial) << c.w << "x" << c.h << kind << " workers " << cap;
      }
    }
  }
}

// Batches of exactly 32767 and 32768 covered pixels (the band threshold) on a large target.
TEST(DrawHeap, BatchThresholdGivesTheSameBytes) {
  for (int area : {32767, 32768}) {
    for (int cap : {1, 8}) {
      const int old = setRowWorkerCap(cap);
      std::mt19937 rng(area);
      // 32767 = 7 × 31 × 151; 32768 = 128 × 256.
      auto img = area == 32767 ? randomPicture(rng, 217, 151) : randomPicture(rng, 128, 256);
      auto d = newDepthSprite();
      // The place is fractional, but the picture lies wholly inside the 300 × 300 target, so the
      // covered area is exactly its own pixel count and nothing is clipped off the threshold.
      d->Place(img, 3.7, 5.2, 0);
      drawHeap h(false);
      h.Add(d, {20});
      Image fast = background(300, 300), direct = background(300, 300);
      frame(h, fast);
      drawRenderable(direct, *d, 0, 0);
      setRowWorkerCap(old);
      EXPECT_EQ(fast, direct) << area << " workers " << cap;
    }
  }
}

}  // namespace
}  // namespace corv::draw
