#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;

double widthOf(BuildingType t) { return building::StatsFor(t).Width; }
double heightOf(BuildingType t) { return building::StatsFor(t).Height; }

// A finished structure, laying its silk or power at once.
building::Building* standing(World& w, BuildingType t, int owner, double x, double y) {
  building::Building* b = w.SpawnBuilding(t, owner, x, y);
  w.CompleteBuilding(b);
  return b;
}

// The error's text, or "ok".
std::string verdict(const std::optional<base::Error>& err) { return err ? err->Message() : "ok"; }

TEST(Placement, ErrorsAreFixedValuesWithTheirTexts) {
  EXPECT_EQ(ErrBlocked.Message(), "site is blocked");
  EXPECT_EQ(ErrNoDeposit.Message(), "extractor must be built on an untapped deposit");
  EXPECT_EQ(ErrNoSilk.Message(), "rivuziva must build on their own silk");
  EXPECT_EQ(ErrNoPower.Message(), "vavuzoviv must build inside a power field");
  // Callers tell them apart by identity, not by text.
  EXPECT_FALSE(base::Error("site is blocked").Is(ErrBlocked));
}

TEST(Placement, TheWorldsEdges) {
  auto w = NewSized(2000, 1600);
  const BuildingType hq = BuildingType::BoneMarrow;
  ASSERT_EQ(widthOf(hq), 128);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x, y;
    bool ok;
  } cases[] = {
      {0, 0, true},           {-1, 0, false},
      {0, -1, false},         {2000 - 128, 0, true},
      {2000 - 127, 0, false},  // right edge one unit beyond the world
      {0, 1600 - 128, true},  {0, 1600 - 127, false},
      {nan, 0, false},        {0, std::numeric_limits<double>::infinity(), false},
      {-1e300, 0, false},
  };
  for (const auto& c : cases) {
    const auto err = w->CanPlace(hq, c.x, c.y);
    if (c.ok) {
      EXPECT_FALSE(err) << c.x << "," << c.y << ": " << verdict(err);
    } else {
      ASSERT_TRUE(err) << c.x << "," << c.y;
      EXPECT_TRUE(err->Is(ErrBlocked)) << c.x << "," << c.y << ": " << err->Message();
    }
    // The player check passes the ground's refusal on unchanged.
    EXPECT_EQ(verdict(w->CanPlaceFor(0, hq, c.x, c.y)), c.ok ? "ok" : "site is blocked");
  }
}

TEST(Placement, StructuresAndTerrainBlockByOneCell) {
  auto w = NewSized(2000, 2000);
  const BuildingType hq = BuildingType::BoneMarrow;
  standing(*w, hq, 1, 0, 0);  // cells 0-7 in both directions
  EXPECT_EQ(verdict(w->CanPlace(hq, 128, 0)), "ok") << "touching is not overlapping";
  EXPECT_EQ(verdict(w->CanPlace(hq, 112, 0)), "site is blocked") << "one column shared";
  EXPECT_EQ(verdict(w->CanPlace(hq, 0, 112)), "site is blocked") << "one row shared";

  // One blocked terrain cell in the last row and column of a free site.
  EXPECT_EQ(verdict(w->CanPlace(hq, 512, 512)), "ok");
  w->Grid.SetCollidable((512 + 127) / 16, (512 + 127) / 16, true);
  EXPECT_EQ(verdict(w->CanPlace(hq, 512, 512)), "site is blocked");
}

TEST(Placement, ExtractorsNeedAnUntappedBiomassDeposit) {
  const BuildingType ex = BuildingType::SilkExtractor;
  const double ew = widthOf(ex), eh = heightOf(ex);
  ASSERT_LE(ew, 90) << "the fixture puts two extractors side by side";
  const double nx = 800, ny = 800;
  // Top-left corner that puts the extractor's centre dx to the right of the node.
  auto siteAt = [&](double dx) { return std::pair{nx + dx - ew / 2, ny - eh / 2}; };

  {
    auto w = NewSized(2000, 2000);
    w->SpawnNode(resource::ResourceType::Biomass, nx, ny, 500);
    auto [x56, y56] = siteAt(56);
    auto [x57, y57] = siteAt(57);
    EXPECT_EQ(verdict(w->CanPlace(ex, x56, y56)), "ok") << "56 from the node counts";
    EXPECT_EQ(verdict(w->CanPlace(ex, x57, y57)), "extractor must be built on an untapped deposit");
    // The deposit rule is the ground's: it holds for every player and every faction's extractor.
    EXPECT_EQ(verdict(w->CanPlaceFor(2, BuildingType::DrillRig, x57, y57)),
              "extractor must be built on an untapped deposit");
    // Other structures need no deposit.
    EXPECT_EQ(verdict(w->CanPlace(BuildingType::CocoonCluster, x57, y57)), "ok");

    // An enemy's extractor, still under construction, taps the deposit.
    w->SpawnBuilding(BuildingType::DrillRig, 1, nx - 50 - widthOf(BuildingType::DrillRig) / 2,
                     ny - heightOf(BuildingType::DrillRig) / 2);
    EXPECT_EQ(verdict(w->CanPlace(ex, x56, y56)), "extractor must be built on an untapped deposit");
  }
  {
    auto w = NewSized(2000, 2000);
    resource::Node* n = w->SpawnNode(resource::ResourceType::Biomass, nx, ny, 0);
    w->SpawnNode(resource::ResourceType::Energy, nx, ny, 500);
    auto [x, y] = siteAt(0);
    EXPECT_EQ(verdict(w->CanPlace(ex, x, y)), "extractor must be built on an untapped deposit")
        << "a depleted biomass node and an energy node are no deposit";
    n->Amount = 1;
    EXPECT_EQ(verdict(w->CanPlace(ex, x, y)), "ok");
  }
}

