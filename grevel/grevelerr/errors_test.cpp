/*
 * Pins down the exact error texts and the rules for choosing their language. A table runs the
 * kinds through the three languages, and the other tests cover name parsing, the moment at which
 * text is made, and direct calls to errorString for codes and value lists that the kinds don't
 * produce. Tests switch the language freely, and the fixture returns it to English, which the last
 * test relies on without setting it.
 */
#include "grevel/grevelerr/errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace grevel::grevelerr {
namespace {

// Puts the language back after each test: it is process-wide.
class ErrorsTest : public testing::Test {
 protected:
  // GoogleTest runs this even after a failed ASSERT in the test body, so a test that stops early
  // doesn't leak its language into the next.
  void TearDown() override { ASSERT_TRUE(SetLanguageString("en").ok()); }
};

TEST_F(ErrorsTest, EveryKindInEveryLanguage) {
  struct Case {
    const char* language;
    // A function rather than a ready string: the text must be made inside the loop, after the
    // row's language is set. Built with the table, it would come out in English for each row.
    std::function<std::string()> text;
    std::string want;
  };
  const Case cases[] = {
      {"English", [] { return NotFound{"Scene"}.Error(); }, "Scene was not found"},
      {"English",
       [] {
         return ExistingElement{"menu", "scene", false}.Error();
       },
       "menu scene already defined"},
      {"English",
       [] {
         // The flag alone moves this from code 1 to code 2, where "scene" fills both uses of
         // "%2v".
         return ExistingElement{"menu", "scene", true}.Error();
       },
       "menu scene already defined, old scene overwritten"},
      {"English",
       [] {
         return InsufficientInputs{2, "coordinates"}.Error();
       },
       "Must supply at least 2 coordinates"},
      {"English", [] { return UnsupportedFormat{".ogg"}.Error(); }, "Unsupported format: .ogg"},
      {"English", [] { return NilInput{"s"}.Error(); }, "s cannot be nil"},
      {"English", [] { return InvalidInput{"level"}.Error(); }, "invalid input: level"},
      {"German", [] { return NotFound{"Scene"}.Error(); }, "Scene nicht gefunden"},
      {"German",
       [] {
         return ExistingElement{"menu", "scene", true}.Error();
       },
       "menu scene schon definiert, alterer scene uberschreiben"},
      {"German",
       [] {
         return InsufficientInputs{2, "coordinates"}.Error();
       },
       "2 coordinates gebrauchen"},
      {"German", [] { return UnsupportedFormat{".ogg"}.Error(); }, "Format nicht unterstützt: .ogg"},
      {"German", [] { return InvalidInput{"level"}.Error(); }, "ungültige Eingabe: level"},
      {"Japanese", [] { return NotFound{"Scene"}.Error(); }, "\"Scene\"が見つからない"},
      {"Japanese", [] { return NotFound{"a\"b\n"}.Error(); }, "\"a\\\"b\\n\"が見つからない"},
      {"Japanese", [] { return NilInput{"s"}.Error(); }, "s cannot be nil"},  // falls back to English
      {"Japanese",
       [] {
         // Japanese has no code 1, so the positional English format is used, and the names stay
         // unquoted because it has "%v" and not "%q".
         return ExistingElement{"menu", "scene", false}.Error();
       },
       "menu scene already defined"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetLanguageString(c.language).ok());
    EXPECT_EQ(c.text(), c.want) << c.language;
  }
}

TEST_F(ErrorsTest, LanguageNamesInAnyCaseAndUnknownNamesKeepTheLanguage) {
  struct Case {
    const char* name;
    Language want;
  };
  for (Case c :
       {Case{"deutsch", German}, Case{"De", German}, Case{"GERMAN", German}, Case{"Japanese", Japanese},
        Case{"jp", Japanese}, Case{"日本語", Japanese}, Case{"english", English}, Case{"EN", English}}) {
    ASSERT_TRUE(SetLanguageString(c.name).ok()) << c.name;
    EXPECT_EQ(CurrentLanguage(), c.want) << c.name;
  }
  // Starts from German, not the default, so that a failed call which fell back to English would
  // show up.
  ASSERT_TRUE(SetLanguageString("german").ok());
  base::Result<void> r = SetLanguageString("Klingon");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(CurrentLanguage(), German);
  // The failure itself reads in the language that stays.
  EXPECT_EQ(r.error().Message(), "ungültige Eingabe: KLINGON");
  ASSERT_TRUE(SetLanguageString("en").ok());
  EXPECT_EQ(SetLanguageString("").error().Message(), "invalid input: ");
}

TEST_F(ErrorsTest, TextFollowsTheLanguageAtTheTimeItIsRead) {
  NotFound err{"menu"};
  EXPECT_EQ(err.Error(), "menu was not found");
  ASSERT_TRUE(SetLanguageString("de").ok());
  EXPECT_EQ(err.Error(), "menu nicht gefunden");
  // ToError takes the text at the moment of the call, so it must come after the switch to read in
  // German.
  EXPECT_EQ(ToError(err).Message(), "menu nicht gefunden");
}

TEST_F(ErrorsTest, FormatsCoverEveryCodeAndNeverFail) {
  // Two values are enough for the longest format, and formats that take one ignore the second:
  // code 0 gives "a was not found". A new code must extend the upper bound to be covered here.
  for (errCode code = 0; code <= 8; ++code) EXPECT_FALSE(errorString(code, {"a", "b"}).empty()) << code;
  EXPECT_EQ(errorString(6, {int64_t{7}, int64_t{2}}), "7 was not divisible by 2");
  EXPECT_EQ(errorString(8, {"Joystick"}), "Joystick is not supported on this platform");
  // A verb without a value leaves a marker in the text and the rest of the format still follows.
  EXPECT_EQ(errorString(0, {}), "%!v(MISSING) was not found");
  // Code 99 is in no language, so even the English fallback finds nothing and the result is empty.
  EXPECT_EQ(errorString(99, {"x"}), "");
}

}  // namespace
}  // namespace grevel::grevelerr
