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

#include "grevel/render/image.h"

namespace corv::e2e {

// Polls cond every 20 ms until it holds or the time-out (seconds) runs out.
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
// other pixel).
double MeanDiff(const grevel::render::Image& a, const grevel::render::Image& b, int x, int y, int w, int h);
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

// A plate is drawn over r: it stands out from the strip just above it.
bool Plate(const grevel::render::Image& img, Rect r);
double Diff(const grevel::render::Image& a, const grevel::render::Image& b, Rect r);
double Spread(const grevel::render::Image& img, Rect r);

// The game on an X server of its own, driven with xdotool.
class GameWindow {
 public:
  struct Options {
    std::vector<std::string> env{};  // after DISPLAY, HOME and the dummy audio driver
    std::filesystem::path cwd{};     // the home folder when empty
    int w = 1920, h = 1080;        // the X server's screen
    int pointerX = 1800, pointerY = 60;  // where the pointer waits, away from the buttons
  };
  // Starts the X server and the game with its output in output, waits for the window (20 s), moves
  // the pointer and focuses the window.
  void start(const std::filesystem::path& home, const std::filesystem::path& output, Options o);
  void start(const std::filesystem::path& home, const std::filesystem::path& output) { start(home, output, Options{}); }
  std::optional<grevel::render::Image> grab() { return x->grab(win); }
  // Grabs until a whole 1920 × 1080 picture satisfies ok or the time-out runs out; the last grab in
  // last.
  bool waitGrab(const std::function<bool(const grevel::render::Image&)>& ok, double seconds,
                std::optional<grevel::render::Image>* last);
  void key(const std::string& k) { ASSERT_TRUE(x->xdotool("key " + k)) << k; }
  void click(int px, int py);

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

  std::string test;
  std::filesystem::path shots, home;
};

}  // namespace corv::e2e
