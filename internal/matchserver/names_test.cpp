#include <gtest/gtest.h>

#include "internal/matchserver/names.h"

namespace corv::matchserver {
namespace {

TEST(CleanNameTest, FoldsWhiteSpaceAndChecksLengthAndCharacters) {
  const std::string tooShort = "names are 2 to 16 characters";
  const std::string badChar = "names use letters, digits, spaces, - _ and .";
  struct Case {
    std::string in;
    std::string want;  // the cleaned name, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"  Ann   Lee ", "Ann Lee", true},
      {"a\t\n b", "a b", true},
      {"Jo", "Jo", true},
      {"J", tooShort, false},
      {"   ", tooShort, false},
      {"abcdefghijklmnop", "abcdefghijklmnop", true},
      {"abcdefghijklmnopq", tooShort, false},
      {"Zoë_Ünal-9.x", "Zoë_Ünal-9.x", true},         // letters of other scripts count once each
      {"ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", true},  // 16 code points, 32 bytes
      {"名前テスト", "名前テスト", true},
      {"a\u3000\u3000b", "a b", true},  // ideographic space is white space
      {"ab!", badChar, false},
      {"<script>", badChar, false},
      {"a\"b", badChar, false},
      {"ab\x01", badChar, false},
      {"ab\xff", badChar, false},       // not UTF-8
      {"ab\xc0\xaf", badChar, false},   // an overlong slash
      {"ab\xed\xa0\x80", badChar, false},  // a surrogate
      {"a\u200bb", badChar, false},     // zero-width space is not a letter
  };
  for (const Case& c : cases) {
    auto got = CleanName(c.in);
    ASSERT_EQ(got.ok(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *got : got.error().Message(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace corv::matchserver
