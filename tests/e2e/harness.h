// The end-to-end harness: the real program on an X server of its own (Xvfb, no window manager),
// driven with xdotool and read back through Xlib. Every wait has a time-out; the destructors end
// whatever is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace corv::e2e
