// The end-to-end harness: the real program on an X server of its own (Xvfb, no window manager),
// driven with xdotool and read back through Xlib. Every wait has a time-out; the destructors end
// whatever is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "grevel/render/font.h"
#include "grevel/render/image.h"

namespace corv::e2e {

// What every time-out is multiplied by: CORV_E2E_TIME_SCALE (at least 1), for a program built
// slower than a player's, such as the sanitized one.
double TimeScale();
// Polls cond every 20 ms until it holds or the time-out (seconds, times TimeScale) runs out.
bool WaitFor(const std::function<bool()>& cond, double seconds);

// An Xvfb of its own on a free display number.
class Xvfb {
 public:
  explicit Xvfb(int w = 1920, int h = 1080);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool ok() const { return display_ >= 0; }
  std::string display() const { return ":" + std::to_string(display_); }

  // Runs xdotool with the arguments on this display; true on exit status 0.
  bool xdotool(const std::string& args) const;
  // The first window named exactly name, 0 for none.
  uint64_t findWindow(const std::string& name) const;
  std::string title(uint64_t window) const;
  // The window's contents, none when unreadable.
  std::optional<grevel::render::Image> grab(uint64_t window) const;
  struct Geometry {
    int64_t x = 0, y = 0, w = 0, h = 0;
  };
  Geometry geometry(uint64_t window) const;
  // Whether the window asks to be full screen (_NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN).
  bool fullscreen(uint64_t window) const;

 private:
  pid_t pid_ = -1;
  int display_ = -1;
};

// A program run with its output in a file.
class Program {
 public:
  // argv[0] is the executable; env entries replace the test's own ("NAME=" sets it empty).
  Program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::filesystem::path& cwd, const std::filesystem::path& output);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // The exit status (128 + signal for a signal), -1 while it runs after the time-out.
  int wait(double seconds);
  // Asks the program to end (SIGTERM) and waits for its exit status as wait does.
  int stop(double seconds);
  bool running();
  std::string output() const;
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool exited_ = false;
  std::filesystem::path output_;
  std::chrono::steady_clock::time_point started_;
};

std::string ReadFile(const std::filesystem::path& p);

// The test's folder of review pictures, build/e2e/<test>/, made afresh.
std::filesystem::path ShotDir(const std::string& test);
// Writes img as dir/name.
void Shot(const std::filesystem::path& dir, const std::string& name, const grevel::render::Image& img);

// The mean of |difference| over the channels of two pictures within a rectangle (sampled every
// other pixel), leaving out the pixels (i, j) for which skip, when given, is true.
double MeanDiff(const grevel::render::Image& a, const grevel::render::Image& b, int x, int y, int w, int h,
                const std::function<bool(int, int)>& skip = {});
// The mean absolute difference between a rectangle and the same-sized strip of pixels just
// above it (the background between rows of buttons): large where a plate is drawn.
double PlateContrast(const grevel::render::Image& img, int x, int y, int w, int h);
// The spread of the pixels' brightness over a rectangle (sampled every other pixel): large where
// something is drawn, near 0 over a flat fill.
double Spread(const grevel::render::Image& img, int x, int y, int w, int h);
// The match is on screen at 1920 × 1080 and scale 1: the console band, the minimap and the Menu
// button are drawn.
bool MatchShown(const grevel::render::Image& img);

