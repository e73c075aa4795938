/*
 * Builds entities through New with different options, then checks what Shift, SetPos and Destroy
 * do to the rectangle, renderable, space, children and bus bindings. Each test wires a scene
 * context to a caller map, bus, draw heap and two trees of its own and hands that context to New.
 * Results are read from the entity's public fields, from the renderables left after a draw pass
 * and from the spaces found in a tree. A fresh caller map issues IDs from 1, so tests can state
 * exact caller IDs. The logger is shared by the whole process, so the test that redirects it also
 * points it at standard error again.
 */
#include "grevel/entities/entity.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "grevel/dlog/dlog.h"
#include "grevel/render/sprite.h"

namespace grevel::entities {
namespace {

using floatgeom::Point2;
using floatgeom::Rect2;

class LineSink : public dlog::Writer {
 public:
  void Write(std::string_view line) override {
    std::scoped_lock lock(mu);
    // Copies the text, since a string_view does not own the characters it shows.
    lines.emplace_back(line);
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// A scene context over engine parts of its own, so tests do not share state.
struct Fixture {
  // Declared before the bus, which keeps a raw pointer to it. Members are destroyed in reverse
  // order, so the bus waits for its tasks while the map still exists.
  std::unique_ptr<event::CallerMap> callers = event::NewCallerMap();
  std::unique_ptr<event::Bus> bus = event::NewBus(callers.get());
  std::shared_ptr<render::RenderableHeap> heap = render::NewDynamicHeap();
  collision::Tree mouseTree;
  collision::Tree collisionTree;
  std::shared_ptr<scene::Context> ctx = std::make_shared<scene::Context>();

  // The context gets raw pointers to the map, the bus and both trees, so the fixture must outlive
  // every entity that uses them.
  Fixture() {
    ctx->CallerMap = callers.get();
    ctx->Handler = bus.get();
    ctx->DrawStack = render::NewDrawStack({heap});
    ctx->MouseTree = &mouseTree;
    ctx->CollisionTree = &collisionTree;
  }
  // What the next frame keeps after drawing (withdrawn renderables drop out in the pass).
  size_t Drawn() {
    ctx->DrawStack->PreDraw();
    auto img = render::Image::WithBounds(0, 0, 64, 64);
    ctx->DrawStack->DrawToScreen(img, {0, 0}, 64, 64);
    return heap->Len();
  }
  static size_t Count(collision::Tree& t) {
    // The box reaches a million units each way on all three axes, far past the largest coordinate
    // used here (40), so the query counts every space in the tree.
    return t.SearchIntersect({{-1e6, -1e6, -1e6}, {1e6, 1e6, 1e6}}).size();
  }
};

TEST(EntityTest, NewWithoutOptionsMakesAUnitSpaceAndNothingDrawn) {
  Fixture f;
  auto e = New(f.ctx);
  EXPECT_EQ(e->Rect, (Rect2{{0, 0}, {1, 1}}));
  EXPECT_EQ(e->Renderable, nullptr);
  EXPECT_EQ(e->CID(), 1);
  EXPECT_TRUE(f.callers->HasEntity(1));
  ASSERT_NE(e->Space, nullptr);
  EXPECT_EQ(e->Tree, &f.collisionTree);
  EXPECT_EQ(e->Space->Label, 0);
  // The flat rectangle becomes a box that runs from 0 to 1 on the third axis.
  EXPECT_EQ(e->Space->Location, (floatgeom::Rect3{{0, 0, 0}, {1, 1, 1}}));
  EXPECT_EQ(Fixture::Count(f.collisionTree), 1u);
  EXPECT_EQ(Fixture::Count(f.mouseTree), 0u);
  EXPECT_EQ(f.Drawn(), 0u);
}

TEST(EntityTest, RectAndColorMakeAPlacedDrawnBoxAndSpace) {
  Fixture f;
  auto e = New(f.ctx, {WithRect({{10, 20}, {40, 30}}), WithColor({255, 0, 0, 255})});
  EXPECT_EQ(e->X(), 10);
  EXPECT_EQ(e->Y(), 20);
  EXPECT_EQ(e->W(), 30);
  EXPECT_EQ(e->H(), 10);
  ASSERT_NE(e->Renderable, nullptr);
  EXPECT_EQ(e->Renderable->GetDims(), (intgeom::Point2{30, 10}));
  EXPECT_EQ(e->Renderable->X(), 10);
  EXPECT_EQ(e->Renderable->Y(), 20);
  EXPECT_EQ(e->Renderable->GetLayer(), 0);
  EXPECT_EQ(e->Space->Location, (floatgeom::Rect3{{10, 20, 0}, {40, 30, 1}}));
  EXPECT_EQ(f.Drawn(), 1u);
}

TEST(EntityTest, RectangleFromPositionAndDimensions) {
  struct Case {
    Point2 pos, dims;
    Rect2 want;
  } cases[] = {
      {{10, 10}, {-4, 3}, {{6, 10}, {10, 13}}},
      {{10, 10}, {4, -3}, {{10, 7}, {14, 10}}},
      {{5, 5}, {0, 2}, {{5, 5}, {5, 7}}},
  };
  // A negative extent moves Min instead of Max: x 10 with width -4 gives 6 to 10, while y 10 with
  // height 3 gives 10 to 13.
  for (const auto& c : cases) {
    Fixture f;
    auto e = New(f.ctx, {WithPosition(c.pos), WithDimensions(c.dims)});
    EXPECT_EQ(e->Rect, c.want) << c.pos.X() << "," << c.dims.X() << "," << c.dims.Y();
  }
  // A zero extent still gives a space one pixel wide.
  Fixture f;
  // Only the space is widened, to x 5 to 6; the same input in the table above keeps a rectangle
  // with x 5 to 5.
  auto e = New(f.ctx, {WithPosition({5, 5}), WithDimensions({0, 2})});
  EXPECT_EQ(e->Space->Location, (floatgeom::Rect3{{5, 5, 0}, {6, 7, 1}}));
}

TEST(EntityTest, ChildrenAreOffsetByTheParentAndRegisteredFirst) {
  Fixture f;
  auto adopted = New(f.ctx, {WithPosition({1, 1})});  // caller 1
  auto e =
      New(f.ctx, {WithPosition({10, 10}), WithChild({WithOffset({2, 2})}), WithExplicitChildren({adopted})});
  ASSERT_EQ(e->Children.size(), 2u);
  // The child's offset of 2 is added to the parent's 10. The adopted entity, already at 1, is
  // likewise moved by 10 and ends at 11.
  EXPECT_EQ(e->Children[0]->Rect.Min, (Point2{12, 12}));
  EXPECT_EQ(e->Children[0]->CID(), 2);
  EXPECT_EQ(e->CID(), 3);
  EXPECT_EQ(e->Children[1], adopted);
  EXPECT_EQ(adopted->Rect.Min, (Point2{11, 11}));
}

TEST(EntityTest, SetPosMovesEveryPartAndTheChildren) {
  Fixture f;
  auto e = New(f.ctx, {WithPosition({1, 2}), WithDimensions({3, 3}), WithColor({0, 0, 255, 255}),
                       WithChild({WithUseMouseTree(true)})});
  // SetPos shifts by the difference, here {5,5} minus {1,2}, or {4,3}. The child has no offset, so
  // it starts at {1,2} too and lands on the same point.
  e->SetPos({5, 5});
  EXPECT_EQ(e->Rect.Min, (Point2{5, 5}));
  EXPECT_EQ(e->Renderable->X(), 5);
  EXPECT_EQ(e->Renderable->Y(), 5);
  EXPECT_EQ(e->Space->Location, (floatgeom::Rect3{{5, 5, 0}, {8, 8, 1}}));
  auto& child = e->Children.at(0);
  EXPECT_EQ(child->Rect.Min, (Point2{5, 5}));
  EXPECT_EQ(child->Space->Location.Min, (floatgeom::Point3{5, 5, 0}));
  EXPECT_EQ(child->Tree, &f.mouseTree);

  e->ShiftX(2);
  EXPECT_EQ(e->Rect.Min, (Point2{7, 5}));
  EXPECT_EQ(e->Renderable->X(), 7);
  EXPECT_EQ(e->Renderable->Y(), 5);
  EXPECT_EQ(child->Rect.Min, (Point2{7, 5}));
  e->ShiftY(-1);
  EXPECT_EQ(e->Rect.Min, (Point2{7, 4}));
  EXPECT_EQ(e->Space->Location.Min, (floatgeom::Point3{7, 4, 0}));
  EXPECT_EQ(child->Rect.Min, (Point2{7, 4}));
}

TEST(EntityTest, EmptyDrawLayersPlaceButDoNotDraw) {
  Fixture f;
  auto r = render::NewColorBox(2, 2, {1, 2, 3, 255});
  // The vector type is spelled out because a bare {} would fit both WithDrawLayers overloads.
  auto e = New(f.ctx, {WithRenderable(r), WithPosition({4, 6}), WithDrawLayers(std::vector<int64_t>{})});
  EXPECT_EQ(r->X(), 4);
  EXPECT_EQ(r->Y(), 6);
  EXPECT_EQ(f.Drawn(), 0u);
}

TEST(EntityTest, WithoutCollisionLeavesTheTreesAlone) {
  Fixture f;
  auto e = New(f.ctx, {WithoutCollision(true)});
  EXPECT_EQ(e->Space, nullptr);
  EXPECT_EQ(e->Tree, nullptr);
  // Shift and Destroy must cope with an entity whose Space, Tree and Renderable are all null.
  e->Shift({3, 3});
  e->Destroy();
  EXPECT_EQ(Fixture::Count(f.collisionTree), 0u);
  EXPECT_EQ(Fixture::Count(f.mouseTree), 0u);
}

TEST(EntityTest, DestroyUndrawsRemovesTheSpaceAndUnbinds) {
  Fixture f;
  auto e = New(f.ctx, {WithColor({9, 9, 9, 255}), WithChild({})});
  EXPECT_EQ(f.Drawn(), 1u);
  std::atomic<int> calls{0};
  auto b = f.bus->UnsafeBind(9001, e->CID(), [&](event::CallerID, event::Handler&, const std::any&) {
    calls++;
    return event::ResponseKeep;
  });
  // Binding runs on a task of its own, so without this wait the trigger could be delivered before
  // the handler is installed.
  b.Bound.Wait();
  f.bus->TriggerForCaller(e->CID(), 9001, std::any{}).Wait();
  EXPECT_EQ(calls.load(), 1);

  e->Destroy();
  // The unbinding is not awaited by Destroy; a later delivery on the bus follows it.
  f.bus->UnbindAllFrom(0).Wait();
  f.bus->TriggerForCaller(e->CID(), 9001, std::any{}).Wait();
  // The caller is still registered, so the bus would run a handler that was still bound; the
  // unchanged count therefore shows that the binding itself is gone.
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(f.Drawn(), 0u);
  // The child keeps its space; the caller ID stays registered until the scene ends.
  EXPECT_EQ(Fixture::Count(f.collisionTree), 1u);
  EXPECT_TRUE(f.callers->HasEntity(e->CID()));
}

TEST(EntityTest, ZeroParentCallerIDIsLoggedOnceAndKept) {
  Fixture f;
  auto sink = std::make_shared<LineSink>();
  dlog::SharedLogger().SetOutput(sink);
  auto parent = std::make_shared<event::CallerIDValue>(0);
  auto e = New(f.ctx, {WithParent(parent)});
  // Redirected before any check runs, so a failing check cannot leave the shared logger writing to
  // this test's sink.
  dlog::SharedLogger().SetOutput(std::make_shared<dlog::FdWriter>(2, false));
  EXPECT_EQ(e->CID(), 0);
  int hits = 0;
  for (const auto& l : sink->lines)
    hits += l.find("entity created with uninitialized parent caller ID") != std::string::npos;
  EXPECT_EQ(hits, 1);
  // The first ID issued would have been 1, so its absence shows that the entity kept the parent's
  // 0 and registered nothing of its own.
  EXPECT_FALSE(f.callers->HasEntity(1));

  auto withParent = New(f.ctx, {WithParent(std::make_shared<event::CallerIDValue>(7))});
  EXPECT_EQ(withParent->CID(), 7);
}

}  // namespace
}  // namespace grevel::entities
