/*
 * Checks order feedback against numbers worked out by hand, using real worlds and scenes. The
 * Lines tests call Sync in fours, because only every fourth call redraws, and read end points back
 * from the sprites' boxes. The Ghost tests swap the process-wide asset file system and reset the
 * building art cache after each swap. ghostImage keeps its first answer for each type and
 * validity, so Antenna is asked for only without files and EggSac only with them, whatever order
 * the tests run in.
 */
#include "internal/engine/renderer/feedback.h"

#include <gtest/gtest.h>

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/combatscene_test.h"

namespace corv::renderer {
namespace {

using command::Command;
using command::CommandType;
namespace gr = grevel::render;

// Stop, Move and HoldPosition have no case of their own in markerColor and share its default
// green. Each row is also tried as rejected, which must override the type.
TEST(MarkerColours, ByTypeAndRejectedWhateverTheType) {
  struct row {
    CommandType t;
    Pixel c;
  };
  for (const row& r :
       {row{CommandType::Stop, {73, 235, 110, 235}}, row{CommandType::Move, {73, 235, 110, 235}},
        row{CommandType::Attack, {235, 64, 64, 235}}, row{CommandType::Gather, {235, 188, 73, 235}},
        row{CommandType::Build, {138, 207, 235, 235}}, row{CommandType::AttackMove, {235, 129, 36, 235}},
        row{CommandType::HoldPosition, {73, 235, 110, 235}}, row{CommandType::Patrol, {82, 156, 235, 235}}}) {
    EXPECT_EQ(markerColor(r.t, false), r.c) << static_cast<int>(r.t);
    EXPECT_EQ(markerColor(r.t, true), (Pixel{172, 51, 51, 220})) << static_cast<int>(r.t);
  }
  EXPECT_EQ(markerRadius(0), 22);
  EXPECT_EQ(markerRadius(1), 18);
  EXPECT_EQ(markerRadius(2), 13);
  EXPECT_EQ(markerRadius(3), 8);
  // A step past the last keeps the smallest size, and a negative age counts as step 0. At 0.44 s,
  // 0.44 / 0.45 * 4 is about 3.9, so step 3.
  EXPECT_EQ(markerRadius(9), 8);
  EXPECT_EQ(markerStep(-1), 0);
  EXPECT_EQ(markerStep(0.44), 3);
}

// ---- order lines --------------------------------------------------------------------------------------

struct Lines : ::testing::Test {
  // Must stay declared before wp, whose initialiser reads s.ctx.
  combatscene::Scene s;
  std::unique_ptr<world::World> w = world::NewSized(2000, 2000);
  WaypointRenderer wp{s.ctx};

