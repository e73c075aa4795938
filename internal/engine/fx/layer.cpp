/*
 * Maps each scene context to one effects store in a list guarded by a mutex. The first request for
 * a context makes the store, lists it, draws its three passes and starts a task that waits for the
 * context to be done; later requests return the listed store. That task then drops the entry,
 * though layers and callers may still hold the store.
 */
#include "internal/engine/fx/layer.h"

#include <mutex>
#include <vector>

#include "grevel/task/pool.h"
#include "internal/engine/draw/built.h"

namespace corv::fx {

namespace {

struct entry {
  // Weak, so an entry does not keep its scene's context alive.
  std::weak_ptr<grevel::scene::Context> ctx;
  std::shared_ptr<Effects> fx;
};

struct registry {
  std::mutex mu;
  std::vector<entry> stores;
};

registry& effectsByScene() {
  // The watchers may outlive static destruction.
  static auto& r = draw::built<registry>("effectsByScene");
  return r;
}

// Ownership order still works once both pointers have expired, when lock() would give null for
// either.
bool sameOwner(const std::weak_ptr<grevel::scene::Context>& a,
               const std::weak_ptr<grevel::scene::Context>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::shared_ptr<Effects> EffectsFor(const std::shared_ptr<grevel::scene::Context>& ctx,
                                    Effects::Clock clock) {
  if (!ctx) return std::make_shared<Effects>(nullptr, std::move(clock));
  registry& r = effectsByScene();
  // Held from search to insertion, so two simultaneous callers cannot each make a store.
  std::lock_guard lock(r.mu);
  const std::weak_ptr<grevel::scene::Context> key = ctx;
  for (const entry& e : r.stores)
    if (sameOwner(e.ctx, key)) return e.fx;
  auto fx = std::make_shared<Effects>(nullptr, std::move(clock));
  r.stores.push_back({key, fx});
  auto stack = ctx->DrawStack ? ctx->DrawStack : grevel::render::MainDrawStack();
  const std::pair<effectsPass, int64_t> passes[] = {{passGround, 5}, {passAir, 23}, {passLight, 24}};
  for (auto [pass, layer] : passes) (void)stack->Draw(std::make_shared<effectsLayer>(fx, pass), {1, layer});
  // Started after the entry is listed, so even a context already done has its entry found and
  // erased.
  grevel::task::Go([done = ctx->Done(), key] {
    done.Wait();
    registry& reg = effectsByScene();
    std::lock_guard l(reg.mu);
    std::erase_if(reg.stores, [&](const entry& e) { return sameOwner(e.ctx, key); });
  });
  return fx;
}

size_t registeredStores() {
  registry& r = effectsByScene();
  std::lock_guard lock(r.mu);
  return r.stores.size();
}

}  // namespace corv::fx
