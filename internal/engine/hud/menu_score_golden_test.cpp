// The overlays compared with committed pictures (with a small tolerance for the font rasteriser).
// To renew them, run with CORV_UPDATE_GOLDEN=1 and look at the new pictures first.
#include <gtest/gtest.h>

#include "internal/engine/hud/menu_picture_test.h"
#include "internal/engine/hud/menu_views_test.h"
#include "internal/engine/hud/score.h"

namespace corv::hud {
namespace {

TEST(OverlayGolden, PauseMenuAt1280x720) {
  GameMenu menu(unit::Race::Rivuziva, testpic::newStack());
  const MenuView v = testviews::pauseMenu();
  Image img(1280, 720);
  menu.paint(img, menuGeomFor(1280, 720, 1, v), v);
  testpic::expectGolden("menu_1280x720.png", testpic::flatten(img));
}

TEST(OverlayGolden, ScoreScreen) {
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
  testpic::expectGolden("score_960x540.png", testpic::flatten(img));
}

}  // namespace
}  // namespace corv::hud
