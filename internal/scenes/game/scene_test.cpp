/*
 * Runs the match scene end to end against fakes: keys, clicks and the stop event go through a real
 * event bus, frames are run directly inside the input handler's lock, and the results are read
 * from the HUD, the window, the hand-over and files in a temporary folder. Two times move
 * separately: `clock` drives the scene's own timings, while `serverTime` steps the local world.
 * The hand-over, the settings, HOME, the sound hook and the file system are shared by the whole
 * process, so the fixture sets them before a start and puts them back afterwards. A test that
 * needs several scenes calls TearDown and then SetUp between them.
 */
#include "internal/scenes/game/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "grevel/events.h"
#include "grevel/key/events.h"
#include "grevel/key/state.h"
#include "grevel/mouse/event.h"
#include "internal/domain/save/save.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/draw/heap.h"
#include "internal/network/fake_time_test.h"
#include "internal/scenes/game/testing_test.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/scenetest/fake_window.h"
#include "internal/storage/storage.h"

namespace corv::game {
namespace {

using building::BuildingType;
using unit::UnitType;
using namespace std::chrono_literals;

// A window that keeps its viewport and counts full-screen switches.
class viewWindow : public scenetest::FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  // Records each request in order and reports success, so a test can tell one switch from a
  // repeated one: turning full screen on and off again leaves {true, false}, and a settings change
  // that does not touch it must add nothing.
  base::Result<void> SetFullScreen(bool on) override {
    std::scoped_lock l(vmu);
    fullScreens.push_back(on);
    return base::Ok();
  }
  // Hands out a copy made under the lock, so the caller can compare it while handlers go on using
  // the window.
  std::vector<bool> switches() const {
    std::scoped_lock l(vmu);
    return fullScreens;
  }
  // Keeps the point so that it reads back as the camera set it. The tests derive the view's centre
  // from it: with a window of 1920 × 1080 that is the viewport plus (960, 540).
  void SetViewport(grevel::intgeom::Point2 p) override {
    std::scoped_lock l(vmu);
    view = p;
  }
  grevel::intgeom::Point2 Viewport() const override {
    std::scoped_lock l(vmu);
    return view;
  }

 private:
  // Guards both fields below, because handlers raised on the bus may run on another thread than
  // the test's reads. It is mutable so that the const getters can lock it.
  mutable std::mutex vmu;
  grevel::intgeom::Point2 view{0, 0};
  std::vector<bool> fullScreens;
};

// The HUD with what the scene told it kept for the test: every notice in order, and the banner.
class recordingHUD : public hud::HUD {
 public:
  using HUD::HUD;
  // Notes the text first and then passes it on, so the real HUD still behaves as in a match and
  // its own Notifications() can be checked beside the list kept here.
  void PushNotification(const std::string& text) override {
    pushed.push_back(text);
    HUD::PushNotification(text);
  }
  // Counts exact matches since the list was last cleared; a notice with a suffix such as "
  // [Space]" has to be asked for with that suffix.
  int count(const std::string& text) const {
    return static_cast<int>(std::count(pushed.begin(), pushed.end(), text));
  }
  // The qualified name is needed: inside this class plain `victory` means this method, which hides
  // the base class's member of the same name. The next getter reads through the same member.
  std::string victory() const { return HUD::victory.text(); }
  std::string detail() const { return HUD::victory.detail(); }
  std::string objectiveText() const { return objective.text(); }
  double pingLeftNow() const { return minimap.pingLeft(); }
  std::pair<double, double> pingPoint() const { return minimap.pingPoint(); }

  // Public so that a test can clear it before a step and then compare the whole list, which also
  // shows notices that should not have come. It has no lock of its own: read it after the trigger,
  // frame or export that writes it has been waited for.
  std::vector<std::string> pushed;
};

// An online session whose lobby the test writes, counting leaves and closes.
class fakeSession final : public onlineSession {
 public:
  // Returns a copy taken under the lock, so the scene works on one consistent lobby even if the
  // test changes the original right after.
  network::Lobby Lobby() const override {
    std::scoped_lock l(mu);
    return lobby;
  }
  std::shared_ptr<network::GameClient> Client() const override { return client; }
  // Leaving and closing are counted apart because the scene uses them for different ends: giving
  // up a running match leaves the session, while going back from a finished or lost one closes it.
  // Neither touches the client here.
  void Leave() override { leaves++; }
  void Close() override { closes++; }
  // Runs fn with the mutex held, so the scene sees several changed fields together or none of
  // them. The mutex is not recursive: fn must not call Lobby() or set() on this session.
  void set(const std::function<void(network::Lobby&)>& fn) {
    std::scoped_lock l(mu);
    fn(lobby);
  }

  mutable std::mutex mu;
  network::Lobby lobby;
  // Made together with the session, but it has no match until StartMirror is called on it, which
  // startedSession does.
  std::shared_ptr<network::GameClient> client = network::NewGameClient();
  std::atomic<int> leaves{0}, closes{0};
};

// Builds a session in which the local player sits in slot 0 of a two-player match, with a fixed
// seed. With started false the rest stays the same, so a start that fails can be put down to that
// one flag. The fields are written without the lock because nobody else holds the session yet.
std::shared_ptr<fakeSession> startedSession(bool started = true) {
  auto s = std::make_shared<fakeSession>();
  s->lobby.Started = started;
  s->lobby.Slot = 0;
  s->lobby.Match.Map = "Capillary Crossing";
  s->lobby.Match.Seed = 9;
  s->lobby.Match.Races = {unit::Race::Vavuzoviv, unit::Race::Rivuziva};
  s->lobby.Match.Slot = 0;
  s->client->StartMirror(s->lobby.Match);
  return s;
}

// A 4000 × 3000 world with `players` players; each owns a completed barracks, and player 0 a
// headquarters with its top-left at (hqX, hqY) unless hqX is negative.
std::unique_ptr<world::World> craftedWorld(int players, double hqX, double hqY) {
  // The hubs stand 300 apart in one row: for four players their left edges are at x 1500, 1800,
  // 2100 and 2400. Buildings are completed at once, so no construction has to be waited for. A
  // negative hqX, as in (2, -1, -1), gives a world with no BoneMarrow, and hqY is then not read.
  auto w = world::NewSized(4000, 3000);
  for (int p = 0; p < players; ++p) {
    w->EnsurePlayer(p);
    w->CompleteBuilding(w->SpawnBuilding(BuildingType::CapillaryHub, p, 1500 + 300.0 * p, 1400));
  }
  if (hqX >= 0) w->CompleteBuilding(w->SpawnBuilding(BuildingType::BoneMarrow, 0, hqX, hqY));
  return w;
}

// The machine's files, but writing can be made to fail: a whole-file write, or the pieces written to
// a created file; and so can removing a file.
class failingFS final : public storage::fileSystem {
 public:
  // Takes the place of the process's file system for as long as the object lives. The old pointer
  // is saved in the initialiser, before the body overwrites it, and the destructor puts it back;
  // keep such an object local to the test so that later tests get the real files again.
  failingFS() : real_(storage::fsys) { storage::fsys = this; }
  ~failingFS() override { storage::fsys = real_; }
  base::Result<std::unique_ptr<storage::Writer>> Create(const std::string& p) override {
    return real_->Create(p);
  }
  base::Result<std::unique_ptr<storage::Reader>> Open(const std::string& p) override {
    return real_->Open(p);
  }
  base::Result<std::vector<std::string>> ReadDir(const std::string& p) override { return real_->ReadDir(p); }
  base::Result<std::string> ReadFile(const std::string& p) override { return real_->ReadFile(p); }
  // Fails before anything reaches the disk, so whatever stood at the path is left as it was. A
  // failed quicksave can then be checked against the previous file's text.
  base::Result<void> WriteFile(const std::string& p, std::string_view d, mode_t m) override {
    if (failWrites) return base::Error("disk full");
    return real_->WriteFile(p, d, m);
  }
  base::Result<void> Chmod(const std::string& p, mode_t m) override { return real_->Chmod(p, m); }
  base::Result<uint64_t> Size(const std::string& p) override { return real_->Size(p); }
  base::Result<std::string> ReadEnd(const std::string& p, size_t n) override { return real_->ReadEnd(p, n); }
  // Leaves the file in place and names the path in the error, since the export's log line is
  // compared word for word, this message included.
  base::Result<void> Remove(const std::string& p) override {
    if (failRemoves) return base::Error("remove " + p + ": permission denied");
    return real_->Remove(p);
  }
  // The file is really created even while writes are made to fail; just the writes to it are
  // refused. An export therefore gets its free name, fails in the middle of the copy and has an
  // empty file to clean up. An error from the creation itself is handed back unchanged.
  base::Result<std::unique_ptr<storage::Writer>> CreateExclusive(const std::string& p) override {
    auto w = real_->CreateExclusive(p);
    if (!w.ok() || !failWrites) return w;
    // Stands in for the real writer and owns it. Write refuses without touching the file, but
    // Close goes through, so the file's handle is released before the scene tries to remove the
    // copy.
    struct refusing final : storage::Writer {
      std::unique_ptr<storage::Writer> inner;
      base::Result<void> Write(std::string_view) override { return base::Error("disk full"); }
      base::Result<void> Close() override { return inner->Close(); }
    };
    auto r = std::make_unique<refusing>();
    r->inner = std::move(*w);
    return std::unique_ptr<storage::Writer>(std::move(r));
  }

  // Atomic because an export's copy may still be running after the operation that started it has
  // returned, while the test's thread switches the flags.
  std::atomic<bool> failWrites{false};
  std::atomic<bool> failRemoves{false};

