#include "grevel/task/pool.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>

namespace grevel::task {
namespace {

// The pool whose worker the current thread is, or nullptr.
thread_local Pool* currentPool = nullptr;

// Beyond this many threads the watchdog stops adding workers: past it something is
// stuck for good and more threads would not help.
constexpr size_t kHardLimit = 4096;

// Where the idle class is refused: a nice-10 thread weighs about a tenth of an ordinary one in
// the Linux scheduler.
constexpr int kBackgroundNice = 10;

// Lowers the calling thread's priority for good. On Linux it goes to the scheduler's idle class: it
// runs only on processors that nothing else of ordinary priority wants, and gives way the moment
// such a thread wakes. An unprivileged thread cannot come back from that class, and on a machine
// whose processors are all busy it gets almost nothing: whatever waits for background work must
// not depend on it getting there (the terrain's waits do the work themselves). A failure leaves
// the thread where it was: the work still runs, only without the courtesy.
void lowerThisThread() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#else
#ifdef SCHED_IDLE
  // On Linux a scheduling class, like a nice value, is a thread's own.
  sched_param idle{};
  if (sched_setscheduler(0, SCHED_IDLE, &idle) == 0) return;
#endif
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kBackgroundNice);
#endif
}

}  // namespace

void LockBesideBackground(std::mutex& m) {
  for (int i = 0; i < 2000; ++i) {
    if (m.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  m.lock();
}

void Nap() {
#ifdef __linux__
  timespec pause{0, 20000};  // 20 µs, plus the timer's slack
  nanosleep(&pause, nullptr);
#else
  std::this_thread::yield();
#endif
}

void SpinWait::Turn(int pauses) {
  if (backOff_) {
    Nap();
    return;
  }
  for (int i = 0; i < pauses; ++i) SpinPause();
  // The clock is read every 64 turns: the first reading starts the spin's time.
  if ((++turns_ & 63) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (turns_ == 64) {
    until_ = now + std::chrono::microseconds(200);
  } else if (now >= until_) {
    backOff_ = true;
  }
}

Pool::Pool(PoolOptions options) : options_(options) {
  if (options_.softLimit == 0)
    options_.softLimit = std::max<size_t>(4, 2 * static_cast<size_t>(Processors()));
}

Pool::~Pool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  workCv_.notify_all();
  watchCv_.notify_all();
  doneCv_.wait(lock, [&] { return workers_ == 0 && !watchdogRunning_; });
}

void Pool::Post(std::function<void()> fn) {
  LockBesideBackground(mu_);
  std::scoped_lock lock(std::adopt_lock, mu_);
  queue_.push_back(std::move(fn));
  if (queue_.size() <= idle_) {
    workCv_.notify_one();
  } else if (RunningLocked() < options_.softLimit) {
    SpawnLocked();
  } else if (!watchdogRunning_) {
    watchdogRunning_ = true;
    std::thread([this] { WatchdogLoop(); }).detach();
  } else {
    watchCv_.notify_one();
  }
}

size_t Pool::Workers() const {
  std::scoped_lock lock(mu_);
  return workers_;
}

size_t Pool::IdleWorkers() const {
  std::scoped_lock lock(mu_);
  return idle_;
}

void Pool::SpawnLocked() {
  ++workers_;
  std::thread([this] { WorkerLoop(); }).detach();
}

void Pool::WorkerLoop() {
  currentPool = this;
  if (options_.background) lowerThisThread();
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool got = workCv_.wait_for(lock, options_.idleTimeout, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!got) break;  // idle for too long: retire
      continue;
    }
    std::function<void()> fn = std::move(queue_.front());
    queue_.pop_front();
    ++taken_;
    lock.unlock();
    fn();
    fn = nullptr;  // drop captured state before taking the lock again
    lock.lock();
  }
  --workers_;
  currentPool = nullptr;
  doneCv_.notify_all();
}

void Pool::WatchdogLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (queue_.empty()) {
      watchCv_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      continue;
    }
    uint64_t before = taken_;
    watchCv_.wait_for(lock, options_.starvation, [&] { return stopping_; });
    if (!stopping_ && !queue_.empty() && taken_ == before && NeedsWorkerLocked() && workers_ < kHardLimit) {
      SpawnLocked();
    }
  }
  watchdogRunning_ = false;
  doneCv_.notify_all();
}

BlockingScope::BlockingScope() : pool_(currentPool) {
  if (!pool_) return;
  std::scoped_lock lock(pool_->mu_);
  ++pool_->blocked_;
  if (pool_->NeedsWorkerLocked() && pool_->RunningLocked() < pool_->options_.softLimit) pool_->SpawnLocked();
}

BlockingScope::~BlockingScope() {
  if (!pool_) return;
  std::scoped_lock lock(pool_->mu_);
  --pool_->blocked_;
}

Pool& SharedPool() {
  // Never destroyed: tasks may still run while the process exits.
  static Pool* pool = new Pool();
  return *pool;
}

void Go(std::function<void()> fn) { SharedPool().Post(std::move(fn)); }

Pool& BackgroundPool() {
  // Never destroyed, like the shared pool.
  static Pool* pool = new Pool(PoolOptions{.background = true});
  return *pool;
}

void GoBackground(std::function<void()> fn) { BackgroundPool().Post(std::move(fn)); }

int Processors() {
  // The CPUs this process may run on (taskset, container limits, the process's affinity mask
  // on Windows), not every CPU of the machine.
#ifdef _WIN32
  DWORD_PTR mask = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mask, &system) != 0 && mask != 0) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) n++;
    return n;
  }
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

namespace {

struct BandJob {
  const std::function<void(int, int)>* fn;
  int rows;
  int bands;
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  Signal done;

  // Claims and runs bands until none is left.
  void Work() {
    for (;;) {
      int i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= bands) return;
      int begin = static_cast<int>(static_cast<int64_t>(i) * rows / bands);
      int end = static_cast<int>(static_cast<int64_t>(i + 1) * rows / bands);
      (*fn)(begin, end);
      if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) done.Close();
    }
  }
};

}  // namespace

void ParallelRows(int rows, int bands, const std::function<void(int, int)>& fn) {
  if (rows <= 0) return;
  bands = std::min(bands, rows);
  if (bands <= 1) {
    fn(0, rows);
    return;
  }
  auto job = std::make_shared<BandJob>();
  job->fn = &fn;
  job->rows = rows;
  job->bands = bands;
  // A helper that starts after every band is claimed leaves without touching fn, and
  // every claimed band finishes before this call returns, so fn outlives its uses.
  for (int i = 1; i < bands; ++i) Go([job] { job->Work(); });
  job->Work();
  job->done.Wait();
}

TimePoint SaturatingAdd(TimePoint t, Duration d) {
  if (d.count() > 0 && t.time_since_epoch().count() > std::numeric_limits<Duration::rep>::max() - d.count()) {
    return TimePoint::max();
  }
  if (d.count() < 0 && t.time_since_epoch().count() < std::numeric_limits<Duration::rep>::min() - d.count()) {
    return TimePoint::min();
  }
  return t + d;
}

}  // namespace grevel::task
