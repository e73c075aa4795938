// Sound: the device's mixer under a battle's worth of voices, and the cost of asking for one
// effect.
#include "bench/baseline.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "embedded_assets.h"
#include "grevel/audio/mixer.h"
#include "grevel/fileutil/fs.h"
#include "grevel/fileutil/open.h"
#include "grevel/task/pool.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/audio/player.h"

namespace {

// 32 voices, every one sounding all the time, mixed into one second of output (44,100
// samples, 1.4 million samples added and clamped) in the device's periods of 1,024.
void BM_MixVoices32(benchmark::State& state) {
  constexpr size_t kRing = 22050, kPeriod = 1024, kSecond = 44100;
  grevel::audio::Mixer mixer(kRing);
  std::vector<std::shared_ptr<grevel::audio::Mixer::Voice>> voices;
  std::vector<int16_t> tone(kRing);
  for (size_t i = 0; i < kRing; ++i) tone[i] = int16_t(3000 * std::sin(double(i) * 0.0627));
  for (int v = 0; v < 32; ++v) {
    voices.push_back(mixer.Add());
    (void)mixer.Write(*voices.back(), tone);
  }
  std::vector<int16_t> out(kPeriod);
  for (auto _ : state) {
    for (size_t done = 0; done < kSecond; done += kPeriod) {
      // Keep every ring full, as writers ahead of the device would (no lock taken: this thread
      // is the only one here).
      for (auto& v : voices) v->count = kRing;
      mixer.Mix(std::span<int16_t>(out).first(std::min(kPeriod, kSecond - done)));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSecond) * 32);
}
CORV_BENCHMARK(BM_MixVoices32, scalar_ops)->Unit(benchmark::kMillisecond);

// One PlaySFX of the machines' shot, the hot path of a battle, from the call to its return:
// the cache look-up (a reader over a copy of the sound) and the hand-off to a task. The sound
// itself goes to a player that ends at once.
void BM_PlaySFXCall(benchmark::State& state) {
  static grevel::fileutil::EmbeddedFS tree(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&tree);
  std::atomic<int64_t> played{0};
  corv::audio::SetPlayer([&](const grevel::task::Context&, std::unique_ptr<grevel::audio::pcm::Reader>) {
    played.fetch_add(1, std::memory_order_relaxed);
  });
  if (auto res = corv::audio::Init(); !res.ok()) {
    state.SkipWithError(res.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    corv::audio::PlaySFX(corv::audio::SFXAttackLaser);
    // On one core the tasks run only when the loop lets them: let them drain, untimed, long
    // before the cap would turn calls away, until their workers wait for work again (as in a
    // battle, where effects end all the time and leave idle workers behind). The pool's size
    // follows the processors the process may use: on one pinned core it is smaller than 8.
    if (corv::audio::ActiveEffects() >= 8) {
      state.PauseTiming();
      auto& pool = grevel::task::SharedPool();
      while (corv::audio::ActiveEffects() > 0 || pool.IdleWorkers() < pool.Workers()) {
        std::this_thread::yield();
      }
      state.ResumeTiming();
    }
  }
  while (corv::audio::ActiveEffects() > 0) std::this_thread::yield();
  // Calls that found 32 effects sounding played nothing; this says how many did play.
  state.counters["played"] = double(played.load()) / double(state.iterations());
  corv::audio::SetPlayer(nullptr);
}
CORV_BENCHMARK(BM_PlaySFXCall, wake_round_trip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
