/*
 * Checks where the map is fitted, how its terrain is tinted and who appears on it, by painting
 * small worlds and reading single pixels back. The shared fixture paints 320 world units into 80
 * pixels, so something centred on (cx, cy) is looked for at (cx / 4, cy / 4). Exact tints are
 * pinned in one test alone; the others compare terrain with the fixture's own art, so they hold
 * whatever the tints are. Fog, exposure and cloaking are set on the world before painting, because
 * the painter reads them at that moment.
 */
#include "internal/engine/hud/minimap.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/domain/fog/fog.h"
#include "internal/domain/world/world.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::hud {
namespace {

using grevel::render::Pixel;
using hudart::MakeRect;
using unit::UnitType;

// Images hold Pixel while the palette is in hudart::RGBA, so expected colours pass through here
// before they are compared.
Pixel px(hudart::RGBA c) { return {c.R, c.G, c.B, c.A}; }

// The owners' team colours.
hudart::RGBA teamColourForTest(int owner) {
  // Taken from the renderer's palette, so the marker checks follow a change of team colours; only
  // the grey of owner -1 is pinned to numbers below.
  const grevel::render::Color c = renderer::PlayerColor(owner);
  return {c.r, c.g, c.b, c.a};
}

// The short side is rounded to the nearest pixel: 208 × 2000 / 3000 = 138.67 gives 139 rows. A
// world side of zero or less gives the whole square, even for a negative size, where the rectangle
// runs from -20 to 0. A very thin map may round to no rows at all, as 1 × 1 / 3000 does.
TEST(Minimap, Fit) {
  struct {
    int size, w, h;
    hudart::Rect want;
  } cases[] = {
      {208, 3000, 2000, MakeRect(0, 34, 208, 173)}, {208, 2000, 3000, MakeRect(34, 0, 173, 208)},
      {208, 2000, 2000, MakeRect(0, 0, 208, 208)},  {270, 4000, 4000, MakeRect(0, 0, 270, 270)},
      {208, 0, 2000, MakeRect(0, 0, 208, 208)},     {208, 3000, -1, MakeRect(0, 0, 208, 208)},
      {-20, 0, 0, MakeRect(-20, -20, 0, 0)},        {1, 3000, 1, MakeRect(0, 0, 1, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minimapFit(c.size, c.w, c.h), c.want) << c.size << " " << c.w << "x" << c.h;
  }
  // The 3000 × 2000 map leaves bars of 34 above and 35 below.
  const hudart::Rect r = minimapFit(208, 3000, 2000);
  EXPECT_EQ(r.Min.Y, 34);
  EXPECT_EQ(208 - r.Max.Y, 35);
}

TEST(Minimap, ArtTints) {
  Image src(80, 80);
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 80; ++x) src.Set(x, y, {0, 0, 0, 255});
  }
  // Two coloured pixels on black: bright channels show the cap at 255 (200 and 255 both end there
  // when lit), small ones the rounding down (10 becomes 14), and black shows what the unseen
  // version adds by itself.
  src.Set(0, 0, {200, 255, 10, 255});
  src.Set(5, 7, {100, 150, 200, 255});
  const minimapArt a = newMinimapArt(src, 9);
  ASSERT_EQ(a.lit.width, 80);
  ASSERT_EQ(a.fogged.height, 80);
  ASSERT_EQ(a.unseen.width, 80);
  struct {
    int x, y;
    Pixel lit, fogged, unseen;
  } cases[] = {
      {0, 0, {255, 255, 14, 255}, {155, 169, 112, 255}, {25, 31, 6, 255}},
      {5, 7, {145, 217, 255, 255}, {94, 107, 129, 255}, {15, 20, 28, 255}},
      {79, 79, {0, 0, 0, 255}, {0, 0, 0, 255}, {5, 5, 7, 255}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.lit.At(c.x, c.y), c.lit) << c.x << "," << c.y;
    EXPECT_EQ(a.fogged.At(c.x, c.y), c.fogged) << c.x << "," << c.y;
    EXPECT_EQ(a.unseen.At(c.x, c.y), c.unseen) << c.x << "," << c.y;
  }
  // The speckle follows the seed: seed 0xFFFFFFFF gives n = 2 at (0, 0) and 3 at (3, 2).
  const minimapArt b = newMinimapArt(src, 0xFFFFFFFFu);
  // With seed 9 this pixel was {25, 31, 6}; the other seed moves each channel down by one, so the
  // speckle shifts brightness and not hue.
  EXPECT_EQ(b.unseen.At(0, 0), (Pixel{24, 30, 5, 255}));
  EXPECT_EQ(b.unseen.At(3, 2), (Pixel{3, 3, 5, 255}));
  // An empty source must come through as empty art instead of being read.
  EXPECT_TRUE(newMinimapArt(Image(), 9).lit.Empty());
}

