#include "grevel/shell/driver/driver.h"

#include "grevel/shell/sdlshell/sdlshell.h"

namespace grevel::shell::driver {

void Main(const MainFunc& f) {
  sdlshell::Main(f);
}

}  // namespace grevel::shell::driver
