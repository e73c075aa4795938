/*
 * Checks that NewConfig without options yields the defaults, and that a chain of options stops at
 * the first failure while keeping the changes made so far.
 */
#include "grevel/config.h"

#include <gtest/gtest.h>

namespace grevel {
namespace {

TEST(Config, DefaultsWithoutOptions) {
  auto [c, err] = NewConfig();
  ASSERT_TRUE(err.ok());
  EXPECT_EQ(c.Assets.AudioPath, "assets/audio/");
  EXPECT_EQ(c.Assets.ImagePath, "assets/images/");
  EXPECT_EQ(c.Debug.Filter, "");
  EXPECT_EQ(c.Debug.Level, "ERROR");
  EXPECT_EQ(c.Screen.X, 0);
  EXPECT_EQ(c.Screen.Y, 0);
  EXPECT_EQ(c.Screen.Width, 640);
  EXPECT_EQ(c.Screen.Height, 480);
  EXPECT_EQ(c.Screen.Scale, 1.0);
  EXPECT_FALSE(c.BatchLoadOptions.BlankOutAudio);
  EXPECT_EQ(c.BatchLoadOptions.MaxImageFileSize, 0);
  EXPECT_EQ(c.FrameRate, 60);
  EXPECT_EQ(c.DrawFrameRate, 60);
  EXPECT_EQ(c.IdleDrawFrameRate, 60);
  EXPECT_EQ(c.Language, "English");
  EXPECT_EQ(c.Title, "Grevel Window");
  // A std::function compares equal to nullptr when it is empty; the default holds
  // shell::driver::Main.
  EXPECT_TRUE(c.Driver != nullptr);
  for (bool b :
       {c.BatchLoad, c.GestureSupport, c.LoadBuiltinCommands, c.TrackInputChanges, c.EnableDebugConsole,
        c.TopMost, c.Borderless, c.Fullscreen, c.SkipRNGSeed, c.UnlimitedDrawFrameRate}) {
    EXPECT_FALSE(b);
  }
}

TEST(Config, OptionsChainAndTheFirstFailureStopsIt) {
  // Counts calls of the third option, which must stay 0 because the second one fails.
  int laterCalls = 0;
  auto [c, err] = NewConfig({
      [](Config& c) {
        // Inside the lambdas c is the parameter NewConfig passes in, not the c bound above, which
        // has no value until the call returns.
        c.Screen.Width = 1920;
        c.Screen.Height = 1080;
        return base::Ok();
      },
      [](Config& c) -> base::Result<void> {
        c.Title = "Changed";
        return base::Error("bad option");
      },
      [&](Config& c) {
        laterCalls++;
        c.Title = "Too late";
        return base::Ok();
      },
  });
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Message(), "bad option");
  // The failing option's changes come back with its error; nothing after it ran.
  EXPECT_EQ(c.Title, "Changed");
  EXPECT_EQ(c.Screen.Width, 1920);
  EXPECT_EQ(laterCalls, 0);
}

}  // namespace
}  // namespace grevel