// A 320 × 320 world painted at side 80 (4 world units a pixel, 8 pixels a fog cell). The viewer,
// player 0, has explored the cells around (2, 2) and sees the cells around (7, 7).
class MinimapWorld : public testing::Test {
 protected:
  // The order of the fog calls matters. The first circle is revealed and then cleared, which
  // leaves it explored but out of sight; the second comes after the clearing and so stays in
  // sight. Clearing last would leave no visible cell.
  void SetUp() override {
    w = world::NewSized(320, 320);
    w->EnsurePlayer(0);
    w->EnsurePlayer(1);
    fog::Grid& g = w->Fog->Grid(0);
    g.RevealCircle(80, 80, 32);
    g.ClearVisible();
    g.RevealCircle(240, 240, 32);
    // Red grows with x and blue with y, so no two source pixels are alike and terrain drawn from
    // the wrong place shows up in a comparison.
    Image src(80, 80);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x)
        src.Set(x, y, {static_cast<uint8_t>(40 + x), 90, static_cast<uint8_t>(40 + y), 255});
    }
    art = newMinimapArt(src, 9);
  }

  // A unit whose centre is (cx, cy).
  unit::Unit* unitAt(UnitType t, int owner, double cx, double cy) {
    // SpawnUnit takes the top left corner, so half the size is taken off to put the centre on (cx,
    // cy), the point the marker is drawn around.
    const unit::Stats s = unit::StatsFor(t);
    return w->SpawnUnit(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
  }
  building::Building* buildingAt(building::BuildingType t, int owner, double cx, double cy) {
    const building::BuildingStats s = building::StatsFor(t);
    // Placed by its corner like a unit, then completed, so the tests deal with a finished
    // structure.
    building::Building* b = w->SpawnBuilding(t, owner, cx - s.Width / 2.0, cy - s.Height / 2.0);
    w->CompleteBuilding(b);
    return b;
  }
  Image paint() {
    // A new transparent image for each call, so markers of an earlier paint can't linger when a
    // test paints twice.
    Image dst(80, 80);
    paintMinimap(dst, art, *w, 0);
    return dst;
  }

  std::unique_ptr<world::World> w;
  minimapArt art;
};

TEST_F(MinimapWorld, TerrainByFogState) {
  const Image dst = paint();
  // Cell (7, 7) visible, (2, 2) explored, (0, 9) never seen.
  EXPECT_EQ(dst.At(60, 60), art.lit.At(60, 60));
  // A fog cell is 8 pixels wide, so pixel 20 lies in cell 2 and pixel 60 in cell 7.
  EXPECT_EQ(dst.At(20, 20), art.fogged.At(20, 20));
  EXPECT_EQ(dst.At(4, 76), art.unseen.At(4, 76));
  // Guards the checks above: if both tints were equal here, they would pass whichever version was
  // painted.
  EXPECT_NE(art.lit.At(60, 60), art.fogged.At(60, 60));
}

