#include "internal/engine/fx/layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "internal/engine/draw/heap.h"

namespace corv::fx {
namespace {

namespace gr = grevel::render;

struct scene {
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  scene() {
    auto [c, cancelFn] = grevel::task::WithCancel(grevel::task::Context::Background());
    ctx->Ctx = c;
    cancel = cancelFn;
    ctx->DrawStack = gr::NewDrawStack(draw::NewDrawStack());
  }
};

TEST(EffectsFor, OneStorePerSceneAndItsPasses) {
  const size_t before = registeredStores();
  scene a;
  auto fx = EffectsFor(a.ctx);
  EXPECT_EQ(EffectsFor(a.ctx), fx);
  EXPECT_EQ(registeredStores(), before + 1);
  // The three passes sit on the world stack at layers 5, 23 and 24.
  a.ctx->DrawStack->PreDraw();
  auto heap = std::dynamic_pointer_cast<draw::drawHeap>(a.ctx->DrawStack->LayerAt(1));
  ASSERT_NE(heap, nullptr);
  ASSERT_EQ(heap->Len(), 3u);
  std::vector<int64_t> layers;
  for (size_t i = 0; i < 3; ++i) {
    auto* layer = dynamic_cast<effectsLayer*>(heap->At(i).get());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->store(), fx);
    layers.push_back(layer->GetLayer());
  }
  EXPECT_EQ(layers, (std::vector<int64_t>{5, 23, 24}));
  // No context: a fresh store each time, not registered.
  EXPECT_NE(EffectsFor(nullptr), EffectsFor(nullptr));
  EXPECT_EQ(registeredStores(), before + 1);

  // The next scene, even with its context at the address the last one had, gets a new store.
  const auto* oldAddress = a.ctx.get();
  a.cancel();
  a.ctx.reset();
  scene b;
  auto next = EffectsFor(b.ctx);
  EXPECT_NE(next, fx) << (b.ctx.get() == oldAddress ? "reused address" : "new address");
  // The ended scene's entry goes once its watcher saw the context done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (registeredStores() != before + 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(registeredStores(), before + 1);
  b.cancel();
}

}  // namespace
}  // namespace corv::fx
