// The Windows backend of the window shell: user32 windows, GDI buffers and textures, on one
// message thread (grevel/shell/win32).
#pragma once

#include "grevel/shell/driver/driver.h"

namespace grevel::shell::windriver {

// Runs the message loop on the calling thread and f with the screen on a task of its own;
// returns when f has returned and the shell has closed down. When the shell cannot start, or
// its loop fails, f is called (once more) with the error screen; after a loop failure that
// call waits for the first to return.
void Main(const driver::MainFunc& f);

}  // namespace grevel::shell::windriver
