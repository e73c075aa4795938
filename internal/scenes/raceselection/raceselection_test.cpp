/*
 * Checks the match set-up at two depths. The Setup tests put values into the hand-over store,
 * build a bare model with newSetup and check what it offers, how stepping moves it and what commit
 * writes back; keyLine and layoutFor are checked as plain functions. The SetupRun tests start the
 * scene itself with a fake window, drive it by pointer, keys and buttons, and count the click
 * sounds. The hand-over values are global, so both fixtures reset them after each test.
 */
#include "internal/scenes/raceselection/raceselection.h"

#include <gtest/gtest.h>

#include <atomic>

#include "embedded_assets.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::raceselection {
namespace {

using ai::Difficulty;

// The hand-over values as the main menu leaves them, then the model.
setup from(int players, bool tutorial, unit::Race race = unit::Race::Vavuzoviv, std::string map = "",
           Difficulty d = ai::DifficultyMedium) {
  // Some tests call this several times, so the reset keeps one case's values out of the next.
  // newSetup has to come last: the model is built from whatever the hand-over values hold at that
  // moment.
  handover::Reset();
  handover::SetPlayerCount(players);
  handover::SetTutorialMode(tutorial);
  handover::SetPlayerRace(race);
  handover::SetMapName(std::move(map));
  handover::SetBotDifficulty(d);
  return newSetup();
}

class Setup : public ::testing::Test {
 protected:
  void TearDown() override { handover::Reset(); }
};

TEST_F(Setup, ModeComesFromThePlayerCountFirstThenTheTutorialFlag) {
  // One player means a sandbox even with the tutorial flag set; the flag counts only with more
  // players, and four players without it are a skirmish just like two.
  const struct {
    int players;
    bool tutorial;
    mode want;
  } cases[] = {
      {2, false, modeSkirmish}, {2, true, modeTutorial},  {1, true, modeSandbox},
      {1, false, modeSandbox},  {4, false, modeSkirmish},
  };
  for (const auto& c : cases) EXPECT_EQ(from(c.players, c.tutorial).m, c.want) << c.players << c.tutorial;
  EXPECT_EQ(from(2, false).heading(),
            "Skirmish  \u00b7  you against the AI  \u00b7  destroy every enemy structure to win");
  EXPECT_EQ(from(2, true).heading(),
            "Tutorial  \u00b7  step-by-step prompts  \u00b7  destroy every enemy structure to win");
  EXPECT_EQ(from(1, true).heading(), "Sandbox  \u00b7  your base alone, no enemies");
}

TEST_F(Setup, TheTutorialForcesItsFactionLevelAndMaps) {
  // All three choices conflict with the tutorial: another faction, a 4-player map and the hard
  // level. Each must be replaced, not merely hidden.
  setup s = from(2, true, unit::Race::Rivuziva, "Four Chambers", ai::DifficultyHard);
  EXPECT_EQ(s.chosen().race, unit::Race::RirudiViruzezo);
  EXPECT_EQ(s.difficulty(), ai::DifficultyEasy);
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyEasy);  // before any input
  // Five of the seven maps a skirmish offers are for two players.
  ASSERT_EQ(s.maps.size(), 5u);
  for (const auto& m : s.maps) EXPECT_EQ(m.Players, 2) << m.Name;
  EXPECT_EQ(s.mapLabel(), "Capillary Crossing");  // the 4-player name is not offered
  EXPECT_EQ(s.opponentLabel(), "Easy bot");
  // The step wraps inside the filtered list: index 0 of five goes to 4, not to the last map of the
  // whole catalogue.
  s.stepMap(-1);
  EXPECT_EQ(s.mapLabel(), "Ganglion");
  s.commit();
  EXPECT_EQ(handover::PlayerCount(), 2);
  EXPECT_TRUE(handover::TutorialMode());
  EXPECT_EQ(handover::MapName(), "Ganglion");
  EXPECT_EQ(handover::PlayerRace(), unit::Race::RirudiViruzezo);
}

