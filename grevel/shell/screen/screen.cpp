#include "grevel/shell/screen/screen.h"

namespace grevel::shell::screen {

WindowOption Dimensions(int64_t width, int64_t height) {
  return [width, height](WindowGenerator& g) {
    g.Width = width;
    g.Height = height;
  };
}

WindowOption Title(std::string_view title) {
  return [t = sanitizeUTF8(title, 4096)](WindowGenerator& g) { g.Title = t; };
}

WindowOption Position(int64_t x, int64_t y) {
  return [x, y](WindowGenerator& g) {
    g.X = x;
    g.Y = y;
  };
}

WindowOption Fullscreen(bool on) {
  return [on](WindowGenerator& g) { g.Fullscreen = on; };
}

WindowOption Borderless(bool on) {
  return [on](WindowGenerator& g) { g.Borderless = on; };
}

WindowOption TopMost(bool on) {
  return [on](WindowGenerator& g) { g.TopMost = on; };
}

WindowGenerator NewWindowGenerator(std::initializer_list<WindowOption> options) {
  WindowGenerator g;
  for (const auto& opt : options) opt(g);
  return g;
}

namespace {

// The length of the correctly encoded character at s[i], or 0 when the bytes there are not
// one (overlong forms, surrogates and values above U+10FFFF included).
size_t ValidRuneLen(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;  // a continuation byte, or an overlong two-byte form
  if (c < 0xE0) return cont(1) ? 2 : 0;
  if (c < 0xF0) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate halves
    return 3;
  }
  if (c < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string sanitizeUTF8(std::string_view text, size_t n) {
  if (text.size() > n) text = text.substr(0, n);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\0') break;
    size_t len = ValidRuneLen(text, i);
    if (len == 0) break;
    i += len;
  }
  return std::string(text.substr(0, i));
}

}  // namespace grevel::shell::screen
