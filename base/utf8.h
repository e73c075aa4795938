// Minimal UTF-8 decoding shared by the quoting helper and the JSON writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes one code point at s[i]. Sets `len` to the bytes consumed (at least 1).
// Invalid or truncated sequences, overlong forms and surrogates yield kRuneError with len 1.
inline char32_t DecodeRune(std::string_view s, size_t i, size_t& len) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  int need;
  char32_t r;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return kRuneError;
  }
  if (i + static_cast<size_t>(need) >= s.size()) return kRuneError;
  for (int k = 1; k <= need; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kRuneError;
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
  len = static_cast<size_t>(need) + 1;
  return r;
}

}  // namespace base