// A rectangle of the screen, in window pixels.
struct Rect {
  int x, y, w, h;
};
// The main menu's Skirmish and Quit plates at 1920 × 1080.
constexpr Rect kSkirmish{130, 310, 480, 78};
constexpr Rect kQuit{130, 822, 234, 58};
// The match set-up's cards and its Start button.
constexpr Rect kCards[3] = {{114, 150, 540, 580}, {690, 150, 540, 580}, {1266, 150, 540, 580}};
constexpr Rect kStartMatch{1406, 776, 400, 84};
// The game's name over the menu's buttons, and "Choose your faction" over the set-up's cards.
constexpr Rect kMenuTitle{130, 96, 480, 90};
constexpr Rect kSetupTitle{114, 46, 420, 50};
// The match's HUD at 1920 × 1080 and scale 1.
constexpr Rect kConsole{0, 808, 1920, 272};
constexpr Rect kMinimap{13, 855, 208, 208};
constexpr Rect kMenuButton{1064, 4, 40, 30};
constexpr Rect kCard{1562, 860, 5 * 69, 3 * 69};
constexpr int kPadTop = 46, kPadBottom = 238;  // the camera's overscroll under the tab and the console
// The tutorial's objective banner, left of the Menu button, and the feed's lines above the
// control-group strip.
constexpr Rect kObjective{560, 2, 480, 36};
constexpr Rect kFeed{470, 700, 700, 150};
// The list of saves, replays or maps: rows 60 apart from y 180.
constexpr Rect ListRow(int i) { return {660, 180 + 60 * i, 600, 50}; }
// The credits' rows.
constexpr Rect kCreditRows{130, 150, 900, 840};
// The map editor's list: the blank map's button above the map rows.
constexpr Rect kBlankMap = ListRow(0);
// Four pieces a new map takes: the brush's key, where it is clicked in screen pixels of a view at the
// world's origin, and a box over what it draws.
struct MapPiece {
  const char* brush;
  int x, y;
  Rect box;
  const char* what;
};
constexpr MapPiece kMapPieces[4] = {
    {"1", 960, 540, {930, 510, 60, 60}, "energy-node"},
    {"4", 560, 620, {560, 620, 80, 80}, "foundry"},
    {"6", 1500, 780, {1500, 780, 60, 60}, "egg-sac"},
    {"3", 1150, 320, {1150, 320, 24, 24}, "worker"},
};

// A plate is drawn over r: it stands out from the strip just above it.
bool Plate(const grevel::render::Image& img, Rect r);
// The main menu and the match set-up, each told by its title as well as its plates: a wait for a
// screen must not pass on the screen before it, whose keys and clicks would then go astray. The
// match's world and the set-up's cards stand out where the menu's plates stand, and the menu's
// art where the set-up's cards and the list rows go.
bool MenuShown(const grevel::render::Image& img);
bool SetupShown(const grevel::render::Image& img);
double Diff(const grevel::render::Image& a, const grevel::render::Image& b, Rect r);
double Spread(const grevel::render::Image& img, Rect r);
// The mean of the channels over a rectangle: near 0 where nothing is drawn yet.
double Brightness(const grevel::render::Image& img, Rect r);

// The map editor's list, told by its plain background.
bool MapListShown(const grevel::render::Image& img);
// A list screen (load game, the replay library) with a first row, and not the menu.
bool ListShown(const grevel::render::Image& img);
// The editor with its whole first view of ground painted: every chunk in sight drawn.
bool EditorShown(const grevel::render::Image& img);

// The last whole frame of the newest replay the match recorded ("replay-*.jsonl") in dir:
// {"tick": ..., "world": {...}}.
std::optional<nlohmann::json> NewestFrame(const std::filesystem::path& dir);

// An entity's box in world pixels, as a replay frame holds it.
struct Box {
  double x, y, w, h;
  double cx() const { return x + w / 2; }
  double cy() const { return y + h / 2; }
};
Box BoxOf(const nlohmann::json& e);
// The viewport a match starts with: centred on (cx, cy), kept within the world and the HUD's pads.
std::pair<double, double> StartView(double cx, double cy, double worldW, double worldH);
// Whether a world point is at least r from every unit, building and node of the world.
bool OpenGround(const nlohmann::json& w, double px, double py, double r);

// Where a line of text stands on a picture: drawn here in the screens' face at its size and colour,
// it is found when nine in ten of its fully covered pixels have that colour on the picture, with the
// pen at one of the x positions from..to and the text placed at y (baseline one size lower).
class LineFinder {
 public:
  // In the screens' own face.
  LineFinder(const std::string& text, double size, grevel::render::Color colour);
  // In another face (the match's banner is drawn in the HUD's); none finds nothing.
  LineFinder(const std::string& text, double size, grevel::render::Color colour,
             const std::shared_ptr<grevel::render::Font>& font);
  // The pen's x where the line was found, or -1.
  int find(const grevel::render::Image& img, int from, int to, double y) const;

 private:
  grevel::render::Color colour_;
  int size_ = 0;
  std::vector<std::pair<int, int>> solid_;
};
// The y at which a screen places a text of that size in a row starting at top.
double TextTop(double size, double rowHeight, double top);
// The online screen's panel: its left edge and its title colour.
constexpr int kPanelX = 640;
constexpr grevel::render::Color kTitle{0, 240, 250, 255};
// A panel row's text, at the online panel's left edge in a row starting at top.
std::function<bool(const grevel::render::Image&)> PanelRow(const std::string& text, double size,
                                                           double rowHeight, grevel::render::Color c,
                                                           double top);

