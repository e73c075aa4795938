// The shell's entry: runs the window shell on the calling thread and hands its screen to the
// engine's function, which runs on a task of its own.
#pragma once

#include <functional>

#include "grevel/shell/screen/screen.h"

namespace grevel::shell::driver {

using MainFunc = std::function<void(screen::Screen&)>;

// Keeps the calling thread for the shell's event loop and calls f with the screen on another
// task; returns once f has returned and the shell has closed down. When the shell cannot
// start, f is called once, on the calling thread, with a screen whose every operation fails
// with the start-up error.
void Main(const MainFunc& f);

}  // namespace grevel::shell::driver
