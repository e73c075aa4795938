#include "internal/matchserver/names.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <string>

namespace corv::matchserver {

namespace {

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

}  // namespace corv::matchserver
