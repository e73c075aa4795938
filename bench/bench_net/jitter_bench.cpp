// The client's per-step and per-frame work for a large army: one step's payload with every one of 1,000
// units moved is filed in the jitter buffer, then the units are interpolated at a render clock between the
// last two snapshots.
#include "bench/baseline.h"

#include <cstdint>

#include "internal/network/jitter_buffer.h"

namespace {

using corv::network::JitterBuffer;
using corv::state::StatePayload;
using corv::state::UnitDelta;

constexpr int kUnits = 1000;

StatePayload step(uint32_t tick) {
  StatePayload p;
  p.TickNum = tick;
  p.UnitDeltas.reserve(kUnits);
  for (int i = 0; i < kUnits; ++i) {
    // Units on a 40-wide grid, each drifting right by 4 world units per step.
    const double x = 32.0 * (i % 40) + 4.0 * tick, y = 32.0 * (i / 40);
    p.UnitDeltas.push_back(UnitDelta{static_cast<uint16_t>(i + 1), 0x03, 0, x, y, 100});
  }
  return p;
}

void BM_JitterInterpolate1000(benchmark::State& state) {
  JitterBuffer b(4);
  uint32_t tick = 1;
  for (; tick <= 4; ++tick) b.Insert(step(tick));
  // Payloads are made ahead so the loop measures only the buffer.
  std::vector<StatePayload> payloads;
  for (uint32_t t = 0; t < 64; ++t) payloads.push_back(step(t));
  size_t drawn = 0;
  for (auto _ : state) {
    StatePayload& p = payloads[tick % payloads.size()];
    p.TickNum = tick;
    b.Insert(p);
    auto units = b.Interpolate(tick - 1.25);
    drawn += units.size();
    benchmark::DoNotOptimize(units.data());
    ++tick;
  }
  state.counters["units"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
}
CORV_BENCHMARK(BM_JitterInterpolate1000, scalar_ops)->Unit(benchmark::kMillisecond);

}  // namespace
