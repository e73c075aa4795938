#include "internal/matchserver/names.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <vector>

namespace corv::matchserver {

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

// The confusable skeletons, from the Unicode data ICU ships. A configured checker is safe to share
// between threads.
const USpoofChecker* spoofChecker() {
  static const USpoofChecker* sc = [] {
    UErrorCode st = U_ZERO_ERROR;
    USpoofChecker* c = uspoof_open(&st);
    if (U_FAILURE(st)) {
      uspoof_close(c);
      return static_cast<USpoofChecker*>(nullptr);
    }
    uspoof_setChecks(c, USPOOF_CONFUSABLE, &st);
    if (U_FAILURE(st)) {
      uspoof_close(c);
      return static_cast<USpoofChecker*>(nullptr);
    }
    return c;
  }();
  return sc;
}

}  // namespace

base::Result<std::string> FoldName(std::string_view clean) {
  const base::Error unavailable("the Unicode data for folding names is not available");
  UErrorCode st = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&st);
  const USpoofChecker* sc = spoofChecker();
  if (U_FAILURE(st) || !sc) return unavailable;
  // UTF-8 to UTF-16, NFKC, then the skeleton back in UTF-8. Names are at most 16 characters, so
  // every buffer is small; sizes are asked for once and the call made again only when they overflow.
  auto utf16 = [](std::string_view s, std::u16string& out, UErrorCode& e) {
    int32_t n = 0;
    out.resize(s.size() + 1);
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n, s.data(),
                  static_cast<int32_t>(s.size()), &e);
    out.resize(U_SUCCESS(e) ? static_cast<size_t>(n) : 0);
  };
  std::u16string typed;
  utf16(clean, typed, st);
  if (U_FAILURE(st)) return unavailable;
  // What draws as nothing is no part of how a name looks (the Hangul fillers the name rule takes for
  // letters, among Unicode's default-ignorable code points): dropped before folding, so that it gives no
  // name a space of tags of its own beside its visible twin. A name of nothing else keeps them (the store
  // takes an empty fold for one not folded yet).
  std::u16string src;
  for (int32_t i = 0, n = static_cast<int32_t>(typed.size()); i < n;) {
    UChar32 cp = 0;
    U16_NEXT(typed.data(), i, n, cp);
    if (u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    if (U_IS_BMP(cp)) {
      src += static_cast<char16_t>(cp);
    } else {
      src += static_cast<char16_t>(U16_LEAD(cp));
      src += static_cast<char16_t>(U16_TRAIL(cp));
    }
  }
  if (src.empty()) src = typed;
  std::u16string norm(src.size() * 4 + 16, u'\0');
  int32_t n =
      unorm2_normalize(nfkc, reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()),
                       reinterpret_cast<UChar*>(norm.data()), static_cast<int32_t>(norm.size()), &st);
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    st = U_ZERO_ERROR;
    norm.assign(static_cast<size_t>(n), u'\0');
    n = unorm2_normalize(nfkc, reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()),
                         reinterpret_cast<UChar*>(norm.data()), static_cast<int32_t>(norm.size()), &st);
  }
  if (U_FAILURE(st)) return unavailable;
  norm.resize(static_cast<size_t>(n));
  std::u16string skel(norm.size() * 4 + 16, u'\0');
  n = uspoof_getSkeleton(sc, 0, reinterpret_cast<const UChar*>(norm.data()),
                         static_cast<int32_t>(norm.size()), reinterpret_cast<UChar*>(skel.data()),
                         static_cast<int32_t>(skel.size()), &st);
  if (st == U_BUFFER_OVERFLOW_ERROR) {
    st = U_ZERO_ERROR;
    skel.assign(static_cast<size_t>(n), u'\0');
    n = uspoof_getSkeleton(sc, 0, reinterpret_cast<const UChar*>(norm.data()),
                           static_cast<int32_t>(norm.size()), reinterpret_cast<UChar*>(skel.data()),
                           static_cast<int32_t>(skel.size()), &st);
  }
  if (U_FAILURE(st)) return unavailable;
  skel.resize(static_cast<size_t>(n));
  std::string out(skel.size() * 3 + 4, '\0');
  int32_t bytes = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes,
              reinterpret_cast<const UChar*>(skel.data()), static_cast<int32_t>(skel.size()), &st);
  if (U_FAILURE(st)) return unavailable;
  out.resize(static_cast<size_t>(bytes));
  return out;
}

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

}  // namespace corv::matchserver
