/*
 * Checks the menu from its pure parts up to the whole object: the layout numbers, the row looks
 * and the view's text are tested directly, then GameMenu is driven through Show, Update, HitTest
 * and Hide on a draw stack of its own. Expected click positions come from calling menuGeomFor with
 * the same arguments as Update, so those tests depend on the layout tests holding. Repaints are
 * detected by comparing the published frame pointers.
 */
#include "internal/engine/hud/menu.h"

#include <gtest/gtest.h>

#include "internal/engine/hud/menu_picture_test.h"

namespace corv::hud {
namespace {

// Odd rows carry a value and so get arrows, even rows have none; tests pick row 0 or row 1
// depending on which kind they need.
MenuView rowsOf(int n) {
  MenuView v;
  v.Title = "Options";
  for (int i = 0; i < n; ++i)
    v.Rows.push_back({"Row " + std::to_string(i), i % 2 ? "On" : "", "", "", false, false});
  return v;
}

// The cases cover each branch of the height rule at k = 1. Eight rows fit: 8 * 62 + 250 = 746,
// centred at 167. Sixteen shrink to 39. Forty would get 790 / 40 - 10 = 9 and are held at 34,
// giving 40 * 44 + 250 = 2010 with the top pinned to 0. Zero rows leave only head and foot, 250.
TEST(MenuGeom, RowsShrinkToFitAndNeverBelow34) {
  struct Case {
    int rows;
    int rowH, boxH, boxY;
  } cases[] = {
      {8, 52, 746, 167},
      {16, 39, 1034, 23},
      {40, 34, 2010, 0},
      {0, 52, 250, 415},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    menuGeom g = menuGeomFor(1920, 1080, 1, rowsOf(c.rows));
    EXPECT_EQ(g.box.Max.Y - g.box.Min.Y, c.boxH);
    EXPECT_EQ(g.box.Min.Y, c.boxY);
    EXPECT_EQ(g.box.Min.X, 580);
    EXPECT_EQ(g.box.Max.X - g.box.Min.X, 760);
    ASSERT_EQ(g.rows.size(), static_cast<size_t>(c.rows));
    ASSERT_EQ(g.arrows.size(), static_cast<size_t>(c.rows));
    // The checks below read rows[0] and rows[1], so a case needs either no rows or at least two.
    if (c.rows == 0) continue;
    EXPECT_EQ(g.rows[0].Min.Y - g.box.Min.Y, 130) << "first row 130 below the box top";
    for (const hudart::Rect& r : g.rows) EXPECT_EQ(r.Max.Y - r.Min.Y, c.rowH);
    EXPECT_EQ(g.rows[1].Min.Y - g.rows[0].Max.Y, 10) << "rows 10 apart";
    EXPECT_EQ(g.rows[0].Min.X, 580 + 22 + 30);
    EXPECT_EQ(g.rows[0].Max.X, 1340 - 22 - 30);
  }
  menuGeom g = menuGeomFor(1920, 1080, 1, rowsOf(8));
  EXPECT_EQ(g.titleY, 167 + 22 + 52);
  EXPECT_EQ(g.subtitleY, g.titleY + 32);
  EXPECT_EQ(g.helpY, 167 + 130 + 8 * 62 + 30);
  EXPECT_EQ(g.footerY, 167 + 746 - 22 - 16);
  // Row 1 has a value: a row-high square at its right end and the same 220 further left.
  EXPECT_EQ(g.arrows[1].second, hudart::MakeRect(1288 - 52, g.rows[1].Min.Y, 1288, g.rows[1].Max.Y));
  EXPECT_EQ(g.arrows[1].first,
            hudart::MakeRect(1288 - 52 - 220, g.rows[1].Min.Y, 1288 - 220, g.rows[1].Max.Y));
  EXPECT_EQ(g.arrows[0], ArrowPair{}) << "no value, no arrows";
  // A large scale takes the window's width less S(40).
  const menuGeom big = menuGeomFor(1920, 1080, 2.5, rowsOf(2));
  // k is 2.5 here, so the wanted width S(760) = 1900 loses to 1920 - 100 = 1820, which leaves 50
  // on either side.
  EXPECT_EQ(big.box, hudart::MakeRect(50, big.box.Min.Y, 1870, big.box.Max.Y));
}

// Row 2 is both focused and warning, which shows that the two states act on different fields of
// the look.
TEST(MenuRowLook, StatesAndColours) {
  const hudart::Theme t = hudart::ThemeFor(unit::Race::Rivuziva);
  MenuView v = rowsOf(4);
  v.Rows[0].Disabled = v.Rows[0].Warn = true;
  v.Rows[1].Warn = true;
  v.Rows[2].Warn = true;
  v.Focus = 2;
  struct Case {
    int row;
    hudart::RGBA colour;
    hudart::CellState plate;
  } cases[] = {
      {0, t.Muted, hudart::CellDisabled},  // disabled beats warn
      {1, t.Warn, hudart::CellNormal},
      {2, t.Warn, hudart::CellActive},  // warn colours the label, the plate keeps its state
      {3, t.Text, hudart::CellNormal},
  };
  for (const Case& c : cases) {
    MenuRowLook look = menuRowLook(v, c.row, t);
    EXPECT_EQ(look.colour, c.colour) << c.row;
    EXPECT_EQ(look.plate, c.plate) << c.row;
  }
  v.Focus = -1;
  // With Focus at -1 no row may take the active plate, row 2 included, which had it a moment ago.
  for (int i = 0; i < 4; ++i) EXPECT_NE(menuRowLook(v, i, t).plate, hudart::CellActive) << i;
}

// Each copy differs from the base in exactly one field, so a field missing from String fails under
// its own index. A field added to MenuRow or MenuView needs a copy here too.
TEST(MenuViewString, EveryFieldChangesIt) {
  MenuView base = rowsOf(2);
  base.Rows[0].Help = "h";
  const std::string k = String(base);
  std::vector<MenuView> changed(10, base);
  changed[0].Title = "x";
  changed[1].Subtitle = "x";
  changed[2].Rows[0].Label = "x";
  changed[3].Rows[0].Value = "x";
  changed[4].Rows[0].Key = "x";
  changed[5].Rows[0].Help = "x";
  changed[6].Rows[0].Disabled = true;
  changed[7].Rows[0].Warn = true;
  changed[8].Focus = 1;
  changed[9].Footer = "x";
  for (size_t i = 0; i < changed.size(); ++i) EXPECT_NE(String(changed[i]), k) << i;
}

// The stack must be declared before the menu, since members are initialised in that order and the
// menu's initialiser reads it.
struct GameMenuTest : ::testing::Test {
  std::shared_ptr<grevel::render::DrawStack> stack = testpic::newStack();
  GameMenu menu{unit::Race::Vavuzoviv, stack};
  std::shared_ptr<const draw::spriteFrame> frame() const { return menu.Panel().sprite()->frame(); }
};

// Walks one menu through closed, shown, updated and hidden, asking for the same point in row 1 at
// each stage. That row spans x 632 to 1288 and y 359 to 411, with its arrows at 1016 to 1068 and
// 1236 to 1288.
TEST_F(GameMenuTest, HitsOnlyAfterAnUpdateWhileOpen) {
  const MenuView v = rowsOf(8);
  const menuGeom g = menuGeomFor(1920, 1080, 1, v);
  const hudart::Rect& row1 = g.rows[1];
  const int midY = (row1.Min.Y + row1.Max.Y) / 2;

  EXPECT_FALSE(menu.HitTest(row1.Min.X + 5, midY).ok) << "before any update";
  menu.Update(1920, 1080, 1, v);
  EXPECT_FALSE(menu.Open());
  EXPECT_EQ(frame()->img, nullptr) << "an update while closed does nothing";
  EXPECT_FALSE(menu.HitTest(row1.Min.X + 5, midY).ok);

  menu.Show();
  EXPECT_FALSE(menu.HitTest(row1.Min.X + 5, midY).ok) << "nothing before the first update after Show";
  menu.Update(1920, 1080, 1, v);
  ASSERT_TRUE(frame()->img);
  EXPECT_EQ(frame()->img->width, 1920);

  // The points sit on the edges: Min belongs to a rectangle and Max does not, so 1287 is the right
  // arrow and 1288 is a miss.
  struct Case {
    int x, y;
    GameMenu::Hit want;
  } cases[] = {
      {g.arrows[1].first.Min.X, midY, {1, -1, true}},
      {g.arrows[1].first.Max.X - 1, row1.Max.Y - 1, {1, -1, true}},
      {g.arrows[1].second.Min.X, row1.Min.Y, {1, +1, true}},
      {row1.Max.X - 1, midY, {1, +1, true}},
      {row1.Max.X, midY, {0, 0, false}},  // Max is outside
      {row1.Min.X, midY, {1, 0, true}},
      {g.arrows[1].first.Max.X, midY, {1, 0, true}},         // between the arrows: the row
      {g.rows[0].Max.X - 1, g.rows[0].Min.Y, {0, 0, true}},  // a row without a value has no arrows
      {row1.Min.X, row1.Max.Y + 2, {0, 0, false}},           // the gap
      {5, 5, {0, 0, false}},
  };
  for (const Case& c : cases) {
    GameMenu::Hit h = menu.HitTest(c.x, c.y);
    EXPECT_EQ(h.ok, c.want.ok) << c.x << "," << c.y;
    // A miss is compared in full as well, so it must come back with row 0 and arrow 0.
    EXPECT_EQ(h.row, c.want.row) << c.x << "," << c.y;
    EXPECT_EQ(h.arrow, c.want.arrow) << c.x << "," << c.y;
  }

  menu.Hide();
  EXPECT_FALSE(menu.HitTest(row1.Min.X + 5, midY).ok) << "after Hide";
  EXPECT_EQ(frame()->img, nullptr);
}

// An empty menu still paints its box and title. The scan runs down the window's centre column,
// which crosses that box, in steps of 7 pixels.
TEST_F(GameMenuTest, NoRowsGiveNoHits) {
  menu.Show();
  MenuView v;
  v.Title = "Paused";
  menu.Update(1920, 1080, 1, v);
  ASSERT_TRUE(frame()->img);
  for (int y = 0; y < 1080; y += 7) ASSERT_FALSE(menu.HitTest(960, y).ok) << y;
}

TEST_F(GameMenuTest, RepaintsOnlyOnAChange) {
  menu.Show();
  const MenuView v = rowsOf(8);
  menu.Update(1280, 720, 1, v);
  auto first = frame();
  // 1.004 prints as 1.00, so the key matches the first update's and the same frame must stay
  // published.
  menu.Update(1280, 720, 1.004, v);
  EXPECT_EQ(frame(), first) << "a scale change under 0.005";
  MenuView other = v;
  other.Focus = 3;
  menu.Update(1280, 720, 1.004, other);
  EXPECT_NE(frame(), first);
  auto second = frame();
  // The hit rectangles follow every update, painted or not.
  menu.Update(1280, 720, 1.0, other);
  EXPECT_EQ(frame(), second);
  menu.Update(1920, 1080, 1.0, other);
  const menuGeom g = menuGeomFor(1920, 1080, 1, other);
  // Row 7 starts at y = 731 in the new layout but spanned 489 to 524 at 1280 × 720, so rectangles
  // left from the earlier size would miss this point.
  EXPECT_EQ(menu.HitTest(g.rows[7].Min.X, g.rows[7].Min.Y).row, 7);
}

TEST_F(GameMenuTest, HelpOnlyForTheFocusedRow) {
  MenuView v = rowsOf(4);
  v.Rows[2].Help = "Changes how quickly the camera moves when the pointer touches the screen's edge.";
  // One layout serves all four paintings because menuGeomFor reads only the row count and which
  // values are empty, not Help or Focus.
  const menuGeom g = menuGeomFor(1920, 1080, 1, v);
  MenuView bare = v;
  bare.Rows[2].Help.clear();
  Image withHelp(1920, 1080), withoutHelp(1920, 1080);
  menu.paint(withHelp, g, v);
  menu.paint(withoutHelp, g, bare);
  EXPECT_EQ(withHelp, withoutHelp) << "Focus -1 shows no help";
  v.Focus = bare.Focus = 2;
  menu.paint(withHelp, g, v);
  menu.paint(withoutHelp, g, bare);
  // Only the help lines differ.
  int diffAbove = 0, diffHelp = 0;
  // The border at helpY - 30 is where the last row and its gap end, y = 669 here. A difference
  // above it would mean that help text changed something in the rows or the title. Every second
  // column is enough for the count.
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; x += 2)
      if (withHelp.At(x, y) != withoutHelp.At(x, y)) (y < g.helpY - 30 ? diffAbove : diffHelp)++;
  EXPECT_EQ(diffAbove, 0);
  EXPECT_GT(diffHelp, 100);
}

}  // namespace
}  // namespace corv::hud
