// The Linux window shell, over SDL2 (X11 or whatever video driver SDL picks).
//
// Threads: Main keeps the calling thread for SDL_Init and the event loop; the engine's function
// runs on a task. Every SDL call runs on the loop's thread: other threads hand it a command
// (woken by an SDL user event) and wait until it has run.
//
// Pixels stay on the CPU. A window keeps what was drawn in a surface of its own pixel format
// (SDL's window surface, with framebuffer acceleration off: X shared memory); Upload, Draw and
// Scale convert into it under the window's lock and present the changed rectangle, so Publish
// adds nothing. An expose presents the surface again. Textures hold BGRA bytes, the usual
// layout of a 24-bit X visual, so the common case is a plain copy.
//
// How the records differ from the Windows shell (the contract allows a backend its own
// translation as long as records and order match):
// - Key codes are SDL scancodes as they are, which are USB HID usage IDs: right Control is
//   0xE4, Pause 0x48, F10 0x43, keypad "." 0x63, left and right Alt 0xE2 and 0xE6. Alt
//   combinations and F10 arrive like every other key.
// - The rune is the first code point of the text input SDL queues with the key press (kept per
//   scancode for the release), else -1. Control combinations, Return, Tab, Backspace and
//   Escape type no text here, so they give -1.
// - Modifiers: Shift 1, Control 2, Alt 4, GUI 8; Num Lock and Caps Lock are left out.
// - Wheels: one record per whole notch; touchpad fractions are added up per window; a
//   "flipped" wheel is turned back. Horizontal wheels give nothing.
// - Focus arrives when the system gives it, after the shown window's size record.
// - Full screen is the desktop-sized kind; leaving it restores the saved size and position.
#pragma once

#include <cstdint>
#include <string>

#include "grevel/shell/driver/driver.h"

namespace grevel::shell::sdlshell {

// Runs the shell (see driver::Main). Without a display f gets a screen whose operations fail
// with "cannot open a window: " and SDL's reason.
void Main(const driver::MainFunc& f);

// The system's handle of a shell window (the X11 window ID), 0 for none. For tests and tools.
uint64_t NativeWindow(screen::Window& w);

namespace testing {
// Makes the running event loop fail with this reason, as a broken display connection would.
void FailEventLoop(const std::string& reason);
}  // namespace testing

}  // namespace grevel::shell::sdlshell