  // Owner 0 is the viewer that sync passes, so by default the unit's orders are drawn.
  unit::Unit* mite(double x, double y, int owner = 0) {
    return w->SpawnUnit(unit::UnitType::Mite, owner, x, y);
  }
  static Command move(double x, double y) {
    Command c;
    c.Type = CommandType::Move;
    c.TargetX = x;
    c.TargetY = y;
    return c;
  }
  // Four frames: the lines are redrawn on the fourth.
  void sync(std::span<const uint64_t> sel) {
    // Any four calls in a row hold exactly one redraw. Keeping the total a multiple of four puts
    // it on the last call, after the test's changes.
    for (int i = 0; i < 4; ++i) wp.Sync(w.get(), sel, 0);
  }
  // The end points a one-pixel line sprite covers: its corner and far corner.
  static std::array<double, 4> span(const gr::RenderablePtr& r) {
    // GetDims counts both end pixels, hence the - 1. The result is the smaller corner and then the
    // larger, so it does not tell which end the line started from.
    const auto d = r->GetDims();
    return {r->X(), r->Y(), r->X() + d.X() - 1, r->Y() + d.Y() - 1};
  }
};

TEST_F(Lines, OnlyQueuedOrdersDrawAndOnlyEveryFourthFrame) {
  unit::Unit* u = mite(100, 100);  // 16 × 16: centre (108, 108)
  w->SetCommand(u->ID, move(300, 100));
  const uint64_t sel[] = {u->ID};
  // The fourth call does redraw, but a unit with a current order and no queue gets no lines.
  sync(sel);
  EXPECT_TRUE(wp.lines().empty());
  w->QueueCommand(u->ID, move(300, 300));
  // Calls five to seven leave the empty list alone although an order is now queued; the eighth
  // draws the current order and then the queued one.
  for (int i = 0; i < 3; ++i) wp.Sync(w.get(), sel, 0);
  EXPECT_TRUE(wp.lines().empty());
  wp.Sync(w.get(), sel, 0);
  ASSERT_EQ(wp.lines().size(), 2u);
  EXPECT_EQ(span(wp.lines()[0]), (std::array<double, 4>{108, 108, 308, 108}));
  EXPECT_EQ(span(wp.lines()[1]), (std::array<double, 4>{308, 108, 308, 308}));
  EXPECT_EQ(wp.lines()[0]->GetLayer(), 30);
  // Another player's unit, or no selection, draws nothing; old lines go.
  const auto old = wp.lines()[0];
  sync({});
  EXPECT_TRUE(wp.lines().empty());
  EXPECT_EQ(old->GetLayer(), gr::UndrawLayer);
}

TEST_F(Lines, AnAttackOnAVanishedTargetIsSkipped) {
  unit::Unit* u = mite(100, 100);
  unit::Unit* foe = mite(500, 500, 1);
  w->SetCommand(u->ID, move(300, 100));
  Command atk;
  atk.Type = CommandType::Attack;
  // No unit or structure has this id, so orderPoint gives nothing and the order adds no line. The
  // move and the second attack remain, which makes two.
  atk.TargetID = 999;
  w->QueueCommand(u->ID, atk);
  Command atk2 = atk;
  atk2.TargetID = foe->ID;
  w->QueueCommand(u->ID, atk2);
  const uint64_t sel[] = {u->ID};
  sync(sel);
  ASSERT_EQ(wp.lines().size(), 2u);
  EXPECT_EQ(span(wp.lines()[1]), (std::array<double, 4>{308, 108, 508, 508}));  // from the move's point
}

TEST_F(Lines, TwelveUnitsAtMostAndNoRallyAfterThem) {
  std::vector<uint64_t> sel;
  // Each unit has a current and a queued order, so two lines. Twelve units give 24; the thirteenth
  // stops the loop before the structure at the end is reached.
  for (int i = 0; i < 13; ++i) {
    unit::Unit* u = mite(100 + 30 * i, 100);
    w->SetCommand(u->ID, move(100 + 30 * i, 300));
    w->QueueCommand(u->ID, move(100 + 30 * i, 400));
    sel.push_back(u->ID);
  }
  building::Building* b = w->SpawnBuilding(building::BuildingType::EggSac, 0, 800, 800);
  w->CompleteBuilding(b);
  w->SetRallyPoint(0, b->ID, 700, 700);
  sel.push_back(b->ID);
  sync(sel);
  EXPECT_EQ(wp.lines().size(), 24u);
  // Alone, the structure draws its line, pole and flag.
  const uint64_t only[] = {b->ID};
  sync(only);
  EXPECT_EQ(wp.lines().size(), 3u);
}

TEST_F(Lines, RallyLinePoleAndFlagFallBackFromAVanishedNode) {
  building::Building* b = w->SpawnBuilding(building::BuildingType::EggSac, 0, 800, 800);  // 128 × 128
  w->CompleteBuilding(b);
  resource::Node* n = w->SpawnNode(resource::ResourceType::Biomass, 600, 500, 100);
  ASSERT_TRUE(w->SetRallyNode(0, b->ID, n->ID));
  // Gives the stored point a value of its own, so the lines show whether the node or the fallback
  // was used.
  b->RallyX = 700;
  b->RallyY = 700;
  b->RallySet = true;
  const uint64_t sel[] = {b->ID};
  sync(sel);
  ASSERT_EQ(wp.lines().size(), 3u);
  // The structure's centre is 800 + 128 / 2 = 864. The node comes first only because it is the
  // smaller corner.
  EXPECT_EQ(span(wp.lines()[0]), (std::array<double, 4>{n->X, n->Y, 864, 864}));
  // Copied while the node still exists; n must not be read after the erase.
  const double nx = n->X, ny = n->Y;
  w->Nodes.erase(n->ID);
  sync(sel);
  ASSERT_EQ(wp.lines().size(), 3u);
  EXPECT_EQ(span(wp.lines()[0]), (std::array<double, 4>{700, 700, 864, 864}));
  // Were the node's x also 700, the fallback could not be told from it by that coordinate.
  EXPECT_NE(nx, 700);
  (void)ny;
  // The pole rises 14.4 px; the 9 × 6 flag hangs from its top.
  EXPECT_EQ(wp.lines()[1]->X(), 700);
  EXPECT_NEAR(wp.lines()[1]->Y(), 685.6, 1);
  EXPECT_EQ(wp.lines()[2]->X(), 700);
  EXPECT_DOUBLE_EQ(wp.lines()[2]->Y(), 700 - 14.4);
  EXPECT_EQ(wp.lines()[2]->GetDims(), (grevel::intgeom::Point2{9, 6}));
}

TEST_F(Lines, OrderPoints) {
  unit::Unit* foe = mite(500, 500, 1);
  resource::Node* n = w->SpawnNode(resource::ResourceType::Energy, 50, 60, 100);
  struct row {
    CommandType t;
    uint64_t target;
    std::optional<std::pair<double, double>> want;
  };
  // A target of (10, 20) and half sizes 5 and 6 give (15, 26). The foe's centre is 500 + 8, and
  // 4242 stands for a target that is gone.
  for (const row& r :
       {row{CommandType::Move, 0, std::pair{15.0, 26.0}}, row{CommandType::Build, 0, std::pair{15.0, 26.0}},
        row{CommandType::AttackMove, 0, std::pair{15.0, 26.0}},
        row{CommandType::Patrol, 0, std::pair{15.0, 26.0}},
        row{CommandType::Attack, foe->ID, std::pair{508.0, 508.0}},
        row{CommandType::Attack, 4242, std::nullopt}, row{CommandType::Gather, n->ID, std::pair{n->X, n->Y}},
        row{CommandType::Gather, 4242, std::nullopt}, row{CommandType::Stop, 0, std::nullopt},
        row{CommandType::HoldPosition, 0, std::nullopt}}) {
    Command c;
    c.Type = r.t;
    c.TargetX = 10;
    c.TargetY = 20;
    c.TargetID = r.target;
    EXPECT_EQ(orderPoint(*w, c, 5, 6), r.want) << static_cast<int>(r.t);
  }
  EXPECT_EQ(waypointColor(CommandType::Attack), (Pixel{170, 60, 53, 170}));
  EXPECT_EQ(waypointColor(CommandType::AttackMove), (Pixel{170, 60, 53, 170}));
  EXPECT_EQ(waypointColor(CommandType::Gather), (Pixel{166, 140, 53, 170}));
  EXPECT_EQ(waypointColor(CommandType::Build), (Pixel{166, 140, 53, 170}));
  EXPECT_EQ(waypointColor(CommandType::Patrol), (Pixel{60, 113, 170, 170}));
  EXPECT_EQ(waypointColor(CommandType::Move), (Pixel{60, 160, 86, 170}));
}

// ---- ghost --------------------------------------------------------------------------------------------

TEST(Ghost, WithoutArtOnlyTheBox) {
  // With no files to read, the type has no art. The reset drops art an earlier test may have
  // loaded.
  grevel::fileutil::SetAssetFS(nullptr);
  resetBuildingArtCache();
  combatscene::Scene s;
  GhostRenderer g(s.ctx);
  g.Update(building::BuildingType::Antenna, 100, 50, true, 400, 300);  // 64 × 64
  EXPECT_FALSE(g.art());
  ASSERT_TRUE(g.box());
  // The cursor less the viewport's corner and half the box: 400 - 100 - 32 = 268 and 300 - 50 - 32
  // = 218.
  EXPECT_EQ(g.box()->X(), 268);
  EXPECT_EQ(g.box()->Y(), 218);
  EXPECT_EQ(g.box()->GetDims(), (grevel::intgeom::Point2{64, 64}));
  EXPECT_EQ(g.box()->GetLayer(), 10);
  const auto green = g.box();
  g.Update(building::BuildingType::Antenna, 100, 50, true, 410, 300);
  EXPECT_EQ(g.box(), green);  // moved, not remade
  // Only the validity differs, but that changes the colour, so the old box is undrawn and
  // replaced.
  g.Update(building::BuildingType::Antenna, 100, 50, false, 410, 300);
  EXPECT_NE(g.box(), green);
  EXPECT_EQ(green->GetLayer(), gr::UndrawLayer);
  g.Hide();
  EXPECT_FALSE(g.box());
  EXPECT_EQ(translucent(true), (Pixel{21, 77, 35, 90}));
  EXPECT_EQ(translucent(false), (Pixel{92, 23, 23, 100}));
}

TEST(Ghost, TintedArtStandsOnTheCursor) {
  // SetAssetFS takes its address, so it is static, and the test sets null again before it ends.
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  resetBuildingArtCache();
  const BuildingArtPtr art = buildingArtFor(building::BuildingType::EggSac);
  ASSERT_TRUE(art);
  for (bool valid : {true, false}) {
    const ghostPicture g = ghostImage(building::BuildingType::EggSac, valid);
    ASSERT_TRUE(g.img);
    EXPECT_EQ(g.img, ghostImage(building::BuildingType::EggSac, valid).img);  // cached
    const Image& src = *art->frames[0];
    const int tint[3] = {valid ? 90 : 255, valid ? 255 : 70, valid ? 140 : 60};
    for (int y = 0; y < src.height; y += 7)
      for (int x = 0; x < src.width; x += 5) {
        const Pixel p = src.At(x, y), q = g.img->At(x, y);
        EXPECT_EQ(q.a, p.a);
        // The same whole-number steps as ghostImage, so the match is exact. For a valid site an
        // opaque pixel with green 100 gives (300 + 510) / 5 = 162.
        EXPECT_EQ(q.r, (3 * p.r + 2 * (p.a * tint[0] / 255)) / 5);
        EXPECT_EQ(q.g, (3 * p.g + 2 * (p.a * tint[1] / 255)) / 5);
        EXPECT_EQ(q.b, (3 * p.b + 2 * (p.a * tint[2] / 255)) / 5);
      }
  }
  combatscene::Scene s;
  GhostRenderer g(s.ctx);
  g.Update(building::BuildingType::EggSac, 100, 50, true, 400, 300);
  ASSERT_TRUE(g.art());
  EXPECT_EQ(g.art()->X(), 300 - art->gx);
  EXPECT_EQ(g.art()->Y(), 250 - art->gy);
  EXPECT_EQ(g.art()->Opacity(), 154u);
  // Holding the old sprite lets its layer be read after Hide, and keeps its address from being
  // reused, which would spoil the comparison below.
  const auto first = g.art();
  g.Hide();
  EXPECT_EQ(first->GetLayer(), gr::UndrawLayer);
  g.Update(building::BuildingType::EggSac, 100, 50, false, 400, 300);
  EXPECT_NE(g.art(), first);
  EXPECT_EQ(g.artKey(), (ghostKey{building::BuildingType::EggSac, false}));
  grevel::fileutil::SetAssetFS(nullptr);
  resetBuildingArtCache();
}

TEST(Ghost, ATypeWithoutArtDropsThePreviousPicture) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  resetBuildingArtCache();
  combatscene::Scene s;
  GhostRenderer g(s.ctx);
  g.Update(building::BuildingType::EggSac, 100, 50, true, 400, 300);
  const auto eggSac = g.art();
  ASSERT_TRUE(eggSac);
  // Now a type that has no picture is armed.
  grevel::fileutil::SetAssetFS(nullptr);
  resetBuildingArtCache();
  // The rest of the test means nothing if this type has a picture, so it stops here.
  ASSERT_FALSE(ghostImage(building::BuildingType::Antenna, true).img);
  g.Update(building::BuildingType::Antenna, 100, 50, true, 420, 300);
  EXPECT_FALSE(g.art());
  EXPECT_FALSE(g.artKey());
  EXPECT_EQ(eggSac->GetLayer(), gr::UndrawLayer);
  ASSERT_TRUE(g.box());
  EXPECT_EQ(g.box()->GetDims(), (grevel::intgeom::Point2{64, 64}));
  EXPECT_EQ(g.box()->X(), 420 - 100 - 32);
  // The picture comes back, on a sprite of its own, when a type with art is armed again.
  grevel::fileutil::SetAssetFS(&tree);
  resetBuildingArtCache();
  g.Update(building::BuildingType::EggSac, 100, 50, true, 400, 300);
  ASSERT_TRUE(g.art());
  EXPECT_NE(g.art(), eggSac);
  EXPECT_NE(g.art()->GetLayer(), gr::UndrawLayer);
  EXPECT_EQ(g.artKey(), (ghostKey{building::BuildingType::EggSac, true}));
  grevel::fileutil::SetAssetFS(nullptr);
  resetBuildingArtCache();
}

// ---- ability ring -------------------------------------------------------------------------------------

TEST(AbilityRing, RadiusFloorAndSharedWholePixels) {
  combatscene::Scene s;
  AbilityCursor a(s.ctx);
  a.Show(100, 50, 400, 300, 5);
  // 5 is raised to the least radius of 8, and the picture is twice that wide.
  EXPECT_EQ(a.radius(), 8);
  EXPECT_EQ(a.ring()->GetRGBA()->width, 16);
  a.Show(100, 50, 400, 300, 30.2);
  const auto ring = a.ring();
  EXPECT_EQ(a.radius(), 30);
  a.Show(100, 50, 420, 300, 30.9);
  // 30.9 is cut to 30 like 30.2 before it, so the same ring moves to 420 - 100 - 30 = 290; 31
  // below needs a new one.
  EXPECT_EQ(a.ring(), ring);
  EXPECT_EQ(ring->X(), 420 - 100 - 30);
  EXPECT_EQ(ring->Y(), 300 - 50 - 30);
  EXPECT_EQ(ring->GetLayer(), 10);
  a.Show(100, 50, 420, 300, 31);
  EXPECT_NE(a.ring(), ring);
  EXPECT_EQ(ring->GetLayer(), gr::UndrawLayer);
  a.Hide();
  EXPECT_FALSE(a.ring());
  EXPECT_EQ(a.radius(), 0);
}

}  // namespace
}  // namespace corv::renderer