TEST_F(Setup, WrapStepsRoundBothWays) {
  EXPECT_EQ(wrap(-1, 3), 2);
  EXPECT_EQ(wrap(3, 3), 0);
  // More than one full turn below zero: -8 mod 7 is -1 in C++, plus 7 is 6, and 6 mod 7 stays 6.
  // Adding n just once is enough because the first remainder lies above -n.
  EXPECT_EQ(wrap(-8, 7), 6);
  EXPECT_EQ(wrap(15, 7), 1);
  setup s = from(2, false, unit::Race::Rivuziva);
  ASSERT_EQ(s.maps.size(), 7u);
  s.stepMap(-1);
  EXPECT_EQ(s.mapLabel(), "Aortic Ring");
  s.stepFaction(-1);
  EXPECT_EQ(s.chosen().race, unit::Race::Vavuzoviv);
  s.stepDifficulty(-1);  // Medium → Easy
  EXPECT_EQ(s.difficulty(), ai::DifficultyEasy);
  // No commit is called here: index 0 wraps to 2 and the step itself writes the level.
  s.stepDifficulty(-1);  // Easy → Hard, written at once
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyHard);
  EXPECT_EQ(s.opponentLabel(), "Hard bot");
  EXPECT_EQ(s.opponentBlurb(), "Reacts fast, rushes and raids, and focuses fire.");
}

TEST_F(Setup, UnknownHandOverValuesPickTheFirstEntries) {
  // Every value is out of range or unknown, so each index falls back to 0. For the level that is
  // Easy, the first in order, not the Medium that this helper uses by default.
  setup s = from(2, false, static_cast<unit::Race>(7), "Nowhere", static_cast<Difficulty>(9));
  EXPECT_EQ(s.faction, 0);
  EXPECT_EQ(s.mapLabel(), "Capillary Crossing");
  EXPECT_EQ(s.difficulty(), ai::DifficultyEasy);
}

// The count that commit writes can differ from the one that came in. A sandbox stays at 1 even on
// a 4-player map; otherwise the chosen map decides, so 2 becomes 4 on Aortic Ring and 4 becomes 2
// on Marrow Ridge.
TEST_F(Setup, CommitWritesThePlayersOfTheModeOrMap) {
  const struct {
    int players;
    bool tutorial;
    const char* map;
    int want;
    const char* blurb;
  } cases[] = {
      {1, true, "Four Chambers", 1, "4-player map. You build alone."},
      {2, false, "Aortic Ring", 4, "4-player free-for-all against 3 bots."},
      {2, false, "Septum", 2, "1 v 1 against one bot."},
      {2, true, "Septum", 2, "1 v 1 against one bot."},
      {4, false, "Marrow Ridge", 2, "1 v 1 against one bot."},
  };
  for (const auto& c : cases) {
    setup s = from(c.players, c.tutorial, unit::Race::Rivuziva, c.map, ai::DifficultyHard);
    EXPECT_EQ(s.mapLabel(), c.map);
    EXPECT_EQ(s.mapBlurb(), c.blurb) << c.map;
    s.commit();
    EXPECT_EQ(handover::PlayerCount(), c.want) << c.map;
    EXPECT_EQ(handover::MapName(), c.map);
    EXPECT_EQ(handover::TutorialMode(), c.tutorial);
  }
  // A skirmish passes faction and level through unchanged, where a tutorial would force both.
  setup s = from(2, false, unit::Race::Rivuziva, "Septum", ai::DifficultyHard);
  s.commit();
  EXPECT_EQ(handover::PlayerRace(), unit::Race::Rivuziva);
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyHard);
}

TEST(KeyLine, TheOpponentKeyOnlyWithAnOpponent) {
  EXPECT_EQ(keyLine(true),
            "\u2190  \u2192  or  1 2 3   faction        M   map        D   opponent        Enter   start     "
            "   Esc   back");
  EXPECT_EQ(keyLine(false),
            "\u2190  \u2192  or  1 2 3   faction        M   map        Enter   start        Esc   back");
}

