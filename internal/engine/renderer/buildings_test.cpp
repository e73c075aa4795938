/*
 * Drives the building renderer through whole frames and checks the state it keeps, mostly through
 * its read-outs and once through drawn pixels. A Scene supplies fixture art, a private draw stack
 * and a hand-moved clock; made() builds the structures, and each Scene::sync hands over the
 * complete map for one frame. A structure missing from the next map counts as vanished, so tests
 * remove one by leaving it out. Egg Sacs stand for types with art, Web Traps and Bone Marrows for
 * types without.
 */
#include "internal/engine/renderer/buildings.h"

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
using building::BuildingType;

// An Egg Sac strip of two 40 × 40 frames with a glow strip; every other type has no art.
void writeEggSacArt(const fixture::AssetTree& tree) {
  const std::string base = "assets/sprites/buildings/" + buildingSpriteName(BuildingType::EggSac);
  Image strip(80, 40);
  for (int i = 0; i < 2; ++i) {
    Image f(40, 40);
    fixture::paintCell(f, 40, 0, 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) strip.Set(40 * i + x, y, f.At(x, y));
  }
  fixture::writePic(tree.path(base + ".png"), strip);
  fixture::writeText(tree.path(base + ".json"), R"({"frames": 2, "scale": 1, "groundX": 20, "groundY": 30})");
  Image glow(20, 10);
  glow.Fill({200, 140, 40, 255});
  fixture::writePic(tree.path(base + "_glow.png"), glow);
}

// Members are built in the order written: the caller map comes before the bus that points to it,
// and the renderer is last. The clock function set in the constructor captures this, so a Scene
// must stay where it was made.
struct Scene {
  fixture::AssetTree tree;
  std::unique_ptr<grevel::event::CallerMap> callers = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree collisionTree;
  grevel::collision::Tree mouseTree;
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  double wall = 100;
  std::unique_ptr<BuildingRenderer> r;

  Scene() {
    // The art has to be on disk before the renderer first asks for it.
    writeEggSacArt(tree);
    auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = stop;
    ctx->CallerMap = callers.get();
    ctx->Handler = bus.get();
    ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
    ctx->CollisionTree = &collisionTree;
    ctx->MouseTree = &mouseTree;
    r = NewBuildingRenderer(ctx);
    r->frameNow = [this] { return wall; };
  }
  // The renderer goes first, while the context, trees and bus it works with are still alive.
  ~Scene() {
    r.reset();
    cancel();
  }
  // Time moves on after the call, so the next sync measures a step of 1/60 second.
  void sync(const std::map<uint64_t, building::Building>& m, const Selection& sel = {}) {
    r->Sync(m, sel);
    wall += 1.0 / 60;
  }
};

// A negative hp means full health; 0 is taken as it is.
building::Building made(uint64_t id, BuildingType t, int owner, double built, int hp = -1) {
  building::Building b = building::New(id, t, owner, 100, 200);
  b.Alive = true;
  b.BuiltPercent = built;
  b.MaxHP = building::StatsFor(t).MaxHP;
  b.HP = hp < 0 ? b.MaxHP : hp;
  return b;
}

TEST(BuildingRenderer, FrameStepsStartAtOneSixtiethAndStopAtATenth) {
  Scene s;
  // Sync is called directly here because the helper would move the clock. The first call has no
  // earlier time to measure from and takes 1/60; the five-second gap that follows is cut to 0.1.
  s.r->Sync({}, {});
  EXPECT_DOUBLE_EQ(s.r->frameDT(), 1.0 / 60);
  s.wall += 5;
  s.r->Sync({}, {});
  EXPECT_DOUBLE_EQ(s.r->frameDT(), 0.1);
}

