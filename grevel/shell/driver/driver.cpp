/*
 * Chooses the window shell at compile time, windriver on Windows and sdlshell elsewhere, and
 * forwards the function.
 */
#include "grevel/shell/driver/driver.h"

#ifdef _WIN32
#include "grevel/shell/windriver/windriver.h"
#else
#include "grevel/shell/sdlshell/sdlshell.h"
#endif

namespace grevel::shell::driver {

void Main(const MainFunc& f) {
#ifdef _WIN32
  windriver::Main(f);
#else
  sdlshell::Main(f);
#endif
}

}  // namespace grevel::shell::driver
