/*
 * Checks the time labels and drives list scenes through real presses and key events against a fake
 * window. The fixture starts a run over a numbered list, and the tests then read the button
 * layout, the stored next scene and how often the window was asked to change. The last test goes
 * through SceneDef instead, to see that its start and end routines share one next scene.
 */
#include "internal/scenes/listscene/listscene.h"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::listscene {
namespace {

TEST(TimeLabel, ShowsTheWritingMachinesClockToTheMinuteOrSecond) {
  struct Case {
    const char* in;
    const char* minutes;
    const char* seconds;
  };
  // The label repeats the clock digits of the input whatever its offset: 23:59:59-05:00 is already
  // the next day in UTC, and adding the offset of -18000 seconds brings it back to Dec 31. The
  // fraction .999 is cut, not rounded, or that row would roll over to Jan 1.
  const Case cases[] = {
      {"2026-01-02T15:04:05Z", "Jan 2 15:04", "Jan 2 15:04:05"},
      {"2026-01-02T15:04:59+09:30", "Jan 2 15:04", "Jan 2 15:04:59"},  // not this machine's zone
      {"2025-12-31T23:59:59.999-05:00", "Dec 31 23:59", "Dec 31 23:59:59"},
      {"2024-02-29T00:00:00+14:00", "Feb 29 00:00", "Feb 29 00:00:00"},
      {"1969-07-20T20:17:40Z", "Jul 20 20:17", "Jul 20 20:17:40"},  // before 1970
      {"0001-01-01T00:00:00Z", "Jan 1 00:00", "Jan 1 00:00:00"},    // the zero time
  };
  for (const Case& c : cases) {
    auto t = save::ParseRFC3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in;
    EXPECT_EQ(timeLabel(*t, Precision::Minutes), c.minutes) << c.in;
    EXPECT_EQ(timeLabel(*t, Precision::Seconds), c.seconds) << c.in;
  }
  EXPECT_EQ(timeLabel(save::Timestamp{}, Precision::Seconds), "Jan 1 00:00:00");
}

class ListRun : public ::testing::Test {
 protected:
  // Copies the widget context and points it at the fake window. Waiting for the bindings keeps a
  // press from arriving before its handler exists.
  std::shared_ptr<run> startWith(Config c) {
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    auto r = start(ctx, c, next, mu);
    r->waitBound();
    return r;
  }
  Config numbered(int n) {
    Config c;
    c.Name = "numbers";
    c.Title = "NUMBERS";
    // The entries refer back to the fixture, so a run's clicks must not outlive the test.
    c.List = [this, n] {
      Listing l;
      for (int i = 0; i < n; i++) {
        l.Entries.push_back({"row " + std::to_string(i), [this, i](run& r) {
                               chosen = i;
                               r.leave("chosen");
                             }});
      }
      if (n == 0) l.Message = "Nothing here.";
      return l;
    };
    return c;
  }

  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  // Starts with a wrong name on purpose, so a start that fails to set the scene's own name is
  // noticed.
  std::shared_ptr<std::string> next = std::make_shared<std::string>("stale");
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  // Atomic because clicks run on tasks of their own; -1 means no row was chosen.
  std::atomic<int> chosen{-1};
};

TEST_F(ListRun, RowsStandBelowEachOtherUpToTheLimitThenBack) {
  // One entry more than the default MaxRows of 12, so "row 12" must not appear.
  auto r = startWith(numbered(13));
  EXPECT_EQ(r->nextScene(), "numbers");
  ASSERT_EQ(r->buttons().size(), 13u);  // 12 rows and "Back to Menu"
  for (size_t i = 0; i < 12; i++) {
    const auto& b = *r->buttons()[i];
    EXPECT_EQ(b.Label, "row " + std::to_string(i));
    EXPECT_EQ(b.X, 660);
    EXPECT_EQ(b.Y, 180 + 60 * static_cast<double>(i));
    EXPECT_EQ(b.W, 600);
    EXPECT_EQ(b.H, 50);
  }
  EXPECT_EQ(r->buttons()[11]->Y, 840);
  const auto& back = *r->buttons().back();
  EXPECT_EQ(back.Label, "Back to Menu");
  EXPECT_EQ(back.Y, 960);
  EXPECT_TRUE(r->message().empty());
  // A click on the third row runs its action.
  w.Press(700, 180 + 120 + 10);
  EXPECT_EQ(chosen.load(), 2);
  EXPECT_EQ(*next, "chosen");
  EXPECT_EQ(win.nextScenes.load(), 1);
}

TEST_F(ListRun, LeadingButtonsComeFirstAndPushTheRowsDown) {
  Config c = numbered(11);
  // One leading button, ten rows and "Back to Menu" make 12 buttons. The last row has index 10 and
  // stands at 180 + 600 = 780, and the eleventh entry is dropped.
  c.MaxRows = 10;
  c.Leading.push_back({"[ NEW ]", [](run& r) { r.leave("new"); }});
  auto r = startWith(c);
  ASSERT_EQ(r->buttons().size(), 12u);
  EXPECT_EQ(r->buttons()[0]->Label, "[ NEW ]");
  EXPECT_EQ(r->buttons()[0]->Y, 180);
  EXPECT_EQ(r->buttons()[1]->Y, 240);
  EXPECT_EQ(r->buttons()[10]->Y, 780);
  EXPECT_EQ(r->buttons()[10]->Label, "row 9");
}

TEST_F(ListRun, AnEmptyListShowsItsMessageAndEscAndBackLeadToTheMenu) {
  auto r = startWith(numbered(0));
  EXPECT_EQ(r->message(), "Nothing here.");
  ASSERT_EQ(r->buttons().size(), 1u);
  // Outside every button: nothing.
  w.Press(100, 100);
  // One pixel left of the button edge at 660, level with the top of "Back to Menu".
  w.Press(659, 960);
  EXPECT_EQ(win.nextScenes.load(), 0);
  EXPECT_EQ(*next, "numbers");
  w.Press(700, 970);  // "Back to Menu"
  EXPECT_EQ(*next, "menu");
  EXPECT_EQ(win.nextScenes.load(), 1);
  *next = "numbers";
  // The name was put back just before, so finding "menu" again shows that Esc set it. The wait
  // lets the handler finish before the checks.
  grevel::key::Event k;
  k.Code = 41;
  grevel::event::TriggerOn(*w.bus, grevel::key::Down(41), k).Wait();
  EXPECT_EQ(*next, "menu");
  EXPECT_EQ(win.nextScenes.load(), 2);
}

TEST_F(ListRun, ANoteReplacesTheLastOne) {
  auto r = startWith(numbered(1));
  EXPECT_TRUE(r->noteText().empty());
  r->note("first");
  r->note("second");
  EXPECT_EQ(r->noteText(), "second");
}

TEST(ListSceneDef, TheEndRoutineReturnsWhereTheRunLeft) {
  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  Config c;
  c.Name = "mine";
  c.List = [] {
    Listing l;
    l.Entries.push_back({"go", [](run& r) { r.leave("elsewhere"); }});
    return l;
  };
  auto s = SceneDef(c);
  auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
  ctx->Window = &win;
  s.Start(ctx);
  // Reading the next scene does not clear it, so the end routine can be asked repeatedly.
  EXPECT_EQ(s.End().first, "mine");
  // Falls in the only row, which spans Y 180 to 230.
  w.Press(700, 190);
  EXPECT_EQ(s.End().first, "elsewhere");
  s.Start(ctx);  // a new start begins at the scene's own name again
  EXPECT_EQ(s.End().first, "mine");
}

}  // namespace
}  // namespace corv::listscene