// One world holds every case, painted once. The centres lie at least 4 pixels apart along an axis,
// so that a marker and its outline don't cover the pixel read for another case.
TEST_F(MinimapWorld, WhoShows) {
  struct entry {
    const char* what;
    double cx, cy;
    bool shows;
    hudart::RGBA colour;
  };
  std::vector<entry> cases;

  unit::Unit* own = unitAt(UnitType::TrapDoor, 0, 232, 232);
  // Ownership comes before cloaking and fog: the viewer's own unit shows although it is cloaked.
  own->Cloaked = true;
  cases.push_back({"own cloaked unit in a visible cell", 232, 232, true, teamColourForTest(0)});
  unitAt(UnitType::Clanker, 1, 256, 232);
  cases.push_back({"enemy in a visible cell", 256, 232, true, teamColourForTest(1)});
  unit::Unit* hidden = unitAt(UnitType::Bugbot, 1, 224, 256);
  hidden->Cloaked = true;
  // Set explicitly, because a cloaked unit with Revealed above 0 does show to its enemies.
  hidden->Revealed = 0;
  cases.push_back({"cloaked enemy that VisibleTo rejects", 224, 256, false, {}});
  unitAt(UnitType::Clanker, 1, 80, 64);
  cases.push_back({"enemy in an explored cell", 80, 64, false, {}});
  unitAt(UnitType::Mite, 0, 16, 300);
  cases.push_back({"own unit in an unexplored cell", 16, 300, true, teamColourForTest(0)});
  // Nodes need only explored ground, unlike the enemy unit before them, which needs a cell in
  // sight.
  w->SpawnNode(resource::ResourceType::Biomass, 96, 80, 500);
  cases.push_back({"biomass node in an explored cell", 96, 80, true, kMinimapBiomass});
  w->SpawnNode(resource::ResourceType::Energy, 64, 96, 500);
  cases.push_back({"energy node in an explored cell", 64, 96, true, kMinimapEnergy});
  // An amount of 0 hides the node even in full sight.
  w->SpawnNode(resource::ResourceType::Energy, 248, 208, 0);
  cases.push_back({"empty node in a visible cell", 248, 208, false, {}});
  w->SpawnNode(resource::ResourceType::Energy, 300, 16, 500);
  cases.push_back({"node in an unexplored cell", 300, 16, false, {}});

  const Image dst = paint();
  for (const entry& c : cases) {
    const int x = static_cast<int>(c.cx / 4), y = static_cast<int>(c.cy / 4);
    if (c.shows) {
      EXPECT_EQ(dst.At(x, y), px(c.colour)) << c.what;
    } else {
      // The hidden cases are units of player 1 and energy nodes, so a marker painted by mistake
      // would leave one of these two colours at its centre. The outline check rules out a border
      // there as well.
      EXPECT_NE(dst.At(x, y), px(teamColourForTest(1))) << c.what;
      EXPECT_NE(dst.At(x, y), px(kMinimapEnergy)) << c.what;
      EXPECT_NE(dst.At(x, y), px(kMinimapOutline)) << c.what;
    }
  }
}

TEST_F(MinimapWorld, EnemyStructuresNeedSightOrExposure) {
  // A Foundry of player 1 in the explored cells, another in unexplored ground.
  buildingAt(building::BuildingType::Foundry, 1, 80, 80);
  // y = 260 falls in fog cell 8 of column 2, outside both revealed circles, so this one tests
  // exposure on ground never explored.
  buildingAt(building::BuildingType::Foundry, 1, 80, 260);
  const int ax = 20, ay = 20, bx = 20, by = 65;
  Image dst = paint();
  EXPECT_NE(dst.At(ax, ay), px(teamColourForTest(1)));
  EXPECT_NE(dst.At(bx, by), px(teamColourForTest(1)));

  // The key is the owner of the structures, not the viewer. Exposure lifts the fog for them
  // everywhere, explored or not.
  w->Exposed = std::map<int, bool>{{1, true}};
  dst = paint();
  EXPECT_EQ(dst.At(ax, ay), px(teamColourForTest(1)));
  EXPECT_EQ(dst.At(bx, by), px(teamColourForTest(1)));

  // In sight it shows without exposure; a structure of no owner is grey.
  w->Exposed.reset();
  buildingAt(building::BuildingType::Foundry, -1, 240, 240);
  dst = paint();
  EXPECT_EQ(dst.At(60, 60), px(teamColourForTest(-1)));
  EXPECT_EQ(teamColourForTest(-1), (hudart::RGBA{150, 150, 150, 255}));
}