// Review pictures numbered in the order they are taken: NN-what.png in dir.
struct Pictures {
  std::filesystem::path dir;
  int next = 1;
  void take(const std::string& what, const grevel::render::Image& img);
};

// The game on an X server of its own, driven with xdotool.
class GameWindow {
 public:
  struct Options {
    std::vector<std::string> env{};      // after DISPLAY, HOME and the dummy audio driver
    std::filesystem::path cwd{};         // the home folder when empty
    int w = 1920, h = 1080;              // the X server's screen
    int pointerX = 1800, pointerY = 60;  // where the pointer waits, away from the buttons
  };
  // Starts the X server and the game with its output in output, waits for the window (20 s), moves
  // the pointer and focuses the window.
  void start(const std::filesystem::path& home, const std::filesystem::path& output, Options o);
  void start(const std::filesystem::path& home, const std::filesystem::path& output) {
    start(home, output, Options{});
  }
  std::optional<grevel::render::Image> grab() { return x->grab(win); }
  // Grabs until a whole 1920 × 1080 picture satisfies ok or the time-out runs out; the last grab in
  // last.
  bool waitGrab(const std::function<bool(const grevel::render::Image&)>& ok, double seconds,
                std::optional<grevel::render::Image>* last);
  // The current picture, a blank one when none can be read.
  grevel::render::Image now();
  // The current picture a moment later, once what changed has settled.
  grevel::render::Image settled();
  void key(const std::string& k) { ASSERT_TRUE(x->xdotool("key " + k)) << k; }
  void move(double px, double py);
  void click(double px, double py, int button = 1);
  // A left-button drag in six steps.
  void drag(double x0, double y0, double x1, double y1);

  std::unique_ptr<Xvfb> x;
  std::unique_ptr<Program> game;
  uint64_t win = 0;
};

// A test with the game: the test's own picture folder and a fresh home folder under the temp folder,
// both named after the test; the game and its X server end with the test.
class GameWindowTest : public ::testing::Test, public GameWindow {
 protected:
  void SetUp() override;
  void TearDown() override;
  void launch(Options o) { start(home, shots / "output.txt", std::move(o)); }
  void launch() { launch(Options{}); }
  // Waits until grabbed pictures satisfy ok; the last picture in out, and as failed-<what>.png when
  // the wait runs out.
  bool waitShot(const std::function<bool(const grevel::render::Image&)>& ok, double seconds,
                grevel::render::Image* out, const std::string& what);
  // The main menu's first frame (60 s).
  grevel::render::Image menuFrame();
  std::filesystem::path folder() const { return home / ".corvalinth"; }
  std::filesystem::path replays() const { return folder() / "replays"; }

  // The set-up screen (60 s) and the match's HUD (60 s).
  void setupFrame();
  void matchFrame(grevel::render::Image* out);
  // On the main menu with the quit warning showing: a second Esc ends the game with status 0. A loaded
  // machine can hand the game that Esc more than 3 s after the first, which only warns again: then two
  // Escs in quick succession, long after that warning, must quit.
  void secondEscQuits();
  // Leaves a running match through the pause menu: F10 opens it on "Resume" (Esc would first
  // cancel what is armed or queued), Up wraps round to its last row, "Leave match", which asks for a
  // second Enter; then the main menu.
  void leaveMatch();
  // Waits until the newest whole replay frame satisfies ok.
  std::optional<nlohmann::json> waitFrame(const std::function<bool(const nlohmann::json&)>& ok,
                                          double seconds);

  // Stages shared by the tests that play. Each starts where the player is and checks what it
  // shows with EXPECTs; the pictures are taken into p.
  // In a skirmish that has just started: a box around the base selects the workers, a right click
  // moves them and B puts a Battery Bank beside the base; the match's replay shows both.
  void orderWorkers(Pictures& p);
  // From the main menu: the tutorial's set-up and match; its first objective (train a worker) done.
  void tutorialFirstObjective(Pictures& p);
  // From the main menu: a crafted last stand ("victory.json", written now) loaded and won, up to the
  // score screen.
  void winLastStand(Pictures& p);
  // In the editor: chooses a brush, clicks, and waits until the place changes.
  void place(const std::string& brush, int px, int py, Rect box, grevel::render::Image& now,
             const std::string& what);

  std::string test;
  std::filesystem::path shots, home;
};

}  // namespace corv::e2e
