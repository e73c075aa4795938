#include "internal/scenes/game/pausemenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv::game {
namespace {

using settings::Settings;

std::vector<std::string> labels(const pauseMenu& m, const Settings& s) {
  std::vector<std::string> out;
  for (const auto& e : m.entries(s)) out.push_back(e.row.Label);
  return out;
}

int rowOf(const pauseMenu& m, const Settings& s, const std::string& label) {
  const auto ls = labels(m, s);
  for (size_t i = 0; i < ls.size(); i++) {
    if (ls[i] == label) return static_cast<int>(i);
  }
  return -1;
}

void focusOn(pauseMenu& m, const Settings& s, const std::string& label) {
  m.focus = rowOf(m, s, label);
  ASSERT_GE(m.focus, 0) << label;
}

TEST(PauseMenu, MainPageRowsOfflineAndOnline) {
  const Settings s = settings::defaults();
  pauseMenu off;
  EXPECT_EQ(labels(off, s),
            (std::vector<std::string>{"Resume", "Options", "Tech tree and controls", "Quicksave", "Quickload",
                                      "Export replay", "Restart match", "Leave match"}));
  std::vector<menuAction> acts;
  for (const auto& e : off.entries(s)) {
    acts.push_back(e.action);
    EXPECT_EQ(e.option, -1);
    EXPECT_FALSE(e.row.Disabled);
    EXPECT_TRUE(e.row.Value.empty());
    EXPECT_EQ(e.row.Warn, e.row.Label == "Restart match" || e.row.Label == "Leave match") << e.row.Label;
  }
  EXPECT_EQ(acts, (std::vector<menuAction>{actResume, actNone, actHelp, actQuicksave, actQuickload,
                                           actExportReplay, actRestart, actLeave}));

  pauseMenu on{.online = true};
  const auto rows = on.entries(s);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(labels(on, s),
            (std::vector<std::string>{"Resume", "Options", "Tech tree and controls", "Surrender"}));
  EXPECT_TRUE(rows[3].row.Warn);
  EXPECT_EQ(rows[3].action, actLeave);
  EXPECT_EQ(rows[3].row.Help, "Concede the match. It counts as a loss on the ladder.");

  const auto v = off.View(s);
  EXPECT_EQ(v.Title, "Paused");
  EXPECT_EQ(v.Subtitle, "The match waits for you");
  EXPECT_EQ(v.Footer, "↑ ↓ choose    ← → change    Enter select    Esc back");
  EXPECT_EQ(v.Focus, 0);
  EXPECT_EQ(on.View(s).Title, "Menu");
  EXPECT_EQ(on.View(s).Subtitle, "Online: the match carries on while this is open");
}

// Enter pressed on a row, over and over, with what each press returns and whether the row then
// shows the confirmation prefix.
TEST(PauseMenu, ConfirmationRowsNeedTwoActivations) {
  struct Case {
    bool online;
    std::string row;
    menuAction act;
    bool confirms;
  };
  const Case cases[] = {
      {false, "Resume", actResume, false},       {false, "Tech tree and controls", actHelp, false},
      {false, "Quicksave", actQuicksave, false}, {false, "Export replay", actExportReplay, false},
      {false, "Quickload", actQuickload, true},  {false, "Restart match", actRestart, true},
      {false, "Leave match", actLeave, true},    {true, "Surrender", actLeave, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Settings s = settings::defaults();
    pauseMenu m{.online = c.online};
    focusOn(m, s, c.row);
    const int at = m.focus;
    if (c.confirms) {
      EXPECT_EQ(m.Activate(s), actNone);
      EXPECT_EQ(m.confirm, at);
      EXPECT_EQ(m.entries(s)[static_cast<size_t>(at)].row.Label, kConfirmPrefix + c.row);
      EXPECT_EQ(m.View(s).Rows[static_cast<size_t>(at)].Label, kConfirmPrefix + c.row);
    }
    EXPECT_EQ(m.Activate(s), c.act);
    EXPECT_EQ(m.confirm, -1);
    EXPECT_EQ(m.entries(s)[static_cast<size_t>(at)].row.Label, c.row);
    EXPECT_EQ(s, settings::defaults());
  }
}

TEST(PauseMenu, AnythingBetweenTheTwoActivationsDisarms) {
  Settings s = settings::defaults();
  pauseMenu m;
  focusOn(m, s, "Restart match");
  ASSERT_EQ(m.Activate(s), actNone);
  m.Move(+1, s);
  m.Move(-1, s);
  EXPECT_EQ(m.confirm, -1);
  EXPECT_EQ(labels(m, s)[6], "Restart match");
  EXPECT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.Activate(s), actRestart);

  // A click on another row disarms; a click on the armed row itself confirms.
  focusOn(m, s, "Leave match");
  ASSERT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.Click(7, 0, s), actLeave);
  ASSERT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.Click(6, 0, s), actNone);  // arms Restart instead
  EXPECT_EQ(m.confirm, 6);
  EXPECT_EQ(m.Click(7, 0, s), actNone);
  EXPECT_EQ(m.Click(7, 0, s), actLeave);

  // Esc disarms too, and on the main page asks to resume.
  ASSERT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.Back(), actResume);
  EXPECT_EQ(m.confirm, -1);
}

TEST(PauseMenu, MoveWrapsBothWays) {
  const Settings s = settings::defaults();
  pauseMenu m;
  m.Move(-1, s);
  EXPECT_EQ(m.focus, 7);
  m.Move(+1, s);
  EXPECT_EQ(m.focus, 0);
  pauseMenu on{.online = true};
  on.Move(-1, s);
  EXPECT_EQ(on.focus, 3);
  on.Move(+1, s);
  EXPECT_EQ(on.focus, 0);
}

