/*
 * Checks the caching of HUD icons and portraits by counting calls into a fake picture source. A
 * test fills the maps of a countingSource, hands its callbacks to an icons cache and reads the
 * counters after repeated look-ups. The callbacks capture the countingSource by address, so it
 * must be declared before the cache and outlive it.
 */
#include "internal/engine/hud/icons.h"

#include <gtest/gtest.h>

#include <map>

namespace corv::hud {
namespace {

// A solid square picture of side n.
IconPtr solid(int n, uint8_t v) {
  auto img = std::make_shared<grevel::render::Image>(n, n);
  img->Fill({v, v, v, 255});
  return img;
}

// Pictures by type, and how often each look-up was made.
struct countingSource {
  // A type missing from its map stands for one without art: the unit callback then answers null,
  // the two list callbacks an empty list.
  std::map<unit::UnitType, IconPtr> units;
  std::map<building::BuildingType, std::vector<IconPtr>> buildings;
  std::map<unit::UnitType, std::vector<IconPtr>> cells;
  int unitAsks = 0, buildingAsks = 0, cellAsks = 0;

  iconSource source() {
    iconSource s;
    s.unitFrame = [this](unit::UnitType t) -> IconPtr {
      ++unitAsks;
      auto it = units.find(t);
      return it == units.end() ? nullptr : it->second;
    };
    s.buildingFrames = [this](building::BuildingType b) -> std::vector<IconPtr> {
      ++buildingAsks;
      auto it = buildings.find(b);
      return it == buildings.end() ? std::vector<IconPtr>{} : it->second;
    };
    s.idleCells = [this](unit::UnitType t) -> std::vector<IconPtr> {
      ++cellAsks;
      auto it = cells.find(t);
      return it == cells.end() ? std::vector<IconPtr>{} : it->second;
    };
    return s;
  }
};

TEST(IconCache, AsksTheLoaderOncePerSize) {
  countingSource src;
  src.units[unit::UnitType::Mite] = solid(40, 200);
  src.buildings[building::BuildingType::EggSac] = {solid(60, 90), solid(60, 120)};
  icons c(src.source());

  // A type without art: none, cached as none.
  EXPECT_FALSE(c.unit(unit::UnitType::Spiderling, 48));
  EXPECT_FALSE(c.unit(unit::UnitType::Spiderling, 48));
  EXPECT_EQ(src.unitAsks, 1);
  // The size is part of the key even for a cached miss, so 32 asks again after 48.
  EXPECT_FALSE(c.unit(unit::UnitType::Spiderling, 32));
  EXPECT_EQ(src.unitAsks, 2) << "once per size";

  const IconPtr mite = c.unit(unit::UnitType::Mite, 48);
  ASSERT_TRUE(mite);
  EXPECT_EQ(mite->width, 48);
  // Compares pointers: the second look-up must return the same picture object, not an equal copy.
  EXPECT_EQ(c.unit(unit::UnitType::Mite, 48), mite);
  EXPECT_EQ(src.unitAsks, 3);

  EXPECT_TRUE(c.building(building::BuildingType::EggSac, 48));
  EXPECT_TRUE(c.building(building::BuildingType::EggSac, 48));
  EXPECT_FALSE(c.building(building::BuildingType::SilkMill, 48));
  EXPECT_FALSE(c.building(building::BuildingType::SilkMill, 48));
  // Four look-ups of two types make two asks; SilkMill's missing art is remembered too.
  EXPECT_EQ(src.buildingAsks, 2);

  // Portraits are cached as well.
  EXPECT_EQ(c.buildingPortrait(building::BuildingType::EggSac, 48).size(), 2u);
  EXPECT_EQ(c.buildingPortrait(building::BuildingType::EggSac, 48).size(), 2u);
  // A portrait asks for itself although the icon of the same size is already cached: 2 + 1 = 3.
  EXPECT_EQ(src.buildingAsks, 3);
}

TEST(IconCache, PortraitFallsBack) {
  countingSource src;
  src.units[unit::UnitType::Mite] = solid(40, 200);
  // All eight entries share one picture, as the test looks at the frame count alone.
  src.cells[unit::UnitType::Spiderling] = std::vector<IconPtr>(8, solid(32, 150));
  icons c(src.source());

  // With the sheet's idle cells: eight frames.
  EXPECT_EQ(c.unitPortrait(unit::UnitType::Spiderling, 40).size(), 8u);
  // Without a sheet description (no idle cells): the single icon.
  const std::vector<IconPtr> one = c.unitPortrait(unit::UnitType::Mite, 40);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], c.unit(unit::UnitType::Mite, 40));
  // Without any art: an empty list, asked once.
  EXPECT_TRUE(c.unitPortrait(unit::UnitType::Widow, 40).empty());
  // Read after the first Widow look-up, so the check holds however many asks that one took.
  const int asks = src.cellAsks;
  EXPECT_TRUE(c.unitPortrait(unit::UnitType::Widow, 40).empty());
  EXPECT_EQ(src.cellAsks, asks);
}

}  // namespace
}  // namespace corv::hud
