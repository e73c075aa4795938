// The match server's game host: one step of a two-player match in mid-game with its two views built,
// encoded and queued, and one command frame through the gate.
#include "bench/baseline.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include "internal/network/protocol.h"
#include "internal/network/server.h"
#include "internal/network/view.h"

namespace {

using namespace corv;
using Clock = std::chrono::steady_clock;

// A two-player map from a fixed seed, each side's five workers gathering, plus 145 more units a side
// around its base: 300 units. Half of each army is sent to the middle, so the sides meet and fight.
std::unique_ptr<world::World> midGame() {
  network::MatchStart m;
  m.Map = "Capillary Crossing";
  m.Seed = 20261215;
  m.Races = {unit::Race::Rivuziva, unit::Race::Vavuzoviv};
  auto w = m.NewWorld();
  const unit::UnitType army[2][3] = {{unit::UnitType::Mite, unit::UnitType::Spiderling, unit::UnitType::Fangboi},
                                     {unit::UnitType::Wrenchling, unit::UnitType::Clanker, unit::UnitType::Zapper}};
  const auto& sites = *w->BaseSites;
  for (int p = 0; p < 2; ++p) {
    std::vector<uint16_t> ids;
    for (int i = 0; i < 145; ++i) {
      // A little way from the base towards the middle of the map.
      const double x = sites[p][0] + (w->WorldW / 2.0 - sites[p][0]) * 0.15 + ((i % 12) - 6) * 14.0;
      const double y = sites[p][1] + (w->WorldH / 2.0 - sites[p][1]) * 0.15 + ((i / 12) - 6) * 14.0;
      unit::Unit* u = w->SpawnUnit(army[p][i % 3], p, x, y);
      if (u && i % 2 == 0) ids.push_back(static_cast<uint16_t>(u->ID));
    }
    network::ClientCommand c;
    c.PlayerID = p;
    c.MsgType = network::MsgAttackMove;
    c.UnitIDs = ids;
    c.TargetX = w->WorldW / 2.0;
    c.TargetY = w->WorldH / 2.0;
    network::applyCommand(*w, c);
  }
  return w;
}

void percentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// One host step as the server's loop makes it: the step, then each player's view built from its fog,
// encoded and queued for sending. A fresh match every 600 steps keeps the armies in mid-game.
void BM_HostStep2p(benchmark::State& state) {
  std::unique_ptr<world::World> w = midGame();
  std::map<int, network::NodeMemory> seen;
  std::deque<std::vector<uint8_t>> queued;
  std::vector<double> ms;
  int steps = 0;
  for (auto _ : state) {
    if (++steps % 600 == 0) {
      state.PauseTiming();
      w = midGame();
      seen.clear();
      state.ResumeTiming();
    }
    const Clock::time_point t0 = Clock::now();
    w->Tick(world::kStepSeconds);
    for (int slot = 0; slot < 2; ++slot) {
      auto packet = network::viewPacketFor(*w, slot, seen[slot]);
      if (packet.ok() && !packet->empty()) queued.push_back(std::move(*packet));
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    while (queued.size() > 8) queued.pop_front();  // what the channels take off the queue
  }
  percentiles(state, ms);
}
CORV_BENCHMARK(BM_HostStep2p, scalar_ops, corv::bench::PerIteration(),
               corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"),
               corv::bench::FromCounter("p99_ms", 1e-3, "p99_ratio"))
    ->Iterations(1200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One order frame of 12 units through the gate: the allowance, the decode, the type and number checks.
void BM_CommandGate(benchmark::State& state) {
  std::vector<uint16_t> ids(12);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint16_t>(100 + i);
  network::commandGate gate{4000, 4000};
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t s = 1; s <= 1024; ++s) frames.push_back(network::SerializeCommand(s, network::MsgMove, ids, 800, 900, 0).value());
  Clock::time_point now = Clock::now();
  size_t i = 0;
  uint32_t base = 0;
  for (auto _ : state) {
    // Time passes as fast as frames come, so the allowance never runs out.
    now += std::chrono::milliseconds(40);
    if (i == frames.size()) {
      // The next round of numbers: a new link numbers from 1 again.
      gate.resetSequence();
      i = 0;
      base += 1;
    }
    auto c = gate.admit(0, frames[i++], now);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(base);
}
CORV_BENCHMARK(BM_CommandGate, scalar_ops)->UseRealTime();

}  // namespace