TEST(Layout, CentresTheReferenceScreen) {
  auto l = layoutFor(1920, 1080);
  EXPECT_EQ(l.at(114, 150), (std::pair<double, double>{114, 150}));
  // The smaller ratio sets the scale: the height allows only 1, and the spare width, 2560 - 1920 =
  // 640, is split into 320 on each side.
  auto wide = layoutFor(2560, 1080);
  EXPECT_DOUBLE_EQ(wide.scale, 1);
  EXPECT_EQ(wide.at(0, 0), (std::pair<double, double>{320, 0}));
  auto half = layoutFor(960, 540);
  EXPECT_EQ(half.at(1406, 776), (std::pair<double, double>{703, 388}));
  EXPECT_DOUBLE_EQ(half.font(46), 23);
  // 16 × 0.5 is 8, below the floor of min(16, 11), so 11 is used; 46 above gives 23 and needs no
  // floor.
  EXPECT_DOUBLE_EQ(half.font(16), 11);
  EXPECT_DOUBLE_EQ(layoutFor(480, 270).font(15), 11);
  // One zero side discards both sizes, so the valid 500 is not kept either.
  auto none = layoutFor(0, 500);
  EXPECT_EQ(none.W, 1920);
  EXPECT_EQ(none.H, 1080);
}

// A started scene with the clicks counted.
class SetupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because SetAssetFS is given a pointer: the file system must outlive this call and
    // serve the later tests too.
    static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
    grevel::fileutil::SetAssetFS(&assets);
    audio::SFXHook = [this](audio::SFX id) {
      if (id == audio::SFXClick) clicks++;
    };
  }
  // The hook captures this fixture, so it must be cleared before the fixture is destroyed.
  void TearDown() override {
    audio::SFXHook = nullptr;
    handover::Reset();
  }
  std::shared_ptr<run> startWith(int players, bool tutorial) {
    handover::Reset();
    handover::SetPlayerCount(players);
    handover::SetTutorialMode(tutorial);
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    auto r = start(ctx);
    // Input sent before the handlers are bound could be lost, so no test gets the run earlier.
    r->waitBound();
    return r;
  }
  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  // Atomic because the scene's handlers, which cause the sounds, run on tasks of their own.
  std::atomic<int> clicks{0};
};

TEST_F(SetupRun, CardsShowSelectedHoveredOrNormal) {
  auto r = startWith(2, false);  // Vavuzoviv, the third card
  EXPECT_EQ(SceneDef().End().first, "race_selection");
  EXPECT_EQ(r->shownStates(), (std::array<int, 3>{0, 0, 2}));
  // Compares pointers: the card must show the very picture painted for that state, not an equal
  // copy.
  EXPECT_EQ(r->cardImage(2), r->cardPicture(2, 2));
  // The cards' top left corners are at x 114, 690 and 1266, 576 apart, all at y 150; this point is
  // just inside the first.
  r->frame(114 + 10, 150 + 10);
  EXPECT_EQ(r->hovered(), 0);
  EXPECT_EQ(r->shownStates(), (std::array<int, 3>{1, 0, 2}));
  EXPECT_EQ(r->cardImage(0), r->cardPicture(0, 1));
  r->frame(1266 + 540, 150 + 580);  // the selected card's corner: selected wins
  EXPECT_EQ(r->hovered(), 2);
  EXPECT_EQ(r->shownStates(), (std::array<int, 3>{0, 0, 2}));
  // Below the cards, so the hover ends with -1 and no card is left in the hovered picture.
  r->frame(1700, 1000);
  EXPECT_EQ(r->hovered(), -1);
  EXPECT_EQ(clicks.load(), 0);
  // A click on the first card selects it, a right click does nothing.
  r->press(690 + 5, 300, grevel::mouse::ButtonRight);
  EXPECT_EQ(r->model().faction, 2);
  // Sent through the widget fixture instead of r->press, so the scene's own mouse binding has to
  // deliver it.
  w.Press(114 + 300, 400);
  EXPECT_EQ(r->model().faction, 0);
  EXPECT_EQ(r->shownStates(), (std::array<int, 3>{2, 0, 0}));
  EXPECT_EQ(clicks.load(), 1);
}