TEST(BuildingRenderer, VanishingStructuresBurstFromStepNineOrWithoutArt) {
  struct Case {
    const char* name;
    BuildingType t;
    double built;
    bool bursts;
  };
  // With art, bursts begin at step 9 of 24, which is 0.375. A share of 0.37 gives 8.88, rounded
  // down to step 8, and stays quiet. Without art there are no steps, so even 0.05 bursts.
  const Case cases[] = {
      {"art, step 0", BuildingType::EggSac, 0, false},
      {"art, step 8 (just below 0.375)", BuildingType::EggSac, 0.37, false},
      {"art, step 9", BuildingType::EggSac, 0.375, true},
      {"art, finished", BuildingType::EggSac, 1, true},
      {"no art, barely started", BuildingType::WebTrap, 0.05, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    building::Building b = made(7, c.t, 1, c.built);
    s.sync({{7, b}});
    ASSERT_EQ(s.r->views().size(), 1u);
    // The entity-to-type map is shared by the whole program, so the test compares the change in
    // its size, not the size itself.
    const size_t before = entityBuildingTypeCount();
    s.sync({});
    EXPECT_TRUE(s.r->views().empty());
    EXPECT_TRUE(s.r->GetEntities().empty());
    EXPECT_EQ(entityBuildingTypeCount(), before - 1);
    EXPECT_EQ(!s.r->bursts().pending.empty(), c.bursts);
    if (c.bursts) {
      const auto& p = s.r->bursts().pending.front();
      EXPECT_EQ(p.race, building::StatsFor(c.t).Race);
      // The burst may lie off the centre, but by no more than one structure width and height.
      EXPECT_NEAR(p.x, b.X + b.Width / 2, b.Width);
      EXPECT_NEAR(p.y, b.Y + b.Height / 2, b.Height);
    }
  }
}

TEST(BuildingRenderer, NewOwnerGetsANewViewWithoutBursts) {
  Scene s;
  // The low 16 bits of 0x10005 are 5, the key that the views and entities use.
  building::Building b = made(0x10005, BuildingType::EggSac, 0, 1);
  s.sync({{b.ID, b}});
  ASSERT_TRUE(s.r->GetEntities().contains(5));  // keyed by the wire ID
  // Holding the old entity keeps its address from being reused, so the comparison with the new one
  // and the lookup by the old pointer below both mean something.
  const auto old = s.r->GetEntities().at(5);
  const auto oldFrame = s.r->views().at(5).bank->frames[0];
  b.OwnerID = 1;
  s.sync({{b.ID, b}});
  EXPECT_TRUE(s.r->bursts().pending.empty());
  EXPECT_NE(s.r->GetEntities().at(5), old);
  EXPECT_EQ(s.r->views().at(5).owner, 1);
  // Frames are painted per team, so a new owner must bring a different picture.
  EXPECT_NE(s.r->views().at(5).bank->frames[0], oldFrame);
  EXPECT_EQ(entityBuildingType(old.get()), std::nullopt);
  EXPECT_EQ(entityBuildingType(s.r->GetEntities().at(5).get()), BuildingType::EggSac);
}

TEST(BuildingRenderer, FinishingDropsTheConstructionAndStartsTheGlow) {
  Scene s;
  // Half built is 0.5 × 24 = step 12.
  building::Building b = made(3, BuildingType::EggSac, 0, 0.5);
  s.sync({{3, b}});
  EXPECT_EQ(s.r->views().at(3).built, 12);
  EXPECT_TRUE(s.r->views().at(3).buildFrame);
  EXPECT_TRUE(s.r->constructionBars().contains(3));
  {
    // The glow store is read under its mutex, and the block gives the lock back before the next
    // sync changes the store.
    std::scoped_lock lock(s.r->effects()->mu);
    // A structure's glow is keyed by its wire ID with the top bit set.
    EXPECT_FALSE(s.r->effects()->glows.contains(3 | uint64_t{1} << 63));
  }
  b.BuiltPercent = 1;
  s.sync({{3, b}});
  EXPECT_EQ(s.r->views().at(3).built, -1);
  EXPECT_FALSE(s.r->views().at(3).buildFrame);
  EXPECT_FALSE(s.r->constructionBars().contains(3));
  // Declared after the Scene, the lock is released before the renderer is torn down.
  std::scoped_lock lock(s.r->effects()->mu);
  EXPECT_TRUE(s.r->effects()->glows.contains(3 | uint64_t{1} << 63));
}

TEST(BuildingRenderer, Bars) {
  struct Case {
    const char* name;
    BuildingType t;
    int owner;
    double built;
    int hpTenths;  // of MaxHP
    bool selected;
    bool hpBar, conBar, bracket;
  };
  // The bars and the bracket are independent: selection alone brings no hit-point bar, a damaged
  // enemy shows one unselected, and the last row has all three at once, even without art.
  const Case cases[] = {
      {"full, selected: no bar", BuildingType::EggSac, 0, 1, 10, true, false, false, true},
      {"damaged enemy, unselected", BuildingType::EggSac, 3, 1, 5, false, true, false, false},
      {"building, full", BuildingType::EggSac, 0, 0.3, 10, false, false, true, false},
      {"no art, building, damaged, selected", BuildingType::WebTrap, 2, 0.5, 4, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    const int maxHP = building::StatsFor(c.t).MaxHP;
    building::Building b = made(4, c.t, c.owner, c.built, maxHP * c.hpTenths / 10);
    // The unselected cases still pass an entry, with the value false, so the renderer has to read
    // the value and not just find the key.
    s.sync({{4, b}}, {{4, c.selected}});
    EXPECT_EQ(s.r->hpBars().contains(4), c.hpBar);
    EXPECT_EQ(s.r->constructionBars().contains(4), c.conBar);
    EXPECT_EQ(s.r->brackets().contains(4), c.bracket);
    if (c.hpBar) {
      const auto& bar = s.r->hpBars().at(4);
      // Fill is the width's share in whole pixels: at 5 tenths, a bar 50 wide is filled for 25.
      EXPECT_EQ(bar.fill, bar.width * c.hpTenths / 10);
      auto img = bar.spr->GetRGBA();
      ASSERT_TRUE(img);
      // No case with this bar is at full health, so the last column lies outside the fill and
      // shows the bare background.
      EXPECT_EQ(img->At(img->width - 1, 0), BuildingHPBack);
    }
  }
}

TEST(BuildingRenderer, ConstructionFillStaysWithinOnePixelAndTheWidth) {
  // Shares at or below zero, and 0.001, must still show one column, while 0.9999 must not run past
  // the width. A share of 1 is left out because a finished structure has no construction bar.
  for (double built : {-0.5, 0.0, 0.001, 0.5, 0.9999}) {
    SCOPED_TRACE(built);
    Scene s;
    s.sync({{2, made(2, BuildingType::EggSac, 0, built)}});
    const auto& bar = s.r->constructionBars().at(2);
    EXPECT_GE(bar.fill, 1);
    EXPECT_LE(bar.fill, bar.width);
    auto img = bar.spr->GetRGBA();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->height, 5);
    // Column 0 is inside even the shortest fill. Both colours are translucent, so the pixel is the
    // blend of the two.
    EXPECT_EQ(img->At(0, 0), over(ConstructionFill, ConstructionBack));
  }
}

TEST(BuildingRenderer, WebPlatformOnlyUnderFinishedTrapsAndShared) {
  Scene s;
  building::Building a = made(1, BuildingType::WebTrap, 0, 0.5);
  building::Building b = made(2, BuildingType::WebTrap, 1, 1);
  b.X = 600;
  s.sync({{1, a}, {2, b}});
  EXPECT_FALSE(s.r->platforms().contains(1));
  ASSERT_TRUE(s.r->platforms().contains(2));
  a.BuiltPercent = 1;
  s.sync({{1, a}, {2, b}});
  ASSERT_EQ(s.r->platforms().size(), 2u);
  // These refer into the renderer's map; the last sync removes trap 2, after which p2 must not be
  // used.
  const auto& p1 = s.r->platforms().at(1);
  const auto& p2 = s.r->platforms().at(2);
  // Comparing pointers shows that both traps use the very same picture, runs and shadow mask, not
  // equal copies.
  EXPECT_EQ(p1.web->GetRGBA(), p2.web->GetRGBA());
  EXPECT_EQ(p1.web->Prepared(), p2.web->Prepared());
  EXPECT_EQ(p1.shadow->frame()->mask, p2.shadow->frame()->mask);
  EXPECT_EQ(p1.web->GetRGBA()->width, 312);
  s.sync({{1, a}});
  EXPECT_FALSE(s.r->platforms().contains(2));
}

TEST(BuildingRenderer, TypeWithoutArtDrawsItsFallbackBoxWithRing) {
  Scene s;
  building::Building b = made(9, BuildingType::BoneMarrow, 0, 1, 10);
  s.sync({{9, b}});
  const buildingView& v = s.r->views().at(9);
  EXPECT_FALSE(v.bank);
  // Without art the build step stays at -2 even for a finished structure, so -1 cannot be relied
  // on to mean finished for every type.
  EXPECT_EQ(v.built, -2);
  EXPECT_TRUE(v.ring);
  EXPECT_FALSE(v.body);
  EXPECT_EQ(buildingFallbackColour(BuildingType::BoneMarrow), (Color{200, 50, 50, 255}));
  EXPECT_EQ(buildingFallbackColour(BuildingType::WebTrap), (Color{150, 150, 150, 255}));
  // The view starts at (0, 0), so the structure's world centre is also its pixel, and 800 × 600
  // leaves room for it.
  Image img(800, 600);
  s.ctx->DrawStack->PreDraw();
  s.ctx->DrawStack->DrawToScreen(img, {0, 0}, 800, 600);
  const double cx = b.X + b.Width / 2, cy = b.Y + b.Height / 2;
  // The centre pixel lies within the box, and the box is opaque, so the empty picture behind it
  // does not show through.
  EXPECT_EQ(img.At(static_cast<int>(cx), static_cast<int>(cy)), gr::Premultiply({200, 50, 50, 255}));
}

}  // namespace
}  // namespace corv::renderer