TEST(PauseMenu, OptionsPageStepsTheSettingsAndBackReturnsToOptions) {
  Settings s = settings::defaults();
  pauseMenu m;
  focusOn(m, s, "Options");
  ASSERT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.page, pageOptions);
  EXPECT_EQ(m.focus, 0);
  EXPECT_EQ(labels(m, s),
            (std::vector<std::string>{"Game speed", "Scroll speed", "Edge scroll", "Interface size",
                                      "Colour-blind palette", "Reduce flashing", "Fullscreen", "Music volume",
                                      "Effects volume", "Back"}));
  const auto v = m.View(s);
  EXPECT_EQ(v.Title, "Options");
  EXPECT_EQ(v.Rows[0].Value, "Normal");
  EXPECT_EQ(v.Rows[9].Key, "Esc");
  EXPECT_EQ(v.Footer, kMenuFooter);
  const auto opts = inMatchOptions();
  const auto rows = m.entries(s);
  for (size_t i = 0; i + 1 < rows.size(); i++) {
    EXPECT_EQ(rows[i].option, static_cast<int>(i));
    EXPECT_EQ(rows[i].row.Value, opts[i].Value(s));
  }

  focusOn(m, s, "Music volume");
  EXPECT_EQ(m.Step(+1, s), actChanged);
  EXPECT_EQ(s.MusicVolume, 90);
  EXPECT_EQ(m.View(s).Rows[static_cast<size_t>(m.focus)].Value, "90%");
  EXPECT_EQ(m.Step(-1, s), actChanged);
  EXPECT_EQ(s.MusicVolume, 80);
  // Enter steps forward, the arrow of a click steps its way.
  EXPECT_EQ(m.Activate(s), actChanged);
  EXPECT_EQ(s.MusicVolume, 90);
  EXPECT_EQ(m.Click(rowOf(m, s, "Effects volume"), -1, s), actChanged);
  EXPECT_EQ(s.SFXVolume, 90);
  EXPECT_EQ(m.Click(rowOf(m, s, "Fullscreen"), 0, s), actChanged);
  EXPECT_TRUE(s.Fullscreen);

  // Back never returns its own action: it shows the main page with "Options" focused.
  focusOn(m, s, "Back");
  EXPECT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.page, pageMain);
  EXPECT_EQ(m.focus, 1);
  EXPECT_EQ(m.View(s).Title, "Paused");
  // And Esc does the same from the options page.
  ASSERT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.Back(), actNone);
  EXPECT_EQ(m.page, pageMain);
  EXPECT_EQ(m.focus, 1);
}

TEST(PauseMenu, LeftAndRightDoNothingOnTheMainPage) {
  Settings s = settings::defaults();
  for (int row = 0; row < 8; row++) {
    pauseMenu m;
    m.focus = row;
    EXPECT_EQ(m.Step(-1, s), actNone);
    EXPECT_EQ(m.Step(+1, s), actNone);
    EXPECT_EQ(m.Click(row, +1, s), actNone);
  }
  EXPECT_EQ(s, settings::defaults());
}

TEST(PauseMenu, OnlineGameSpeedIsLockedAndSkipped) {
  Settings s = settings::defaults();
  pauseMenu m{.online = true};
  focusOn(m, s, "Options");
  ASSERT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.focus, 0);
  const auto v = m.View(s);
  EXPECT_EQ(v.Title, "Options");
  EXPECT_TRUE(v.Rows[0].Disabled);
  EXPECT_EQ(v.Rows[0].Help, "Online matches always run at Normal speed.");
  EXPECT_EQ(m.Step(-1, s), actNone);
  EXPECT_EQ(m.Step(+1, s), actNone);
  EXPECT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.Click(0, +1, s), actNone);
  EXPECT_EQ(m.Click(0, 0, s), actNone);
  EXPECT_EQ(s, settings::defaults());
  EXPECT_EQ(m.page, pageOptions);

  // Walking the page both ways, round and round, never lands on it again.
  const int n = static_cast<int>(v.Rows.size());
  for (int delta : {+1, -1}) {
    m.focus = 0;
    for (int i = 0; i < 3 * n; i++) {
      m.Move(delta, s);
      ASSERT_NE(m.focus, 0) << "delta " << delta << " step " << i;
    }
  }
  m.focus = 1;
  m.Move(-1, s);
  EXPECT_EQ(m.focus, n - 1);

  // Offline the same row steps the speed.
  pauseMenu off{.page = pageOptions};
  EXPECT_EQ(off.Step(+1, s), actChanged);
  EXPECT_EQ(s.GameSpeed, 2);
}

TEST(PauseMenu, ArmedOnlyOnTheMainPageAndFocusOutsideDoesNothing) {
  Settings s = settings::defaults();
  pauseMenu m;
  m.focus = 42;
  EXPECT_EQ(m.Activate(s), actNone);
  EXPECT_EQ(m.Step(+1, s), actNone);
  m.Move(+1, s);
  EXPECT_GE(m.focus, 0);
  EXPECT_LT(m.focus, 8);
  // The options page never shows the prefix, even with a stale armed index.
  pauseMenu o{.page = pageOptions, .confirm = 2};
  for (const auto& l : labels(o, s)) EXPECT_EQ(l.find(kConfirmPrefix), std::string::npos) << l;
}

}  // namespace
}  // namespace corv::game