TEST_F(MinimapWorld, MarkerSizes) {
  // Goliath 96 wide: 24 px, above 4: half-size 2. Mite 16 wide: exactly 4 px: half-size 1.
  unitAt(UnitType::Goliath, 0, 120, 120);
  unitAt(UnitType::Mite, 0, 200, 120);
  const Image dst = paint();
  const Pixel own = px(teamColourForTest(0));
  EXPECT_EQ(dst.At(30 + 2, 30), own);
  EXPECT_EQ(dst.At(30 + 3, 30), px(kMinimapOutline));
  EXPECT_EQ(dst.At(30, 30 - 2), own);
  EXPECT_EQ(dst.At(50 + 1, 30), own);
  EXPECT_EQ(dst.At(50 + 2, 30), px(kMinimapOutline));
  EXPECT_EQ(dst.At(50 + 1, 30 + 1), own);
  // The corner belongs to the outline too: it is a full square ring around the fill.
  EXPECT_EQ(dst.At(50 + 2, 30 + 2), px(kMinimapOutline));

  // A 64-wide structure on a 4000-wide map at fit width 208 (sx ≈ 19.2): half-size 1.
  auto big = world::NewSized(4000, 4000);
  // With no fog manager the structure shows without any cell being revealed.
  big->Fog.reset();
  building::Building* b = big->SpawnBuilding(building::BuildingType::SilkMill, 0, 1000, 1000);
  big->CompleteBuilding(b);
  b->Width = 64;  // the half-size follows the footprint's width alone
  Image dst2(208, 208);
  paintMinimap(dst2, newMinimapArt(Image(208, 208), 9), *big, 0);
  const double sx = 4000.0 / 208;
  // With the width set to 64 the centre is x = 1032, and 1032 / 19.23 = 53.7 falls in column 53.
  // The footprint is 64 / 19.23 = 3.3 pixels, not above 4, so columns 52 to 54 are filled and 51
  // and 55 are outline.
  const int cx = static_cast<int>((1000 + 32) / sx), cy = static_cast<int>((1000 + b->Height / 2) / sx);
  EXPECT_EQ(dst2.At(cx + 1, cy), own);
  EXPECT_EQ(dst2.At(cx + 2, cy), px(kMinimapOutline));
  EXPECT_EQ(dst2.At(cx - 2, cy), px(kMinimapOutline));
}

TEST(Minimap, MarkersAreCutAtTheFittedEdge) {
  // 320 × 160 at side 80: the map fills rows 20 to 59, bars above and below.
  auto w = world::NewSized(320, 160);
  w->Fog.reset();
  // Its centre falls on pixel (0, 20), the corner of the fitted map, so the fill would start at
  // row 19 and the outline at row 18. Both rows lie in the bar and must keep the background.
  w->SpawnNode(resource::ResourceType::Energy, 2, 2, 100);
  w->SpawnNode(resource::ResourceType::Biomass, 318, 158, 100);
  Image src(80, 40);
  const minimapArt art = newMinimapArt(src, 9);
  Image dst(80, 80);
  paintMinimap(dst, art, *w, 0);
  const Pixel bg = px(kMinimapBackground);
  EXPECT_EQ(dst.At(0, 20), px(kMinimapEnergy));
  EXPECT_EQ(dst.At(1, 21), px(kMinimapEnergy));
  EXPECT_EQ(dst.At(2, 20), px(kMinimapOutline));
  EXPECT_EQ(dst.At(0, 19), bg);
  EXPECT_EQ(dst.At(1, 18), bg);
  // The opposite corner: 318 / 4 and 158 / 4 round down to 79 and 39, and the bar of 20 puts the
  // centre on row 59.
  EXPECT_EQ(dst.At(79, 59), px(kMinimapBiomass));
  EXPECT_EQ(dst.At(79, 60), bg);
  EXPECT_EQ(dst.At(79, 61), bg);
  EXPECT_EQ(dst.At(77, 59), px(kMinimapOutline));
}

TEST_F(MinimapWorld, WithoutAGridForTheViewer) {
  // A separate world is needed, since the fixture has already made a grid for player 0.
  auto fresh = world::NewSized(320, 320);
  fresh->Exposed.reset();
  fresh->SpawnNode(resource::ResourceType::Energy, 160, 160, 500);
  const unit::Stats cs = unit::StatsFor(UnitType::Clanker);
  fresh->SpawnUnit(UnitType::Clanker, 1, 240 - cs.Width / 2.0, 240 - cs.Height / 2.0);
  fresh->SpawnUnit(UnitType::Clanker, 0, 80 - cs.Width / 2.0, 80 - cs.Height / 2.0);
  ASSERT_EQ(fresh->Fog->Lookup(0), nullptr);
  Image dst(80, 80);
  paintMinimap(dst, art, *fresh, 0);
  for (int y = 0; y < 80; y += 7) {
    for (int x = 0; x < 80; x += 7) {
      const Pixel p = dst.At(x, y);
      // Skips the viewer's own marker. This also passes over any outline, which is why the centres
      // of the node and the enemy are checked by themselves after the loop.
      if (p == px(teamColourForTest(0)) || p == px(kMinimapOutline)) continue;
      EXPECT_EQ(p, art.unseen.At(x, y)) << x << "," << y;
    }
  }
  EXPECT_NE(dst.At(40, 40), px(kMinimapEnergy));
  EXPECT_NE(dst.At(60, 60), px(teamColourForTest(1)));
  EXPECT_EQ(dst.At(20, 20), px(teamColourForTest(0)));
  EXPECT_EQ(fresh->Fog->Lookup(0), nullptr) << "painting must not make a grid";
  // The visibility query follows the same rule as the painter: without a grid only the viewer's
  // own things are seen, and asking makes no grid either.
  EXPECT_FALSE(minimapVisibleTo(*fresh, 0, 1, 240, 240));
  EXPECT_TRUE(minimapVisibleTo(*fresh, 0, 0, 240, 240));
  EXPECT_EQ(fresh->Fog->Lookup(0), nullptr);
}

