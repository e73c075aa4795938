/*
 * Checks the draw stack by what gets painted: probes write their names to a shared log when drawn,
 * and the tests compare that log with the expected order after whole frames. Most tests put one or
 * more layers into a local stack, queue probes and run PreDraw followed by DrawToScreen. Several
 * repeat the same steps for a heap and a composite, since both must agree on culling and on
 * holding a renderable once. The last test drives a stack from several threads while another
 * draws.
 */
#include "grevel/render/drawstack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "grevel/render/sprite.h"

namespace grevel::render {
namespace {

using Log = std::vector<std::string>;

// Records each draw as its name; the offset it got is kept in lastOff.
class Probe : public Layered<Renderable> {
 public:
  // The size defaults to one pixel, so a probe at the origin lies inside the default view of
  // Frame. The log is borrowed and must outlive the probe.
  Probe(std::string name, Log* log, int64_t w = 1, int64_t h = 1)
      : name_(std::move(name)), log_(log), dims_(w, h) {}
  void Draw(Image&, double xOff, double yOff) override {
    log_->push_back(name_);
    lastOff = {xOff, yOff};
  }
  intgeom::Point2 GetDims() const override { return dims_; }
  std::pair<double, double> lastOff{};

 private:
  std::string name_;
  Log* log_;
  intgeom::Point2 dims_;
};

// Sets the layer directly on the probe, so a later Draw without numbers keeps it.
std::shared_ptr<Probe> P(const std::string& name, Log* log, int64_t layer = 0) {
  auto p = std::make_shared<Probe>(name, log);
  p->SetLayer(layer);
  return p;
}

struct Frame {
  Image buff{8, 8};
  // One complete frame in the order the stack needs: what was queued joins first, then everything
  // held is drawn.
  void Run(DrawStack& s, intgeom::Point2 view = {0, 0}, int w = 100, int h = 100) {
    s.PreDraw();
    s.DrawToScreen(buff, view, w, h);
  }
};

TEST(DrawStackTest, DrawPicksTheStackLayerAndDrawLayer) {
  Log log;
  auto heap0 = NewDynamicHeap(), heap1 = NewDynamicHeap();
  auto comp = NewCompositeR();
  // With three layers the first number is a stack index, so {1, 5} means heap1 at draw layer 5.
  DrawStack three({heap0, heap1, comp});
  struct Case {
    std::vector<int64_t> numbers;
    bool ok;
    std::string wantErr;
    RenderableHeap* wantHeap;  // null: the composite
    int64_t wantLayer;
  };
  const Case cases[] = {
      {{1, 5}, true, "", heap1.get(), 5},
      {{}, true, "", heap0.get(), 42},  // keeps its own layer
      {{0}, true, "", heap0.get(), 42},
      {{2, 9}, true, "", nullptr, 42},  // a composite never changes the layer
      {{3}, false, "invalid input: layers", nullptr, 42},
      {{-1, 2}, false, "invalid input: layers", nullptr, 42},
  };
  for (const Case& c : cases) {
    // Each case gets a new probe at layer 42, a value no case passes in, so an untouched layer can
    // be told from one that was set.
    auto r = P("r", &log, 42);
    auto got = three.Draw(r, std::span<const int64_t>(c.numbers));
    ASSERT_EQ(got.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(got.error().Message(), c.wantErr);
      EXPECT_EQ(r->GetLayer(), 42);
      continue;
    }
    EXPECT_EQ(*got, r);
    EXPECT_EQ(r->GetLayer(), c.wantLayer);
    // Len leaves out queued renderables, so the probe must join its layer before it can be
    // counted.
    three.PreDraw();
    if (c.wantHeap != nullptr) {
      EXPECT_EQ(c.wantHeap->Len(), 1u);
    } else {
      EXPECT_EQ(comp->Len(), 1u);
    }
    // Empties the layers so that the next case again expects a count of exactly one.
    three.Clear();
  }
  EXPECT_EQ(heap0->Len() + heap1->Len() + comp->Len(), 0u) << "failed draws queue nothing";
  // Index 1 is valid here, so the error can only come from the missing renderable.
  auto nil = three.Draw(nullptr, {1});
  ASSERT_FALSE(nil.ok());
  EXPECT_EQ(nil.error().Message(), "r cannot be nil");

  // A one-layer stack gives every number to its layer: the first is the draw layer.
  DrawStack one({NewDynamicHeap()});
  auto r = P("r", &log, 0);
  ASSERT_TRUE(one.Draw(r, {7}).ok());
  EXPECT_EQ(r->GetLayer(), 7);
}

TEST(DrawStackTest, AddedDuringAFrameShowsFromTheNextFrame) {
  Log log;
  DrawStack s({NewDynamicHeap(), NewCompositeR()});
  Image buff(4, 4);
  // Two numbers: stack layer 0, then draw layer 1 inside that heap.
  ASSERT_TRUE(s.Draw(P("a", &log), {0, 1}).ok());
  ASSERT_TRUE(s.Draw(P("b", &log), {1}).ok());
  s.DrawToScreen(buff, {0, 0}, 10, 10);  // this frame's PreDraw already ran
  EXPECT_TRUE(log.empty());
  s.PreDraw();
  s.DrawToScreen(buff, {0, 0}, 10, 10);
  EXPECT_EQ(log, (Log{"a", "b"})) << "layer 0 first, then layer 1";
}

TEST(DrawStackTest, CullingIsStrictOnEveryEdge) {
  struct Case {
    double x, y;
    int64_t w, h;
    bool drawn;
  };
  // View at (120, 50), 100 × 80.
  const Case cases[] = {
      {100, 60, 20, 5, false},                                     // right edge touches the view's left edge
      {101, 60, 20, 5, true},          {100.9, 60, 20, 5, false},  // truncated to 100
      {219, 60, 5, 5, true},           {220, 60, 5, 5, false},     // starts at the view's right edge
      {150, 45, 5, 5, false},                                      // bottom edge touches the top
      {150, 45.5, 5, 6, true},         {150, 129, 5, 5, true},    {150, 130, 5, 5, false},
      {std::nan(""), 60, 5, 5, false}, {1e30, 60, 5, 5, false},
  };
  for (const Case& c : cases) {
    Log log;
    // Both layer types write to the same log, so a visible probe leaves two entries and a culled
    // one none.
    for (bool composite : {false, true}) {
      std::shared_ptr<Stackable> layer = composite ? std::shared_ptr<Stackable>(NewCompositeR())
                                                   : std::shared_ptr<Stackable>(NewDynamicHeap());
      DrawStack s({layer});
      auto p = std::make_shared<Probe>("p", &log, c.w, c.h);
      p->SetPos(c.x, c.y);
      ASSERT_TRUE(s.Draw(p).ok());
      Frame f;
      f.Run(s, {120, 50}, 100, 80);
      if (c.drawn) {
        // The offset is the negated view position alone; the probe's own position is not part of
        // it.
        EXPECT_EQ(p->lastOff, (std::pair<double, double>{-120, -50}));
      }
    }
    EXPECT_EQ(log.size(), c.drawn ? 2u : 0u) << c.x << "," << c.y;
  }
}

TEST(RenderableHeapTest, DrawsByLayerAndDropsWithdrawnForGood) {
  Log log;
  auto heap = NewDynamicHeap();
  DrawStack s({heap});
  auto a = P("a", &log), b = P("b", &log), c = P("c", &log);
  ASSERT_TRUE(s.Draw(a, {5}).ok());
  ASSERT_TRUE(s.Draw(b, {1}).ok());
  ASSERT_TRUE(s.Draw(c, {3}).ok());
  Frame f;
  f.Run(s);
  EXPECT_EQ(log, (Log{"b", "c", "a"}));

  log.clear();
  // After the first frame the heap array is b, c, a. A pass takes its root without comparing, so b
  // still comes out before a although a now has layer 0. Pushing a into the next array moves it to
  // the root, and the following frame starts with a.
  a->SetLayer(0);  // re-layered while held: placed by the comparisons of the next pops and
  c->Undraw();     // pushes, so its first frame may still show the old order
  f.Run(s);
  EXPECT_EQ(log.size(), 2u);
  log.clear();
  f.Run(s);
  EXPECT_EQ(log, (Log{"a", "b"}));
  EXPECT_EQ(heap->Len(), 2u);

  log.clear();
  // The pass above already released c, so a new layer alone cannot bring it back.
  c->SetLayer(2);  // withdrawn ones are gone until handed to Draw again
  f.Run(s);
  EXPECT_EQ(log, (Log{"a", "b"}));
  ASSERT_TRUE(s.Draw(c, {2}).ok());
  log.clear();
  f.Run(s);
  EXPECT_EQ(log, (Log{"a", "b", "c"}));
}

TEST(RenderableHeapTest, ManyLayersComeOutSorted) {
  Log log;
  auto heap = NewDynamicHeap();
  DrawStack s({heap});
  std::vector<std::shared_ptr<Probe>> ps;
  // A fixed shuffle of 0..199, with duplicates of every tenth layer.
  for (int i = 0; i < 220; ++i) {
    // 77 shares no factor with 200, so the first 200 values are each of 0 to 199 once: i = 1 gives
    // 77 and i = 3 gives 231 % 200 = 31. The last 20 add 0, 10, up to 190 a second time.
    int layer = i < 200 ? (i * 77) % 200 : (i - 200) * 10;
    ps.push_back(P(std::to_string(layer), &log, layer));
    ASSERT_TRUE(s.Draw(ps.back()).ok());
  }
  Frame f;
  // Each pass builds the heap for the next one, so repeating it shows that the rebuilt array still
  // sorts and loses nothing.
  for (int frame = 0; frame < 3; ++frame) {
    log.clear();
    f.Run(s);
    ASSERT_EQ(log.size(), 220u);
    for (size_t i = 1; i < log.size(); ++i) {
      // Equal neighbours are allowed because of the duplicated layers, whose order among
      // themselves is not fixed.
      EXPECT_LE(std::stoi(log[i - 1]), std::stoi(log[i])) << "frame " << frame << " at " << i;
    }
  }
}

TEST(RenderableHeapTest, StaticHeapDrawsEverythingAtScreenPositionsAndDropsAllWithdrawn) {
  Log log;
  auto heap = NewStaticHeap();
  DrawStack s({heap});
  auto below = P("below", &log);  // a layer under the withdrawal value
  auto gone = P("gone", &log);
  auto far = std::make_shared<Probe>("far", &log);
  // Far outside the 10 by 10 view used below, so a dynamic heap would cull it.
  far->SetPos(5000, 5000);
  ASSERT_TRUE(s.Draw(below, {-2000}).ok());
  ASSERT_TRUE(s.Draw(gone, {4}).ok());
  ASSERT_TRUE(s.Draw(far, {8}).ok());
  Frame f;
  f.Run(s, {300, 300}, 10, 10);
  EXPECT_EQ(log, (Log{"below", "gone", "far"}));
  EXPECT_EQ(far->lastOff, (std::pair<double, double>{0, 0}));

  log.clear();
  // With "below" popping first, a pass that looked for withdrawn entries only at the start of the
  // heap would miss this one.
  gone->Undraw();  // pops after "below": still dropped, never drawn again
  f.Run(s, {300, 300}, 10, 10);
  EXPECT_EQ(log, (Log{"below", "far"}));
  EXPECT_EQ(heap->Len(), 2u);
  far->Undraw();  // the last one popped
  log.clear();
  f.Run(s);
  EXPECT_EQ(log, (Log{"below"}));
}

TEST(DrawStackTest, AddedAgainBeforeItsWithdrawalIsSeenDrawsOnce) {
  for (bool composite : {false, true}) {
    Log log;
    std::shared_ptr<Stackable> layer = composite ? std::shared_ptr<Stackable>(NewCompositeR())
                                                 : std::shared_ptr<Stackable>(NewDynamicHeap());
    DrawStack s({layer});
    auto r = P("r", &log, 1);
    ASSERT_TRUE(s.Draw(r, {1}).ok());
    Frame f;
    f.Run(s);
    r->Undraw();
    // A composite ignores the numbers given to Draw, so the withdrawal mark has to be cleared by
    // hand; the heap's Add does it through the layer number.
    if (composite) r->SetLayer(1);
    ASSERT_TRUE(s.Draw(r, {1}).ok());  // before any frame has dropped it
    ASSERT_TRUE(s.Draw(r, {1}).ok());  // and twice in one frame
    log.clear();
    f.Run(s);
    f.Run(s);
    // Two frames and two entries: one draw per frame, despite three calls to Draw.
    EXPECT_EQ(log, (Log{"r", "r"})) << (composite ? "composite" : "heap");
  }
}

TEST(CompositeRTest, WithdrawalMovesTheLastEntryIntoTheGap) {
  Log log;
  auto comp = NewCompositeR();
  DrawStack s({comp});
  auto a = P("a", &log), b = P("b", &log), c = P("c", &log);
  // On a one-layer stack the 9 is handed to the composite as a draw layer, which it disregards.
  for (auto& r : {a, b, c}) ASSERT_TRUE(s.Draw(r, {9}).ok());
  EXPECT_EQ(a->GetLayer(), 0) << "a composite never sets the layer";
  Frame f;
  f.Run(s);
  EXPECT_EQ(log, (Log{"a", "b", "c"}));
  a->Undraw();
  log.clear();
  f.Run(s);
  // The last entry c takes index 0, where a was, and b stays at index 1.
  EXPECT_EQ(log, (Log{"c", "b"}));
  EXPECT_EQ(comp->Len(), 2u);
  EXPECT_EQ(comp->Get(0), c);
}

TEST(CompositeRTest, ReplaceShowsTheNewAndWithdrawsTheOldOnce) {
  Log log;
  auto comp = NewCompositeR();
  DrawStack s({comp});
  auto old = P("old", &log), nw = P("new", &log);
  ASSERT_TRUE(s.Draw(old).ok());
  Frame f;
  f.Run(s);
  // Both halves take effect in the next frame: the new probe joins, the old one is marked and
  // dropped in the same pass.
  comp->Replace(old, nw, 9);
  log.clear();
  f.Run(s);
  EXPECT_EQ(log, (Log{"new"}));
  EXPECT_EQ(nw->GetLayer(), 0);
  // Without this the old probe would still carry the withdrawal mark and be dropped again as soon
  // as it joined.
  old->SetLayer(0);
  ASSERT_TRUE(s.Draw(old).ok());
  log.clear();
  f.Run(s);
  f.Run(s);
  EXPECT_EQ(log, (Log{"new", "old", "new", "old"})) << "old is not withdrawn again";
}

TEST(CompositeRTest, AsARenderableDrawsEntriesAtItsPositionAndWithdrawsThemAll) {
  Log log;
  auto a = P("a", &log), b = P("b", &log);
  b->Undraw();  // drawn anyway: no layer test inside
  // Entries given to the constructor are held at once, so no PreDraw is needed before drawing.
  auto comp = NewCompositeR({a, b});
  comp->SetPos(3, 4);
  Image buff(4, 4);
  comp->Draw(buff, 1, 1);
  EXPECT_EQ(log, (Log{"a", "b"}));
  // The offset (1, 1) plus the composite's position (3, 4).
  EXPECT_EQ(a->lastOff, (std::pair<double, double>{4, 5}));
  EXPECT_EQ(comp->GetDims(), (intgeom::Point2{1, 1}));
  EXPECT_EQ(comp->GetRGBA(), nullptr);
  comp->Undraw();
  EXPECT_EQ(comp->GetLayer(), UndrawLayer);
  EXPECT_EQ(a->GetLayer(), UndrawLayer);
  // Clear also resets the composite's own position and layer, which lifts its withdrawal.
  comp->Clear();
  EXPECT_EQ(comp->Len(), 0u);
  EXPECT_EQ(comp->GetLayer(), 0);
  EXPECT_EQ(comp->X(), 0);
}

TEST(DrawStackTest, MainStackStartsAsOneHeapAndCanBeReplaced) {
  // The main stack is shared by the whole process, so it is kept here and put back at the end for
  // the tests that follow.
  auto initial = MainDrawStack();
  ASSERT_EQ(initial->Len(), 1u);
  Log log;
  auto mine = NewDrawStack({NewCompositeR(), NewDynamicHeap(), NewStaticHeap()});
  SetDrawStack(mine);
  auto r = P("r", &log);
  // Index 2 is the static heap and 6 the draw layer; index 3 below is one past the end.
  ASSERT_TRUE(Draw(r, {2, 6}).ok());
  EXPECT_EQ(r->GetLayer(), 6);
  EXPECT_FALSE(Draw(r, {3}).ok());
  SetDrawStack(initial);
}

// Game tasks draw, move, re-layer, withdraw and re-image renderables while the draw task runs
// frames; run under the thread sanitizer this shows the shared fields are safe to touch.
TEST(DrawStackConcurrencyTest, DrawAndPreDrawRunAlongsideGameTasks) {
  auto heap = NewDynamicHeap();
  auto comp = NewCompositeR();
  auto stat = NewStaticHeap();
  DrawStack s({comp, heap, stat});
  // The two images differ in size as well as colour, so swapping them exercises more than the
  // pixels.
  auto img1 = std::make_shared<Image>(4, 4);
  img1->Fill(Pixel{255, 0, 0, 255});
  auto img2 = std::make_shared<Image>(6, 2);
  img2->Fill(Pixel{0, 0, 128, 128});
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      // Start once the drawer is under way, so drawing and the game's changes overlap even on
      // a loaded machine.
      while (frames.load() == 0) std::this_thread::yield();
      std::vector<std::shared_ptr<Sprite>> mine;
      for (int i = 0; i < 400; ++i) {
        auto sp = NewSprite(i % 50, t * 10, img1);
        mine.push_back(sp);
        ASSERT_TRUE(s.Draw(sp, {i % 3, i % 7}).ok());
        // An earlier sprite of the same thread, or the new one itself when i is 0: at i = 10 it is
        // sprite 5. It may already be held by a layer, so these changes can meet the drawer
        // reading it.
        auto& other = mine[static_cast<size_t>(i) / 2];
        other->ShiftX(1.5);
        other->SetLayer(i % 11);
        other->SetRGBA(i % 2 ? img1 : img2);
        if (i % 5 == 0) other->Undraw();
        if (i % 13 == 0) {
          // Always goes to the heap, whichever layer the sprite was first given to, so several
          // layers may hold one sprite.
          ASSERT_TRUE(s.Draw(other, {1, 3}).ok());
        }
      }
    });
  }
  Image frame(64, 64);
  std::thread drawer([&] {
    while (!stop.load()) {
      // Both steps stay on this one thread, because the heap's pass over its held entries takes no
      // lock.
      s.PreDraw();
      s.DrawToScreen(frame, {0, 0}, 64, 64);
      // The first increment releases the waiting workers.
      ++frames;
    }
  });
  for (auto& w : workers) {
    w.join();
  }
  // Set only after the workers have finished, so frames keep running for as long as they make
  // changes.
  stop = true;
  drawer.join();
  // One more frame after both sides have ended takes in whatever was still queued before the
  // counts are read.
  s.PreDraw();
  s.DrawToScreen(frame, {0, 0}, 64, 64);
  EXPECT_GT(frames.load(), 0);
  EXPECT_LE(heap->Len() + comp->Len() + stat->Len(), 4u * 400u);
}

}  // namespace
}  // namespace grevel::render
