// The shared JSON writer: saves and replays are written with it under the game server's lock.
#include "bench/baseline.h"

#include "base/json_writer.h"

static void BM_JsonWriteRecords(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    base::JsonWriter w;
    w.Reserve(1 << 20);
    w.BeginArray();
    for (int i = 0; i < 1000; ++i) {
      w.BeginObject()
          .Member("ID", static_cast<uint64_t>(i + 1))
          .Member("X", 1234.5678 + i)
          .Member("Y", 0.25 * i)
          .Member("HP", 60)
          .Member("Name", "Silk Weaver")
          .EndObject();
    }
    w.EndArray();
    bytes = w.str().size();
    benchmark::DoNotOptimize(w.str().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
CORV_BENCHMARK(BM_JsonWriteRecords, scalar_ops);
