#include "internal/network/names.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <vector>

namespace corv::network {

namespace {

// Decodes UTF-8 strictly (no overlongs, no surrogates, nothing above U+10FFFF).
bool decodeUTF8(std::string_view s, std::vector<char32_t>& out) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

void encodeUTF8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The C library's Unicode character classes (a UTF-8 locale of its own, never the process's).
locale_t unicodeClasses() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

// Control, format, separator, private-use and unassigned code points, and the other characters that
// draw as nothing (Unicode's default-ignorable code points): never part of a name, whatever the C library
// files them under (the one space the rule allows comes from the folding of white space). The exception
// is the Hangul fillers, letters to Unicode and the C library alike, which names already on the ladder may
// hold: they stay as typed, and the fold drops them.
bool blankOrFormat(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_OTHER_LETTER:
      return false;
    default:
      return u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
  }
}

bool isSpace(char32_t c) {
  return std::iswspace(static_cast<wint_t>(c)) || iswspace_l(static_cast<wint_t>(c), unicodeClasses()) ||
         c == 0x85 || c == 0xA0 || c == 0x2007 || c == 0x202F;
}

}  // namespace

const base::Error& ErrNameNotVisible() {
  static const base::Error e("names need at least two visible characters");
  return e;
}

base::Result<void> CheckNewName(std::string_view clean) {
  std::vector<char32_t> cps;
  if (!decodeUTF8(clean, cps)) return ErrNameNotVisible();
  const auto shown = std::count_if(cps.begin(), cps.end(), [](char32_t c) {
    return !isSpace(c) && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
  });
  if (shown < 2) return ErrNameNotVisible();
  return base::Ok();
}

base::Result<std::string> CleanName(std::string_view name) {
  std::vector<char32_t> cps;
  if (!decodeUTF8(name, cps)) return base::Errorf("names use letters, digits, spaces, - _ and .");
  std::vector<char32_t> cleaned;
  bool pendingSpace = false;
  for (const char32_t c : cps) {
    if (isSpace(c)) {
      pendingSpace = !cleaned.empty();
      continue;
    }
    if (pendingSpace) cleaned.push_back(U' ');
    pendingSpace = false;
    cleaned.push_back(c);
  }
  if (cleaned.size() < 2 || cleaned.size() > 16) return base::Errorf("names are 2 to 16 characters");
  std::string out;
  for (const char32_t c : cleaned) {
    const auto w = static_cast<wint_t>(c);
    // glibc files the decimal digits of other scripts under its letter class.
    const bool ok = c == U' ' || c == U'-' || c == U'.' || c == U'_' || (c >= U'0' && c <= U'9') ||
                    (iswalpha_l(w, unicodeClasses()) && !blankOrFormat(c));
    if (!ok) return base::Errorf("names use letters, digits, spaces, - _ and .");
    encodeUTF8(c, out);
  }
  return out;
}

}  // namespace corv::network