TEST(Placement, RivuzivaBuildOnTheirOwnSilk) {
  auto w = NewSized(3000, 2000);
  const BuildingType mill = BuildingType::SilkMill;
  standing(*w, BuildingType::EggSac, 0, 100, 100);   // silk 380 around (164, 164)
  standing(*w, BuildingType::EggSac, 1, 2000, 100);  // a rival's silk
  const double mw = widthOf(mill), mh = heightOf(mill);
  auto centredAt = [&](double cx, double cy) { return std::pair{cx - mw / 2, cy - mh / 2}; };

  auto [inX, inY] = centredAt(164 + 300, 164);
  EXPECT_EQ(verdict(w->CanPlaceFor(0, mill, inX, inY)), "ok");
  EXPECT_EQ(verdict(w->CanPlaceFor(1, mill, inX, inY)), "rivuziva must build on their own silk")
      << "an enemy's silk does not carry a mill";
  auto [outX, outY] = centredAt(1200, 1200);
  EXPECT_EQ(verdict(w->CanPlaceFor(0, mill, outX, outY)), "rivuziva must build on their own silk");
  // Only the player check knows the faction rules.
  EXPECT_EQ(verdict(w->CanPlace(mill, outX, outY)), "ok");
  // The headquarters and the extractor stand anywhere the ground allows.
  EXPECT_EQ(verdict(w->CanPlaceFor(0, BuildingType::EggSac, outX, outY)), "ok");
  w->SpawnNode(resource::ResourceType::Biomass, 1400, 1400, 100);
  EXPECT_EQ(
      verdict(w->CanPlaceFor(0, BuildingType::SilkExtractor, 1400 - widthOf(BuildingType::SilkExtractor) / 2,
                             1400 - heightOf(BuildingType::SilkExtractor) / 2)),
      "ok");
  // The ground's error wins over the silk rule.
  EXPECT_EQ(verdict(w->CanPlaceFor(0, mill, -1, outY)), "site is blocked");

  EXPECT_TRUE(needsSilk(mill));
  EXPECT_FALSE(needsSilk(BuildingType::EggSac));
  EXPECT_FALSE(needsSilk(BuildingType::SilkExtractor));
  EXPECT_FALSE(needsSilk(BuildingType::StemCellCluster));
}

TEST(Placement, VavuzovivBuildInsideTheirPower) {
  auto w = NewSized(3000, 2000);
  const BuildingType line = BuildingType::AssemblyLine;
  standing(*w, BuildingType::Foundry, 0, 100, 100);  // power 380 around (164, 164)
  const double lw = widthOf(line), lh = heightOf(line);
  auto centredAt = [&](double cx, double cy) { return std::pair{cx - lw / 2, cy - lh / 2}; };

  auto [x380, y380] = centredAt(164 + 380, 164);
  auto [x381, y381] = centredAt(164 + 381, 164);
  EXPECT_EQ(verdict(w->CanPlaceFor(0, line, x380, y380)), "ok");
  EXPECT_EQ(verdict(w->CanPlaceFor(0, line, x381, y381)), "vavuzoviv must build inside a power field");
  EXPECT_EQ(verdict(w->CanPlaceFor(1, line, x380, y380)), "vavuzoviv must build inside a power field")
      << "another player's field does not help";
  // A site still under construction gives no power yet.
  w->SpawnBuilding(BuildingType::Foundry, 1, 400, 700);
  auto [nearX, nearY] = centredAt(464, 764 + 200);
  EXPECT_EQ(verdict(w->CanPlaceFor(1, line, nearX, nearY)), "vavuzoviv must build inside a power field");
  // The Foundry, the Battery Bank and the Drill Rig need no power; Rirudi Viruzezo need no tissue.
  auto [farX, farY] = centredAt(2500, 1500);
  for (const BuildingType t : {BuildingType::Foundry, BuildingType::BatteryBank, BuildingType::Thymus}) {
    EXPECT_EQ(verdict(w->CanPlaceFor(0, t, farX, farY)), "ok") << building::String(t);
  }
  w->SpawnNode(resource::ResourceType::Biomass, 2500, 1000, 100);
  EXPECT_EQ(verdict(w->CanPlaceFor(0, BuildingType::DrillRig, 2500 - widthOf(BuildingType::DrillRig) / 2,
                                   1000 - heightOf(BuildingType::DrillRig) / 2)),
            "ok");
}

}  // namespace
}  // namespace corv::world
