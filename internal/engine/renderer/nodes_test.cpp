/*
 * Exercises the node renderer against a temporary asset tree and a real scene context, once with
 * an energy strip and once with no art. The tests call Sync with hand-made maps and check which
 * pieces exist for each id. The placeholder test also renders a frame and samples pixels. Art is
 * loaded when the renderer is constructed, so the asset files have to be written before that.
 */
#include "internal/engine/renderer/nodes.h"

#include <gtest/gtest.h>

#include <memory>

#include "grevel/collision/tree.h"
#include "grevel/event/bus.h"
#include "grevel/task/context.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/renderer/fixture_test.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;

// An energy strip of two 40 × 30 frames with a glow strip; biomass has no art.
void writeEnergy(const fixture::AssetTree& tree) {
  const std::string base = "assets/sprites/resources/energy_node";
  Image strip(80, 30);
  for (int i = 0; i < 2; ++i) {
    Image f(30, 30);
    fixture::paintCell(f, 30, 0, 0);
    // The 30-pixel picture is centred in its 40-pixel frame with 5 blank columns on each side, so
    // the second frame's paint covers columns 45 to 74.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) strip.Set(40 * i + x + 5, y, f.At(x, y));
  }
  fixture::writePic(tree.path(base + ".png"), strip);
  fixture::writeText(tree.path(base + ".json"), R"({"frames": 2, "scale": 1, "groundX": 20, "groundY": 25})");
  // A quarter of the 80 × 30 strip, with the height of 7.5 rounded up to 8.
  Image glow(20, 8);
  glow.Fill({200, 140, 40, 255});
  fixture::writePic(tree.path(base + "_glow.png"), glow);
}

// The context holds raw pointers to the caller map, bus and collision tree. These are declared
// before it and before the renderer, so they are destroyed after both.
struct NodeScene {
  fixture::AssetTree tree;
  std::unique_ptr<grevel::event::CallerMap> callers = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree collisionTree;
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  std::unique_ptr<NodeRenderer> r;

  explicit NodeScene(bool withEnergy) {
    // Must come before NewNodeRenderer, whose constructor looks for the strip.
    if (withEnergy) writeEnergy(tree);
    auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = stop;
    ctx->CallerMap = callers.get();
    ctx->Handler = bus.get();
    ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
    ctx->CollisionTree = &collisionTree;
    r = NewNodeRenderer(ctx);
  }
  ~NodeScene() {
    // The renderer goes first, while the context it was built on is still uncancelled.
    r.reset();
    cancel();
  }
  Image frame() {
    Image img(600, 400);
    img.Fill({0, 0, 0, 255});
    ctx->DrawStack->PreDraw();
    ctx->DrawStack->DrawToScreen(img, {0, 0}, 600, 400);
    return img;
  }
  bool glowing(uint64_t id) {
    // The glow map is shared with the effects store, so it is read under the store's mutex.
    std::scoped_lock lock(r->effects()->mu);
    return r->effects()->glows.contains(nodeGlowID(id));
  }
};

resource::Node node(uint64_t id, int type, double x, double y, int amount) {
  resource::Node n;
  n.ID = id;
  n.Type = static_cast<resource::ResourceType>(type);
  n.X = x;
  n.Y = y;
  n.Amount = amount;
  return n;
}

// Follows one node through its life: shown, moved, run dry and refilled. A second node starts at
// amount 0 and must never get any piece.
TEST(NodeRenderer, StripArtIs69WideAndLosesEverythingWhenDry) {
  NodeScene s(true);
  ASSERT_TRUE(s.r->artFor(0));
  EXPECT_EQ(s.r->artFor(0)->img->width, 69);
  EXPECT_FALSE(s.r->artFor(1));
  std::map<uint64_t, resource::Node> m{{1, node(1, 0, 200, 200, 500)}, {2, node(2, 0, 400, 200, 0)}};
  s.r->Sync(m);
  EXPECT_TRUE(s.r->entities().contains(1));
  EXPECT_FALSE(s.r->entities().contains(2));  // nothing left: never drawn
  EXPECT_TRUE(s.r->shadows().contains(1));
  EXPECT_TRUE(s.r->halos().contains(1));
  EXPECT_TRUE(s.glowing(1));
  EXPECT_FALSE(s.glowing(2));

  // Moving it in the world moves nothing.
  const auto rect = s.r->entities().at(1)->Rect;
  // The id is already in ents_, so this Sync neither rebuilds nor shifts the entity.
  m[1].X += 50;
  s.r->Sync(m);
  EXPECT_EQ(s.r->entities().at(1)->Rect.Min.X(), rect.Min.X());

  m[1].Amount = 0;
  s.r->Sync(m);
  EXPECT_TRUE(s.r->entities().empty());
  EXPECT_TRUE(s.r->shadows().empty());
  EXPECT_TRUE(s.r->halos().empty());
  EXPECT_FALSE(s.glowing(1));

  // Back with an amount: made afresh, where it now stands.
  m[1].Amount = 10;
  s.r->Sync(m);
  ASSERT_TRUE(s.r->entities().contains(1));
  // The earlier move was ignored while the node was shown, but make reads the current X of 250, so
  // the new rectangle lies 50 to the right of the old one.
  EXPECT_DOUBLE_EQ(s.r->entities().at(1)->Rect.Min.X(), rect.Min.X() + 50);
}

// Type 7 lies outside the art table and covers the default colours. Types 0 and 1 fall back to
// squares because the scene is built without any strip.
TEST(NodeRenderer, PlaceholderSquaresWithHalos) {
  struct Case {
    int type;
    Color square;
    Color halo;
  };
  const Case cases[] = {
      {0, {0, 255, 255, 255}, {235, 185, 70, 64}},
      {1, {0, 255, 0, 255}, {210, 60, 150, 64}},
      {7, {200, 200, 200, 255}, {235, 185, 70, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(nodePlaceholderColour(c.type), c.square);
    EXPECT_EQ(nodeHaloColour(c.type), c.halo);
    NodeScene s(false);
    s.r->Sync({{3, node(3, c.type, 300, 200, 100)}});
    ASSERT_TRUE(s.r->entities().contains(3));
    EXPECT_TRUE(s.r->halos().contains(3));
    EXPECT_FALSE(s.r->shadows().contains(3));
    const Image img = s.frame();
    // The square spans 270 to 330 across and 170 to 230 down. This pixel is about 41 from the
    // centre, past the halo's radius of 31.5, so it shows the plain colour. The samples at x = 269
    // and 331 below fall just outside the square's sides.
    EXPECT_EQ(img.At(271, 171), gr::Premultiply(c.square));  // a corner, beyond the halo
    EXPECT_EQ(img.At(328, 228), gr::Premultiply(c.square));
    EXPECT_NE(img.At(269, 200), gr::Premultiply(c.square));
    EXPECT_NE(img.At(331, 200), gr::Premultiply(c.square));
    // The halo lies over the square's middle.
    EXPECT_NE(img.At(300, 200), gr::Premultiply(c.square));
  }
}

}  // namespace
}  // namespace corv::renderer
