// How long a mouse press takes from the window's event queue to the start of the handler of
// the entity under the pointer: the shell report, the input loop, the ordered delivery and the
// targeted search of the mouse tree, on a running engine window on the test shell.
#include "bench/baseline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "grevel/entities/entity.h"
#include "grevel/init.h"
#include "grevel/shell/testshell/testshell.h"

namespace {

using namespace grevel;
using Clock = std::chrono::steady_clock;

void BM_InputToHandler(benchmark::State& state) {
  shell::testshell::Screen screen{{1920, 1080}};
  auto callers = event::NewCallerMap();
  auto bus = event::NewBus(callers.get());
  collision::Tree mouseTree, collisionTree;
  Window w;
  w.eventHandler = bus.get();
  w.CallerMap = callers.get();
  w.MouseTree = &mouseTree;
  w.CollisionTree = &collisionTree;
  w.DrawStack = render::NewDrawStack({render::NewDynamicHeap()});

  // Guards handled and started, which the handler writes and the measuring loop reads.
  std::mutex mu;
  std::condition_variable cv;
  int64_t handled = 0;
  Clock::time_point started;
  std::atomic<bool> ready{false};
  (void)w.SceneMap->AddScene(
      "bench",
      scene::Scene{[&](std::shared_ptr<scene::Context> ctx) {
                     // A crowd of entities under the pointer's path, one of them on top.
                     for (int i = 0; i < 200; i++) {
                       // Entity i spans x from 3i to 3i + 40, so the press at (10, 10) falls
                       // inside the first four (i = 0 to 3) as well as the target.
                       entities::New(ctx, {entities::WithRect({{double(i * 3), 0}, {double(i * 3 + 40), 40}}),
                                           entities::WithUseMouseTree(true)});
                     }
                     auto target = entities::New(
                         ctx, {entities::WithRect({{0, 0}, {20, 20}}), entities::WithoutCollision(true)});
                     // The target is created without collision, so its space is put into the mouse
                     // tree by hand, with its own depth range of 50 to 100.
                     auto sp = collision::NewSpace(0, 0, 20, 20, target->CID());
                     sp->Location.Max[2] = 100;
                     sp->Location.Min[2] = 50;
                     ctx->MouseTree->Add(sp);
                     ctx->Handler
                         ->UnsafeBind(mouse::PressOn.UnsafeEventID, target->CID(),
                                      [&](event::CallerID, event::Handler&, const std::any& p) {
                                        // Read before taking the lock, so that waiting for the
                                        // mutex is not counted as input latency.
                                        auto at = Clock::now();
                                        std::any_cast<mouse::EventPtr>(p)->StopPropagation = true;
                                        std::scoped_lock lock(mu);
                                        started = at;
                                        handled++;
                                        cv.notify_all();
                                        return event::ResponseKeep;
                                      })
                         .Bound.Wait();
                     // Set only after the binding has been waited for, so no press is sent before
                     // the handler can receive it.
                     ready = true;
                   },
                   {}});
  // Init gets its own thread because this one has to send the presses while the engine runs; Quit
  // below comes before the join.
  std::thread runner([&] {
    (void)w.Init("bench", {[&](Config& c) -> base::Result<void> {
                   c.Screen.Width = 640;
                   c.Screen.Height = 480;
                   c.FrameRate = 60;
                   c.DrawFrameRate = 60;
                   c.Debug.Level = "none";
                   c.Driver = [&](const shell::driver::MainFunc& f) { shell::testshell::Main(screen, f); };
                   return base::Ok();
                 }});
  });
  while (!ready.load() || !screen.LastWindow()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto sh = screen.LastWindow();

  std::vector<double> us;
  for (auto _ : state) {
    int64_t want;
    {
      std::scoped_lock lock(mu);
      // The target count is read before the press is sent. Read afterwards, it could already
      // include this press, and the wait would then be for one that never comes.
      want = handled + 1;
    }
    auto sent = Clock::now();
    sh->Send(shell::screen::WindowMouseEvent{10, 10, mouse::ButtonLeft, 0, 1});
    std::unique_lock lock(mu);
    // The predicate covers a handler that finished before this wait began. The lock is still held
    // on return, so started belongs to the press just sent.
    cv.wait(lock, [&] { return handled >= want; });
    // Ends at the handler's own timestamp, which leaves out the time this thread takes to wake.
    us.push_back(std::chrono::duration<double, std::micro>(started - sent).count());
  }
  w.Quit();
  runner.join();

  std::sort(us.begin(), us.end());
  // Expects us sorted. With 2000 samples, q = 0.99 picks index 1980; the min keeps q = 1 inside
  // the vector, and no samples give 0.
  auto pct = [&](double q) {
    return us.empty() ? 0.0 : us[std::min(us.size() - 1, size_t(q * double(us.size())))];
  };
  state.counters["p50_ms"] = pct(0.50) / 1000;
  state.counters["p99_ms"] = pct(0.99) / 1000;
}
// The baseline takes the percentile counters, since the time per iteration also includes waking
// the measuring thread.
CORV_BENCHMARK(BM_InputToHandler, wake_round_trip, corv::bench::FromCounter("p99_ms", 1e-3),
               corv::bench::FromCounter("p50_ms", 1e-3, "p50_ratio"))
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
