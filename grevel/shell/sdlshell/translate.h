// The SDL shell's small translations, apart from the window so tests reach them without a
// display.
#pragma once

#include <cstdint>
#include <string>

namespace grevel::shell::sdlshell {

// SDL's modifier state (KMOD_* bits) as the records' bits: Shift 1, Control 2, Alt 4, GUI 8.
// Num Lock, Caps Lock and the others are left out.
uint32_t Modifiers(uint32_t sdlMod);

// SDL's mouse button as the records' button: left 1, middle 2, right 3; 0 for the others.
int32_t MouseButton(uint8_t sdlButton);

// The first code point of UTF-8 text, -1 for empty or malformed text.
int32_t FirstRune(const char* text);

// Adds wheel movement up and hands out whole notches: the notches to report now (positive
// away from the user), the fraction kept for later.
class WheelNotches {
 public:
  int64_t Add(double amount);

 private:
  double acc_ = 0;
};

// Why the video driver SDL started cannot show a window: empty for one that can, and for one that
// shows nothing ("offscreen", "dummy") when SDL_VIDEODRIVER (asked) named it.
std::string invisibleDriver(const char* driver, const char* asked);

}  // namespace grevel::shell::sdlshell