TEST_F(MinimapWorld, WithoutAFogManagerAllIsLit) {
  // No manager at all means no fog, the opposite of a manager without a grid for the viewer, where
  // everything is unseen.
  w->Fog.reset();
  unitAt(UnitType::Clanker, 1, 20, 300);
  w->SpawnNode(resource::ResourceType::Energy, 300, 20, 500);
  const Image dst = paint();
  EXPECT_EQ(dst.At(40, 40), art.lit.At(40, 40));
  EXPECT_EQ(dst.At(4, 4), art.lit.At(4, 4));
  EXPECT_EQ(dst.At(5, 75), px(teamColourForTest(1)));
  EXPECT_EQ(dst.At(75, 5), px(kMinimapEnergy));
  EXPECT_TRUE(minimapVisibleTo(*w, 0, 1, 5, 5));
}

// Points outside the grid count as unseen rather than being read. At -40 the cell index is
// negative even when cut towards zero (-1.25 to -1), so it can't pass for cell 0.
TEST_F(MinimapWorld, VisibilityRules) {
  struct {
    int owner;
    double x, y;
    bool want;
    const char* what;
  } cases[] = {
      {0, 10, 310, true, "own, unexplored"},
      {1, 240, 240, true, "visible cell"},
      {1, 80, 80, false, "explored cell"},
      {1, 10, 310, false, "unexplored cell"},
      {1, 1000, 240, false, "beyond the grid"},
      {1, -40, 240, false, "left of the grid"},
      {-1, 240, 240, true, "no owner, visible cell"},
  };
  for (const auto& c : cases) EXPECT_EQ(minimapVisibleTo(*w, 0, c.owner, c.x, c.y), c.want) << c.what;

  unit::Unit* cloaked = unitAt(UnitType::Bugbot, 1, 240, 240);
  cloaked->Cloaked = true;
  EXPECT_FALSE(unitOnMinimap(*w, 0, *cloaked, 240, 240));
  cloaked->Revealed = 2;
  EXPECT_TRUE(unitOnMinimap(*w, 0, *cloaked, 240, 240));
  // The unit itself stands at (240, 240), but the position passed in decides the fog test, so a
  // revealed enemy is still hidden when asked about in an explored cell.
  EXPECT_FALSE(unitOnMinimap(*w, 0, *cloaked, 80, 80));
  unit::Unit* mine = unitAt(UnitType::Bugbot, 0, 10, 310);
  mine->Cloaked = true;
  EXPECT_TRUE(unitOnMinimap(*w, 0, *mine, 10, 310));
}

TEST_F(MinimapWorld, NothingToPaint) {
  Image empty;
  paintMinimap(empty, art, *w, 0);
  EXPECT_TRUE(empty.Empty());
  auto sizeless = world::NewSized(0, 0);
  Image dst(80, 80);
  paintMinimap(dst, art, *sizeless, 0);
  // A world without a size leaves even the background unpainted, unlike the thin world below,
  // which has a size but fits to no rows.
  EXPECT_EQ(dst, Image(80, 80)) << "stays transparent";
  // A side-1 panel of a long thin world fits to nothing: only the background, no crash.
  auto thin = world::NewSized(3000, 1);
  thin->SpawnNode(resource::ResourceType::Energy, 10, 0.5, 10);
  Image one(1, 1);
  paintMinimap(one, art, *thin, 0);
  EXPECT_EQ(one.At(0, 0), px(kMinimapBackground));
}

}  // namespace
}  // namespace corv::hud
