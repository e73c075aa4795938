#include "grevel/task/pool.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace grevel::task {
namespace {

// The pool whose worker the current thread is, or nullptr.
thread_local Pool* currentPool = nullptr;

// The innermost StopScope of the current thread, or nullptr.
thread_local const StopScope* currentStop = nullptr;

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

// A thread of a pool, joinable within a bound. On Linux a POSIX thread, whose join can give up at
// a deadline; elsewhere a std::thread, joined once its function has returned (its last steps are
// then waited for without a bound). A thread never joined is detached when its handle goes.
class Pool::Thread {
 public:
  Thread() = default;
  explicit Thread(std::function<void()> fn);
  Thread(Thread&& o) noexcept { take(o); }
  Thread& operator=(Thread&& o) noexcept {
    if (this != &o) {
      detach();
      take(o);
    }
    return *this;
  }
  ~Thread() { detach(); }

  // Joins the thread if it ends by deadline; whether it is joined (true for no thread at all).
  bool joinBy(TimePoint deadline);

 private:
  void take(Thread& o);
  void detach();

#ifdef __linux__
  pthread_t id_{};
  bool live_ = false;
#else
  struct returned {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  std::thread thread_;
  std::shared_ptr<returned> returned_;
#endif
};

#ifdef __linux__
Pool::Thread::Thread(std::function<void()> fn) {
  auto* arg = new std::function<void()>(std::move(fn));
  const auto run = [](void* p) noexcept -> void* {
    std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
    (*f)();
    return nullptr;
  };
  if (const int err = pthread_create(&id_, nullptr, run, arg); err != 0) {
    delete arg;
    throw std::system_error(err, std::generic_category(), "pool thread");
  }
  live_ = true;
}

void Pool::Thread::take(Thread& o) {
  id_ = o.id_;
  live_ = std::exchange(o.live_, false);
}

void Pool::Thread::detach() {
  if (std::exchange(live_, false)) pthread_detach(id_);
}

bool Pool::Thread::joinBy(TimePoint deadline) {
  if (!live_) return true;
  int err = 0;
  if (deadline == TimePoint::max()) {
    err = pthread_join(id_, nullptr);
  } else {
    // The join's deadline is on the wall clock.
    const auto left = std::max(deadline - Clock::now(), Duration::zero());
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + at.tv_nsec;
    at.tv_sec += static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
    err = pthread_timedjoin_np(id_, nullptr, &at);
  }
  if (err == ETIMEDOUT) return false;
  live_ = false;
  return true;
}
#else
Pool::Thread::Thread(std::function<void()> fn) : returned_(std::make_shared<returned>()) {
  thread_ = std::thread([fn = std::move(fn), r = returned_]() mutable {
    fn();
    fn = nullptr;
    std::scoped_lock lock(r->m);
    r->done = true;
    r->cv.notify_all();
  });
}

void Pool::Thread::take(Thread& o) {
  thread_ = std::move(o.thread_);
  returned_ = std::move(o.returned_);
}

void Pool::Thread::detach() {
  if (thread_.joinable()) thread_.detach();
  returned_ = nullptr;
}

bool Pool::Thread::joinBy(TimePoint deadline) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock lock(returned_->m);
    const auto done = [&] { return returned_->done; };
    if (deadline == TimePoint::max()) {
      returned_->cv.wait(lock, done);
    } else if (!returned_->cv.wait_until(lock, deadline, done)) {
      return false;
    }
  }
  thread_.join();
  returned_ = nullptr;
  return true;
}
#endif

// The threads of a pool: the workers at work or idle by their numbers, the last worker that
// retired (it joined the one that retired before it), the watchdog, and workers that an End gave
// up waiting for.
struct Pool::Threads {
  std::unordered_map<uint64_t, Thread> workers;
  Thread retired;
  Thread watchdog;
  std::vector<Thread> left;
};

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

Pool::Pool(PoolOptions options) : options_(options), threads_(std::make_unique<Threads>()) {
  if (options_.softLimit == 0)
    options_.softLimit = std::max<size_t>(4, 2 * static_cast<size_t>(Processors()));
}

Pool::~Pool() {
  Threads threads;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    workCv_.notify_all();
    watchCv_.notify_all();
    doneCv_.wait(lock, [&] { return workers_ == 0 && !watchdogRunning_; });
    threads = std::move(*threads_);
  }
  // Every worker has left its loop; the last to retire joins the one before it.
  for (auto& [id, t] : threads.workers) t.joinBy(TimePoint::max());
  for (Thread& t : threads.left) t.joinBy(TimePoint::max());
  threads.retired.joinBy(TimePoint::max());
  threads.watchdog.joinBy(TimePoint::max());
}

