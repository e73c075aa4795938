// The overlays compared with committed pictures (with a small tolerance for the font rasteriser).
// To keep the committed pictures small, each is drawn at 960×540 (the overlays scale with the
// window) and only the part that carries the content is compared: the menu's rows, arrows and
// focused-row help, and the score table with its columns and best values. To renew them, run with
// CORV_UPDATE_GOLDEN=1 and look at the new pictures first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "internal/engine/hud/menu_picture_test.h"
#include "internal/engine/hud/menu_views_test.h"
#include "internal/engine/hud/score.h"

namespace corv::hud {
namespace {

TEST(OverlayGolden, PauseMenuRowsAt960x540) {
  GameMenu menu(unit::Race::Rivuziva, testpic::newStack());
  const MenuView v = testviews::pauseMenu();
  Image img(960, 540);
  const menuGeom g = menuGeomFor(960, 540, 1, v);
  menu.paint(img, g, v);
  // Two bands stacked into one picture: the first two rows (a plain row with its key, then the
  // focused value row with its arrows) and the focused row's help under the last row.
  const int pad = 4;
  const int x0 = g.rows.front().Min.X - pad, x1 = g.rows.front().Max.X + pad;
  const Image flat = testpic::flatten(img);
  const Image rows = draw::crop(flat, {x0, g.rows[0].Min.Y - pad, x1, g.rows[1].Max.Y + pad});
  const Image help =
      draw::crop(flat, {x0, g.helpY - 12, x1, g.helpY + static_cast<int>(std::lround(22 * g.k)) + 4});
  Image both(rows.width, rows.height + help.height);
  grevel::render::DrawImage(both, rows, 0, 0);
  grevel::render::DrawImage(both, help, 0, rows.height);
  testpic::expectGolden("menu_rows_960x540.png", both);
}

TEST(OverlayGolden, ScoreTableAt960x540) {
  ScoreView v;
  v.Title = "Defeat";
  v.Subtitle = "Your last structure fell  ·  9:05";
  v.Columns = {"You", "Computer", "Ally"};
  v.Colours = {{120, 222, 255, 255}, {235, 96, 80, 255}};
  v.Rows = {{"Units trained", {31, 44, 31}, false},
            {"Units lost", {31, 12, 20}, true},
            {"Resources gathered", {8250, 11900, 6400}, false},
            {"Skipped", {}, false},
            {"Enemies destroyed", {12, 31, 5}, false}};
  v.Footer = "Enter  back to the menu";
  ScoreScreen screen(unit::Race::RirudiViruzezo, testpic::newStack());
  Image img(960, 540);
  screen.paint(img, 1, v);
  // The table inside the frame: the column heads and the first three rows (a best value in each,
  // the lower-is-better row among them).
  const double s = std::min(960 / 1920.0, 540 / 1080.0);
  const auto S = [&](double n) { return static_cast<int>(std::lround(n * s)); };
  const hudart::Rect p = ScorePanelRect(960, 540, s, v);
  const draw::Box table{p.Min.X + S(22 + 30), p.Min.Y + S(22 + 140), p.Max.X - S(22 + 30),
                        p.Min.Y + S(22 + 326)};
  testpic::expectGolden("score_table_960x540.png", draw::crop(testpic::flatten(img), table));
}

}  // namespace
}  // namespace corv::hud
