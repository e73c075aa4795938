#include "internal/engine/renderer/gut.h"

#include <gtest/gtest.h>

#include "internal/engine/renderer/unitscene_test.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;
using unit::UnitType;

TEST(GutImage, SizesAndStages) {
  EXPECT_EQ(gutSize(12), 10);
  EXPECT_EQ(gutSize(13.7), 10);
  EXPECT_EQ(gutSize(40), 32);
  const struct {
    double digested;
    int stage;
  } cases[] = {{0, 0}, {-0.5, 0}, {0.16, 0}, {0.17, 1}, {0.5, 3}, {0.99, 5}, {1, 5}, {3, 5}};
  for (const auto& c : cases) EXPECT_EQ(gutStage(c.digested), c.stage) << c.digested;
  unit::Gut g;
  g.Total = 0;
  g.Left = 5;
  EXPECT_EQ(gutStage(g.Digested()), 0);
}

TEST(GutImage, SacWithThePreyInsideFadingByStage) {
  unitscene::Scene s;  // a mite sheet; every other type has no art
  const Image empty = gutImage(UnitType::Fangboi, 32, 0);
  EXPECT_EQ(empty.At(16, 16).a, 38);  // nearly clear in the middle
  EXPECT_EQ(empty.At(0, 0).a, 0);     // outside the disc
  const Image fresh = gutImage(UnitType::Mite, 32, 0);
  const Image late = gutImage(UnitType::Mite, 32, 5.0 / 6);
  bool inside = false;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool differs = !(fresh.At(x, y) == empty.At(x, y));
      // The 30-pixel prey lies at offset 1: the outer ring of pixels stays bare sac.
      if (x == 0 || y == 0 || x == 31 || y == 31) {
        EXPECT_FALSE(differs) << x << "," << y;
      }
      inside = inside || differs;
    }
  EXPECT_TRUE(inside);
  // Late in digestion the prey covers less of the sac.
  EXPECT_LT(late.At(16, 16).a, fresh.At(16, 16).a);
}

TEST(GutRenderer, ShowsOnlyOverDrawnLivingUnitsWithAGut) {
  unitscene::Scene s;
  double now = 10;
  GutRenderer g(s.ctx, *s.r, [&now] { return now; });
  unit::Unit eater = unitscene::worldUnit(1, UnitType::Mite, 0, 100, 100);
  eater.Gut = unit::Gut{UnitType::Mite, 1, 30, 3, 6};
  unit::Unit hidden = unitscene::worldUnit(2, UnitType::Mite, 1, 300, 100);
  hidden.Gut = eater.Gut;
  std::map<uint64_t, unit::Unit> drawn{{1, eater}};
  std::map<uint64_t, unit::Unit> world{{1, eater}, {2, hidden}};
  s.r->Sync(drawn, {});
  g.Sync(world);
  ASSERT_TRUE(g.sprites().contains(1));
  EXPECT_FALSE(g.sprites().contains(2));  // no body: no gut
  const auto pic = g.sprites().at(1)->GetRGBA();
  ASSERT_TRUE(pic);
  const Rect r = visualRect(eater.X, eater.Y, eater.Width, eater.Height);
  EXPECT_EQ(pic->width, gutSize(r.w));

  // The gut empties: gone at the next Sync.
  world[1].Gut.reset();
  g.Sync(world);
  EXPECT_TRUE(g.sprites().empty());
  world[1].Gut = eater.Gut;
  g.Sync(world);
  EXPECT_TRUE(g.sprites().contains(1));
  world[1].Alive = false;
  g.Sync(world);
  EXPECT_TRUE(g.sprites().empty());
  EXPECT_EQ(g.pictureCount(), 1u);
}

}  // namespace
}  // namespace corv::renderer
