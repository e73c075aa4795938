// Review pictures of the score screen at 1920 × 1080, one per faction: a four-player match.
#include <gtest/gtest.h>

#include "internal/engine/hud/menu_picture_test.h"
#include "internal/engine/hud/score.h"

namespace corv::hud {
namespace {

// The "lost" rows are marked as lower-is-better, so the picked values move between columns: Forge
// has the fewest units lost, while "You" leads the other rows. Each column has its own colour, so
// no heading uses the theme's fallback.
ScoreView fourPlayers() {
  ScoreView v;
  v.Title = "Victory";
  v.Subtitle = "Every rival structure destroyed  ·  24:18";
  v.Columns = {"You", "Brood (Hard)", "Marrow (Normal)", "Forge (Easy)"};
  v.Colours = {{120, 222, 255, 255}, {235, 96, 80, 255}, {150, 236, 104, 255}, {240, 200, 90, 255}};
  v.Rows = {{"Units trained", {148, 131, 97, 52}, false},
            {"Units lost", {61, 118, 90, 52}, true},
            {"Structures built", {34, 29, 22, 14}, false},
            {"Structures lost", {3, 29, 22, 14}, true},
            {"Resources gathered", {41250, 38900, 27400, 15120}, false},
            {"Enemies destroyed", {212, 104, 61, 9}, false}};
  v.Footer = "Enter  back to the menu";
  return v;
}

TEST(ScoreReview, FourPlayersPerFaction) {
  // The first entry spells out std::pair so that the bare braces after it take the same type.
  for (auto [race, name] : {std::pair{unit::Race::Rivuziva, "rivuziva"},
                            {unit::Race::RirudiViruzezo, "rirudi"},
                            {unit::Race::Vavuzoviv, "vavuzoviv"}}) {
    // The theme is chosen in the constructor, so each faction needs a screen of its own.
    ScoreScreen screen(race, testpic::newStack());
    Image img(1920, 1080);
    screen.paint(img, 1, fourPlayers());
    testpic::writePNG(std::string("review/score_") + name + ".png", testpic::flatten(img));
  }
}

}  // namespace
}  // namespace corv::hud