bool Pool::End(std::chrono::milliseconds bound) {
  const TimePoint deadline = SaturatingAdd(Clock::now(), bound);
  std::deque<std::function<void()>> dropped;
  std::vector<Thread> threads;
  {
    LockBesideBackground(mu_);
    std::scoped_lock lock(std::adopt_lock, mu_);
    ended_.store(true, std::memory_order_release);
    stopping_ = true;
    dropped.swap(queue_);
    workCv_.notify_all();
    watchCv_.notify_all();
    // No worker touches its handle once the pool stops (only a retiring one does), and none starts.
    for (auto& [id, t] : threads_->workers) threads.push_back(std::move(t));
    threads_->workers.clear();
    for (Thread& t : threads_->left) threads.push_back(std::move(t));
    threads_->left.clear();
    threads.push_back(std::move(threads_->retired));
    threads.push_back(std::move(threads_->watchdog));
  }
  dropped.clear();  // the tasks' captured state goes here, outside the lock
  std::vector<Thread> left;
  for (Thread& t : threads)
    if (!t.joinBy(deadline)) left.push_back(std::move(t));
  const bool all = left.empty();
  std::scoped_lock lock(mu_);
  for (Thread& t : left) threads_->left.push_back(std::move(t));
  return all;
}

void Pool::Post(std::function<void()> fn) {
  LockBesideBackground(mu_);
  std::unique_lock lock(mu_, std::adopt_lock);
  if (ended_.load(std::memory_order_relaxed)) {
    lock.unlock();
    fn = nullptr;
    return;
  }
  queue_.push_back(std::move(fn));
  if (queue_.size() <= idle_) {
    workCv_.notify_one();
  } else if (RunningLocked() < options_.softLimit) {
    SpawnLocked();
  } else if (!watchdogRunning_) {
    watchdogRunning_ = true;
    // The watchdog runs until the pool stops, so there is never an earlier one to join here.
    threads_->watchdog = Thread([this] { WatchdogLoop(); });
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
  if (ended_.load(std::memory_order_relaxed)) return;
  const uint64_t id = nextWorker_++;
  Thread& t = threads_->workers[id];
  try {
    t = Thread([this, id] { WorkerLoop(id); });
  } catch (...) {
    threads_->workers.erase(id);
    throw;
  }
  ++workers_;
}

void Pool::WorkerLoop(uint64_t id) {
  currentPool = this;
  if (options_.background) lowerThisThread();
  std::unique_lock lock(mu_);
  bool retiring = false;
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool got = workCv_.wait_for(lock, options_.idleTimeout, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!got) {  // idle for too long: retire
        retiring = true;
        break;
      }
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
  // A retiring worker takes its own handle out of the pool's list and leaves it for the next
  // one to retire (or End, or the destructor) to join; it joins the one that retired before it.
  Thread before;
  if (retiring) {
    auto mine = threads_->workers.find(id);
    if (exiting_.load()) {
      // The program is ending: nobody is left to join this one, so it lets itself go.
      Thread self = std::move(mine->second);
    } else {
      before = std::exchange(threads_->retired, std::move(mine->second));
    }
    threads_->workers.erase(mine);
  }
  doneCv_.notify_all();
  lock.unlock();
  before.joinBy(TimePoint::max());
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

void Pool::ReleaseRetiredAtExit() {
  // A worker that takes the lock after this sees it.
  exiting_.store(true);
  // Nor does it wait long for the lock: a background worker put off its processor holding it could
  // keep the exit waiting as long as the machine stays busy.
  for (int i = 0; i < 1000; ++i) {
    std::unique_lock lock(mu_, std::try_to_lock);
    if (lock) {
      if (!threads_->retired.joinBy(Clock::now())) threads_->retired = Thread();  // it lets go
      return;
    }
    Nap();
  }
}

Pool& SharedPool() {
  // Never destroyed: tasks may still run while the process exits.
  static Pool* pool = [] {
    std::atexit([] { pool->ReleaseRetiredAtExit(); });
    return new Pool();
  }();
  return *pool;
}

void Go(std::function<void()> fn) { SharedPool().Post(std::move(fn)); }

Pool& BackgroundPool() {
  // Never destroyed, like the shared pool.
  static Pool* pool = [] {
    std::atexit([] { pool->ReleaseRetiredAtExit(); });
    return new Pool(PoolOptions{.background = true});
  }();
  return *pool;
}

void GoBackground(std::function<void()> fn) { BackgroundPool().Post(std::move(fn)); }

bool EndBackgroundWork(std::chrono::milliseconds bound) { return BackgroundPool().End(bound); }

bool StopRequested() {
  if (currentPool != nullptr && currentPool->ended_.load(std::memory_order_acquire)) return true;
  for (const StopScope* s = currentStop; s != nullptr; s = s->outer_)
    if (s->stop_()) return true;
  return false;
}

StopScope::StopScope(std::function<bool()> stop) : stop_(std::move(stop)), outer_(currentStop) {
  currentStop = this;
}

StopScope::~StopScope() { currentStop = outer_; }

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
