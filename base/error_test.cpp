/*
 * Checks errors, results and quoting together. One namespace-scope sentinel is wrapped, carried
 * through a Result and recognised again by identity, while a table compares quoted text byte for
 * byte.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/quote.h"
#include "base/result.h"

namespace base {
namespace {

const Error kBlocked("site is blocked");

Result<int> Parse(bool good) {
  if (!good) return Wrap(kBlocked, "place");
  return 7;
}

TEST(Error, SentinelSurvivesWrapping) {
  // Each Wrap puts its step in front, so the last one applied reads first.
  Error e = Wrap(Wrap(kBlocked, "place"), "order");
  EXPECT_EQ(e.Message(), "order: place: site is blocked");
  EXPECT_TRUE(e.Is(kBlocked));
  EXPECT_FALSE(e.Is(Error("site is blocked")));  // same text, other identity
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_EQ(e.Cause()->Message(), "place: site is blocked");
  EXPECT_EQ(kBlocked.Cause(), nullptr);
  Error copy = kBlocked;
  EXPECT_TRUE(copy == kBlocked);
  EXPECT_EQ(fmt::format("x {}", e), "x order: place: site is blocked");
  // Width 8 pads "ab" with six spaces on the left; precision 3 cuts "order: ..." to "ord".
  EXPECT_EQ(fmt::format("[{:>8}|{:.3}]", Error("ab"), e), "[      ab|ord]");  // string specs apply
  EXPECT_EQ(Errorf("load: {}", e).Message(), "load: order: place: site is blocked");
  // Wrapf does not add the cause's text by itself, so the message is passed as an argument too.
  Error mid = Wrapf(kBlocked, "failed to load sfx {}: {}", "hit", kBlocked.Message());
  EXPECT_EQ(mid.Message(), "failed to load sfx hit: site is blocked");
  EXPECT_TRUE(mid.Is(kBlocked));
}

TEST(Result, ValueAndError) {
  auto good = Parse(true);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  auto bad = Parse(false);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(kBlocked));
  EXPECT_EQ(bad.value_or(3), 3);
  Result<void> v = Ok();
  EXPECT_TRUE(v.ok());
  Result<void> f = Errorf("bad {}", 2);
  EXPECT_EQ(f.error().Message(), "bad 2");
}

// The literal "\xff" "a" is split because a hex escape takes in every hex digit that follows it.
TEST(Quote, Escapes) {
  struct Case {
    // A std::string, so that the row starting with a NUL byte can give its length.
    std::string in;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xe2\x86\x91", "\"caf\xc3\xa9 \xe2\x80\x94 \xe2\x86\x91\""},
      {"\xc2\x85", R"("\u0085")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xff"
       "a",
       R"("\xffa")"},
      {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

}  // namespace
}  // namespace base
