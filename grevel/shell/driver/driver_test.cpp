#include "grevel/shell/driver/driver.h"

#include <gtest/gtest.h>

#include <thread>

#include "grevel/shell/testshell/testshell.h"

namespace grevel::shell::driver {
namespace {

TEST(Driver, WithoutAShellTheFunctionRunsOnceAndSeesTheError) {
  int calls = 0;
  std::string seen;
  auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  Main([&](screen::Screen& s) {
    calls++;
    ranOn = std::this_thread::get_id();
    auto img = s.NewImage({4, 4});
    ASSERT_FALSE(img.ok());
    seen = img.error().Message();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ranOn, caller);
  EXPECT_FALSE(seen.empty());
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
  EXPECT_TRUE(done);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace grevel::shell::driver
