// Handing sounds to the engine: each plays through grevel's Play, in its own task, with the
// default options; its result is of no interest to anyone.
#include <atomic>
#include <mutex>

#include "grevel/audio/play.h"
#include "grevel/task/pool.h"
#include "internal/engine/audio/play_task.h"
#include "internal/engine/audio/player.h"

namespace corv::audio {
namespace {

std::mutex playerMutex;
std::shared_ptr<const Player> player;  // none: the engine's Play
std::atomic<int64_t> playbacks{0};

}  // namespace

void SetPlayer(Player p) {
  std::shared_ptr<const Player> next;
  if (p) next = std::make_shared<const Player>(std::move(p));
  std::scoped_lock lock(playerMutex);
  player = std::move(next);
}

void startPlayback(const grevel::task::Context& ctx, std::unique_ptr<grevel::audio::pcm::Reader> reader,
                   std::function<void()> after) {
  std::shared_ptr<const Player> p;
  {
    std::scoped_lock lock(playerMutex);
    p = player;
  }
  // std::function needs a copyable task: the reader travels in a shared box.
  auto box = std::make_shared<std::unique_ptr<grevel::audio::pcm::Reader>>(std::move(reader));
  playbacks.fetch_add(1);
  grevel::task::Go([ctx, box, p = std::move(p), after = std::move(after)] {
    if (p) {
      (*p)(ctx, std::move(*box));
    } else {
      (void)grevel::audio::Play(ctx, std::move(*box));
    }
    if (after) after();
    playbacks.fetch_sub(1);
  });
}

int64_t ActivePlaybacks() { return playbacks.load(); }

}  // namespace corv::audio
