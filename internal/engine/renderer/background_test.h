// For the tests of the painters that run in the engine's background class: whether the calling thread
// is in it, and whether a background thread can be told from the others on this machine at all.
#pragma once

#ifndef _WIN32
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#endif

namespace corv::renderer {

#ifndef _WIN32
// The nice value of the test program itself (its main thread's), which every thread it starts inherits.
inline int programNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())); }
#endif

// The scheduler's idle class, or nice 10 or more where that is refused; the nice value counts only when
// the program runs below 10 (under `nice` every thread starts at 10 already).
inline bool inBackgroundClass() {
#ifdef _WIN32
  return false;
#else
  if (sched_getscheduler(0) == SCHED_IDLE) return true;
  return programNice() < 10 && getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))) >= 10;
#endif
}

// False only where the program already runs at nice 10 or more and no thread may enter the idle class:
// a background thread then looks like any other.
inline bool backgroundIsVisible() {
#ifdef _WIN32
  return false;
#else
  if (programNice() < 10) return true;
  bool idle = false;
  std::thread([&idle] {
    sched_param p{};
    idle = sched_setscheduler(0, SCHED_IDLE, &p) == 0;
  }).join();
  return idle;
#endif
}

}  // namespace corv::renderer
