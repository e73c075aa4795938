// The event bus under the load of a busy scene: many handlers on one event.
#include "bench/baseline.h"

#include <atomic>

#include "grevel/event/bus.h"
#include "grevel/event/caller.h"

namespace {

// Ten handlers bound to one event, the event triggered and awaited over and over; each
// handler run counts as one item.
void BM_BusDispatch(benchmark::State& state) {
  grevel::event::CallerMap callers;
  grevel::event::Bus bus(&callers);
  auto ev = grevel::event::RegisterEvent<int>();
  constexpr int kHandlers = 10;
  std::atomic<int64_t> runs{0};
  for (int i = 0; i < kHandlers; ++i) {
    grevel::event::GlobalBind<int>(bus, ev, [&runs](int) {
      runs.fetch_add(1, std::memory_order_relaxed);
      return grevel::event::ResponseKeep;
    }).Bound.Wait();
  }
  int n = 0;
  for (auto _ : state) grevel::event::TriggerOn(bus, ev, n++).Wait();
  state.SetItemsProcessed(runs.load());
}
CORV_BENCHMARK(BM_BusDispatch, wake_round_trip, corv::bench::PerItem())->UseRealTime();

}  // namespace
