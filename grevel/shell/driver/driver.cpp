#include "grevel/shell/driver/driver.h"

#include "grevel/shell/errscreen/stub.h"

namespace grevel::shell::driver {

// This build carries no platform window shell yet: the engine learns so from its first screen
// operation and ends with that error instead of running without a window.
void Main(const MainFunc& f) {
  auto s = errscreen::Stub(base::Error("no window shell is available in this build"));
  f(*s);
}

}  // namespace grevel::shell::driver
