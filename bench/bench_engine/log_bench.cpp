// The engine logger's cost on the hot paths that log at levels the game does not admit.
#include "bench/baseline.h"

#include "grevel/dlog/dlog.h"

namespace {

// A VERBOSE line at the game's level, ERROR: rejected by the level test alone.
void BM_LogRejected(benchmark::State& state) {
  int64_t frame = 0;
  for (auto _ : state) {
    grevel::dlog::Verb("frame", frame, "drawn");
    ++frame;
  }
  benchmark::DoNotOptimize(frame);
}
CORV_BENCHMARK(BM_LogRejected, scalar_ops);

}  // namespace
