#include <gtest/gtest.h>

#include "internal/matchserver/names.h"

namespace corv::matchserver {
namespace {

TEST(FoldNameTest, LookAlikesFoldTogetherAndOtherNamesApart) {
  auto fold = [](const std::string& s) {
    auto f = FoldName(s);
    EXPECT_TRUE(f.ok()) << s;
    return f.ok() ? *f : std::string();
  };
  const std::string alice = fold("Alice");
  ASSERT_FALSE(alice.empty());
  const char* alike[] = {
      "\u0410lice",                                          // Cyrillic capital A
      "Ali\u0441e",                                          // Cyrillic small es for c
      "\uFF21\uFF4C\uFF49\uFF43\uFF45",                      // fullwidth
      "\U0001D400\U0001D425\U0001D422\U0001D41C\U0001D41E",  // mathematical bold
      "AIice",                                               // capital I for small l
      "A\u006Cice",                                          // the same letters, spelt as escapes
  };
  for (const char* s : alike) EXPECT_EQ(fold(s), alice) << s;
  const char* apart[] = {"Alicia", "Bob", "Alice 2", "Al ice"};
  for (const char* s : apart) EXPECT_NE(fold(s), alice) << s;
  // Characters that draw as nothing are not there for the fold: the Hangul fillers the C library calls
  // letters give no name a space of tags of its own, wherever they stand.
  const char* fillers[] = {"\u115F", "\u1160", "\u3164", "\uFFA0"};
  for (const char* f : fillers) {
    for (const std::string& s : {std::string("Alice") + f, std::string("Al") + f + "ice",
                                 f + std::string("Alice"), std::string("Alice") + f + f}) {
      EXPECT_TRUE(CleanName(s).ok()) << s;  // shown as typed
      EXPECT_EQ(fold(s), alice) << s;
    }
  }
  // A name of fillers alone folds to something: the store takes an empty fold for one not folded yet.
  EXPECT_FALSE(fold("\u3164\u3164").empty());
  // Folding is stable: a folded name folds to itself.
  EXPECT_EQ(fold(alice), alice);
}

}  // namespace
}  // namespace corv::matchserver
