#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "grevel/task/context.h"
#include "grevel/task/group.h"
#include "grevel/task/pool.h"
#include "grevel/task/rwlock.h"
#include "grevel/task/signal.h"
#include "grevel/task/ticker.h"

namespace grevel::task {
namespace {

using namespace std::chrono_literals;

TEST(PoolTest, RunsEveryPostedTaskBeforeItIsDestroyed) {
  std::atomic<int> ran{0};
  {
    Pool pool(PoolOptions{.softLimit = 2});
    for (int i = 0; i < 1000; ++i) pool.Post([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 1000);
}

// Each task waits for a task that it posts itself: with a fixed set of threads this
// deadlocks once the chain is longer than the pool; waiting on a signal counts as blocked,
// so the pool grows instead.
TEST(PoolTest, TasksWaitingOnTasksMakeThePoolGrow) {
  Pool pool(PoolOptions{.softLimit = 2});
  constexpr int kDepth = 40;
  std::vector<Signal> done(kDepth);
  std::function<void(int)> step = [&](int i) {
    if (i + 1 < kDepth) {
      pool.Post([&, i] { step(i + 1); });
      done[i + 1].Wait();
    }
    done[i].Close();
  };
  pool.Post([&] { step(0); });
  EXPECT_TRUE(done[0].WaitFor(10s));
}

// A task blocked where the pool cannot see it (here a plain mutex) still lets queued
// tasks run: the watchdog adds a worker when the queue makes no progress.
TEST(PoolTest, WatchdogRescuesTasksBlockedOutsideThePool) {
  Pool pool(PoolOptions{.softLimit = 1, .starvation = 5ms});
  std::mutex gate;
  std::unique_lock hold(gate);
  std::atomic<bool> second{false};
  pool.Post([&] { std::scoped_lock lock(gate); });
  pool.Post([&] { second = true; });
  auto until = Clock::now() + 10s;
  while (!second && Clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(second);
  hold.unlock();
}

TEST(PoolTest, IdleWorkersRetire) {
  Pool pool(PoolOptions{.idleTimeout = 20ms});
  Signal ran;
  pool.Post([&] { ran.Close(); });
  ASSERT_TRUE(ran.WaitFor(10s));
  auto until = Clock::now() + 10s;
  while (pool.Workers() > 0 && Clock::now() < until) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(pool.Workers(), 0u);
  // A retired pool still takes work.
  Signal again;
  pool.Post([&] { again.Close(); });
  EXPECT_TRUE(again.WaitFor(10s));
}

// Counts the pool threads that have finished exiting: set by a task, its destructor runs as the
// worker's thread exits, after the worker has left its loop (and the pool's count), and takes a
// while. Only a join waits for it.
struct exitNote {
  std::atomic<int>* exited = nullptr;
  ~exitNote() {
    if (exited == nullptr) return;
    std::this_thread::sleep_for(100ms);
    exited->fetch_add(1);
  }
};
thread_local exitNote threadExit;

// End joins every worker: those idle (woken at once: they would wait an hour otherwise) and those
// that retired, the first of which the second joined when it retired. A task posted afterwards is
// dropped unrun at once.
TEST(PoolEndTest, JoinsIdleAndRetiredWorkersAndTakesNoMoreWork) {
  for (const bool retire : {false, true}) {
    SCOPED_TRACE(retire ? "retired workers" : "idle workers");
    std::atomic<int> exited{0};
    Pool pool(PoolOptions{.idleTimeout = retire ? std::chrono::milliseconds(20) : std::chrono::hours(1)});
    if (retire) {
      for (int i = 0; i < 2; ++i) {
        Signal ran;
        pool.Post([&] {
          threadExit.exited = &exited;
          ran.Close();
        });
        ASSERT_TRUE(ran.WaitFor(10s));
        const auto until = Clock::now() + 10s;
        while (pool.Workers() > 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(pool.Workers(), 0u);
      }
    } else {
      Signal both;
      std::atomic<int> started{0};
      for (int i = 0; i < 2; ++i)
        pool.Post([&] {
          threadExit.exited = &exited;
          if (started.fetch_add(1) == 1) both.Close();
          both.Wait();
        });
      ASSERT_TRUE(both.WaitFor(10s));
      const auto until = Clock::now() + 10s;
      // A worker blocked in a task may have had another started meanwhile: all of them go idle.
      while (pool.IdleWorkers() < pool.Workers() && Clock::now() < until) std::this_thread::sleep_for(1ms);
      ASSERT_GE(pool.IdleWorkers(), 2u);
      ASSERT_EQ(pool.IdleWorkers(), pool.Workers());
    }
    if (!retire) {
      EXPECT_EQ(exited.load(), 0) << "the idle workers' threads are still there";
    }
    EXPECT_TRUE(pool.End(10s));
    EXPECT_EQ(exited.load(), 2);
    EXPECT_EQ(pool.Workers(), 0u);
    EXPECT_TRUE(pool.Ended());

    auto token = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    pool.Post([&ran, token] { ran = true; });
    EXPECT_EQ(token.use_count(), 1) << "the task is dropped at once";
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(pool.Workers(), 0u);
  }
}

// A task at work sees StopRequested() once the pool ends and returns; the task queued behind it is
// dropped unrun, and the watchdog (started by that queued task) is joined too.
TEST(PoolEndTest, StopsATaskThatLooksAndDropsTheQueue) {
  Pool pool(PoolOptions{.softLimit = 1, .starvation = std::chrono::hours(1)});
  Signal started;
  std::atomic<bool> stopped{false};
  pool.Post([&] {
    EXPECT_FALSE(StopRequested());
    started.Close();
    while (!StopRequested()) std::this_thread::sleep_for(1ms);
    stopped = true;
  });
  ASSERT_TRUE(started.WaitFor(10s));
  auto token = std::make_shared<int>(0);
  std::atomic<bool> queuedRan{false};
  pool.Post([&queuedRan, token] { queuedRan = true; });
  EXPECT_EQ(token.use_count(), 2) << "queued";
  EXPECT_TRUE(pool.End(10s));
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(queuedRan.load());
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(pool.Workers(), 0u);
  EXPECT_FALSE(StopRequested()) << "the test's own thread is no worker";
}

// A task that never looks keeps its worker past the bound: End gives up on it then, and the
// destructor joins it once it is done.
TEST(PoolEndTest, GivesUpAtTheBoundOnATaskThatDoesNotLook) {
  auto pool = std::make_unique<Pool>();
  Signal started, release;
  std::atomic<bool> finished{false};
  pool->Post([&] {
    started.Close();
    release.Wait();
    finished = true;
  });
  ASSERT_TRUE(started.WaitFor(10s));
  const auto start = Clock::now();
  EXPECT_FALSE(pool->End(100ms));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(pool->Workers(), 1u);
  EXPECT_FALSE(finished.load());
  release.Close();
  pool.reset();
  EXPECT_TRUE(finished.load());
}

// A StopScope answers for its own thread, for its life; nested ones stop when any of them says so.
TEST(StopScopeTest, NestedScopesOnTheirOwnThread) {
  bool outer = false, inner = false;
  EXPECT_FALSE(StopRequested());
  {
    StopScope a([&] { return outer; });
    {
      StopScope b([&] { return inner; });
      EXPECT_FALSE(StopRequested());
      outer = true;
      EXPECT_TRUE(StopRequested());
      bool elsewhere = true;
      std::thread([&] { elsewhere = StopRequested(); }).join();
      EXPECT_FALSE(elsewhere);
      outer = false;
      inner = true;
      EXPECT_TRUE(StopRequested());
    }
    EXPECT_FALSE(StopRequested()) << "the inner scope is gone";
  }
  outer = true;
  EXPECT_FALSE(StopRequested());
}

#ifndef _WIN32
// Background workers run in the scheduler's idle class; the pool for everything else keeps the
// process's own class and nice value.
TEST(PoolTest, BackgroundWorkersRunAtTheLowestPriority) {
  struct placing {
    int policy = -1;
    int nice = -100;
  };
  const auto placingOfTaskOn = [](const std::function<void(std::function<void()>)>& post) {
    placing p;
    Signal ran;
    post([&] {
      p.policy = sched_getscheduler(0);
      p.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
      ran.Close();
    });
    EXPECT_TRUE(ran.WaitFor(10s));
    return p;
  };
  const int own = getpriority(PRIO_PROCESS, 0);
  const int ownPolicy = sched_getscheduler(0);
  if (ownPolicy == SCHED_IDLE) GTEST_SKIP() << "the tests already run in the idle class";
  EXPECT_EQ(placingOfTaskOn([](std::function<void()> fn) { GoBackground(std::move(fn)); }).policy,
            SCHED_IDLE);
  const placing shared = placingOfTaskOn([](std::function<void()> fn) { Go(std::move(fn)); });
  EXPECT_EQ(shared.policy, ownPolicy);
  EXPECT_EQ(shared.nice, own);
  Pool mine(PoolOptions{.background = true});
  EXPECT_EQ(placingOfTaskOn([&](std::function<void()> fn) { mine.Post(std::move(fn)); }).policy, SCHED_IDLE);
}
#endif

#ifdef __linux__
// A spin-wait that goes on stops spinning: past its first moments each turn sleeps, so a thread
// waiting for one that has no processor leaves its own processor to others.
TEST(SpinWaitTest, ALongWaitSleepsRatherThanSpins) {
  const auto threadSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double cpu0 = threadSeconds();
  const auto start = std::chrono::steady_clock::now();
  SpinWait wait;
  while (std::chrono::steady_clock::now() - start < 50ms) wait.Turn();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(threadSeconds() - cpu0, 0.5 * wall);
}
#endif

TEST(ParallelRowsTest, CoversEveryRowOnceInTheAskedBands) {
  struct Case {
    int rows, bands, wantBands;
  };
  for (Case c : {Case{0, 4, 0}, Case{1, 8, 1}, Case{7, 1, 1}, Case{7, 3, 3}, Case{3, 8, 3}, Case{1080, 8, 8},
                 Case{5, 0, 1}, Case{5, -2, 1}}) {
    std::mutex mu;
    std::vector<int> hits(std::max(c.rows, 0));
    std::set<std::pair<int, int>> bands;
    ParallelRows(c.rows, c.bands, [&](int begin, int end) {
      std::scoped_lock lock(mu);
      bands.insert({begin, end});
      for (int y = begin; y < end; ++y) ++hits[y];
    });
    EXPECT_EQ(static_cast<int>(bands.size()), c.wantBands) << c.rows << " rows, " << c.bands << " bands";
    for (int y = 0; y < c.rows; ++y) EXPECT_EQ(hits[y], 1) << "row " << y;
    for (auto [b, e] : bands) EXPECT_LT(b, e);
  }
}

// Painters run band work from pool tasks and nest it; joins that help keep this from
// deadlocking however many such tasks are in flight.
TEST(ParallelRowsTest, NestedFromManyPoolTasksCompletes) {
  Group g;
  std::atomic<int64_t> sum{0};
  for (int t = 0; t < 64; ++t) {
    g.Go([&]() -> base::Result<void> {
      ParallelRows(16, 8, [&](int b, int e) {
        ParallelRows(e - b, 4, [&](int bb, int ee) { sum.fetch_add(ee - bb); });
      });
      return base::Ok();
    });
  }
  ASSERT_TRUE(g.Wait().ok());
  EXPECT_EQ(sum.load(), 64 * 16);
}

TEST(SignalTest, CloseWakesWaitersAndRunsCallbacksOnce) {
  Signal s;
  EXPECT_FALSE(s.WaitFor(1ms));
  std::atomic<int> calls{0};
  Subscription sub = s.OnClose([&] { calls.fetch_add(1); });
  Subscription dropped = s.OnClose([&] { calls.fetch_add(100); });
  dropped.Reset();
  std::thread waiter([&] { s.Wait(); });
  s.Close();
  s.Close();
  waiter.join();
  EXPECT_TRUE(s.IsClosed());
  EXPECT_EQ(calls.load(), 1);
  // Subscribing to a closed signal runs the callback at once.
  Subscription late = s.OnClose([&] { calls.fetch_add(1); });
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(Signal::MakeClosed().WaitFor(0s));
}

TEST(GroupTest, WaitsForAllAndKeepsTheFirstError) {
  Group g;
  Signal release;
  std::atomic<int> finished{0};
  g.Go([&]() -> base::Result<void> {
    release.Wait();
    finished.fetch_add(1);
    return base::Ok();
  });
  g.Go([&]() -> base::Result<void> {
    finished.fetch_add(1);
    release.Close();
    return base::Error("first failure");
  });
  base::Result<void> r = g.Wait();
  EXPECT_EQ(finished.load(), 2);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "first failure");
  // A later failure does not replace the first one.
  g.Go([]() -> base::Result<void> { return base::Error("late failure"); });
  EXPECT_EQ(g.Wait().error().Message(), "first failure");
  Group empty;
  EXPECT_TRUE(empty.Wait().ok());
}

TEST(RWLockTest, WaitingWriterHoldsOffNewReaders) {
  RWLock lock;
  lock.lock_shared();
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    std::scoped_lock w(lock);
    wrote = true;
  });
  // Wait until the writer is queued: then a new reader must not get in.
  auto until = Clock::now() + 10s;
  bool blocked = false;
  while (Clock::now() < until) {
    if (!lock.try_lock_shared()) {
      blocked = true;
      break;
    }
    lock.unlock_shared();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(blocked);
  EXPECT_FALSE(wrote);
  lock.unlock_shared();
  writer.join();
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(lock.try_lock_shared());
  EXPECT_FALSE(lock.try_lock());
  lock.unlock_shared();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(ContextTest, CancelReachesChildrenButNotParents) {
  auto [parent, cancelParent] = WithCancel(Context::Background());
  auto [child, cancelChild] = WithCancel(parent);
  auto [grandchild, cancelGrandchild] = WithCancel(child);
  cancelChild();
  EXPECT_TRUE(child.Done().IsClosed());
  EXPECT_TRUE(grandchild.Done().IsClosed());
  EXPECT_FALSE(parent.Done().IsClosed());
  ASSERT_FALSE(grandchild.Err().ok());
  EXPECT_TRUE(grandchild.Err().error().Is(Canceled()));
  EXPECT_TRUE(parent.Err().ok());
  cancelParent();
  cancelParent();
  EXPECT_TRUE(parent.Err().error().Is(Canceled()));
  EXPECT_FALSE(Context::Background().Done().IsClosed());
  cancelGrandchild();
}

TEST(ContextTest, DeadlinesExpireAndChildrenKeepTheEarlierOne) {
  auto [soon, cancelSoon] = WithTimeout(Context::Background(), 20ms);
  auto [later, cancelLater] = WithTimeout(soon, 1h);
  ASSERT_TRUE(later.Deadline().has_value());
  EXPECT_EQ(*later.Deadline(), *soon.Deadline());
  // Either may notice the shared deadline first (the child checks it when made).
  EXPECT_TRUE(later.Done().WaitFor(10s));
  EXPECT_TRUE(soon.Done().WaitFor(10s));
  ASSERT_FALSE(soon.Err().ok());
  ASSERT_FALSE(later.Err().ok());
  EXPECT_TRUE(soon.Err().error().Is(DeadlineExceeded()));
  EXPECT_TRUE(later.Err().error().Is(DeadlineExceeded()));
  EXPECT_EQ(later.Err().error().Message(), "context deadline exceeded");

  auto [past, cancelPast] = WithDeadline(Context::Background(), Clock::now() - 1s);
  EXPECT_TRUE(past.Done().IsClosed());
  // Cancelling first wins over a later deadline.
  auto [c, cancel] = WithTimeout(Context::Background(), 1h);
  cancel();
  EXPECT_TRUE(c.Err().error().Is(Canceled()));
  cancelSoon();
  cancelLater();
  cancelPast();
}

// Tasks of the pool and the deadline timer may still end contexts while the program exits. An exit
// handler registered before the background context and the errors are first used runs after the
// exit destroyed everything made later, as such a task would; under the address sanitizer a
// destroyed context or error is reported there.
void endAContextAtExit() {
  auto [c, cancel] = WithCancel(Context::Background());
  cancel();
  const bool ok = !c.Err().ok() && c.Err().error().Is(Canceled()) &&
                  c.Err().error().Message() == "context canceled" &&
                  DeadlineExceeded().Message() == "context deadline exceeded";
  std::_Exit(ok ? 0 : 1);
}

void useContextsThenExit() {
  std::atexit(endAContextAtExit);
  auto [c, cancel] = WithTimeout(Context::Background(), 1h);
  cancel();
  (void)DeadlineExceeded();
  std::exit(2);
}

TEST(ContextDeathTest, ContextsStillWorkWhileTheProgramExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where nothing was made yet
  EXPECT_EXIT(useContextsThenExit(), testing::ExitedWithCode(0), "");
}

// Waits until the time source has a sleeper parked, so the test knows the receiver is
// waiting before it moves the time.
void AwaitSleeper(const ManualTime& t) {
  auto until = Clock::now() + 10s;
  while (t.Sleepers() == 0 && Clock::now() < until) std::this_thread::sleep_for(100us);
  ASSERT_GT(t.Sleepers(), 0);
}

TEST(TickerTest, LateReceiverGetsTheOldestMissedTickAndNoBurst) {
  ManualTime time;
  const TimePoint t0 = time.Now();
  const Duration p = 10ms;
  Ticker ticker(p, time);
  Signal stop;
  time.Advance(p);
  EXPECT_EQ(ticker.Next(stop), t0 + p);
  // The receiver is busy for 3.5 periods: ticks at 2p, 3p, 4p fall due meanwhile.
  time.Advance(3 * p + p / 2);
  EXPECT_EQ(ticker.Next(stop), t0 + 2 * p);  // the oldest one, with its own stamp
  // 3p and 4p were dropped; the next tick is the next grid point, 5p.
  std::optional<TimePoint> got;
  std::thread receiver([&] { got = ticker.Next(stop); });
  AwaitSleeper(time);
  time.Advance(p / 2);
  receiver.join();
  EXPECT_EQ(got, t0 + 5 * p);
}

TEST(TickerTest, ResetStopAndZeroPeriod) {
  ManualTime time;
  const TimePoint t0 = time.Now();
  Ticker ticker(10ms, time);
  Signal stop;
  time.Advance(15ms);  // a tick at 10ms is pending...
  ticker.Reset(20ms);  // ...and dropped by the reset
  time.Advance(19ms);
  std::optional<TimePoint> got;
  std::thread receiver([&] { got = ticker.Next(stop); });
  AwaitSleeper(time);
  time.Advance(1ms);
  receiver.join();
  EXPECT_EQ(got, t0 + 35ms);

  // A stopped ticker never ticks; only the stop signal ends the wait.
  ticker.Stop();
  time.Advance(1h);
  std::thread stopped([&] { got = ticker.Next(stop); });
  AwaitSleeper(time);
  stop.Close();
  stopped.join();
  EXPECT_FALSE(got.has_value());

  Ticker never(Duration::zero(), time);
  Signal stop2;
  time.Advance(24h);
  std::thread waiter([&] { got = never.Next(stop2); });
  AwaitSleeper(time);
  stop2.Close();
  waiter.join();
  EXPECT_FALSE(got.has_value());
  Ticker huge(Duration::max(), SystemTime());
  EXPECT_FALSE(huge.Next(Signal::MakeClosed()).has_value());

  // A stop beats a tick already due.
  Ticker due(10ms, time);
  time.Advance(1s);
  EXPECT_FALSE(due.Next(Signal::MakeClosed()).has_value());
  Signal open;
  EXPECT_TRUE(due.Next(open).has_value());
}

// Reset from another thread wakes a receiver waiting on the old, long period: the receiver is
// parked on the 1 h tick when the reset comes, and the tick of the new period reaches it.
TEST(TickerTest, ResetWakesAWaitingReceiver) {
  ManualTime time;
  const TimePoint t0 = time.Now();
  Ticker ticker(1h, time);
  Signal stop, done;
  std::optional<TimePoint> got;
  std::thread receiver([&] {
    got = ticker.Next(stop);
    done.Close();
  });
  AwaitSleeper(time);
  ticker.Reset(1ms);
  time.Advance(1ms);
  const bool woke = done.WaitFor(10s);
  stop.Close();  // frees a receiver that slept through the reset
  receiver.join();
  EXPECT_TRUE(woke) << "the receiver still waits for the old period";
  EXPECT_EQ(got, t0 + 1ms);
}

}  // namespace
}  // namespace grevel::task
