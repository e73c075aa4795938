/*
 * Exercises the in-memory window shell: the reports a new window queues, the sizes that are
 * refused, an upload to a released window, and drawing while other threads resize. Each test makes
 * its own Screen, so nothing carries over between them. Windows are used through the screen
 * interface, and LastWindow gives the same window with its extra user actions and readings.
 */
#include "grevel/shell/testshell/testshell.h"

#include <gtest/gtest.h>

#include <thread>

namespace grevel::shell::testshell {
namespace {

TEST(TestShell, NewWindowQueuesTheOpeningReportsInOrder) {
  Screen s;
  auto w = *s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(320, 200)}));
  auto size = std::any_cast<screen::WindowSizeEvent>(w->NextEvent());
  EXPECT_EQ(size.WidthPx, 320);
  EXPECT_EQ(size.HeightPt, 200.0f);
  EXPECT_EQ(size.PixelsPerPt, 1.0f);
  std::any_cast<screen::WindowPaintEvent>(w->NextEvent());
  auto shown = std::any_cast<screen::WindowLifecycleEvent>(w->NextEvent());
  EXPECT_EQ(shown.From, screen::StageDead);
  EXPECT_EQ(shown.To, screen::StageVisible);
  auto focused = std::any_cast<screen::WindowLifecycleEvent>(w->NextEvent());
  EXPECT_EQ(focused.From, screen::StageVisible);
  EXPECT_EQ(focused.To, screen::StageFocused);
  // The size is reported again after focus, and must be read before the close report can come up.
  EXPECT_EQ(std::any_cast<screen::WindowSizeEvent>(w->NextEvent()).WidthPx, 320);
  // A close by the user reports the dead stage.
  s.LastWindow()->UserClose();
  EXPECT_EQ(std::any_cast<screen::WindowLifecycleEvent>(w->NextEvent()).To, screen::StageDead);
}

TEST(TestShell, RejectsSizesItCannotMake) {
  Screen s;
  EXPECT_FALSE(s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(0, 10)})).ok());
  EXPECT_FALSE(s.NewImage({-1, 10}).ok());
  // 1048576 by 10 is refused although both sides are positive.
  EXPECT_FALSE(s.NewTexture({1 << 20, 10}).ok());
}

TEST(TestShell, ReleasedWindowIgnoresDrawing) {
  Screen s;
  auto w = *s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(4, 4)}));
  auto img = *s.NewImage({4, 4});
  img->RGBA().Fill({255, 0, 0, 255});
  w->Release();
  w->Upload({0, 0}, *img, img->Bounds());
  // The red upload was dropped, so the pixel still equals a default one.
  EXPECT_EQ(s.LastWindow()->PixelAt(0, 0), (render::Pixel{}));
}

TEST(TestShell, WindowOperationsFromManyThreads) {
  Screen s;
  auto w = *s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(64, 64)}));
  auto img = *s.NewImage({64, 64});
  img->RGBA().Fill({0, 255, 0, 255});
  auto tex = *s.NewTexture({64, 64});
  tex->Upload({0, 0}, *img, img->Bounds());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; i++) {
        // Threads 0 and 2 draw while 1 and 3 resize, so scaling meets a changing surface.
        if (t % 2 == 0) {
          w->Scale({{0, 0}, {64, 64}}, *tex, tex->Bounds(), screen::Src, {});
        } else {
          (void)w->MoveWindow(0, 0, 32 + i, 32 + i);
          (void)w->SetFullScreen(i % 2 == 0);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // The last size depends on how the threads interleaved, so the test asks only for a positive
  // width.
  auto size = s.LastWindow()->ClientSize();
  EXPECT_GT(size.X(), 0);
}

}  // namespace
}  // namespace grevel::shell::testshell
