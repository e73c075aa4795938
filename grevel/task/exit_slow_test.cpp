// A program with background work exits as promptly on a busy processor as on an idle one. Its
// background workers run in the scheduler's idle class; whichever thread of a process is the last
// to go frees the process's memory, and on a processor that an ordinary thread keeps busy an
// idle-class thread gets a few thousandths of it, so a worker still there when the program exits
// kept the process alive for tens of seconds. The program ends its background work before exiting
// (EndBackgroundWork), as the game does once its window has closed.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "grevel/task/pool.h"
#include "grevel/task/signal.h"
#endif

namespace grevel::task {
namespace {

#ifdef __linux__
using namespace std::chrono_literals;

int64_t monotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::_Exit(10);
}

// Puts every thread of this process on the processors of set.
void placeEveryThread(const cpu_set_t& set) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    (void)sched_setaffinity(std::atoi(e.path().filename().c_str()), sizeof set, &set);
}

bool writeAll(int fd, const void* p, size_t n) { return ::write(fd, p, n) == static_cast<ssize_t>(n); }

bool readAll(int fd, void* p, size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = ::read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The processors' busy time so far (user, nice, system, irq, softirq, steal), in clock ticks, by
// number; -1 for those /proc/stat does not list.
std::vector<int64_t> busyTicks() {
  std::vector<int64_t> busy(CPU_SETSIZE, -1);
  std::ifstream stat("/proc/stat");
  std::string line;
  while (std::getline(stat, line)) {
    int cpu = -1;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &user, &nice,
                    &system, &idle, &iowait, &irq, &softirq, &steal) == 9 &&
        cpu >= 0 && cpu < CPU_SETSIZE)
      busy[cpu] = user + nice + system + irq + softirq + steal;
  }
  return busy;
}

// The allowed processor that was least busy over a moment, so that other programs on the machine
// add as little as can be to the busy loop the test puts there.
int quietestProcessor(const cpu_set_t& allowed) {
  const std::vector<int64_t> before = busyTicks();
  std::this_thread::sleep_for(300ms);
  const std::vector<int64_t> after = busyTicks();
  int best = -1;
  int64_t bestBusy = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &allowed)) continue;
    const int64_t busy = before[c] >= 0 && after[c] >= 0 ? after[c] - before[c] : 0;
    if (best < 0 || busy < bestBusy) {
      best = c;
      bestBusy = busy;
    }
  }
  return best;
}

int threadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

// What the game has at work when its window closes: memory to free (256 MB, touched), background
// workers idle and one painting row after row, all on processor cpu. It ends its background work,
// then puts whatever threads it has left on cpu and says so (`ready`: whether every worker was
// joined, how long that took, the threads left). Once `go` says so (the busy loop runs there) it
// says when its main function returns (`said`) and exits as returning from main does.
[[noreturn]] void exitingProgram(int cpu, const cpu_set_t& allowed, int ready, int go, int said) {
  pinTo(cpu);
  std::vector<char> memory(size_t{256} << 20);
  for (size_t i = 0; i < memory.size(); i += 4096) memory[i] = 1;
  Signal idleStarted, paintingStarted;
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i)
    GoBackground([&] {
      if (started.fetch_add(1) + 1 == 3) idleStarted.Close();
      idleStarted.Wait();  // so that each task has a worker of its own
    });
  GoBackground([&] {
    paintingStarted.Close();
    for (size_t row = 0; !StopRequested(); row = (row + 4096) % memory.size()) memory[row]++;
  });
  if (!idleStarted.WaitFor(60s) || !paintingStarted.WaitFor(60s)) std::_Exit(11);
  // The joins may use any processor free meanwhile: the idle class gets none where other programs
  // keep one busy, and how long that lasts is theirs to say.
  placeEveryThread(allowed);
  const auto endStart = Clock::now();
  const bool joined = EndBackgroundWork(30s);
  const int64_t endMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - endStart).count();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  placeEveryThread(one);
  const int64_t state[3] = {joined ? 1 : 0, endMs, threadsOfThisProcess()};
  char got = 0;
  if (!writeAll(ready, state, sizeof state) || !readAll(go, &got, 1)) std::_Exit(12);
  const int64_t at = monotonicNanos();
  if (!writeAll(said, &at, sizeof at)) std::_Exit(13);
  std::exit(0);
}

// A busy loop of ordinary priority pinned to cpu, until killed; says once it runs.
[[noreturn]] void spinner(int cpu, int running) {
  pinTo(cpu);
  const char one = 1;
  if (!writeAll(running, &one, 1)) std::_Exit(14);
  std::atomic<uint64_t> n{0};
  for (;;) n.fetch_add(1, std::memory_order_relaxed);
}

struct pipeFds {
  int r = -1, w = -1;
  pipeFds() {
    int fds[2];
    if (::pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~pipeFds() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
};

TEST(ExitBesideABusyProcessor, TheProcessIsReapedPromptlyAfterItsMainReturns) {
  // The children are forked: this test must be alone in its process, with no thread of a pool yet.
  ASSERT_EQ(threadsOfThisProcess(), 1) << "run this test alone (--gtest_filter): it forks";
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int cpu = quietestProcessor(allowed);
  ASSERT_GE(cpu, 0);

  pipeFds ready, go, said, running;
  ASSERT_TRUE(ready.r >= 0 && go.r >= 0 && said.r >= 0 && running.r >= 0);
  std::fflush(nullptr);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) exitingProgram(cpu, allowed, ready.w, go.r, said.w);
  ::close(said.w);
  said.w = -1;
  int64_t state[3] = {};
  char got = 0;
  ASSERT_TRUE(readAll(ready.r, state, sizeof state)) << "the program could not start its background work";
  EXPECT_EQ(state[0], 1) << "the background workers were not all joined in " << state[1] << " ms";
  EXPECT_EQ(state[2], 1) << "threads left beside the main one";
  const pid_t spin = fork();
  ASSERT_GE(spin, 0);
  if (spin == 0) spinner(cpu, running.w);
  ASSERT_TRUE(readAll(running.r, &got, 1));
  std::this_thread::sleep_for(100ms);  // the busy loop has the processor now
  ASSERT_TRUE(writeAll(go.w, &got, 1));

  int64_t mainReturned = 0;
  const bool told = readAll(said.r, &mainReturned, sizeof mainReturned);
  // Reaped within a second, or given up on (the busy loop is stopped before it is waited for).
  int status = -1;
  pid_t reaped = 0;
  const auto giveUp = Clock::now() + 1s;
  while ((reaped = waitpid(program, &status, WNOHANG)) == 0 && Clock::now() < giveUp)
    std::this_thread::sleep_for(1ms);
  const int64_t reapedAt = monotonicNanos();
  kill(spin, SIGKILL);
  waitpid(spin, nullptr, 0);
  if (reaped == 0) waitpid(program, &status, 0);
  const double afterMain = static_cast<double>(reapedAt - mainReturned) * 1e-9;

  ASSERT_TRUE(told) << "the program ended before its main returned, status " << status;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_NE(reaped, 0) << "still not reaped " << afterMain << " s after its main returned";
  EXPECT_LT(afterMain, 1.0);
  std::printf("cpu %d: ending the background work took %lld ms; reaped %.3f s after main returned\n", cpu,
              static_cast<long long>(state[1]), afterMain);
}
#endif

}  // namespace
}  // namespace grevel::task
