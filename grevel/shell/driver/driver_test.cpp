/*
 * Checks the entry's failure path with no display reachable, and testshell's normal path with the
 * function on another thread. The first two tests change the process environment and do not
 * restore it, so each sets or clears the variables it depends on.
 */
#include "grevel/shell/driver/driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "grevel/shell/testshell/testshell.h"

namespace grevel::shell::driver {
namespace {

TEST(Driver, WithoutADisplayTheFunctionRunsOnceAndSeesTheError) {
  // No display to reach, whatever the test runs under.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  unsetenv("DISPLAY");
  int calls = 0;
  std::string seen;
  auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  Main([&](screen::Screen& s) {
    calls++;
    ranOn = std::this_thread::get_id();
    auto img = s.NewImage({4, 4});
    // A failed assert leaves only this lambda; seen then stays empty and the prefix check after
    // Main fails too.
    ASSERT_FALSE(img.ok());
    seen = img.error().Message();
    EXPECT_FALSE(s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(64, 64)})).ok());
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ranOn, caller);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // size check below requires a reason after it.
  EXPECT_EQ(seen.rfind("cannot open a window: ", 0), 0u) << seen;
  EXPECT_GT(seen.size(), std::string("cannot open a window: ").size());
}

TEST(Driver, WithNoDisplayAndNoDriverAskedForTheFunctionSeesTheError) {
  // Left to itself, SDL would fall back to a driver that shows nothing and the program would run
  // on unseen.
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string seen;
  Main([&](screen::Screen& s) {
    auto w = s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(64, 64)}));
    ASSERT_FALSE(w.ok());
    seen = w.error().Message();
  });
  EXPECT_EQ(seen.rfind("cannot open a window: ", 0), 0u) << seen;
}

TEST(Driver, TestShellRunsTheFunctionOnAnotherTaskAndWaitsForIt) {
  testshell::Screen s;
  std::thread::id ranOn;
  bool done = false;
  testshell::Main(s, [&](screen::Screen&) {
    ranOn = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
  });
  // The 20 ms sleep gives a Main that did not wait time to return first, with done still false.
  EXPECT_TRUE(done);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace grevel::shell::driver