TEST_F(SetupRun, KeysStepAndOnlyANewFactionClicks) {
  auto r = startWith(2, false);
  r->key(31);  // 2: Rirudi Viruzezo
  EXPECT_EQ(r->model().faction, 1);
  EXPECT_EQ(clicks.load(), 1);
  r->key(31);  // 2 again: no sound
  EXPECT_EQ(clicks.load(), 1);
  r->key(79);  // Right always clicks
  EXPECT_EQ(r->model().faction, 2);
  EXPECT_EQ(clicks.load(), 2);
  // Three steps left from the third card: 2 to 1, 1 to 0, then 0 round to 2.
  r->key(80);
  r->key(80);
  r->key(80);  // Left from the first wraps to the last
  EXPECT_EQ(r->model().faction, 2);
  EXPECT_EQ(r->shownStates(), (std::array<int, 3>{0, 0, 2}));
  EXPECT_EQ(r->mapValue(), "Capillary Crossing");
  r->key(16);  // M
  EXPECT_EQ(r->mapValue(), "Marrow Ridge");
  EXPECT_EQ(r->opponentValue(), "Medium bot");
  r->key(7);  // D
  EXPECT_EQ(r->opponentValue(), "Hard bot");
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyHard);
  r->key(41);  // Esc keeps Hard
  EXPECT_EQ(win.asked(), "menu");
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyHard);
  EXPECT_EQ(handover::MapName(), "");  // only Start match writes the map
}

TEST_F(SetupRun, PickerButtonsStepAndStartMatchCommits) {
  auto r = startWith(2, false);
  // The map picker's "<" at (114, 790), 58 square: back to the last map.
  w.Press(114 + 20, 790 + 20);
  EXPECT_EQ(r->mapValue(), "Aortic Ring");
  // Its value button steps forward.
  w.Press(114 + 58 + 8 + 100, 790 + 20);
  EXPECT_EQ(r->mapValue(), "Capillary Crossing");
  // The opponent picker's ">".
  w.Press(700 + 58 + 420 + 16 + 20, 790 + 20);
  // The ">" starts at 700 + 58 + 420 + 16 = 1194, the 16 being two gaps of 8, and one step takes
  // the default Medium to Hard.
  EXPECT_EQ(r->opponentValue(), "Hard bot");
  // One click sound for each of the three picker presses; counted before Start match is pressed.
  EXPECT_EQ(clicks.load(), 3);
  w.Press(1406 + 200, 776 + 40);  // Start match
  EXPECT_EQ(win.asked(), "game");
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_EQ(handover::MapName(), "Capillary Crossing");
  EXPECT_EQ(handover::PlayerRace(), unit::Race::Vavuzoviv);
  EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyHard);
  EXPECT_EQ(handover::PlayerCount(), 2);
}

TEST_F(SetupRun, SandboxHasNoOpponent) {
  auto r = startWith(1, false);
  EXPECT_FALSE(r->hasOpponentPicker());
  EXPECT_EQ(r->buttons().size(), 5u);  // the map picker's three, Start match and Back
  // D has nothing to step without an opponent, so it must stay silent as well.
  r->key(7);
  EXPECT_EQ(clicks.load(), 0);
  r->key(16);
  r->key(16);
  r->key(16);
  r->key(16);
  r->key(16);  // Four Chambers
  // Enter does the same as the Start match button. Five steps of M went from index 0 to 5, a
  // 4-player map, yet the count written stays 1.
  r->key(40);
  EXPECT_EQ(win.asked(), "game");
  EXPECT_EQ(handover::MapName(), "Four Chambers");
  EXPECT_EQ(handover::PlayerCount(), 1);
}

}  // namespace
}  // namespace corv::raceselection
