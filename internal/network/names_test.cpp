// The rule for display names that the game's name page and the match server share.
#include "internal/network/names.h"

#include <gtest/gtest.h>

namespace corv::network {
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
      {"Zoë_Ünal-9.x", "Zoë_Ünal-9.x", true},          // letters of other scripts count once each
      {"ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", true},  // 16 code points, 32 bytes
      {"名前テスト", "名前テスト", true},
      {"a\u3000\u3000b", "a b", true},  // ideographic space is white space
      {"ab!", badChar, false},
      {"<script>", badChar, false},
      {"a\"b", badChar, false},
      {"ab\x01", badChar, false},
      {"ab\xff", badChar, false},          // not UTF-8
      {"ab\xc0\xaf", badChar, false},      // an overlong slash
      {"ab\xed\xa0\x80", badChar, false},  // a surrogate
      {"a\u200bb", badChar, false},        // zero-width space is not a letter
      // Format and blank characters, whatever the C library calls them.
      {"ab\u00ad", badChar, false},      // soft hyphen
      {"a\u200db", badChar, false},      // zero-width joiner
      {"a\u2060b", badChar, false},      // word joiner
      {"\ufeffab", badChar, false},      // byte order mark
      {"ab\u180e", badChar, false},      // Mongolian vowel separator
      {"ab\U000E0041", badChar, false},  // a tag character
      {"ab\ufe0f", badChar, false},      // a variation selector
      {"ab\u034f", badChar, false},      // combining grapheme joiner
      {"a\u2028b", "a b", true},         // line separator: white space
      {"ab\u2800", badChar, false},      // the blank Braille pattern
      {"ab\ue000", badChar, false},      // private use
      {"ab\U000E01EF", badChar, false},  // a variation selector of the supplement
      {"a\u2003\u1680b", "a b", true},   // em space and Ogham space mark are white space
      // The cases the game's name page had of its own.
      {"  Mira   of\tthe  Vale ", "Mira of the Vale", true},
      {"\u3000Mira\u00a0Vale\n", "Mira Vale", true},  // no-break space and a line end
      {"abcdefgh ijklmnop", tooShort, false},         // the joined blank counts
      {"abcdefg     ijklmnop", "abcdefg ijklmnop", true},
      {"Mira☺", badChar, false},  // a symbol
      {"Мирослава 2", "Мирослава 2", true},
      {"Αλέξανδρος", "Αλέξανδρος", true},
      {"لاعب ٤٢", "لاعب ٤٢", true},  // Arabic-Indic digits
      {"龍之 戰士", "龍之 戰士", true},
      {"一二三四五六七八九十一二三四五六", "一二三四五六七八九十一二三四五六", true},
      {"一二三四五六七八九十一二三四五六七", tooShort, false},
      // What the server has always taken and the page once refused: the vowel signs of Indic scripts
      // and the letter-like numbers.
      {"सीता", "सीता", true},
      {"Mira Ⅻ", "Mira Ⅻ", true},
  };
  for (const Case& c : cases) {
    auto got = CleanName(c.in);
    ASSERT_EQ(got.ok(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *got : got.error().Message(), c.want) << c.in;
  }
}

TEST(CheckNewNameTest, ANewNameShowsAtLeastTwoCharacters) {
  // Each case is a name CleanName takes (so a stored one still loads); a new one must also show.
  struct Case {
    std::string in;
    bool shows;
  };
  const Case cases[] = {
      {"\u3164\u3164", false},   // Hangul fillers alone draw nothing
      {"\u3164 \u3164", false},  // nor with a space between
      {"\uFFA0\uFFA0", false},   // the halfwidth filler
      {"\u115F\u1160", false},   // the leading and middle jamo fillers
      {"\u3164A", false},        // one letter and a filler is a one-letter name
      {"A \u3164", false},       // one letter, a space and a filler
      {"\u3164\u3164\u3164\u3164A", false},
      {"Jo", true},
      {"A B", true},          // a space shows nothing, but two letters do
      {"Alice\u3164", true},  // a filler beside letters is no part of how it looks
      {"\u3164A\u3164B", true},
      {"\u540D\u524D", true},  // two ideographs
      {"_.", true},
  };
  for (const Case& c : cases) {
    auto clean = CleanName(c.in);
    ASSERT_TRUE(clean.ok()) << c.in << ": " << clean.error().Message();
    auto got = CheckNewName(*clean);
    EXPECT_EQ(got.ok(), c.shows) << c.in;
    if (!got.ok()) {
      EXPECT_TRUE(got.error().Is(ErrNameNotVisible())) << c.in;
      EXPECT_EQ(got.error().Message(), "names need at least two visible characters") << c.in;
    }
  }
}

}  // namespace
}  // namespace corv::network
