/*
 * Checks the list model by itself, then a whole run started on a fake window. Most scene tests
 * call the run's handlers directly and then compare the settings in memory, the saved file, the
 * count of clicks and the calls made on the window; the last one sends its keys through the event
 * bus. HOME, the settings and the sound hook are shared by the whole process, so the fixture sets
 * them before start() and resets them after each test.
 */
#include "internal/scenes/options/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "internal/engine/audio/audio.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::options {
namespace {

namespace fs = std::filesystem;

TEST(OptionsList, FocusWrapsOverTheTenRows) {
  list l;
  // The row numbers used throughout these tests rest on nine options, so a different count stops
  // this test at once.
  ASSERT_EQ(l.n, 9);
  EXPECT_EQ(l.rows(), 10);
  l.move(-1);  // Up on "Game speed"
  EXPECT_EQ(l.focus, 9);
  EXPECT_TRUE(l.back());
  l.move(+1);  // Down on "Back"
  EXPECT_EQ(l.focus, 0);
  // More than two full turns back from row 0: -23 % 10 is -3, and adding ten gives row 7.
  l.move(-23);
  EXPECT_EQ(l.focus, 7);
}

TEST(OptionsList, TheViewListsEveryOptionThenBack) {
  list l;
  l.focus = 2;
  auto s = settings::defaults();
  hud::MenuView v = l.view(s);
  EXPECT_EQ(v.Title, "Options");
  EXPECT_EQ(v.Subtitle, "Saved as you change them");
  EXPECT_EQ(v.Footer, "\u2191 \u2193 choose    \u2190 \u2192 change    Esc back");
  EXPECT_EQ(v.Focus, 2);
  ASSERT_EQ(v.Rows.size(), 10u);
  EXPECT_EQ(v.Rows[0].Label, "Game speed");
  EXPECT_EQ(v.Rows[0].Value, "Normal");
  EXPECT_EQ(v.Rows[2].Value, "On");
  EXPECT_EQ(v.Rows[7].Value, "80%");
  EXPECT_TRUE(v.Rows[0].Key.empty());
  const hud::MenuRow& back = v.Rows[9];
  EXPECT_EQ(back.Label, "Back");
  EXPECT_EQ(back.Key, "Esc");
  EXPECT_EQ(back.Help, "Back to the main menu.");
  EXPECT_TRUE(back.Value.empty());
  // Back changes nothing.
  l.focus = 9;
  // The copy shows that a refused step leaves the settings untouched, besides returning false.
  auto before = s;
  EXPECT_FALSE(l.step(+1, s));
  EXPECT_EQ(s, before);
}

// A window that records what full-screen state it was asked for.
class Window : public scenetest::FakeWindow {
 public:
  // Counts the calls as well as keeping the last state, so a test can see the same state being
  // applied again. The fields are atomic because handlers may run on other tasks.
  base::Result<void> SetFullScreen(bool on) override {
    fullscreen = on;
    fullscreenCalls++;
    return base::Ok();
  }
  std::atomic<bool> fullscreen{false};
  std::atomic<int> fullscreenCalls{0};
};

// A started scene on the widget fixture, with a home folder of its own and the clicks counted.
class OptionsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters in place, so it needs a writable string,
    // and home is copied only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "corv-options-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home = tmpl;
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.c_str(), 1);
    settings::Set(settings::defaults());
    // The hook captures this fixture, so TearDown has to clear it before the object goes away.
    audio::SFXHook = [this](audio::SFX id) {
      if (id == audio::SFXClick) clicks++;
    };
    auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
    ctx->Window = &win;
    r = start(ctx);
    // One frame lays the panel out before a test sends the mouse to it.
    r->frame();
  }
  void TearDown() override {
    audio::SFXHook = nullptr;
    ::setenv("HOME", oldHome.c_str(), 1);
    settings::Set(settings::defaults());
    std::error_code ec;
    // The error_code overload does not throw, so a folder that can't be deleted does not fail the
    // test.
    fs::remove_all(home, ec);
  }
  fs::path file() const { return fs::path(home) / ".corvalinth" / "settings.json"; }
  // A missing file reads as an empty string, so a search in it fails and the test reports that
  // nothing was saved.
  std::string saved() const {
    std::ifstream in(file());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Where row i and its arrows are on the 1920 × 1080 screen.
  hud::menuGeom geom() const {
    // Computes the layout with the same function as the scene, for scale 1 and the current
    // settings. The mouse tests hit the right rows only while the fake window and the default
    // scale agree with these numbers.
    list l;
    return hud::menuGeomFor(1920, 1080, 1, l.view(settings::Get()));
  }
  static std::pair<int, int> centre(const hudart::Rect& r) {
    return {(r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2};
  }

  ui::testing::Widgets w;
  Window win;
  std::string home, oldHome;
  std::atomic<int> clicks{0};
  std::shared_ptr<run> r;
};

TEST_F(OptionsRun, BackRowIgnoresLeftAndRightAndEnterSavesAndLeaves) {
  // The run starts on row 0, so one Up wraps to Back.
  r->key(82);  // Up: Back
  ASSERT_EQ(r->focus(), 9);
  r->key(80);
  r->key(79);
  EXPECT_EQ(clicks.load(), 0);
  EXPECT_EQ(settings::Get(), settings::defaults());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(win.nextScenes.load(), 0);
  // The fake window only counts the request to leave, so one run can be left three times. Deleting
  // the file before each key proves that this key did the saving; on the first pass there is no
  // file, which fs::remove accepts.
  for (uint32_t code : {40u, 44u, 41u}) {  // Enter, Space, Esc
    int before = win.nextScenes.load();
    fs::remove(file());
    r->key(code);
    EXPECT_EQ(win.nextScenes.load(), before + 1) << code;
    EXPECT_TRUE(fs::exists(file())) << code;
  }
  // Leaving saves but plays no click, unlike a change.
  EXPECT_EQ(clicks.load(), 0);
}

TEST_F(OptionsRun, EnterActivatesTheFocusedRow) {
  struct Case {
    int row;
    std::function<bool(const settings::Settings&)> changed;
  };
  // The rows are out of order on purpose of the walk below: going from 7 to 0 with Down passes
  // through Back and wraps.
  const Case cases[] = {
      {2, [](const settings::Settings& s) { return !s.EdgeScroll; }},        // Edge scroll flips
      {7, [](const settings::Settings& s) { return s.MusicVolume == 90; }},  // Music volume + 10
      {0, [](const settings::Settings& s) { return s.GameSpeed == 2; }},     // Game speed one faster
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case starts from the defaults, so its expected value is one step away: volume 80 to 90,
    // speed 1 to 2.
    settings::Set(settings::defaults());
    while (r->focus() != c.row) r->key(81);
    r->key(40);
    EXPECT_TRUE(c.changed(settings::Get())) << c.row;
    EXPECT_EQ(clicks.load(), ++n) << c.row;
    // Decoding the file and comparing all settings also catches a save that wrote the old values.
    auto onDisk = settings::Decode(saved());
    ASSERT_TRUE(onDisk.ok());
    EXPECT_EQ(*onDisk, settings::Get()) << c.row;
  }
  EXPECT_EQ(win.nextScenes.load(), 0);
}

TEST_F(OptionsRun, AChangeAtALimitStillSavesAndClicks) {
  auto s = settings::defaults();
  s.GameSpeed = 3;  // Fastest
  settings::Set(s);
  // Speed 3 is the last step, so the value stays, yet step() still returns true and the save and
  // click follow.
  r->key(79);
  EXPECT_EQ(settings::Get().GameSpeed, 3);
  EXPECT_EQ(clicks.load(), 1);
  // The search text includes the space after the colon, so it depends on how the file is laid out
  // as well as on the value.
  EXPECT_NE(saved().find("\"gameSpeed\": 3"), std::string::npos) << saved();
  r->key(80);
  EXPECT_EQ(settings::Get().GameSpeed, 2);
  EXPECT_EQ(clicks.load(), 2);
}

TEST_F(OptionsRun, FullscreenAppliesAtOnceAndIsSaved) {
  while (r->focus() != 6) r->key(81);
  // Right on a switch flips it, just as Enter would.
  r->key(79);
  EXPECT_TRUE(settings::Get().Fullscreen);
  EXPECT_TRUE(win.fullscreen.load());
  EXPECT_NE(saved().find("\"fullscreen\": true"), std::string::npos);
  // Every change re-applies the state, whichever row changed.
  r->key(82);
  r->key(79);
  // The second call comes from the change on row 5, which passes the unchanged full-screen state
  // on again.
  EXPECT_EQ(win.fullscreenCalls.load(), 2);
  EXPECT_TRUE(win.fullscreen.load());
}

TEST_F(OptionsRun, MouseClicksFocusAndStepOrActivate) {
  // The places are taken once, before any change, so the test relies on rows and arrows staying
  // put when values change.
  auto g = geom();
  // A right arrow of "Music volume" focuses it and steps it up.
  auto [ax, ay] = centre(g.arrows[7].second);
  r->press(ax, ay, grevel::mouse::ButtonLeft);
  EXPECT_EQ(r->focus(), 7);
  EXPECT_EQ(settings::Get().MusicVolume, 90);
  // Its left arrow steps it down.
  auto [lx, ly] = centre(g.arrows[7].first);
  r->press(lx, ly, grevel::mouse::ButtonLeft);
  EXPECT_EQ(settings::Get().MusicVolume, 80);
  // A click on the label of "Edge scroll" activates it.
  r->press(g.rows[2].Min.X + 20, g.rows[2].Min.Y + 10, grevel::mouse::ButtonLeft);
  EXPECT_EQ(r->focus(), 2);
  EXPECT_FALSE(settings::Get().EdgeScroll);
  // Two arrow presses and one press on a label: each made one change and so one click.
  EXPECT_EQ(clicks.load(), 3);
  // A right click, and a click outside every row, do nothing.
  auto before = settings::Get();
  // The right button is turned away before the hit test, so even the focus stays on row 2.
  r->press(g.rows[4].Min.X + 20, g.rows[4].Min.Y + 10, grevel::mouse::ButtonRight);
  r->press(5, 5, grevel::mouse::ButtonLeft);
  EXPECT_EQ(r->focus(), 2);
  EXPECT_EQ(settings::Get(), before);
  EXPECT_EQ(clicks.load(), 3);
  // A click on Back leaves.
  r->press(g.rows[9].Min.X + 20, g.rows[9].Min.Y + 10, grevel::mouse::ButtonLeft);
  EXPECT_EQ(win.nextScenes.load(), 1);
}

TEST_F(OptionsRun, HoverOnlyMovesTheFocus) {
  auto g = geom();
  auto [x, y] = centre(g.rows[6]);  // "Fullscreen"
  r->motion(x, y);
  EXPECT_EQ(r->focus(), 6);
  // A point outside the rows keeps the last focus instead of clearing it.
  r->motion(3, 3);
  EXPECT_EQ(r->focus(), 6);
  EXPECT_EQ(settings::Get(), settings::defaults());
  EXPECT_EQ(clicks.load(), 0);
  EXPECT_EQ(win.fullscreenCalls.load(), 0);
}

TEST_F(OptionsRun, AFailedSaveShowsALineAndKeepsTheChangeUntilASaveSucceeds) {
  // A file where the program folder should be: nothing can be saved under it.
  { std::ofstream(fs::path(home) / ".corvalinth") << "in the way"; }
  // The speed goes from 1 to 2 in memory although the save fails, and the click still sounds.
  r->key(79);
  EXPECT_EQ(settings::Get().GameSpeed, 2);
  EXPECT_EQ(clicks.load(), 1);
  std::string err = r->saveError();
  // rfind with position 0 can match only at the start, so this is a prefix test; the next check
  // asks for a reason after the prefix.
  EXPECT_EQ(err.rfind("Could not save settings: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("Could not save settings: ").size());
  // Runs the drawing of the error line; the frame at the end of the test, after a good save, runs
  // its removal.
  r->frame();
  // The line stands under the panel; the next change keeps it while saving still fails.
  r->key(79);
  EXPECT_EQ(settings::Get().GameSpeed, 3);
  EXPECT_FALSE(r->saveError().empty());
  fs::remove(fs::path(home) / ".corvalinth");
  // With the blocking file gone, the save can create the folder, and its success empties the
  // message. The speed steps from 3 back to 2.
  r->key(80);
  EXPECT_TRUE(r->saveError().empty());
  EXPECT_NE(saved().find("\"gameSpeed\": 2"), std::string::npos);
  r->frame();
}

TEST_F(OptionsRun, KeysReachTheRunThroughTheBus) {
  r->waitBound();
  auto down = [&](uint32_t code) {
    grevel::key::Event k;
    k.Code = code;
    // Waiting for the trigger lets the handlers finish, so the checks can read the result straight
    // away.
    grevel::event::TriggerOn(*w.bus, grevel::key::Down(code), k).Wait();
  };
  down(81);
  down(81);
  EXPECT_EQ(r->focus(), 2);
  // Two Downs reached row 2, so Space flips edge scrolling there.
  down(44);
  EXPECT_FALSE(settings::Get().EdgeScroll);
  down(41);
  EXPECT_EQ(win.nextScenes.load(), 1);
}

}  // namespace
}  // namespace corv::options
