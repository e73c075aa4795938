// One frame of the draw loop at the game's logical size on the in-memory shell: the
// background fill of a 1920 × 1080 buffer and its publish (upload into the texture and the
// stretch onto a window of the same size).
#include "bench/baseline.h"

#include <thread>

#include "grevel/config.h"
#include "grevel/event/bus.h"
#include "grevel/shell/testshell/testshell.h"
#include "grevel/window.h"

namespace {

void BM_Frame1080(benchmark::State& state) {
  grevel::shell::testshell::Screen screen({1920, 1080});
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  grevel::Window w;
  auto [cfg, err] = grevel::NewConfig();
  cfg.Screen.Width = 1920;
  cfg.Screen.Height = 1080;
  w.ApplyConfig(cfg);
  w.eventHandler = bus.get();
  w.CallerMap = callers.get();
  w.DrawStack = grevel::render::NewDrawStack({grevel::render::NewDynamicHeap()});
  std::thread driver([&] {
    grevel::shell::testshell::Main(screen, [&](grevel::shell::screen::Screen& s) { w.lifecycleLoop(s); });
  });
  while (!w.ShellWindow() && !w.quitCh.IsClosed()) std::this_thread::yield();
  // The draw loop waits for its first hand-over, so this thread is the only one drawing.
  for (auto _ : state) {
    w.drawOrdinaryFrame();
  }
  state.SetItemsProcessed(state.iterations());
  w.Quit();
  driver.join();
}
CORV_BENCHMARK(BM_Frame1080, frame_copy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
