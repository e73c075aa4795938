/*
 * Checks the translations with direct calls and tables of cases, without opening a window. In the
 * wheel test the order matters, since each expectation builds on the fraction the earlier calls
 * left.
 */
#include "grevel/shell/sdlshell/translate.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace grevel::shell::sdlshell {
namespace {

TEST(SDLTranslate, ModifiersLeaveLocksOut) {
  EXPECT_EQ(Modifiers(KMOD_NONE), 0u);
  EXPECT_EQ(Modifiers(KMOD_LSHIFT), 1u);
  EXPECT_EQ(Modifiers(KMOD_RCTRL), 2u);
  EXPECT_EQ(Modifiers(KMOD_RALT), 4u);
  EXPECT_EQ(Modifiers(KMOD_LGUI), 8u);
  // Both Shift keys share bit 1 and Control adds 2, which makes 3; the lock and mode bits add
  // nothing.
  EXPECT_EQ(Modifiers(KMOD_LSHIFT | KMOD_RSHIFT | KMOD_LCTRL | KMOD_NUM | KMOD_CAPS | KMOD_MODE), 3u);
}

TEST(SDLTranslate, ButtonsAndRunes) {
  EXPECT_EQ(MouseButton(SDL_BUTTON_LEFT), 1);
  EXPECT_EQ(MouseButton(SDL_BUTTON_MIDDLE), 2);
  EXPECT_EQ(MouseButton(SDL_BUTTON_RIGHT), 3);
  EXPECT_EQ(MouseButton(SDL_BUTTON_X1), 0);
  struct Case {
    const char* text;
    int32_t want;
  };
  // The x after the euro sign shows that only the first code point counts. The last four are
  // malformed: a lead byte with no continuation, an overlong slash, a surrogate, and a byte that
  // cannot start a character.
  const Case cases[] = {{"a", 'a'},
                        {"", -1},
                        {"\xC3\xBC", 0xFC},
                        {"\xE2\x82\xAC"
                         "x",
                         0x20AC},
                        {"\xF0\x9F\x98\x80", 0x1F600},
                        {"\xC3", -1},
                        {"\xC0\xAF", -1},
                        {"\xED\xA0\x80", -1},
                        {"\xFF", -1}};
  for (const auto& c : cases) EXPECT_EQ(FirstRune(c.text), c.want) << c.text;
}

TEST(SDLTranslate, WheelNotchesAddUpFractions) {
  WheelNotches w;
  EXPECT_EQ(w.Add(1), 1);
  EXPECT_EQ(w.Add(-2), -2);
  EXPECT_EQ(w.Add(0.4), 0);
  EXPECT_EQ(w.Add(0.4), 0);
  EXPECT_EQ(w.Add(0.4), 1);  // 1.2: one notch, 0.2 kept
  // 0.2 - 0.5 leaves -0.3, no whole notch; -0.8 more makes -1.1, so -1 is reported and -0.1 kept,
  // and 3.0 then reaches only 2.9.
  EXPECT_EQ(w.Add(-0.5), 0);
  EXPECT_EQ(w.Add(-0.8), -1);
  EXPECT_EQ(w.Add(3.0), 2);
  EXPECT_EQ(w.Add(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(SDLTranslate, ADriverThatShowsNothingIsTakenOnlyWhenAskedFor) {
  struct Case {
    const char* driver;
    const char* asked;
    bool refused;
  };
  // Asking for x11 does not excuse offscreen, while DUMMY matches dummy because case is ignored.
  for (const Case& c :
       {Case{"x11", nullptr, false}, Case{"wayland", nullptr, false}, Case{"KMSDRM", nullptr, false},
        Case{"offscreen", nullptr, true}, Case{"dummy", nullptr, true}, Case{"offscreen", "x11", true},
        Case{"offscreen", "offscreen", false}, Case{"dummy", "DUMMY", false},
        Case{nullptr, nullptr, false}}) {
    const std::string why = invisibleDriver(c.driver, c.asked);
    EXPECT_EQ(!why.empty(), c.refused)
        << (c.driver ? c.driver : "(none)") << " asked " << (c.asked ? c.asked : "(none)");
    if (c.refused) {
      EXPECT_NE(why.find(c.driver), std::string::npos) << why;
    }
  }
}

}  // namespace
}  // namespace grevel::shell::sdlshell
