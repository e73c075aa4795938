// The engine's one process-wide task pool. Everything the engine and the game run "as a
// task" (event handlers, binds, the scene and frame loops, sound playback, batch loading,
// painters) is posted here instead of getting a thread of its own.
//
//  - Posting never blocks and never fails.
//  - The pool grows while every worker is busy or blocked: a post that finds no idle
//    worker starts a new one, up to a soft limit of running workers. Workers waiting in
//    the primitives of this package (signals, groups, the read-write lock, tickers) or
//    inside a BlockingScope do not count against that limit, so tasks that wait for other
//    tasks cannot starve the pool. A watchdog adds a worker when queued tasks make no
//    progress for a few milliseconds (tasks blocked somewhere the pool cannot see).
//  - Workers that stay idle for a while retire. Every worker is joined in the end: a retiring
//    worker joins the one that retired before it, and End or the destructor joins the rest.
//
// ParallelRows splits a row range into bands and runs them on the pool; the caller works
// on bands itself while it waits, so a painter called from a pool task cannot deadlock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "grevel/task/signal.h"

namespace grevel::task {

struct PoolOptions {
  // Workers that run tasks (not idle, not blocked) beyond which a post queues instead of
  // starting a worker. 0: twice the number of processors, at least 4.
  size_t softLimit = 0;
  // An idle worker retires after this long without work.
  std::chrono::milliseconds idleTimeout{5000};
  // Queued tasks that nobody takes for this long make the watchdog add a worker.
  std::chrono::milliseconds starvation{10};
  // Workers run at the lowest priority (the scheduler's idle class on Linux, nice 10 where that
  // is refused, "lowest" on Windows): they get the processors nothing else wants, and on a busy
  // machine next to nothing.
  bool background = false;
};

class Pool {
 public:
  explicit Pool(PoolOptions options = {});
  // Runs every task already posted (after End: the tasks still under way), then ends and joins
  // the workers.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Once the pool has ended, fn is dropped (destroyed unrun, on the caller's thread).
  void Post(std::function<void()> fn);

  // Ends the pool for good: the queued tasks are dropped unrun, and so is every task posted
  // later; idle workers leave at once, and the tasks under way see StopRequested() and should
  // return. Joins every worker (retired ones too) that ends within bound, and returns whether
  // all of them did; a task that goes on past the bound keeps its worker, which is left to end
  // when it can (the destructor, or a later End, joins it then).
  bool End(std::chrono::milliseconds bound);
  bool Ended() const { return ended_.load(std::memory_order_acquire); }

  // Counters for tests and diagnostics.
  size_t Workers() const;
  size_t IdleWorkers() const;

 private:
  friend class BlockingScope;
  friend bool StopRequested();
  friend Pool& SharedPool();
  friend Pool& BackgroundPool();
  class Thread;
  struct Threads;
  void SpawnLocked();
  void WorkerLoop(uint64_t id);
  void WatchdogLoop();
  // At exit, for a pool that lives until then: the last worker to retire is joined if its thread has
  // ended, else let go, and every worker that retires from then on lets itself go. Idle workers go on
  // retiring while the exit runs; none is left ended and unjoined (the thread sanitizer reports one as
  // leaked).
  void ReleaseRetiredAtExit();
  size_t RunningLocked() const { return workers_ - idle_ - blocked_; }
  bool NeedsWorkerLocked() const { return queue_.size() > idle_; }

  PoolOptions options_;
  mutable std::mutex mu_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::condition_variable watchCv_;
  std::deque<std::function<void()>> queue_;
  size_t workers_ = 0;
  size_t idle_ = 0;
  size_t blocked_ = 0;
  uint64_t taken_ = 0;
  bool watchdogRunning_ = false;
  bool stopping_ = false;
  std::atomic<bool> ended_{false};
  std::atomic<bool> exiting_{false};  // see ReleaseRetiredAtExit
  uint64_t nextWorker_ = 0;
  std::unique_ptr<Threads> threads_;  // the workers' and the watchdog's threads, under mu_
};

// The process-wide pool. It lives until the process exits.
Pool& SharedPool();

// Posts fn to the shared pool.
void Go(std::function<void()> fn);

// The process-wide pool of background workers (PoolOptions::background). It lives until the
// process exits. Work that may take seconds and that no frame waits for goes here; whoever does
// wait for it must be able to do it itself, as the workers may get no processor for a long time.
// Its tasks post nothing to the shared pool: a worker started from a background thread would keep
// that thread's priority for good.
Pool& BackgroundPool();

// Takes m, trying for a while before sleeping on it: for a lock that background workers take too.
// A worker in the idle class is put off its processor at its next system call whenever anything
// else wants the processor, and may then wait long for another turn; releasing a contended mutex is
// such a call, made after the lock is already free, so a thread asleep on it would sleep on until
// the worker's turn. Only for locks held a few microseconds at a time.
void LockBesideBackground(std::mutex& m);

// One turn of a spin-wait: the processor's pause hint where it has one, else a yield.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Gives the processor up for a moment: on Linux a sleep of 20 µs (plus the timer's slack; see
// SpinWait for why not a yield), elsewhere a yield.
void Nap();

// A spin-wait's turns: call Turn once per look at what is awaited. For about 200 µs each turn is
// `pauses` of the processor's pause hint; after that each turn gives the processor up for a moment.
// On Linux it then sleeps a few microseconds rather than yield: a yielding thread stays runnable
// behind whatever else may run there, a background worker in the idle class included, which then
// keeps the processor for a whole time slice (milliseconds); a sleeping thread's wake-up takes the
// processor back from such a worker at once. Elsewhere it yields.
class SpinWait {
 public:
  void Turn(int pauses = 1);

 private:
  int turns_ = 0;
  bool backOff_ = false;
  std::chrono::steady_clock::time_point until_{};
};

// Posts fn to the background pool.
void GoBackground(std::function<void()> fn);

// Ends the background pool (Pool::End) when the program is about to exit. Its workers run in the
// idle class: one still alive when the process exits may be the thread that frees the process's
// memory, which on a busy machine can take it many seconds, and the process stays until it has.
// Returns whether every worker was joined.
bool EndBackgroundWork(std::chrono::milliseconds bound);

// Whether the calling task should stop: its thread is a worker of a pool that has ended, or a
// StopScope of the thread says so. Long tasks (the terrain's painters) look every few rows; a task
// that stops early must drop what it made.
bool StopRequested();

// For its life, makes StopRequested() on the calling thread also true whenever stop() is. Scopes
// nest: any of them stops.
class StopScope {
 public:
  explicit StopScope(std::function<bool()> stop);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  friend bool StopRequested();
  std::function<bool()> stop_;
  const StopScope* outer_;
};

// Marks the current worker of a pool as blocked for the scope's life (no-op on threads
// that are not pool workers). Wrap waits the pool cannot see, such as sleeping for the
// length of a sound, so that other tasks get a worker at once.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  Pool* pool_;
};

// The number of processors the process may use (at least 1).
int Processors();

// Runs fn(begin, end) over [0, rows) split into min(bands, rows) contiguous bands of
// near-equal size (band i is [i*rows/n, (i+1)*rows/n)), in parallel on the shared pool,
// and returns when all are done. The caller runs bands itself while it waits. With one
// band or fewer, or one row or fewer, fn runs once on the caller's thread.
void ParallelRows(int rows, int bands, const std::function<void(int begin, int end)>& fn);

// Adds d to t, stopping at the largest time point instead of overflowing.
TimePoint SaturatingAdd(TimePoint t, Duration d);

}  // namespace grevel::task
