/*
 * Turns SDL's modifier masks, mouse buttons, text and wheel amounts into the values the shell's
 * records carry, and words the refusal for a video driver that shows nothing. Results depend on
 * the arguments alone, except in WheelNotches, which carries a fraction from call to call.
 */
#include "grevel/shell/sdlshell/translate.h"

#include <SDL.h>

#include <cmath>
#include <string>

namespace grevel::shell::sdlshell {

uint32_t Modifiers(uint32_t m) {
  uint32_t r = 0;
  if (m & KMOD_SHIFT) r |= 1;
  if (m & KMOD_CTRL) r |= 2;
  if (m & KMOD_ALT) r |= 4;
  if (m & KMOD_GUI) r |= 8;
  return r;
}

int32_t MouseButton(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_RIGHT:
      return 3;
    default:
      return 0;
  }
}

int32_t FirstRune(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (s == nullptr || s[0] == 0) return -1;
  unsigned c = s[0];
  int n;
  uint32_t cp, min;
  if (c < 0x80) return static_cast<int32_t>(c);
  if ((c & 0xE0) == 0xC0) {
    n = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  for (int i = 1; i <= n; i++) {
    // The closing NUL fails this test too, so text cut inside a character gives -1 before anything
    // past its end is read.
    if ((s[i] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // min turns down overlong forms: C0 AF decodes to 0x2F, below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return static_cast<int32_t>(cp);
}

int64_t WheelNotches::Add(double amount) {
  if (!std::isfinite(amount)) return 0;
  acc_ += amount;
  // trunc rounds toward zero in both directions: 1.2 gives 1 and keeps 0.2, -1.1 gives -1 and
  // keeps -0.1.
  double whole = std::trunc(acc_);
  acc_ -= whole;
  return static_cast<int64_t>(whole);
}

std::string invisibleDriver(const char* driver, const char* asked) {
  const std::string d = driver ? driver : "";
  if (d != "offscreen" && d != "dummy") return "";
  if (asked != nullptr && SDL_strcasecmp(asked, d.c_str()) == 0) return "";
  return "no display found (only SDL's \"" + d + "\" video driver, which shows nothing, would start)";
}

}  // namespace grevel::shell::sdlshell
