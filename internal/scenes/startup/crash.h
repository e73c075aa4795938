// Fatal-crash reports. A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL), an abort or std::terminate
// writes a short report with a backtrace to the crash file and to the standard error the
// process started with, then lets the signal end the process, so its exit status stays true.
// The handlers make only async-signal-safe calls.
#pragma once

namespace corv::startup {

// Installs the handlers. crashFd (may be -1) and errFd (may be -1) are the descriptors the
// report goes to; both stay open for the rest of the run.
void installCrashHandlers(int crashFd, int errFd);

}  // namespace corv::startup
