// Setting up the game link: an offer, an in-process answer and the "reliable" channel open, on loopback.
#include "bench/baseline.h"

#include "internal/network/answerer_test.h"
#include "internal/network/client.h"

namespace {

using namespace corv;

base::Result<void> linkOnce(network::GameClient& client, network::Answerer& answerer) {
  return client.ConnectPeer(
      grevel::task::Context::Background(), {},
      [&](const grevel::task::Context&, const std::string& offer) { return answerer.Answer(offer); });
}

// The first connection of the process starts the stack (plugin loading, certificates); the goal is for
// every later one.
void BM_LinkSetupLoopback(benchmark::State& state) {
  {
    network::GameClient warm(network::LoopbackWebRTC());
    network::Answerer answerer;
    if (!linkOnce(warm, answerer).ok()) {
      state.SkipWithError("the first link failed");
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto client = std::make_unique<network::GameClient>(network::LoopbackWebRTC());
    auto answerer = std::make_unique<network::Answerer>();
    state.ResumeTiming();
    auto ok = linkOnce(*client, *answerer);
    state.PauseTiming();
    if (!ok.ok()) {
      state.SkipWithError(ok.error().what());
      break;
    }
    client.reset();
    answerer.reset();
    state.ResumeTiming();
  }
}
CORV_BENCHMARK(BM_LinkSetupLoopback, wake_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
