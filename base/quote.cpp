#include "base/quote.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace base {
namespace {

// Code points outside ASCII that are not shown as they are: the C1 controls, the
// soft hyphen, the line and paragraph separators, the byte-order mark and the
// non-characters and unassigned planes' markers that a viewer would hide.
bool PrintableNonASCII(char32_t r) {
  if (r < 0xA0) return false;
  if (r == 0xAD) return false;
  if (r >= 0x2028 && r <= 0x202E) return false;  // separators and bidi overrides
  if (r >= 0x200B && r <= 0x200F) return false;  // zero-width and direction marks
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r == 0xFEFF) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;      // non-characters
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xF0000) return false;
  return true;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const char32_t r = DecodeRune(s, i, len);
    if (r == kRuneError && len == 1 && static_cast<uint8_t>(s[i]) >= 0x80) {
      // Not UTF-8 (an encoded U+FFFD takes three bytes): show the raw byte.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<uint8_t>(s[i]));
      i += 1;
      continue;
    }
    switch (r) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (r < 0x20 || r == 0x7F) {
          fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<uint32_t>(r));
        } else if (r < 0x80 || PrintableNonASCII(r)) {
          out.append(s.substr(i, len));
        } else if (r <= 0xFFFF) {
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<uint32_t>(r));
        } else {
          fmt::format_to(std::back_inserter(out), "\\U{:08x}", static_cast<uint32_t>(r));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace base
