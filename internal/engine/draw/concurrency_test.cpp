// The logic side publishing while the draw loop draws: run under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/engine/draw/heap.h"
#include "internal/engine/draw/panel.h"

namespace corv::draw {
namespace {

namespace gr = grevel::render;

TEST(TwoSides, LogicPublishesWhileTheDrawLoopDraws) {
  auto stack = gr::NewDrawStack(NewDrawStack());
  auto pic = [](int w, int h, uint8_t a) {
    auto img = std::make_shared<Image>(w, h);
    img->Fill({a, a, 0, a});
    return std::shared_ptr<const Image>(img);
  };
  auto body = newDepthSprite();
  auto shadow = newShadowSprite();
  auto mark = newRunsSprite(prepareSpriteRuns(pic(30, 30, 255)), 0, 0);
  auto box = NewBoxFill(0, 0, 40, 40);
  auto p = newPanel(3, stack);
  (void)stack->Draw(body, {1, 20});
  (void)stack->Draw(shadow, {1, 10});
  (void)stack->Draw(mark, {1, 30});
  (void)stack->Draw(box, {2, 10});

  std::atomic<int> drawn{0};
  std::atomic<bool> stop{false};
  std::thread drawLoop([&] {
    // 320 × 240 is 76800 pixels, over the 65536 at which a heap collects draw ops, so this loop
    // covers that path and not drawRenderable.
    Image buf(320, 240);
    while (!stop.load()) {
      stack->PreDraw();
      stack->DrawToScreen(buf, {0, 0}, 320, 240);
      drawn.fetch_add(1);
    }
  });

  auto mask = std::make_shared<Alpha>(20, 8);
  for (auto& b : mask->pix) b = 90;
  auto a = pic(40, 50, 255), b = pic(40, 50, 128);
  auto runsA = prepareSpriteRuns(a);
  // Goes on past 400 rounds until 20 frames are drawn, so that both sides have really run at the
  // same time.
  for (int i = 0; i < 400 || drawn.load() < 20; ++i) {
    const double x = i % 200;
    body->Place(i % 2 ? a : b, x, 30, 80 + i % 7);
    // Prepared runs are set apart from the picture and may be for the other one: round 4 places b
    // at opacity 1 with a's runs, which the heap must notice and not draw.
    body->SetPrepared(i % 3 ? runsA : nullptr);
    body->SetOpacity((i % 5) / 4.0);
    shadow->Place(mask, x + 0.5, 70);
    mark->SetPos(x, 100);
    box->SetDims(i % 50, 20);
    box->SetPos(x, 5);
    p->show("k" + std::to_string(i % 4), i % 100, 150, 60 + i % 3, 30, [&](Image& img) {
      rect(img, 2, 2, 50, 20, {200, 100, 50, 255});
    });
    if (i % 17 == 0) p->hide();
    if (i == 300) {
      auto extra = newSwapSprite(a, 5, 5);
      (void)stack->Draw(extra, {1, 22});
      // Withdrawn right after being added, so the draw loop may meet the withdrawal before or
      // after it takes the sprite from the queue.
      extra->Undraw();
    }
    if (i > 100000) break;  // never spin for ever should the draw loop stall
  }
  stop.store(true);
  drawLoop.join();
  EXPECT_GT(drawn.load(), 0);
}

}  // namespace
}  // namespace corv::draw
