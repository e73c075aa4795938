/*
 * Pins down two pure pieces of the screen package with GoogleTest: trimming a title to clean UTF-8
 * within a byte limit, and folding a list of window options into one generator value. The title
 * option is tested through the generator too, which shows that it applies the trimming itself.
 */
#include "grevel/shell/screen/screen.h"

#include <gtest/gtest.h>

namespace grevel::shell::screen {
namespace {

TEST(SanitizeUTF8, KeepsTheLongestCleanPrefix) {
  struct Case {
    const char* name;
    std::string in;
    // Limit in bytes, not characters.
    size_t n;
    std::string want;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  // Literals are split after a hex escape when a hex digit follows: "\xFFcd" would be read as one
  // oversized escape.
  const Case cases[] = {
      {"plain", "Corvalinth", 4096, "Corvalinth"},
      {"cut at n", "abcdef", 3, "abc"},
      {"cut inside a character", "ab" + euro, 4, "ab"},
      {"character that fits", "ab" + euro, 5, "ab" + euro},
      {"NUL ends it", std::string("ab\0cd", 5), 4096, "ab"},
      {"invalid byte ends it",
       "ab\xFF"
       "cd",
       4096, "ab"},
      {"stray continuation byte", "ab\x80", 4096, "ab"},
      {"overlong form", "a\xC0\xAF", 4096, "a"},
      {"surrogate half", "a\xED\xA0\x80", 4096, "a"},
      {"above U+10FFFF", "a\xF4\x90\x80\x80", 4096, "a"},
      {"replacement character stays",
       "a\xEF\xBF\xBD"
       "b",
       4096,
       "a\xEF\xBF\xBD"
       "b"},
      {"four-byte character", "a\xF0\x9F\x98\x80", 4096, "a\xF0\x9F\x98\x80"},
      {"empty", "", 4096, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeUTF8(c.in, c.n), c.want) << c.name;
}

TEST(SanitizeUTF8, TitleOptionCutsAt4096Bytes) {
  // 4095 ASCII bytes then a two-byte character: the cut at 4096 splits it.
  std::string title(4095, 'x');
  title += "\xC3\xA9tail";
  auto g = NewWindowGenerator({Title(title)});
  EXPECT_EQ(g.Title, std::string(4095, 'x'));
  // One-byte characters leave nothing to split, so exactly 4096 of the 5000 remain.
  std::string longer(5000, 'y');
  EXPECT_EQ(NewWindowGenerator({Title(longer)}).Title.size(), 4096u);
}

TEST(WindowGenerator, OptionsApplyInOrderOverZero) {
  // Dimensions appears twice: the later 800x600 must replace 640x480.
  auto g = NewWindowGenerator({Dimensions(640, 480), Title("t"), Position(10, 20), Fullscreen(true),
                               Borderless(false), TopMost(true), Dimensions(800, 600)});
  EXPECT_EQ(g.Width, 800);
  EXPECT_EQ(g.Height, 600);
  EXPECT_EQ(g.Title, "t");
  EXPECT_EQ(g.X, 10);
  EXPECT_EQ(g.Y, 20);
  EXPECT_TRUE(g.Fullscreen);
  EXPECT_FALSE(g.Borderless);
  EXPECT_TRUE(g.TopMost);
  // No option above sets this, so it must keep its zero value.
  EXPECT_FALSE(g.NoScaling);
  auto zero = NewWindowGenerator({});
  EXPECT_EQ(zero.Width, 0);
  EXPECT_EQ(zero.Title, "");
}

}  // namespace
}  // namespace grevel::shell::screen
