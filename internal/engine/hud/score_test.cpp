/*
 * Tests the score screen from its pure helpers up to the finished pixels. The helpers are checked
 * with plain numbers and strings. Show is checked through the sprite frame it leaves behind, where
 * an unchanged frame means nothing was repainted. The look is checked by calling paint directly on
 * images of 1920 × 1080, where the scale is 1 and positions can be worked out by hand.
 */
#include "internal/engine/hud/score.h"

#include <gtest/gtest.h>

#include "internal/engine/hud/menu_picture_test.h"

namespace corv::hud {
namespace {

// There is one colour for two columns, so the second heading uses the fallback. Labels containing
// "lost" become the lower-is-better rows.
ScoreView twoPlayers() {
  ScoreView v;
  v.Title = "Victory";
  v.Subtitle = "All rival structures destroyed · 12:34";
  v.Columns = {"You", "Computer"};
  v.Colours = {{90, 200, 255, 255}};
  for (const char* label : {"Units trained", "Units lost", "Structures built", "Structures lost",
                            "Resources gathered", "Enemies killed"}) {
    v.Rows.push_back({label, {12, 9}, std::string(label).find("lost") != std::string::npos});
  }
  v.Footer = "Press Esc to leave";
  return v;
}

TEST(ScorePanelRect, SizesAndClipping) {
  ScoreView v = twoPlayers();
  EXPECT_EQ(ScorePanelRect(1920, 1080, 1, v), hudart::MakeRect(535, 229, 1385, 851)) << "850 × 622, centred";

  // Ten columns would need 330 + 2000 + 120 = 2450 pixels, more than the window allows.
  v.Columns.assign(10, "P");
  hudart::Rect many = ScorePanelRect(1920, 1080, 1, v);
  EXPECT_EQ(many.Max.X - many.Min.X, 1880) << "clipped to the window less 40";

  v.Columns.clear();
  hudart::Rect none = ScorePanelRect(1920, 1080, 1, v);
  EXPECT_EQ(none.Max.X - none.Min.X, 330 + 200 + 120) << "no columns size it as one";

  // Forty rows would need 41 * 46 + 300 = 2186 pixels; the height is held at 1080 - 40, which
  // leaves 20 above and below.
  v.Rows.assign(40, {"r", {1}, false});
  hudart::Rect tall = ScorePanelRect(1920, 1080, 1, v);
  EXPECT_EQ(tall.Max.Y - tall.Min.Y, 1040);
  EXPECT_EQ(tall.Min.Y, 20);
}

// Ties are all picked, even when the whole row is equal, while a single value never is, as it has
// nothing to beat.
TEST(ScoreBest, PicksTheBestOfARow) {
  struct Case {
    std::vector<int64_t> values;
    bool fewer;
    std::vector<bool> want;
  } cases[] = {
      {{4, 9, 9}, false, {false, true, true}},
      {{4, 9, 9}, true, {true, false, false}},
      {{7}, false, {false}},
      {{}, false, {}},
      {{3, 3}, true, {true, true}},
      {{-5, 0}, true, {true, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScoreBest({"x", c.values, c.fewer}), c.want) << c.values.size();
}

TEST(ScoreViewString, EveryFieldChangesIt) {
  const ScoreView base = twoPlayers();
  const std::string k = String(base);
  EXPECT_NE(k.find("Title:\"Victory\""), std::string::npos) << k;
  // Seven copies, each with one change, so a part missing from the text shows up under its index.
  std::vector<ScoreView> changed(7, base);
  changed[0].Title = "Defeat";
  changed[1].Subtitle += ".";
  changed[2].Columns[1] = "CPU";
  changed[3].Colours[0].A = 254;
  changed[4].Rows[2].Values[0] = 13;
  changed[5].Rows[1].Fewer = false;
  changed[6].Footer.clear();
  for (size_t i = 0; i < changed.size(); ++i) EXPECT_NE(String(changed[i]), k) << i;
  // Splitting a text differently never prints the same.
  ScoreView a, b;
  a.Columns = {"a b", "c"};
  b.Columns = {"a", "b c"};
  EXPECT_NE(String(a), String(b));
}

// The stack has to be declared before the screen: members are initialised in this order and the
// screen is built from it.
struct ScoreScreenTest : ::testing::Test {
  std::shared_ptr<grevel::render::DrawStack> stack = testpic::newStack();
  ScoreScreen screen{unit::Race::Rivuziva, stack};
  std::shared_ptr<const draw::spriteFrame> frame() const { return screen.Panel().sprite()->frame(); }
};

TEST_F(ScoreScreenTest, HiddenUntilShownWithASize) {
  EXPECT_FALSE(screen.Open());
  // The sprite has a frame from the start, but one without an image, which is how a hidden panel
  // looks here.
  ASSERT_TRUE(frame());
  EXPECT_EQ(frame()->img, nullptr);
  EXPECT_EQ(screen.Panel().sprite()->GetLayer(), 50);

  screen.Show(0, 1080, 1, twoPlayers());
  EXPECT_TRUE(screen.Open()) << "a size of 0 opens the screen";
  EXPECT_EQ(frame()->img, nullptr) << "but paints nothing";
  screen.Show(1920, -3, 1, twoPlayers());
  EXPECT_EQ(frame()->img, nullptr);
}

TEST_F(ScoreScreenTest, RepaintsOnlyWhenTheKeyChanges) {
  const ScoreView v = twoPlayers();
  screen.Show(960, 540, 1, v);
  // Holding on to the frame keeps its address from being reused, so comparing pointers reliably
  // tells a repaint from a kept picture.
  auto first = frame();
  ASSERT_TRUE(first->img);
  EXPECT_EQ(first->img->width, 960);
  screen.Show(960, 540, 1, v);
  EXPECT_EQ(frame(), first) << "the same view twice paints once";
  // Two decimals go into the key, so 1.004 is written as 1.00, the same as 1.
  screen.Show(960, 540, 1.004, v);
  EXPECT_EQ(frame(), first) << "scale changes under 0.005 keep the picture";

  ScoreView other = v;
  other.Rows[0].Values[1] = 10;
  screen.Show(960, 540, 1.004, other);
  EXPECT_NE(frame()->img, first->img);
  auto second = frame();
  screen.Show(961, 540, 1.004, other);
  EXPECT_NE(frame()->img, second->img);
}

TEST_F(ScoreScreenTest, VeilPanelAndStripes) {
  ScoreView v = twoPlayers();
  v.Rows[1].Values.clear();  // not drawn, but row 2 stays an even, striped row
  Image img(1920, 1080);
  screen.paint(img, 1, v);
  EXPECT_EQ(img.At(5, 5), (grevel::render::Pixel{1, 2, 3, 200})) << "the veil outside the panel";
  EXPECT_EQ(img.At(535 + 425, 229 + 3).a, 255) << "the framed panel";

  // The two pictures differ only in whether row 2 has values, so any differing pixel belongs to
  // that row.
  ScoreView noThird = v;
  noThird.Rows[2].Values.clear();
  Image without(1920, 1080);
  screen.paint(without, 1, noThird);
  // Row i's band starts at T + 170 + 14 + 46 i with T = 229 + 22; the stripe spans x from 595 to
  // 1325 and its rows from 6 into the band to 4 before its end. Sample right of the value columns.
  const int y0 = 229 + 22 + 170 + 14;
  // With y0 = 435, row 2 begins at 527 and its stripe covers y from 533 up to 569. The samples at
  // 537 and 530 lie inside and above it, and x = 1326 is just past its right end.
  const int x = 1320;
  EXPECT_NE(img.At(x, y0 + 2 * 46 + 10), without.At(x, y0 + 2 * 46 + 10)) << "row 2 is striped";
  EXPECT_EQ(img.At(x, y0 + 46 + 10), without.At(x, y0 + 46 + 10)) << "row 1 has no values: nothing drawn";
  EXPECT_EQ(img.At(x, y0 + 2 * 46 + 3), without.At(x, y0 + 2 * 46 + 3)) << "above the stripe";
  EXPECT_EQ(img.At(1326, y0 + 2 * 46 + 10), without.At(1326, y0 + 2 * 46 + 10)) << "right of the stripe";
}

TEST_F(ScoreScreenTest, PickedValuesAreBoldInTheValueColour) {
  ScoreView v = twoPlayers();
  v.Rows = {{"Units trained", {9, 4}, false}};
  // Without player colours nothing but the theme decides how the picture looks.
  v.Colours.clear();
  Image best(1920, 1080), worst(1920, 1080);
  screen.paint(best, 1, v);
  v.Rows[0].Values = {4, 9};
  screen.paint(worst, 1, v);
  // The first value column is centred on 607 + 330 + 100 (the width does not depend on the rows);
  // its text lies in the row's band.
  const hudart::RGBA value = screen.theme().Value;
  // Counts only exact matches of the colour, so the blended edges of letters are left out. The
  // window spans 30 pixels either side of the column centre at 1037 and is one row high.
  auto valueLike = [&](const Image& img) {
    int n = 0;
    const int top = ScorePanelRect(1920, 1080, 1, v).Min.Y + 22 + 170 + 14;
    for (int y = top; y < top + 46; ++y)
      for (int x = 1007; x < 1067; ++x) {
        auto p = img.At(x, y);
        if (p.a == 255 && p.r == value.R && p.g == value.G && p.b == value.B) ++n;
      }
    return n;
  };
  // In the first picture the column holds the winning 9, in the second the losing 4, which is
  // drawn in the ordinary text colour.
  EXPECT_GT(valueLike(best), 20);
  EXPECT_EQ(valueLike(worst), 0);
}

}  // namespace
}  // namespace corv::hud