 private:
  // Borrowed, not owned: it is whatever file system was installed when this one was made, and it
  // must outlive this object.
  storage::fileSystem* real_;
};

// The harness of the scene tests. SetUp makes the context, the draw stack and the hooks afresh,
// while the bus, the window, the clock and the folder live as long as the test, so viewports,
// recorded switches and files carry over from one TearDown and SetUp pair to the next.
class Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    handover::Reset();
    // The settings file and the saves go to the test's own home folder.
    if (const char* h = std::getenv("HOME"); h && !oldHome) oldHome = h;
    ::setenv("HOME", dir.file("home").c_str(), 1);
    // Puts the settings in memory back to their defaults. Together with the redirected HOME this
    // keeps the result independent of the machine's own settings and of what an earlier test
    // changed.
    settings::Set(settings::defaults());
    // Collects the sounds the scene plays, under a lock of their own, because the hook is called
    // from whichever thread runs the handler.
    audio::SFXHook = [this](audio::SFX id) {
      std::scoped_lock l(soundMu);
      sounds.push_back(id);
    };
    // A context that was cancelled stays cancelled, so each SetUp needs a new one. Its cancel
    // function is kept for TearDown.
    auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = stop;
    ctx->Window = &win;
    ctx->Handler = bus.get();
    ctx->CallerMap = callers.get();
    ctx->State = &keys;
    // A fresh stack for each start, so nothing drawn by the previous scene of the same test is on
    // it.
    ctx->DrawStack = grevel::render::NewDrawStack(draw::NewDrawStack());
    hooks.Clock = &clock;
    hooks.ReplayDir = dir.file("replays");
    // This time names exports: the first one becomes export-1700000123.jsonl. It differs from the
    // recording's time below, so the two kinds of file cannot be mixed up.
    hooks.UnixSeconds = [] { return int64_t{1700000123}; };
    // The scene gets a real HUD that also records, and the fixture keeps a second reference to it.
    // `hudRec` therefore points at the HUD of the latest start.
    hooks.MakeHUD = [this](std::shared_ptr<grevel::scene::Context> c, const world::World& w, unit::Race r) {
      hudRec = std::make_shared<recordingHUD>(std::move(c), w, r);
      return hudRec;
    };
    // Hands the test's events to one frame and leaves the list empty, so an attack set before a
    // frame is seen exactly once. The match client's own combat events are not asked for at all.
    hooks.CombatEvents = [this](network::GameClient&) { return std::exchange(events, {}); };
    // Builds the real in-process match, but on the test's time and folder. The fixed seconds make
    // the recording's name known in advance: replay-1700000000.jsonl.
    hooks.LocalMatch = [this] {
      localSetup ls;
      ls.Time = &serverTime;
      ls.ReplayDir = dir.file("replays");
      ls.UnixSeconds = [] { return int64_t{1700000000}; };
      ls.UnixNanos = [] { return int64_t{7}; };
      return newLocalMatch(ls);
    };
  }
  void TearDown() override {
    // The order matters. The scene is finished first, so handlers that still run return at once;
    // then the references are dropped, and the bus is waited for before the context is cancelled
    // and the process-wide state is put back. `s` is null here after a start that returned none
    // and after an extra SetUp at the end of a loop.
    finish(s);
    s.reset();
    hudRec.reset();
    bus->WaitIdle();
    cancel();
    // The hook captured this fixture, so it must be gone before the fixture is destroyed.
    audio::SFXHook = nullptr;
    handover::Reset();
    settings::Set(settings::defaults());
    // HOME is put back as it was found, which includes unsetting it when the process had none.
    if (oldHome) {
      ::setenv("HOME", oldHome->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // Starts the scene on a resumed save of w (the server stands still until the test runs it).
  void startOn(std::unique_ptr<world::World> w) {
    // Resuming goes through the hand-over, as after a quickload. The world is given away here, so
    // tests note IDs and positions before they move it in. The assertion at the end leaves just
    // this helper, not the test that called it.
    auto snap = std::make_unique<save::Snapshot>();
    snap->World = std::move(w);
    handover::SetPendingSnapshot(std::move(snap));
    s = start(ctx, hooks);
    ASSERT_NE(s, nullptr);
  }
  // One frame of dt seconds, as the frame handler runs it.
  void frame(double dt = 0.25) {
    // The clock moves before the frame, so the frame already sees its own end time. It moves by
    // the full dt even where the frame counts less: frame(0.3) passes 0.3 s on the clock while the
    // frame's steps get 1/60 s. A test that already holds the handler's lock calls s->frame
    // itself.
    clock.Advance(std::chrono::duration_cast<grevel::task::Duration>(std::chrono::duration<double>(dt)));
    s->handler->WithLock([&] { s->frame(dt); });
  }
  // Direct access to the server's world, past the match's read. It is for local matches, since an
  // online one has no server, and for moments when the server stands still because the test is not
  // running `serverTime`.
  world::World& world() { return *s->m->server->World; }
  int soundsOf(audio::SFX id) {
    std::scoped_lock l(soundMu);
    return static_cast<int>(std::count(sounds.begin(), sounds.end(), id));
  }
  // Empties the list as it returns it. Calling it just before a step drops the sounds so far, and
  // calling it after gives those of that step alone.
  std::vector<audio::SFX> takeSounds() {
    std::scoped_lock l(soundMu);
    return std::exchange(sounds, {});
  }
  // Raises the key as the engine does and waits for the bound handlers, so the effects can be
  // checked on the next line. It is called outside WithLock, because the handlers' bodies take
  // that lock themselves. The shared key state is not touched, so no modifier is down.
  void pressKey(uint32_t code) {
    grevel::key::Event k;
    k.Code = code;
    k.Direction = grevel::key::DirPress;
    grevel::event::TriggerOn(*bus, grevel::key::Down(code), k).Wait();
  }

  // Builds the event with the same ID it is raised under and waits for its handlers. Pointer
  // movement without a button is sent as a Drag with ButtonNone.
  void mouse(grevel::event::EventID<grevel::mouse::EventPtr> id, double x, double y,
             grevel::mouse::Button b = grevel::mouse::ButtonLeft) {
    auto e = std::make_shared<grevel::mouse::Event>(grevel::mouse::NewEvent(x, y, b, id));
    grevel::event::TriggerOn(*bus, id, e).Wait();
  }
  // A press without a release: the scene's menus, tabs and top buttons answer the press alone.
  void click(std::pair<int, int> p) { mouse(grevel::mouse::Press, p.first, p.second); }
  // Reads the tick through the match, which also works once the scene has ended. Two equal
  // readings with server time passed in between show that the world stood still.
  uint32_t tick() {
    uint32_t t = 0;
    s->m->read([&](const world::World& w) { t = w.TickNum; });
    return t;
  }
  bool suspended() {
    return s->handler->WithLock([&] { return s->handler->Suspended(); });
  }
  // The labels of the menu's rows as they show now, and the focused one.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& r : s->currentMenu.View(settings::Get()).Rows) out.push_back(r.Label);
    return out;
  }
  // The focused row's label, or an empty string when the focus is outside the rows. An armed row
  // shows a changed label, "Press again to confirm: Leave match", so comparing with the plain
  // label also tells whether the row is armed.
  std::string focused() {
    const auto v = s->currentMenu.View(settings::Get());
    return s->currentMenu.focus >= 0 && s->currentMenu.focus < static_cast<int>(v.Rows.size())
               ? v.Rows[static_cast<size_t>(s->currentMenu.focus)].Label
               : "";
  }
  // Down until the row is focused (the menu must be open).
  void focusRow(const std::string& label) {
    // The bound makes a label that is not on the page end in a failed assertion instead of an
    // endless loop. No key is pressed when the row already has the focus, so a row that was
    // focused before is not disarmed by accident.
    for (int i = 0; i < 12 && focused() != label; ++i) pressKey(kDown);
    ASSERT_EQ(focused(), label);
  }
  // The centre of a menu row, or of its left (-1) or right (+1) arrow, as the last frame laid it out.
  std::pair<int, int> rowPoint(int row, int arrow = 0) {
    // Runs a short frame first, so that what is on the screen matches the menu's present state,
    // then computes the layout for the same window size and interface scale. The result is the
    // middle of the rectangle in whole pixels: edges at 100 and 141 give 120. An index outside the
    // rows throws through at().
    frame(1.0 / 60);
    const auto g =
        hud::menuGeomFor(1920, 1080, settings::Get().UIScaleFactor(), s->currentMenu.View(settings::Get()));
    const hudart::Rect r = arrow == 0  ? g.rows.at(static_cast<size_t>(row))
                           : arrow < 0 ? g.arrows.at(static_cast<size_t>(row)).first
                                       : g.arrows.at(static_cast<size_t>(row)).second;
    return {(r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2};
  }
  // A point on the screen where fn holds, searched on a grid.
  std::pair<int, int> pointWhere(const std::function<bool(int, int)>& fn) {
    // Tries the points 1, 4, 7 and so on, row by row from the top, and returns the first hit,
    // which lies near the target's upper edge. A target narrower than three pixels could be
    // stepped over. Without a hit the test is marked failed and gets (-1, -1).
    for (int y = 1; y < 1080; y += 3)
      for (int x = 1; x < 1920; x += 3)
        if (fn(x, y)) return {x, y};
    ADD_FAILURE() << "no such point";
    return {-1, -1};
  }
  // Asks the HUD itself where the button answers, so the tests hold no pixel positions and survive
  // a change of layout. The second part of the answer says whether there is a button at the point
  // at all.
  std::pair<int, int> topButton(hud::TopButton b) {
    return pointWhere([&](int x, int y) {
      const auto [at, ok] = hudRec->TopButtonAt(x, y);
      return ok && at == b;
    });
  }
  std::pair<int, int> helpTab(hud::HelpPage p) {
    frame(1.0 / 60);  // the tabs are those of the last paint
    return pointWhere([&](int x, int y) {
      const auto t = s->help->TabAt(x, y);
      return t.ok && t.page == p;
    });
  }

  std::string quicksavePath() { return dir.file("home/.corvalinth/saves/quicksave.json"); }
  std::string recording() { return dir.file("replays/replay-1700000000.jsonl"); }
  // Runs an operation inside the handler's lock with the standard output caught, and waits for an
  // export it started; the lines written.
  std::string logOf(const std::function<void()>& fn) {
    // The wait comes before the captured text is taken, because a failing copy writes its line
    // when it ends, which may be after fn has returned. If no export ran, the signal is already
    // closed and the wait returns at once.
    testing::internal::CaptureStdout();
    fn();
    s->exportDone.Wait();
    return testing::internal::GetCapturedStdout();
  }
  // Calls one of the state's operations the way a handler does, with the input handler's lock
  // held, which those operations require.
  void op(void (sceneState::*fn)()) {
    s->handler->WithLock([&] { (s.get()->*fn)(); });
  }

  static constexpr uint32_t kEnter = 40, kEsc = 41, kTab = 43, kSpace = 44, kF1 = 58, kF5 = 62, kF9 = 66,
                            kF10 = 67, kPause = 72, kRight = 79, kLeft = 80, kDown = 81, kUp = 82;

  std::optional<std::string> oldHome;
  // Declared before the bus on purpose: members are initialised in this order, and the bus's
  // initialiser takes a pointer to the caller map. Destruction runs the other way round, so the
  // bus goes first.
  std::unique_ptr<grevel::event::CallerMap> callers = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus = grevel::event::NewBus(callers.get());
  viewWindow win{1920, 1080};
  grevel::key::State keys;
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  // Starts an hour after the zero time point. F9's confirmation window starts out as the zero time
  // point and its last moment still counts, so a clock starting at zero would make the very first
  // F9 look like the second.
  grevel::task::ManualTime clock{grevel::task::TimePoint{} + std::chrono::hours(1)};
  // The server's own time. The world steps just when a test runs or advances it; frames and
  // `clock` do not move it.
  network::TestTime serverTime;
  TempDir dir;
  // Kept between the starts of one test. SetUp fills in the hooks it names, but Getenv is not
  // among them, so a test that sets it has it until the test ends.
  sceneHooks hooks;
  std::vector<state::CombatEvent> events;
  std::shared_ptr<recordingHUD> hudRec;
  std::shared_ptr<sceneState> s;
  std::mutex soundMu;
  std::vector<audio::SFX> sounds;
};

// ---- start ----

TEST(FrameStep, ZeroNegativeLongAndNonFiniteTimesCountAsASixtieth) {
  // 0.25 itself passes unchanged, while 0.2500001 becomes 1/60 and is not cut down to 0.25. The
  // not-a-number case needs its own row because such a value fails every ordered comparison, so
  // range checks written as rejections would let it through.
  const double sixtieth = 1.0 / 60;
  const struct {
    double in, want;
  } cases[] = {{0, sixtieth}, {-1, sixtieth},  {0.3, sixtieth},      {0.2500001, sixtieth}, {0.25, 0.25},
               {0.01, 0.01},  {NAN, sixtieth}, {INFINITY, sixtieth}, {-INFINITY, sixtieth}};
  for (const auto& c : cases) EXPECT_EQ(frameStep(c.in), c.want) << c.in;
}

// A null pointer stands for an unset variable. It is checked outside the loop because the loop
// prints its value on failure, which needs a real string.
TEST(FrameCounter, OnlyExactlyOneAsksForIt) {
  EXPECT_TRUE(wantsFrameCounter("1"));
  for (const char* v : {"true", "01", "11", "", "1 ", "0"}) EXPECT_FALSE(wantsFrameCounter(v)) << v;
  EXPECT_FALSE(wantsFrameCounter(nullptr));
}

TEST_F(Scene, TheCameraStartsOnTheHeadquartersWithinThePads) {
  // The BoneMarrow is 96 × 96 (its centre is its corner plus 48).
  const auto hqStats = building::StatsFor(BuildingType::BoneMarrow);
  // Half of 96 is 48, so a headquarters placed at 2000 - 48 = 1952 has its centre exactly at x
  // 2000.
  const double half = hqStats.Width / 2.0;
  struct Case {
    const char* what;
    double hqX, hqY;
    bool middle;  // expect the world's middle (no headquarters)
  };
  // The corner cases force the clamp on both axes. Top left, the centre is 10 + 48 = 58 and the
  // wanted left edge 58 - 960 = -902, far beyond the pad. Bottom right, the corner is at 4000 - 96
  // - 10 = 3894, the centre at 3942 and the wanted left edge at 2982, where the world without its
  // pad ends at 4000 - 1920 = 2080.
  const Case cases[] = {
      {"in the open", 2000 - half, 1500 - half, false},
      {"in the top-left corner", 10, 10, false},
      {"in the bottom-right corner", 4000 - 2 * half - 10, 3000 - 2 * half - 10, false},
      {"a save without one", -1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startOn(craftedWorld(2, c.hqX, c.hqY));
    const hud::HUD::Pads pads = hudRec->Overscroll();
    const double cx = c.middle ? 2000 : c.hqX + half, cy = c.middle ? 1500 : c.hqY + half;
    EXPECT_DOUBLE_EQ(s->firstViewX, cx);
    EXPECT_DOUBLE_EQ(s->firstViewY, cy);
    // The wanted corner is the centre minus half the window, then held so that the view goes past
    // the world's edge by no more than the HUD's pad on that side. In the open case this is (1040,
    // 960), which no limit touches.
    int64_t wantX = static_cast<int64_t>(cx) - 960, wantY = static_cast<int64_t>(cy) - 540;
    wantX = std::clamp<int64_t>(wantX, -pads.left, 4000 + pads.right - 1920);
    wantY = std::clamp<int64_t>(wantY, -pads.top, 3000 + pads.bottom - 1080);
    EXPECT_EQ(win.Viewport(), (grevel::intgeom::Point2{wantX, wantY}));
    EXPECT_GT(pads.top, 0);
    EXPECT_GT(pads.bottom, 0);
    // The computed value above could agree without a clamp having taken place; this pins the
    // result to the pad itself, since 58 - 540 = -482 lies beyond it.
    if (std::string(c.what) == "in the top-left corner") {
      EXPECT_EQ(win.Viewport().Y(), -pads.top);
    }
    ASSERT_FALSE(hudRec->pushed.empty());
    EXPECT_EQ(hudRec->pushed.front(), "F1  Tech tree and controls");
    EXPECT_EQ(hudRec->Notifications().front().Body, "F1  Tech tree and controls");
    // Each case gets a scene of its own. After the last one the fixture is set up once more
    // without a scene, and the framework's own TearDown then runs on that.
    TearDown();
    SetUp();
  }
}

TEST_F(Scene, TheFrameCounterShowsOnlyForExactlyOne) {
  const struct {
    const char* value;
    bool shown;
  } cases[] = {{"1", true}, {"true", false}, {"01", false}, {"11", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    // Answers for the one variable and returns null for other names, so the process's real
    // environment has no influence. The value is copied into the lambda as `v`, because the hook
    // outlives this pass of the loop.
    hooks.Getenv = [v = c.value](const char* name) -> const char* {
      return std::string(name) == "CORV_DEBUG_FPS" ? v : nullptr;
    };
    startOn(craftedWorld(2, 100, 100));
    // The pointer itself is the switch: without the exact value no counter is made at all. Where
    // there is one, it stands 80 from the right edge of the 1920 wide window, at x 1840.
    ASSERT_EQ(s->fps != nullptr, c.shown);
    if (c.shown) {
      EXPECT_EQ(s->fps->X(), 1920 - 80);
      EXPECT_EQ(s->fps->Y(), 18);
      EXPECT_EQ(s->fps->GetLayer(), 10);
    }
    TearDown();
    SetUp();
  }
}

// Asks for the tutorial in all three parts, so what decides is the kind of match: a resumed save
// and an online match must ignore the request, a fresh local match must follow it. The last two
// call start directly, because startOn would hand over a save.
TEST_F(Scene, OnlyAFreshLocalTutorialRunsTheObjectives) {
  // A resumed save never runs them, whatever the hand-over says.
  handover::SetTutorialMode(true);
  startOn(craftedWorld(2, 100, 100));
  EXPECT_TRUE(s->m->loaded);
  EXPECT_FALSE(s->tutorial.active);
  frame();
  EXPECT_EQ(hudRec->objectiveText(), "");
  TearDown();
  SetUp();

  // An online match neither.
  handover::SetTutorialMode(true);
  auto session = startedSession();
  handover::SetOnlineSession(std::shared_ptr<onlineSession>(session));
  s = start(ctx, hooks);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->m->online());
  EXPECT_FALSE(s->tutorial.active);
  TearDown();
  SetUp();

  // A new local match with the tutorial asked for does, and shows its first objective.
  handover::SetTutorialMode(true);
  handover::SetPlayerCount(2);
  s = start(ctx, hooks);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->m->loaded);
  EXPECT_TRUE(s->tutorial.active);
  frame();
  EXPECT_NE(hudRec->objectiveText(), "");
}

// The session is valid but its lobby says the match has not started. The start then gives the seat
// back, asks the window for "online" and returns no state. The output is caught around the start
// alone, so the whole text can be compared.
TEST_F(Scene, AnOnlineMatchThatCannotStartLeavesTheSessionAndGoesOnline) {
  auto session = startedSession(false);
  handover::SetOnlineSession(std::shared_ptr<onlineSession>(session));
  testing::internal::CaptureStdout();
  s = start(ctx, hooks);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(log, "online match: the online match has not started\n");
  EXPECT_EQ(session->leaves.load(), 1) << "the server must not keep the player seated";
  EXPECT_EQ(session->closes.load(), 0);
  EXPECT_EQ(win.asked(), "online");
  EXPECT_EQ(win.nextScenes.load(), 1);
  EXPECT_FALSE(handover::TakeOnlineSession().has_value()) << "the hand-over is cleared";
}

// ---- the pause menu and the scene's keys ----

bool painted(const hud::GameMenu& m) {
  // Tells from the panel's key whether the menu was last painted visible: an empty key or the
  // hidden one both count as not painted. Painting is done by the frame, not by opening or
  // closing, so run a frame before asking.
  return !m.Panel().key().empty() && m.Panel().key() != draw::panel::hiddenKey;
}

TEST_F(Scene, TheMenuPausesALocalMatchAndLeavingThroughItStopsTheServer) {
  startOn(craftedWorld(2, 100, 100));
  // Lets the world take some steps first, so that the standstill checked below is one of a match
  // that was really running.
  serverTime.Run(200ms);
  pressKey(kEsc);
  ASSERT_TRUE(s->menuOpen());
  EXPECT_TRUE(suspended());
  frame();
  EXPECT_TRUE(painted(*s->gameMenu)) << "the frame loop paints the open menu";
  EXPECT_EQ(rows(), (std::vector<std::string>{"Resume", "Options", "Tech tree and controls", "Quicksave",
                                              "Quickload", "Export replay", "Restart match", "Leave match"}));
  // Taken while the menu is open. A whole second of server time must not change it, and after
  // Resume the same second must, which shows that the pause both holds and ends.
  const uint32_t paused = tick();
  serverTime.Run(1s);
  EXPECT_EQ(tick(), paused) << "the world waits while the menu is open";

  pressKey(kEsc);  // Resume
  EXPECT_FALSE(s->menuOpen());
  EXPECT_FALSE(suspended());
  frame();
  EXPECT_FALSE(painted(*s->gameMenu));
  serverTime.Run(1s);
  EXPECT_GT(tick(), paused);

  // "Leave match" asks twice, then leaves for the main menu; no step runs afterwards.
  pressKey(kEsc);
  focusRow("Leave match");
  // The first Enter arms the row and changes its label; the scene is still running. The second one
  // leaves.
  pressKey(kEnter);
  EXPECT_EQ(focused(), "Press again to confirm: Leave match");
  EXPECT_FALSE(s->ended.load());
  pressKey(kEnter);
  EXPECT_TRUE(s->ended.load());
  EXPECT_EQ(win.asked(), "menu");
  EXPECT_EQ(win.nextScenes.load(), 1);
  const uint32_t left = tick();
  serverTime.Advance(5s);
  EXPECT_EQ(tick(), left);
}

TEST_F(Scene, EscRunsItsChainInOrder) {
  struct Case {
    const char* what;
    std::function<void()> before;  // brings the scene into the state
    std::function<void()> after;   // checks what one Esc did
  };
  // The cases below capture these by reference, and the loop fills them in for each new world
  // before it runs the case.
  uint64_t worker = 0, hub = 0;
  // One row for each link of the Esc chain. `before` runs on a started scene, the loop then
  // presses Esc once, and `after` checks what that one press did and sometimes presses on to show
  // the next link.
  const Case cases[] = {
      {"the options page steps back to the main page, then the menu closes",
       [&] {
         pressKey(kEsc);
         focusRow("Options");
         pressKey(kEnter);
         ASSERT_EQ(s->currentMenu.page, pageOptions);
       },
       [&] {
         EXPECT_TRUE(s->menuOpen());
         EXPECT_EQ(s->currentMenu.page, pageMain);
         EXPECT_EQ(focused(), "Options");
         pressKey(kEsc);
         EXPECT_FALSE(s->menuOpen());
         EXPECT_FALSE(suspended());
       }},
      {"the help closes and the input wakes",
       [&] {
         pressKey(kF1);
         ASSERT_TRUE(s->help->Open());
       },
       [&] {
         EXPECT_FALSE(s->help->Open());
         EXPECT_FALSE(suspended());
         EXPECT_FALSE(s->menuOpen());
       }},
      {"an armed building is cancelled and nothing opens",
       [&] {
         // The loop has emptied the selection by now, so the worker is selected again before the
         // building is armed.
         s->m->player->Select(std::vector<uint64_t>{worker});
         s->handler->WithLock([&] { s->handler->armBuild(BuildingType::CapillaryHub); });
       },
       [&] {
         s->handler->WithLock([&] { EXPECT_FALSE(s->handler->PendingBuildType().second); });
         EXPECT_FALSE(s->menuOpen());
       }},
      {"a queued unit is cancelled, and the next Esc opens the menu",
       [&] { s->m->player->Select(std::vector<uint64_t>{hub}); },
       [&] {
         // The Esc itself must not open the menu. It sends an order, and the queue is still as it
         // was until the server has stepped, so the world is looked at after the 200 ms. With the
         // queue empty, the next Esc falls through to the menu.
         EXPECT_FALSE(s->menuOpen());
         serverTime.Run(200ms);  // the cancel order is carried out
         bool queued = true;
         s->m->read([&](const world::World& w) { queued = !w.Producers.at(hub).Queue.empty(); });
         EXPECT_FALSE(queued);
         pressKey(kEsc);
         EXPECT_TRUE(s->menuOpen());
       }},
      {"a won match is left for the main menu",
       [&] {
         // The winner is written straight into the world. The scene learns of it in a frame's
         // world read, so a frame has to run before Esc can find the match decided.
         world().WinnerID = 0;
         frame();
         ASSERT_TRUE(s->mode->over);
       },
       [&] {
         EXPECT_TRUE(s->ended.load());
         EXPECT_FALSE(s->menuOpen());
         EXPECT_EQ(win.asked(), "menu");
       }},
      {"otherwise the menu opens on its main page", [] {},
       [&] {
         EXPECT_TRUE(s->menuOpen());
         EXPECT_EQ(s->currentMenu.page, pageMain);
         EXPECT_EQ(s->currentMenu.focus, 0);
         EXPECT_FALSE(s->ended.load());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = craftedWorld(2, 100, 100);
    worker = w->SpawnUnit(UnitType::Platelet, 0, 800, 800)->ID;
    // Plenty of energy, biomass and supply, so that queueing a unit below is not refused for want
    // of them.
    w->Players[0].Energy = 1000;
    w->Players[0].Biomass = 1000;
    w->Players[0].MaxSupply = 50;
    for (const auto& [id, b] : w->Buildings)
      if (b.Type == BuildingType::BoneMarrow) hub = id;
    // Finds the race's workers by asking for their type and queues them at the headquarters. The
    // assertion after the loop matters: without a queued unit the queue case would pass through to
    // a different link of the chain.
    bool queued = false;
    for (const UnitType t : unit::TypesForRace(unit::Race::RirudiViruzezo))
      if (unit::IsWorker(t)) queued = w->QueueUnit(0, hub, t);
    ASSERT_TRUE(queued);
    startOn(std::move(w));
    // The case's own text decides here: the word "queued" in its name keeps the initial selection
    // untouched. Rewording a name can therefore change what its case tests.
    if (std::string(c.what).find("queued") == std::string::npos) {
      // Only the queued case keeps its queue: elsewhere Esc must not find one.
      s->handler->WithLock([&] { s->m->player->Select(std::vector<uint64_t>{}); });
    }
    c.before();
    pressKey(kEsc);
    c.after();
    TearDown();
    SetUp();
  }
}

TEST_F(Scene, PauseF10AndTheMenuButtonOpenTheMenuOnlyUntilTheMatchIsDecided) {
  const struct {
    const char* what;
    std::function<void()> press;
  } openers[] = {
      {"Pause", [this] { pressKey(kPause); }},
      {"F10", [this] { pressKey(kF10); }},
      {"the Menu button", [this] { click(topButton(hud::TopMenu)); }},
  };
  for (const auto& o : openers) {
    SCOPED_TRACE(o.what);
    startOn(craftedWorld(2, 100, 100));
    frame();
    o.press();
    ASSERT_TRUE(s->menuOpen());
    // Moves the focus to the second row, so that a second press of the opener can be told apart:
    // an untouched menu still has focus 1, one opened afresh would be back at 0.
    pressKey(kDown);
    o.press();
    EXPECT_TRUE(s->menuOpen()) << "they never close the menu";
    EXPECT_EQ(s->currentMenu.focus, 1) << "nor start it afresh";
    pressKey(kEsc);
    ASSERT_FALSE(s->menuOpen());

    // Player 1 wins, so the local player has lost. After the frame has taken note of it, the same
    // opener must do nothing, and it must not leave the match either, which is Esc's part.
    world().WinnerID = 1;
    frame();
    ASSERT_TRUE(s->mode->over);
    o.press();
    EXPECT_FALSE(s->menuOpen()) << "the match is decided";
    EXPECT_FALSE(s->ended.load());
    TearDown();
    SetUp();
  }
}

// First presses the menu's keys with the menu closed and checks that the focus, the page and the
// settings did not move, then walks the open menu. From row 0, Up wraps to "Leave match", one Down
// wraps back to "Resume" and the second reaches "Options". Stepping back from the options page
// leaves the focus on "Options", so a single Up is enough for Resume.
TEST_F(Scene, TheMenuKeysActOnlyWhileTheMenuIsOpen) {
  startOn(craftedWorld(2, 100, 100));
  const settings::Settings before = settings::Get();
  for (uint32_t k : {kDown, kDown, kRight, kLeft, kEnter, kSpace, kUp}) pressKey(k);
  EXPECT_EQ(s->currentMenu.focus, 0);
  EXPECT_EQ(s->currentMenu.page, pageMain);
  EXPECT_EQ(settings::Get().MusicVolume, before.MusicVolume);
  EXPECT_FALSE(s->menuOpen());
  EXPECT_FALSE(s->ended.load());

  pressKey(kF10);
  pressKey(kUp);
  EXPECT_EQ(focused(), "Leave match") << "wrapping upwards";
  pressKey(kDown);
  pressKey(kDown);
  EXPECT_EQ(focused(), "Options");
  pressKey(kSpace);
  EXPECT_EQ(s->currentMenu.page, pageOptions);
  pressKey(kEsc);
  pressKey(kUp);
  pressKey(kSpace);  // Resume
  EXPECT_FALSE(s->menuOpen());
}

TEST_F(Scene, TheMouseFocusesAndClicksTheMenuRows) {
  startOn(craftedWorld(2, 100, 100));
  pressKey(kEsc);
  focusRow("Leave match");
  pressKey(kEnter);
  // 7 is the index of "Leave match", the last of the eight rows counted from 0; -1 means that no
  // row is armed.
  ASSERT_EQ(s->currentMenu.confirm, 7);
  const auto quicksaveRow = rowPoint(3);
  mouse(grevel::mouse::Drag, quicksaveRow.first, quicksaveRow.second, grevel::mouse::ButtonNone);
  EXPECT_EQ(s->currentMenu.focus, 3);
  EXPECT_EQ(s->currentMenu.confirm, -1) << "hovering another row disarms";

  // Other buttons do nothing; a left click on "Options" opens that page.
  const auto optionsRow = rowPoint(1);
  mouse(grevel::mouse::Press, optionsRow.first, optionsRow.second, grevel::mouse::ButtonRight);
  EXPECT_EQ(s->currentMenu.page, pageMain);
  click(optionsRow);
  ASSERT_EQ(s->currentMenu.page, pageOptions);

  // The arrows step a value.
  int music = -1;
  // The row is looked up by its label, so options can be added or reordered. The view is also used
  // at the end, where its last row is "Back".
  const auto v = s->currentMenu.View(settings::Get());
  for (size_t i = 0; i < v.Rows.size(); ++i)
    if (v.Rows[i].Label == "Music volume") music = static_cast<int>(i);
  ASSERT_GE(music, 0);
  const int64_t vol = settings::Get().MusicVolume;
  // A step down and a step up must meet at the old volume. This works because the default volume
  // is not at the lower end of its range.
  click(rowPoint(music, -1));
  EXPECT_LT(settings::Get().MusicVolume, vol);
  click(rowPoint(music, +1));
  EXPECT_EQ(settings::Get().MusicVolume, vol);
  EXPECT_TRUE(s->menuOpen());

  // A click beside the menu reaches nothing; "Back" then "Resume" close it.
  click({2, 2});
  EXPECT_TRUE(s->menuOpen());
  // "Back" goes to the main page, where row 0 is "Resume".
  click(rowPoint(static_cast<int>(v.Rows.size()) - 1));
  EXPECT_EQ(s->currentMenu.page, pageMain);
  click(rowPoint(0));
  EXPECT_FALSE(s->menuOpen());
}

TEST_F(Scene, AMenuChangeIsStoredSavedAppliedAndClicked) {
  startOn(craftedWorld(2, 100, 100));
  pressKey(kEsc);
  focusRow("Options");
  pressKey(kEnter);
  focusRow("Music volume");
  // Drops the sounds made on the way to this row, so the click counted below belongs to the change
  // of the value.
  takeSounds();
  const int64_t vol = settings::Get().MusicVolume;
  pressKey(kRight);
  const int64_t now = settings::Get().MusicVolume;
  EXPECT_NE(now, vol);
  EXPECT_EQ(takeSounds(), std::vector<audio::SFX>{audio::SFXClick});
  // Reads the file back from disk and decodes it, which shows that the change was saved at once
  // and not just kept in memory.
  auto file = storage::ReadFile(settings::Path());
  ASSERT_TRUE(file.ok()) << file.error().Message();
  auto saved = settings::Decode(*file);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->MusicVolume, now);
  EXPECT_TRUE(s->menuOpen());
  EXPECT_EQ(s->currentMenu.page, pageOptions);
  EXPECT_TRUE(win.switches().empty()) << "full screen is switched only when it changes";

  // Full screen switches once, and back.
  focusRow("Fullscreen");
  // Right and Enter both flip the switch, so the two together end where they began. The volume
  // change in between applies all the settings again and must not ask the window a second time.
  pressKey(kRight);
  EXPECT_EQ(win.switches(), std::vector<bool>{true});
  focusRow("Music volume");
  pressKey(kLeft);
  EXPECT_EQ(win.switches(), std::vector<bool>{true});
  focusRow("Fullscreen");
  pressKey(kEnter);
  EXPECT_EQ(win.switches(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(settings::Get().Fullscreen);

  // A settings file that cannot be written changes nothing of that: the change applies.
  ASSERT_TRUE(storage::WriteFile(dir.file("home/blocker"), "x").ok());
  ::setenv("HOME", dir.file("home/blocker").c_str(), 1);
  // HOME now names a plain file, so no settings folder can be made below it and the save has to
  // fail. The setting in memory and the click must come all the same.
  takeSounds();
  focusRow("Reduce flashing");
  pressKey(kRight);
  EXPECT_TRUE(settings::Get().ReduceFlashing);
  EXPECT_EQ(takeSounds(), std::vector<audio::SFX>{audio::SFXClick});
}

TEST_F(Scene, OnlineTheMenuNeverPausesAndSurrenderConcedes) {
  auto session = startedSession();
  handover::SetOnlineSession(std::shared_ptr<onlineSession>(session));
  s = start(ctx, hooks);
  ASSERT_NE(s, nullptr);
  // Set by hand to put the mirror and the surrender at odds: the result handed over further down
  // must say conceded and not won.
  s->mode->won = true;  // even a player the mirror names the winner concedes by surrendering
  pressKey(kEsc);
  ASSERT_TRUE(s->menuOpen());
  EXPECT_TRUE(s->currentMenu.online);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Resume", "Options", "Tech tree and controls", "Surrender"}));
  EXPECT_EQ(s->m->server, nullptr);
  focusRow("Surrender");
  pressKey(kEnter);
  EXPECT_FALSE(s->ended.load());
  pressKey(kEnter);
  EXPECT_TRUE(s->ended.load());
  EXPECT_EQ(session->leaves.load(), 1);
  EXPECT_EQ(session->closes.load(), 0);
  EXPECT_EQ(win.asked(), "online");
  auto r = handover::TakeLastOnlineResult();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->Conceded);
  EXPECT_FALSE(r->Won);
  // Calls the way out a second time on the ended scene. The counters must still add up to one. The
  // test can read them because it keeps its own reference to the session.
  s->handler->WithLock([&] { s->mode->leave(*s, false); });
  EXPECT_EQ(session->leaves.load() + session->closes.load(), 1) << "the online leave runs once";
}

TEST_F(Scene, TheHelpOpensByF1TheButtonAndTheMenuAndTabTurnsItsPages) {
  startOn(craftedWorld(2, 100, 100));
  frame();
  pressKey(kTab);
  EXPECT_FALSE(s->help->Open()) << "Tab alone opens nothing";
  pressKey(kF1);
  EXPECT_TRUE(s->help->Open());
  EXPECT_TRUE(s->helpSeen);
  EXPECT_TRUE(suspended());
  // The help opens on the tech tree, so three Tabs go through the controls and the factions and
  // come round to the first page again.
  for (hud::HelpPage want : {hud::HelpControls, hud::HelpFactions, hud::HelpTechTree}) {
    pressKey(kTab);
    EXPECT_EQ(s->help->Page(), want);
  }
  pressKey(kF1);
  EXPECT_FALSE(s->help->Open());
  EXPECT_FALSE(suspended());

  // The button is looked up while the help is closed and no menu is in the way; the click then has
  // to do the same as F1, the suspended input included.
  const auto helpButton = topButton(hud::TopHelp);
  click(helpButton);
  EXPECT_TRUE(s->help->Open());
  EXPECT_TRUE(suspended());
  pressKey(kEsc);
  EXPECT_FALSE(s->help->Open());

  // The menu's row closes the menu and opens the help on its first page.
  pressKey(kEsc);
  focusRow("Tech tree and controls");
  pressKey(kEnter);
  EXPECT_FALSE(s->menuOpen());
  EXPECT_TRUE(s->help->Open());
  EXPECT_EQ(s->help->Page(), hud::HelpTechTree);
  EXPECT_TRUE(suspended());
}

TEST_F(Scene, HelpOverTheMenuTakesItsTabClicksAndLeavesTheMenuAsItWas) {
  startOn(craftedWorld(2, 100, 100));
  pressKey(kEsc);
  // Arms "Leave match" under the help on purpose. A click that fell through the help would change
  // the menu, and the armed row would show it.
  focusRow("Leave match");
  pressKey(kEnter);  // armed
  pressKey(kF1);
  ASSERT_TRUE(s->help->Open());
  ASSERT_TRUE(s->menuOpen());
  // Help tabs are asked before menu rows, so this press turns the page and ends there. Both the
  // page and the still armed row 7 are checked.
  click(helpTab(hud::HelpFactions));
  EXPECT_EQ(s->help->Page(), hud::HelpFactions);
  EXPECT_TRUE(s->menuOpen());
  EXPECT_EQ(s->currentMenu.confirm, 7) << "the click did not reach the menu";
  EXPECT_FALSE(s->ended.load());

  // F1 closes the help; the menu still holds the input.
  pressKey(kF1);
  EXPECT_FALSE(s->help->Open());
  EXPECT_TRUE(s->menuOpen());
  EXPECT_TRUE(suspended());
  // The menu steps back before anything else, and closing it wakes the input.
  pressKey(kF1);
  pressKey(kEsc);
  EXPECT_FALSE(s->menuOpen());
  EXPECT_TRUE(s->help->Open());
  EXPECT_TRUE(suspended()) << "the help is still open";
  pressKey(kEsc);
  EXPECT_FALSE(suspended());
}

TEST_F(Scene, RestartStartsAFreshMatchEvenFromASave) {
  startOn(craftedWorld(2, 100, 100));
  ASSERT_TRUE(s->m->loaded);
  pressKey(kEsc);
  focusRow("Restart match");
  pressKey(kEnter);
  // Down and Up end on the same row, so the focus is unchanged, but moving has taken the
  // confirmation back. The next Enter therefore arms again, and just the one after it restarts.
  pressKey(kDown);
  pressKey(kUp);
  EXPECT_EQ(focused(), "Restart match") << "moving disarms";
  pressKey(kEnter);
  EXPECT_FALSE(s->ended.load());
  pressKey(kEnter);
  EXPECT_TRUE(s->ended.load());
  EXPECT_EQ(win.asked(), "game");
  EXPECT_EQ(win.nextScenes.load(), 1);
  // Restart goes to "game" without a save in the hand-over, so the next start makes a new match,
  // even though this one came from a save.
  EXPECT_EQ(handover::TakePendingSnapshot(), nullptr);
  const uint32_t t = tick();
  serverTime.Advance(5s);
  EXPECT_EQ(tick(), t) << "the match was closed";
}

// ---- quicksave, quickload, the replay export and the window's end ----

TEST_F(Scene, F5WritesTheQuicksaveAndF9TwiceLoadsIt) {
  auto w = craftedWorld(2, 100, 100);
  // 812.5 and 640.25 have exact binary values, so the position can be compared for equality after
  // its way through the file.
  const uint64_t worker = w->SpawnUnit(UnitType::Platelet, 0, 812.5, 640.25)->ID;
  w->Players[0].Energy = 321;
  startOn(std::move(w));
  handover::SetBotDifficulty(ai::DifficultyHard);
  serverTime.Run(200ms);
  pressKey(kF5);
  EXPECT_EQ(hudRec->count("Quicksave"), 1);
  const std::string text = storage::ReadFile(quicksavePath()).value_or("");
  // Parsing without exceptions: damaged text gives a value that is not an object, which the next
  // assertion reports together with the start of the text.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(j.is_object()) << text.substr(0, 200);
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["label"], "Quicksave");
  EXPECT_EQ(j["difficulty"], 2);
  EXPECT_EQ(std::filesystem::status(quicksavePath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  // The server has not stepped since F5, so this is the very tick the file holds. It is compared
  // after the world has moved on by 500 ms, which shows that the save was loaded and not the
  // present world.
  uint32_t savedTick = 0;
  s->m->read([&](const world::World& ww) { savedTick = ww.TickNum; });

  // The world moves on; F9 arms, and a second F9 inside 3 s resumes the save.
  serverTime.Run(500ms);
  pressKey(kF9);
  EXPECT_EQ(hudRec->count("Press F9 again to load the quicksave"), 1);
  EXPECT_FALSE(s->ended.load());
  // 2.9 s after the first press, just inside the window of 3 s.
  clock.Advance(2900ms);
  pressKey(kF9);
  EXPECT_TRUE(s->ended.load());
  EXPECT_EQ(win.asked(), "game");
  EXPECT_EQ(win.nextScenes.load(), 1);
  auto snap = handover::TakePendingSnapshot();
  ASSERT_NE(snap, nullptr);
  ASSERT_NE(snap->World, nullptr);
  EXPECT_EQ(snap->World->TickNum, savedTick);
  EXPECT_EQ(snap->World->Units.at(worker).X, 812.5);
  ASSERT_TRUE(snap->Resources.has_value());
  EXPECT_EQ(snap->Resources->Energy, 321);
  EXPECT_EQ(snap->Difficulty, 2);
}

// A match resumed from the quicksave draws every unit as a fresh match does: a view of its own type
// and owner with that pair's art, whether the unit walks or stands idle, whoever owns it. The saved
// units were last stepped before the save, so nothing in the file says they are new to anybody.
TEST_F(Scene, AResumedQuicksaveDrawsEveryUnitWithItsOwnTypeAndOwner) {
  auto w = craftedWorld(2, 100, 100);
  // Beside player 0's base, so all are in its sight: two factions' workers and fighters, one of
  // each owner's sent walking, the rest idle.
  struct placed {
    UnitType type;
    int owner;
    double x, y;
  };
  const placed units[] = {
      {UnitType::Platelet, 0, 260, 160},   {UnitType::Platelet, 0, 290, 160}, {UnitType::TCell, 0, 320, 180},
      {UnitType::Wrenchling, 1, 260, 240}, {UnitType::Clanker, 1, 300, 250},  {UnitType::Mite, 1, 340, 240},
  };
  std::vector<uint64_t> ids;
  for (const placed& p : units) ids.push_back(w->SpawnUnit(p.type, p.owner, p.x, p.y)->ID);
  // Sends one unit of each owner walking, ids[0] for player 0 and ids[3] for player 1, while the
  // others stay idle, so both kinds of movement are in the save.
  command::Command walk;
  walk.Type = command::CommandType::Move;
  walk.TargetX = 400;
  walk.TargetY = 400;
  w->SetCommand(ids[0], walk);
  w->SetCommand(ids[3], walk);
  startOn(std::move(w));
  serverTime.Run(200ms);
  pressKey(kF5);
  ASSERT_EQ(hudRec->count("Quicksave"), 1);
  // The clock does not move between the two presses, so the second one falls inside the window and
  // loads.
  pressKey(kF9);
  pressKey(kF9);
  ASSERT_TRUE(s->ended.load());
  // Taken out now and kept by the test, because TearDown and SetUp both reset the hand-over. It is
  // put back before the new start.
  std::unique_ptr<save::Snapshot> snap = handover::TakePendingSnapshot();
  ASSERT_NE(snap, nullptr);
  TearDown();
  SetUp();

  // The scene starts again on the save, as the window starts it after a quickload.
  handover::SetPendingSnapshot(std::move(snap));
  s = start(ctx, hooks);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->m->loaded);
  // Every living unit player 0 sees has one view, of its own type and owner with that pair's art,
  // and nothing else is drawn; the number of units checked.
  const auto drawnAsTheWorld = [&]() -> size_t {
    renderer::UnitRenderer* drawn = nullptr;
    for (const auto& l : s->layers)
      if (auto* u = dynamic_cast<unitLayer*>(l.get())) drawn = &u->renderer();
    if (!drawn) {
      ADD_FAILURE() << "no unit layer";
      return 0;
    }
    // Four rounds of 100 ms for the server and the frame alike, so the views are checked while the
    // world steps and not just on the first frame after the load.
    for (int i = 0; i < 4; ++i) {
      serverTime.Run(100ms);
      frame(0.1);
    }
    size_t seen = 0;
    s->m->read([&](const world::World& ww) {
      // Units hidden from player 0 must have no view, so they are left out of the count. When
      // there is no cloak view, an empty one is used and nothing counts as hidden.
      const auto hidden = renderer::UnitRenderer::BuildCloakView(&ww, 0).value_or(renderer::CloakView{});
      for (const auto& [id, u] : ww.Units) {
        if (!u.Alive || hidden.contains(renderer::wireID(id))) continue;
        seen++;
        SCOPED_TRACE(fmt::format("unit {} ({}, player {})", id, unit::String(u.Type), u.OwnerID));
        const auto v = drawn->views().find(renderer::wireID(id));
        if (v == drawn->views().end()) {
          ADD_FAILURE() << "not drawn";
          continue;
        }
        // The views are keyed by the wire ID, so finding one is not enough: its type, its owner,
        // the full world ID and the art for that pair are compared with the unit itself.
        EXPECT_EQ(v->second.typ, u.Type);
        EXPECT_EQ(v->second.owner, u.OwnerID);
        EXPECT_EQ(v->second.worldID, id);
        EXPECT_EQ(v->second.bank, drawn->bankFor(u.Type, u.OwnerID)) << "the art of another pair";
      }
    });
    // The loop above finds units without a view; this comparison finds the opposite, a view left
    // over or made for something player 0 does not see.
    EXPECT_EQ(drawn->views().size(), seen) << "views of units not seen";
    return seen;
  };
  EXPECT_EQ(drawnAsTheWorld(), ids.size()) << "the crafted units are all in sight";

  // A restart from there is a new match, drawn as such.
  op(&sceneState::restart);
  ASSERT_TRUE(s->ended.load());
  TearDown();
  SetUp();
  s = start(ctx, hooks);
  ASSERT_NE(s, nullptr);
  ASSERT_FALSE(s->m->loaded);
  EXPECT_GT(drawnAsTheWorld(), 0u);
}

TEST_F(Scene, F9ArmsForThreeSecondsAndOnlyOutsideTheMenu) {
  startOn(craftedWorld(2, 100, 100));
  const std::string armed = "Press F9 again to load the quicksave", none = "No quicksave to load";
  // Each step: time passed before the press, then the notices the press adds.
  const struct {
    std::chrono::milliseconds after;
    bool menu;
    std::vector<std::string> adds;
  } steps[] = {
      {0ms, false, {armed}},
      {3000ms, false, {none}},  // the window's last moment: loads (there is nothing to load)
      {0ms, false, {none}},     // the window is not renewed by a failed load: it tries again
      {1ms, false, {armed}},    // past the window: arms again
      {1000ms, true, {}},       // the menu is open: nothing
      {0ms, false, {none}},
  };
  for (const auto& st : steps) {
    clock.Advance(st.after);
    if (st.menu) pressKey(kEsc);
    hudRec->pushed.clear();
    testing::internal::CaptureStdout();
    pressKey(kF9);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(hudRec->pushed, st.adds);
    if (st.adds == std::vector<std::string>{none}) {
      // rfind with position 0 checks the start of the line, since the reason after the prefix
      // depends on the system.
      EXPECT_EQ(log.rfind("quickload failed: ", 0), 0u) << log;
      EXPECT_EQ(log.back(), '\n');
    } else {
      EXPECT_EQ(log, "");
    }
    if (st.menu) {
      pressKey(kF5);
      EXPECT_TRUE(hudRec->pushed.empty()) << "F5 does nothing with the menu open";
      EXPECT_FALSE(std::filesystem::exists(quicksavePath()));
      pressKey(kEsc);
    }
  }
  EXPECT_FALSE(s->ended.load());
}

TEST_F(Scene, TheFailuresSayWhatWentWrong) {
  failingFS files;
  struct Case {
    const char* what;
    bool online;
    std::function<void()> prepare;
    void (sceneState::*run)();
    std::string notice;     // the notice pushed
    std::string logPrefix;  // the log's start; empty: no log at all
  };
  // Each row names the operation as a pointer to a member and gives the start of the notice and of
  // the log. The online refusals and the absent recording are answers and not errors, so they
  // leave the log empty.
  const Case cases[] = {
      {"quicksave online", true, [] {}, &sceneState::quicksave, "Saving is not available in online matches",
       ""},
      {"quickload online", true, [] {}, &sceneState::quickload, "Loading is not available in online matches",
       ""},
      {"quicksave write fails", false, [&] { files.failWrites = true; }, &sceneState::quicksave,
       "Quicksave failed: disk full", "quicksave failed: disk full\n"},
      {"a file where the saves folder goes", false,
       [&] { ASSERT_TRUE(storage::WriteFile(dir.file("home/.corvalinth/saves"), "x").ok()); },
       &sceneState::quicksave, "Quicksave failed: ", "quicksave failed: "},
      {"no quicksave", false, [] {}, &sceneState::quickload, "No quicksave to load", "quickload failed: "},
      {"a damaged quicksave", false,
       [&] { ASSERT_TRUE(storage::WriteFile(quicksavePath(), "{\"version\": 1, \"wor").ok()); },
       &sceneState::quickload, "No quicksave to load", "quickload failed: "},
      {"a quicksave without a world", false,
       [&] { ASSERT_TRUE(storage::WriteFile(quicksavePath(), "{\"version\": 1, \"world\": null}").ok()); },
       &sceneState::quickload, "No quicksave to load", "quickload failed: the quicksave holds no world\n"},
      {"export without a recording", false, [&] { s->recorderRef.clear(); }, &sceneState::exportReplay,
       "This match is not being recorded", ""},
      {"export write fails", false, [&] { files.failWrites = true; }, &sceneState::exportReplay,
       "Replay export failed", "export failed: disk full\n"},
      {"export read fails", false, [&] { std::filesystem::remove(s->recorderRef); },
       &sceneState::exportReplay, "Replay export failed", "export failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder outlives the repeated SetUp, so the flags and the files of the previous case are
    // cleared here, before the new scene starts and makes its recording.
    files.failWrites = false;
    std::filesystem::remove_all(dir.file("home"));
    std::filesystem::remove_all(dir.file("replays"));
    if (c.online) {
      auto session = startedSession();
      handover::SetOnlineSession(std::shared_ptr<onlineSession>(session));
      s = start(ctx, hooks);
      ASSERT_NE(s, nullptr);
    } else {
      startOn(craftedWorld(2, 100, 100));
    }
    // Runs after the start, because some cases change the running scene's state or its recording.
    c.prepare();
    // An empty string stands for no file, so the comparison at the end covers two things: an
    // existing quicksave is unchanged, and a failed one leaves no text where there was none.
    const std::string before = storage::ReadFile(quicksavePath()).value_or("");
    hudRec->pushed.clear();
    const std::string log = logOf([&] { op(c.run); });
    // Exactly one notice. A failure told twice, or a success notice beside it, would be caught
    // here.
    ASSERT_EQ(hudRec->pushed.size(), 1u);
    EXPECT_EQ(hudRec->pushed[0].rfind(c.notice, 0), 0u) << hudRec->pushed[0];
    if (c.logPrefix.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(log.rfind(c.logPrefix, 0), 0u) << log;
      // One line break in the whole log means that the failure was written once and on a single
      // line.
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    EXPECT_FALSE(s->ended.load()) << "the match goes on";
    EXPECT_EQ(storage::ReadFile(quicksavePath()).value_or(""), before) << "the previous quicksave stands";
    TearDown();
    SetUp();
  }
}

TEST_F(Scene, ExportCopiesTheRecordingOnceAndAFailureCanBeRetried) {
  failingFS files;
  startOn(craftedWorld(2, 100, 100));
  serverTime.Run(3s);
  // The first name is taken: the export never writes over it.
  ASSERT_TRUE(storage::WriteFile(dir.file("replays/export-1700000123.jsonl"), "someone else's").ok());

  files.failWrites = true;
  // The plain name is taken, so this copy gets "-2", fails on its first write and is removed. The
  // next try gets "-2" again, and because that file cannot be removed either, the last one moves
  // on to "-3".
  EXPECT_EQ(logOf([&] { op(&sceneState::exportReplay); }), "export failed: disk full\n");
  EXPECT_EQ(hudRec->count("Replay export failed"), 1);
  EXPECT_EQ(s->recorderRef, recording()) << "kept for another try";
  const std::string second = dir.file("replays/export-1700000123-2.jsonl");
  EXPECT_FALSE(std::filesystem::exists(second)) << "removed, so the library never lists it";

  // A failed copy that cannot be removed either stays, and the log line says so.
  files.failRemoves = true;
  EXPECT_EQ(logOf([&] { op(&sceneState::exportReplay); }),
            "export failed: disk full (the partial copy export-1700000123-2.jsonl is left behind: remove " +
                second + ": permission denied)\n");
  EXPECT_EQ(hudRec->count("Replay export failed"), 2);
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(s->recorderRef, recording());

  files.failRemoves = false;
  files.failWrites = false;
  hudRec->pushed.clear();
  pressKey(kEsc);
  focusRow("Export replay");
  pressKey(kEnter);  // at once: no confirmation
  s->exportDone.Wait();
  EXPECT_FALSE(s->menuOpen());
  EXPECT_EQ(hudRec->pushed, std::vector<std::string>{"Replay saved as export-1700000123-3.jsonl"})
      << "the copy that could not be removed keeps its name";
  const std::string recorded = storage::ReadFile(recording()).value_or("");
  EXPECT_GT(std::count(recorded.begin(), recorded.end(), '\n'), 2);
  EXPECT_EQ(storage::ReadFile(dir.file("replays/export-1700000123-3.jsonl")).value_or(""), recorded);
  EXPECT_EQ(storage::ReadFile(dir.file("replays/export-1700000123.jsonl")).value_or(""), "someone else's");

  // Recording has ended; a second export finds nothing to copy.
  serverTime.Run(3s);
  // Three more seconds of play have added nothing to the file: the successful export ended the
  // recording, which is why the next export has nothing to copy.
  EXPECT_EQ(storage::ReadFile(recording()).value_or(""), recorded);
  hudRec->pushed.clear();
  op(&sceneState::exportReplay);
  EXPECT_EQ(hudRec->pushed, std::vector<std::string>{"This match is not being recorded"});
}

TEST_F(Scene, ClosingTheWindowClosesTheMatchAndLeavesTheSession) {
  for (bool online : {false, true}) {
    SCOPED_TRACE(online ? "online" : "local");
    std::shared_ptr<fakeSession> session;
    if (online) {
      session = startedSession();
      handover::SetOnlineSession(std::shared_ptr<onlineSession>(session));
      s = start(ctx, hooks);
      ASSERT_NE(s, nullptr);
      for (int i = 0; i < 3; ++i) {
        // The client gives out its mirror as const, and there is no server to move it. The cast
        // lets the test push the tick on by 20 before each frame, so that the frames find a world
        // that has advanced.
        session->client->ReadWorld(
            [&](const world::World* w) { const_cast<world::World*>(w)->TickNum += 20; });
        frame();
      }
    } else {
      startOn(craftedWorld(2, 100, 100));
      serverTime.Run(3s);
    }
    // Noted while the match is still running. The file is read after the stop event, so what it
    // holds then is what closing has written out.
    const std::string path = s->recorderRef;
    ASSERT_FALSE(path.empty());
    grevel::event::TriggerOn(*bus, grevel::OnStop, grevel::Empty{}).Wait();
    EXPECT_TRUE(s->ended.load());
    EXPECT_EQ(win.nextScenes.load(), 0) << "the window is going: no scene follows";
    const std::string text = storage::ReadFile(path).value_or("");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    // Finds the start of the last line: size - 2 steps over the final line break. With "h\nf\n"
    // the search starts at index 2, finds the break at 1 and leaves "f\n". A file with just its
    // header, "h\n", gives npos.
    const size_t from = text.rfind('\n', text.size() - 2);
    ASSERT_NE(from, std::string::npos) << "a frame after the header";
    const auto last = nlohmann::json::parse(text.substr(from + 1), nullptr, false);
    EXPECT_TRUE(last.is_object() && last.contains("world")) << text.substr(from + 1, 200);
    if (online) {
      EXPECT_EQ(session->leaves.load(), 1);
      EXPECT_EQ(session->closes.load(), 0);
    } else {
      const uint32_t t = tick();
      serverTime.Advance(5s);
      EXPECT_EQ(tick(), t);
    }
    TearDown();
    SetUp();
  }
}

// ---- the frame loop ----

TEST_F(Scene, AFrameOfNoTimeOrTooMuchTimeCountsASixtieth) {
  startOn(craftedWorld(2, 100, 100));
  for (double dt : {0.0, -1.0, 0.3}) {
    SCOPED_TRACE(dt);
    // Set afresh for each time, so each case loses exactly 1/60 from 4. Had the 0.3 s frame been
    // taken as it is, 3.7 would be left.
    s->alerts.cooldown = 4;
    s->handler->WithLock([&] { s->frame(dt); });
    EXPECT_DOUBLE_EQ(s->alerts.cooldown, 4 - 1.0 / 60);
  }
}

TEST_F(Scene, BaseAttacksAlertOnceEveryFourSecondsAndSpaceJumpsToTheLatest) {
  auto w = craftedWorld(2, 100, 100);
  const auto* a = w->SpawnBuilding(BuildingType::CapillaryHub, 0, 3000, 400);
  const auto* b = w->SpawnBuilding(BuildingType::CapillaryHub, 0, 2600, 1700);
  // IDs and centres are worked out before the world is handed to the scene.
  const uint64_t first = a->ID, second = b->ID;
  const double ax = a->X + a->Width / 2.0, ay = a->Y + a->Height / 2.0;
  const double bx = b->X + b->Width / 2.0, by = b->Y + b->Height / 2.0;
  const uint64_t enemy = w->SpawnUnit(UnitType::Mite, 1, 2000, 2000)->ID;
  startOn(std::move(w));
  takeSounds();
  const std::string notice = "Base under attack  [Space]";
  // Attacks at 0 s, 3 s and 5 s, frames of 0.25 s.
  for (int f = 0; f <= 24; ++f) {
    if (f == 0) events = {state::MakeCombatEvent(enemy, first)};
    if (f == 12 || f == 20) events = {state::MakeCombatEvent(enemy, second)};
    frame(0.25);
    if (f == 0) {
      EXPECT_EQ(hudRec->count(notice), 1);
      EXPECT_GT(hudRec->pingLeftNow(), 0);
      EXPECT_EQ(hudRec->pingPoint(), std::make_pair(ax, ay));
    }
    if (f == 12) {
      EXPECT_EQ(hudRec->count(notice), 1) << "3 s after the first: still cooling";
      EXPECT_EQ(hudRec->pingPoint(), std::make_pair(ax, ay)) << "no second ping";
      // Space jumps to the latest attacked point all the same.
      s->handler->WithLock([&] { s->handler->handleKey("Space"); });
      const auto v = win.Viewport();
      // Half the window added to the viewport gives the point in the middle, here the second
      // building's centre. That building lies far enough inside the world for no edge to shift the
      // view.
      EXPECT_EQ(v.X() + 960, static_cast<int64_t>(bx));
      EXPECT_EQ(v.Y() + 540, static_cast<int64_t>(by));
    }
  }
  EXPECT_EQ(hudRec->count(notice), 2) << "the third attack, 5 s after the first";
  EXPECT_EQ(hudRec->pingPoint(), std::make_pair(bx, by));
  EXPECT_EQ(soundsOf(audio::SFXUnderAttack), 2);
}

TEST_F(Scene, TheAlertTextFollowsWhatWasHit) {
  auto w = craftedWorld(2, 100, 100);
  const uint64_t hub = w->SpawnBuilding(BuildingType::CapillaryHub, 0, 3000, 400)->ID;
  const uint64_t mine = w->SpawnUnit(UnitType::Platelet, 0, 900, 900)->ID;
  const uint64_t theirs = w->SpawnUnit(UnitType::Mite, 1, 2000, 2000)->ID;
  const uint64_t theirHub = w->SpawnBuilding(BuildingType::CapillaryHub, 1, 3000, 2400)->ID;
  startOn(std::move(w));
  const struct {
    const char* what;
    std::vector<state::CombatEvent> events;
    std::string want;
  } cases[] = {
      {"a unit, then a building",
       {state::MakeCombatEvent(theirs, mine), state::MakeCombatEvent(theirs, hub)},
       "Base under attack  [Space]"},
      {"a unit only", {state::MakeCombatEvent(theirs, mine)}, "Units under attack  [Space]"},
      {"their own forces",
       {state::MakeCombatEvent(mine, theirs), state::MakeCombatEvent(mine, theirHub)},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hudRec->pushed.clear();
    // Without this the first case's alert would silence the ones after it for 4 s, and the later
    // cases would test nothing.
    s->alerts.cooldown = 0;
    events = c.events;
    frame(1.0 / 60);
    std::vector<std::string> alerts;
    // Picks out the attack notices, so that others pushed in the same frame do not matter.
    for (const auto& n : hudRec->pushed)
      if (n.find("under attack") != std::string::npos) alerts.push_back(n);
    EXPECT_EQ(alerts, c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want});
  }
}

TEST_F(Scene, OrderFeedbackGivesMarkersSoundsAndRejections) {
  startOn(craftedWorld(2, 100, 100));
  const struct {
    const char* what;
    input::CommandFeedback f;
    audio::SFX sound;
    std::string notice;
  } cases[] = {
      {"rejected without a reason",
       {10, 10, input::CommandBuild, true, ""},
       audio::SFXError,
       "Select a worker first"},
      {"rejected with one",
       {10, 10, input::CommandNone, true, "Not enough energy"},
       audio::SFXError,
       "Not enough energy"},
      {"gather", {10, 10, input::CommandGather, false, ""}, audio::SFXMove, ""},
      {"move", {10, 10, input::CommandMove, false, ""}, audio::SFXMove, ""},
      {"attack-move", {10, 10, input::CommandAttackMove, false, ""}, audio::SFXAttackOrder, ""},
      {"build", {10, 10, input::CommandBuild, false, ""}, audio::SFXAck, ""},
  };
  frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    takeSounds();
    hudRec->pushed.clear();
    const size_t markers = s->effects->fxr->markers().size();
    // The feedback is pushed and the frame run under one hold of the lock, so no other handler can
    // come between them and use it up.
    s->handler->WithLock([&] {
      s->handler->pushFeedback(c.f);
      s->frame(1.0 / 60);
    });
    EXPECT_EQ(takeSounds(), std::vector<audio::SFX>{c.sound});
    EXPECT_EQ(hudRec->pushed,
              c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
    // A marker appears for a rejected order too, so the player sees where the refused click
    // landed.
    EXPECT_EQ(s->effects->fxr->markers().size(), markers + 1);
  }
}

// The world keeps a step's casts until the next step, while frames come three times a step (and
// on and on while the match is paused): a cast is blasted once, by the first frame of its step.
TEST_F(Scene, EachCastIsBlastedOnceHoweverManyFramesSeeItsStep) {
  startOn(craftedWorld(2, 100, 100));
  frame(1.0 / 60);
  using ability::AbilityType;
  // The casts are put straight into the world, which stands still until the first case runs one
  // step of 50 ms.
  world().AbilityCasts.emplace(std::vector<world::AbilityCast>{{AbilityType::WebSnare, 900, 900, 120, 0},
                                                               {AbilityType::WebSnare, 1400, 900, 80, 1}});
  const struct {
    const char* what;
    bool step;
  } cases[] = {{"the step that shows the two casts", true},
               {"no step: the match paused with the casts still shown", false},
               {"the step after, with none of its own", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.step) serverTime.Run(50ms);
    size_t casts = 0;
    s->m->read([&](const world::World& w) { casts = w.AbilityCasts ? w.AbilityCasts->size() : 0; });
    if (!c.step) {
      // Makes the paused case mean something: both casts are still in the world, so the five
      // frames do see them and must not blast them again.
      EXPECT_EQ(casts, 2u);
    }
    const size_t before = s->effects->fxr->active().size();
    // Five frames on one state of the world. On the first step they may add two effects together,
    // not ten; on the last one none, as its step has no casts.
    for (int f = 0; f < 5; ++f) frame(1.0 / 60);
    EXPECT_EQ(s->effects->fxr->active().size(), before + (c.step ? casts : 0));
  }
}

// A layer added to the scene's list is all an overlay needs: each frame it follows before the
// world read, syncs on the match's world inside it and settles after it, each with that frame's
// input.
TEST_F(Scene, AnAddedLayerIsDrivenOnceAFrameAroundTheWorldRead) {
  startOn(craftedWorld(2, 100, 100));
  struct recorder final : frameLayer {
    const world::World* want = nullptr;
    std::vector<std::string> log;
    void follow(const frameInput& in) override { log.push_back("follow dt " + std::to_string(in.dt)); }
    void sync(const world::World& w, const frameInput& in) override {
      // Compares addresses, so a sync on a copy of the world would be logged as "elsewhere" even
      // if its contents were equal.
      log.push_back(std::string(&w == want ? "sync on the match's world" : "sync elsewhere") + " dt " +
                    std::to_string(in.dt));
    }
    void settle(const frameInput& in) override { log.push_back("settle dt " + std::to_string(in.dt)); }
  };
  auto rec = std::make_unique<recorder>();
  // The reference stays valid after the move into the scene's list, because moving the pointer
  // does not move the object. The list is changed under the handler's lock, since frames go
  // through it under the same lock.
  recorder& r = *rec;
  r.want = &world();
  s->handler->WithLock([&] { s->layers.push_back(std::move(rec)); });
  frame(0.3);  // above 0.25 s: the frame takes 1/60 s
  frame(0.02);
  const std::string sixtieth = std::to_string(1.0 / 60), step = std::to_string(0.02);
  EXPECT_EQ(r.log,
            (std::vector<std::string>{"follow dt " + sixtieth, "sync on the match's world dt " + sixtieth,
                                      "settle dt " + sixtieth, "follow dt " + step,
                                      "sync on the match's world dt " + step, "settle dt " + step}));
}

TEST_F(Scene, RivalsExposedInOneFrameAreAnnouncedOnceAndNeverAgain) {
  startOn(craftedWorld(4, 100, 100));
  const std::string notice = "Enemy HQ destroyed — their remaining structures are on the minimap";
  frame();
  // Two rivals at once make one notice. The next frame sees the same map and stays quiet, and
  // adding the third rival brings one more, so what counts is whether a frame finds somebody new.
  world().Exposed = std::map<int, bool>{{1, true}, {2, true}};
  frame();
  EXPECT_EQ(hudRec->count(notice), 1);
  frame();
  EXPECT_EQ(hudRec->count(notice), 1);
  world().Exposed = std::map<int, bool>{{1, true}, {2, true}, {3, true}};
  frame();
  EXPECT_EQ(hudRec->count(notice), 2) << "a third rival later is news";
  frame();
  EXPECT_EQ(hudRec->count(notice), 2);
}

TEST_F(Scene, ALocalDefeatShowsItsBannerForThreeSecondsThenTheScore) {
  startOn(craftedWorld(2, 100, 100));
  frame();
  EXPECT_EQ(hudRec->victory(), "");
  world().WinnerID = 1;
  // The end is noticed in this frame, and its time runs from here. Eleven more frames of 0.25 s
  // make 2.75 s with the banner still up; the twelfth completes the 3 s, takes the banner away and
  // opens the score.
  frame(0.25);
  EXPECT_TRUE(s->mode->over);
  EXPECT_EQ(hudRec->victory(), "Defeat");
  EXPECT_EQ(hudRec->detail(), "Your last structure has fallen   —   Esc to return to the menu");
  for (int i = 0; i < 11; ++i) frame(0.25);  // 2.75 s after the end
  EXPECT_EQ(hudRec->victory(), "Defeat");
  EXPECT_FALSE(s->score->Open());
  frame(0.25);  // 3 s
  EXPECT_EQ(hudRec->victory(), "");
  EXPECT_EQ(hudRec->detail(), "");
  EXPECT_TRUE(s->score->Open());
  // Esc now leaves for the menu.
  pressKey(41);
  EXPECT_TRUE(s->ended.load());
  EXPECT_EQ(win.asked(), "menu");
}

TEST_F(Scene, ASandboxNeverEnds) {
  // One player means no rivals, so there is nobody to beat or to lose to. Twenty rounds of server
  // time and clock time must pass without a winner, a banner or a score.
  handover::SetPlayerCount(1);
  handover::SetTutorialMode(false);
  s = start(ctx, hooks);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m->rivals, 0);
  for (int i = 0; i < 20; ++i) {
    serverTime.Run(1s);
    frame(1.0 / 60);
    clock.Advance(1s);
  }
  EXPECT_EQ(world().WinnerID, -1);
  EXPECT_FALSE(s->mode->over);
  EXPECT_EQ(hudRec->victory(), "");
  EXPECT_FALSE(s->score->Open());
}

TEST_F(Scene, AnOnlineDrawOverAWorldWinnerLeavesByItselfAfterTwentySeconds) {
  auto session = startedSession();
  handover::SetOnlineSession(std::shared_ptr<onlineSession>(session));
  s = start(ctx, hooks);
  ASSERT_NE(s, nullptr);
  frame();
  EXPECT_FALSE(s->mode->over);
  // The mirror names the local player the winner, the lobby calls it a draw.
  session->client->ReadWorld([](const world::World* w) { const_cast<world::World*>(w)->WinnerID = 0; });
  session->set([](network::Lobby& l) {
    // A draw with no winner, against a mirror that names the local player. The lobby's word has to
    // prevail in both the banner and the result.
    l.Over = true;
    l.Draw = true;
    l.Winner = -1;
  });
  frame();
  EXPECT_TRUE(s->mode->over);
  EXPECT_FALSE(s->mode->won);
  EXPECT_EQ(hudRec->victory(), "Draw");
  EXPECT_EQ(hudRec->detail(), "Press Esc to return to the lobby");
  // The rating comes after the match was decided, so the detail line must be written anew while
  // the banner is already showing.
  session->set([](network::Lobby& l) { l.Rated = network::RatingDelta{1500, 1496, "Artery"}; });
  frame();
  EXPECT_EQ(hudRec->detail(), RatingLine(network::RatingDelta{1500, 1496, "Artery"}) +
                                  "   —   Press Esc to return to the lobby");
  // Counting from the frame that found the end: 0.25 s for the rating's frame, 19 s and another
  // 0.25 s make 19.5 s, so the scene stays. One more second and a frame make 20.75 s, and it
  // leaves by itself, closing the session.
  clock.Advance(19s);
  frame(0.25);
  EXPECT_FALSE(s->ended.load()) << "20 s have not passed yet";
  clock.Advance(1s);
  frame(0.25);
  EXPECT_TRUE(s->ended.load());
  EXPECT_EQ(session->closes.load(), 1);
  EXPECT_EQ(session->leaves.load(), 0);
  EXPECT_EQ(win.asked(), "online");
  EXPECT_EQ(win.nextScenes.load(), 1);
  auto r = handover::TakeLastOnlineResult();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->Draw);
  EXPECT_FALSE(r->Won);
  EXPECT_FALSE(r->Conceded);
  ASSERT_TRUE(r->Rated.has_value());
  EXPECT_EQ(r->Rated->After, 1496);
}

TEST_F(Scene, AnOnlineMatchTheServerNoLongerHasSaysWhyAndGoesBackUnrated) {
  const std::string refused = "that room has gone, or the seat is not yours";
  const std::string why = "The server no longer has this match: " + refused;
  // Three ways out of the same lost match. All must end alike: the session closed and not left,
  // and a result marked as lost and neither won, conceded nor rated.
  enum way { byItself, esc, surrenderInAMenuOpenedBefore };
  for (const way w : {byItself, esc, surrenderInAMenuOpenedBefore}) {
    SCOPED_TRACE(w);
    auto session = startedSession();
    // A rating is already in the lobby before the match is lost, so its absence from the result
    // shows that it was dropped and not merely never there.
    session->set([](network::Lobby& l) { l.Rated = network::RatingDelta{1500, 1512, ""}; });
    handover::SetOnlineSession(std::shared_ptr<onlineSession>(session));
    s = start(ctx, hooks);
    ASSERT_NE(s, nullptr);
    frame();
    if (w == surrenderInAMenuOpenedBefore) {
      pressKey(kEsc);
      ASSERT_TRUE(s->menuOpen());
    }
    // The server went away, came back without the match and refused the rejoin.
    session->set([&](network::Lobby& l) {
      // The lobby holds both a passing status and the final refusal. The banner and the notice
      // must be built from the refusal, with the explanation in front; the bare refusal must not
      // appear as a notice of its own.
      l.Status = "Connection to the server lost (the server is shutting down) — retrying…";
      l.Err = refused;
      l.Ended = true;
    });
    frame();
    EXPECT_TRUE(s->mode->over);
    EXPECT_EQ(hudRec->victory(), "Lost by the server");
    EXPECT_EQ(hudRec->detail(), why);
    EXPECT_EQ(hudRec->count(why), 1);
    EXPECT_EQ(hudRec->count(refused), 0);
    frame();
    EXPECT_EQ(hudRec->count(why), 1) << "told once";
    switch (w) {
      case byItself:
        pressKey(kF10);
        EXPECT_FALSE(s->menuOpen()) << "nothing is left to pause or concede";
        // The loss was found two frames ago, so 0.25 s have already gone. With 3 s and another
        // 0.25 s that makes 3.5 s, still short of 4; the next second and frame bring it to 4.75 s.
        clock.Advance(3s);
        frame(0.25);
        EXPECT_FALSE(s->ended.load()) << "4 s have not passed yet";
        clock.Advance(1s);
        frame(0.25);
        break;
      case esc:
        pressKey(kEsc);
        break;
      case surrenderInAMenuOpenedBefore:
        // The menu was opened while the match was still on, so its "Surrender" row is still there.
        // Confirming it now must not count as conceding.
        focusRow("Surrender");
        pressKey(kEnter);
        pressKey(kEnter);
        break;
    }
    EXPECT_TRUE(s->ended.load());
    EXPECT_EQ(session->closes.load(), 1);
    EXPECT_EQ(session->leaves.load(), 0);
    EXPECT_EQ(win.asked(), "online");
    const auto r = handover::TakeLastOnlineResult();
    EXPECT_TRUE(r.has_value()) << "no result left for Play Online";
    if (r) {
      EXPECT_TRUE(r->Lost);
      EXPECT_FALSE(r->Conceded);
      EXPECT_FALSE(r->Won);
      EXPECT_FALSE(r->Rated.has_value());
      EXPECT_EQ(Summary(*r), "Lost by the server");
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace corv::game
