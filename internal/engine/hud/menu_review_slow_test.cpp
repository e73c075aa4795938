// Review pictures of the game menu at 1920 × 1080, one set per faction: the pause menu with the
// focus on a value row and a long options list that shrinks its rows.
#include <gtest/gtest.h>

#include "internal/engine/hud/menu_picture_test.h"
#include "internal/engine/hud/menu_views_test.h"

namespace corv::hud {
namespace {

TEST(MenuReview, PauseMenuAndOptionsPerFaction) {
  for (auto [race, name] : {std::pair{unit::Race::Rivuziva, "rivuziva"},
                            {unit::Race::RirudiViruzezo, "rirudi"},
                            {unit::Race::Vavuzoviv, "vavuzoviv"}}) {
    GameMenu menu(race, testpic::newStack());
    for (auto [view, what] :
         {std::pair{testviews::pauseMenu(), "pause"}, {testviews::optionsList(), "options"}}) {
      Image img(1920, 1080);
      menu.paint(img, menuGeomFor(1920, 1080, 1, view), view);
      testpic::writePNG(std::string("review/menu_") + what + "_" + name + ".png", testpic::flatten(img));
    }
  }
}

}  // namespace
}  // namespace corv::hud
