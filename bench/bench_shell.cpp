// The window shell's frame: upload of the finished buffer into its texture, the stretch onto
// the window, the publish. Needs an X server (`make bench` runs it under Xvfb).
#include "bench/baseline.h"
#include <time.h>

#include "grevel/shell/sdlshell/sdlshell.h"
#include "grevel/shell/swizzle/swizzle.h"

namespace {

using namespace grevel::shell;

double ProcessCPUSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Frame(benchmark::State& state, int64_t winW, int64_t winH) {
  sdlshell::Main([&](screen::Screen& s) {
    auto img = s.NewImage({1920, 1080});
    auto tex = s.NewTexture({1920, 1080});
    auto win =
        s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(winW, winH), screen::Title("bench")}));
    if (!img.ok() || !tex.ok() || !win.ok()) {
      state.SkipWithError("no window: is there an X server?");
      for (auto _ : state) {
      }
      return;
    }
    auto& rgba = (*img)->RGBA();
    for (int y = 0; y < rgba.height; y++) {
      for (int x = 0; x < rgba.width; x++) {
        rgba.Set(x, y, {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
      }
    }
    screen::Rect2 dr{{0, 0}, {winW, winH}};
    // The frame's work is shared between this task and the shell's loop thread: the process's
    // processor time per frame shows it whole (the X server's copy is not in it).
    // A few frames first: the window's surface and its shared memory are made on the first.
    for (int i = 0; i < 3; i++) {
      (*tex)->Upload({0, 0}, **img, (*img)->Bounds());
      (*win)->Scale(dr, **tex, (*tex)->Bounds(), screen::Src, {});
    }
    double cpu0 = ProcessCPUSeconds();
    for (auto _ : state) {
      (*tex)->Upload({0, 0}, **img, (*img)->Bounds());
      (*win)->Scale(dr, **tex, (*tex)->Bounds(), screen::Src, {});
      (*win)->Publish();
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter((ProcessCPUSeconds() - cpu0) * 1e3 / static_cast<double>(state.iterations()));
    (*win)->Release();
  });
}

// A 1920 × 1080 frame onto a window of the same size.
void BM_ShellFrame1080(benchmark::State& state) { Frame(state, 1920, 1080); }
// The same frame shrunk onto a 1280 × 720 window.
void BM_ShellFrameScaled(benchmark::State& state) { Frame(state, 1280, 720); }

CORV_BENCHMARK(BM_ShellFrame1080, frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();
CORV_BENCHMARK(BM_ShellFrameScaled, frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The Windows shell's byte swap around an upload: one 1920×1080 buffer swapped in place, with
// the 16-byte shuffle (when the processor has SSSE3) and with the plain loop.
namespace {

void Swizzle1080(benchmark::State& state, void (*swap)(std::span<uint8_t>)) {
  std::vector<uint8_t> buf(size_t{1920} * 1080 * 4);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) {
    swap(buf);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
}

void BM_SwizzleBGRA1080(benchmark::State& state) {
  if (!grevel::shell::swizzle::HaveSSSE3()) {
    state.SkipWithError("this processor has no SSSE3");
    for (auto _ : state) {
    }
    return;
  }
  Swizzle1080(state, grevel::shell::swizzle::BGRASSSE3);
}

void BM_SwizzleBGRA1080Scalar(benchmark::State& state) {
  Swizzle1080(state, grevel::shell::swizzle::BGRAScalar);
}

}  // namespace

CORV_BENCHMARK(BM_SwizzleBGRA1080, frame_copy)->Unit(benchmark::kMicrosecond);
CORV_BENCHMARK(BM_SwizzleBGRA1080Scalar, frame_copy)->Unit(benchmark::kMicrosecond);
