/*
 * Checks the conversion on a generated map with walls and plateaus, then on a bare one that must
 * give null layers.
 */
#include "internal/engine/terrainart/from_map.h"

#include <gtest/gtest.h>

namespace corv::terrainart {
namespace {

TEST(FromBuiltMap, CopiesSizeSeedWallsAndPlateaus) {
  const mapgen::Map built = mapgen::Build("Four Chambers", -9);
  const Map m = FromBuiltMap(built, -9);
  EXPECT_EQ(m.W, 5760);
  EXPECT_EQ(m.H, 5760);
  EXPECT_EQ(m.Seed, -9);
  ASSERT_NE(m.Walls, nullptr);
  ASSERT_EQ(m.Walls->discs.size(), built.Blockers.size());
  for (size_t i = 0; i < built.Blockers.size(); ++i) {
    const auto& b = built.Blockers[i];
    EXPECT_EQ(m.Walls->discs[i].X, b.X);
    EXPECT_EQ(m.Walls->discs[i].R, b.R);
    // A lower bound rather than equality, since overlapping discs can make a centre deeper than
    // its own radius.
    EXPECT_GE(m.Walls->depth(b.X, b.Y), b.R);  // each disc is filed where the painters look
  }
  ASSERT_NE(m.High, nullptr);
  // Equal counts also need every built plateau to have points, because the conversion skips empty
  // outlines.
  ASSERT_EQ(m.High->outlines.size(), built.Plateaus.size());
  for (const auto& s : built.Starts) EXPECT_GT(m.High->height(s[0], s[1]), 0);
  // The middle of the 5760-pixel map lies off every plateau, so its height is negative.
  EXPECT_LT(m.High->height(2880, 2880), 0);
}

TEST(FromBuiltMap, NoTerrainGivesNoLayers) {
  mapgen::Map bare;
  bare.W = 800;
  bare.H = 600;
  bare.Plateaus.push_back({});  // an outline without points is no plateau
  const Map m = FromBuiltMap(bare, 1);
  EXPECT_EQ(m.Walls, nullptr);
  EXPECT_EQ(m.High, nullptr);
}

}  // namespace
}  // namespace corv::terrainart
