// A screen that can make nothing: every operation fails with the error it was made with. The
// driver hands it to the engine when the shell cannot start, so the engine stops at its first
// screen operation with that error.
#pragma once

#include <memory>

#include "grevel/shell/screen/screen.h"

namespace grevel::shell::errscreen {

std::unique_ptr<screen::Screen> Stub(base::Error err);

}  // namespace grevel::shell::errscreen
