#include "internal/scenes/startup/crash.h"

#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace corv::startup {
namespace {

std::atomic<int> gCrashFd{-1};
std::atomic<int> gErrFd{-1};
std::atomic<bool> gReporting{false};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV (invalid memory access)";
    case SIGBUS:
      return "SIGBUS (bus error)";
    case SIGFPE:
      return "SIGFPE (arithmetic fault)";
    case SIGILL:
      return "SIGILL (illegal instruction)";
    case SIGABRT:
      return "SIGABRT (aborted)";
    default:
      return "unknown signal";
  }
}

void writeAll(int fd, const char* s, size_t n) {
  while (fd >= 0 && n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void put(const char* s) {
  size_t n = strlen(s);
  writeAll(gCrashFd.load(), s, n);
  writeAll(gErrFd.load(), s, n);
}

// The report: a header, the cause and the call stack, to both descriptors.
void report(const char* cause, const char* detail) {
  if (gReporting.exchange(true)) return;  // a fault inside the report: just die
  put("\n==== Corvalinth crashed ====\n");
  put(cause);
  if (detail != nullptr && detail[0] != '\0') {
    put(": ");
    put(detail);
  }
  put("\nBacktrace:\n");
  void* frames[64];
  int n = backtrace(frames, 64);
  if (gCrashFd.load() >= 0) backtrace_symbols_fd(frames, n, gCrashFd.load());
  if (gErrFd.load() >= 0) backtrace_symbols_fd(frames, n, gErrFd.load());
  put("==== end of report ====\n");
}

void onSignal(int sig) {
  report("fatal signal", signalName(sig));
  // Die of the same signal: the default action, raised again.
  signal(sig, SIG_DFL);
  raise(sig);
}

void onTerminate() {
  const char* what = "no active exception";
  std::exception_ptr e = std::current_exception();
  if (e) {
    what = "unknown exception";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
    }
  }
  report("std::terminate", what);
  signal(SIGABRT, SIG_DFL);
  abort();
}

}  // namespace

void installCrashHandlers(int crashFd, int errFd) {
  gCrashFd = crashFd;
  gErrFd = errFd;
  // backtrace loads its unwinder on first use; do that now, outside any handler.
  void* warm[2];
  (void)backtrace(warm, 2);
  // A stack of its own, so a stack overflow can still be reported.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  (void)sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : kSignals) (void)sigaction(sig, &sa, nullptr);
  std::set_terminate(onTerminate);
}

}  // namespace corv::startup
