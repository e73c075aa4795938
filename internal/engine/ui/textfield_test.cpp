/*
 * Tests text editing from the key filter up to whole groups. The TextInput and visibleTail tests
 * need no drawing and call the code directly. The FieldTest cases draw real fields on a widget
 * fixture, drive them through a FocusGroup or its bound handlers, and read back what is shown:
 * texts, caret and border colour. The last case runs presses, keys, frames and drawing on separate
 * threads at once.
 */
#include "internal/engine/ui/textfield.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/engine/ui/button.h"
#include "internal/engine/ui/widget_fixture.h"

namespace corv::ui {
namespace {

namespace gr = grevel::render;

// The same codes that TextInput::Key and FocusGroup::Key compare against.
constexpr uint32_t kReturn = 40, kKeypadEnter = 88, kBackspace = 42, kTab = 43;

// Tries the code ranges at their ends and just outside: 3, 41, 57, 83 and 100 must type nothing.
// The rows that repeat code 4 hold the key fixed and vary the character, to test the printable
// filter alone.
TEST(TextInput, CharacterKeysAndTheirRanges) {
  struct Case {
    uint32_t code;
    int32_t rune;
    bool types;
  } cases[] = {
      {4, 'a', true},     {29, 'z', true},  {30, '1', true},    {39, '0', true},  {44, ' ', true},
      {56, '/', true},    {84, '/', true},  {87, '+', true},    {89, '1', true},  {99, '.', true},
      {3, 'a', false},    {41, 'x', false}, {43, '\t', false},  {57, 'a', false}, {83, 'a', false},
      {100, 'a', false},  {79, 'a', false}, {76, 'a', false},   {58, 'a', false}, {4, -1, false},
      {4, 0, false},      {4, 0x7F, false}, {4, 0x200B, false}, {4, 0xE9, true},  {4, 0x4E2D, true},
      {4, 0x1F600, true},
  };
  for (const auto& c : cases) {
    TextInput in;
    auto r = in.Key(c.rune, c.code, 0);
    EXPECT_EQ(r.changed, c.types) << c.code << " " << c.rune;
    EXPECT_FALSE(r.submitted);
    // Checks the value as well as the flag, so that a reported change without an edit, or the
    // reverse, fails.
    EXPECT_EQ(!in.Value.empty(), c.types) << c.code << " " << c.rune;
  }
}

TEST(TextInput, ModifiersLimitsAndFilters) {
  struct Case {
    uint32_t mods;
    int32_t rune;
    std::string want;
  } mods[] = {
      {ModControl, 'a', ""}, {ModAlt, '1', ""},    {ModMeta, 'q', ""}, {ModShift | ModControl, 'A', ""},
      {ModShift, 'A', "A"},  {ModShift, '!', "!"}, {0, 'a', "a"}};
  for (const auto& c : mods) {
    TextInput in;
    in.Key(c.rune, 4, c.mods);
    EXPECT_EQ(in.Value, c.want) << c.mods;
  }
  // The initialisers are Value, Max and Allow, in that order.
  TextInput limited{"abc", 3, nullptr};
  EXPECT_FALSE(limited.Key('d', 7, 0).changed);
  EXPECT_EQ(limited.Value, "abc");
  // Backspace gets through although the value is full and the key gives no character (-1), because
  // it is handled before those checks.
  EXPECT_TRUE(limited.Key(-1, kBackspace, 0).changed);
  EXPECT_EQ(limited.Value, "ab");
  // Max counts characters, not bytes.
  TextInput accents{"\u00e9\u00e9", 3, nullptr};
  // The value holds two characters in four bytes, so a byte count would already be over 3. One
  // more letter fits, the next does not.
  EXPECT_TRUE(accents.Key(0xE9, 8, 0).changed);
  EXPECT_FALSE(accents.Key(0xE9, 8, 0).changed);
  // Max 0 sets no limit, so the refusal of x comes from Allow alone.
  TextInput digits{"", 0, [](char32_t r) { return r >= '0' && r <= '9'; }};
  digits.Key('x', 27, 0);
  digits.Key('7', 36, 0);
  EXPECT_EQ(digits.Value, "7");
}

TEST(TextInput, BackspaceAndSubmit) {
  TextInput accented{"\u00e9", 0, nullptr};  // one two-byte character
  EXPECT_TRUE(accented.Key(-1, kBackspace, 0).changed);
  EXPECT_EQ(accented.Value, "");
  // With nothing left to remove there is no change to report, so a group would not run OnChange.
  EXPECT_FALSE(accented.Key(-1, kBackspace, 0).changed);
  TextInput broken{"ab\xC3", 0, nullptr};  // a stray lead byte counts as one character
  broken.Key(-1, kBackspace, 0);
  EXPECT_EQ(broken.Value, "ab");
  for (uint32_t code : {kReturn, kKeypadEnter}) {
    TextInput in{"go", 0, nullptr};
    auto r = in.Key('\r', code, 0);
    EXPECT_TRUE(r.submitted);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(in.Value, "go");
  }
}

// Measuring in bytes makes the expected cuts easy to count by hand, without a font.
TEST(VisibleTail, CutsAtCharacterBoundaries) {
  auto bytes = [](std::string_view s) { return static_cast<int>(s.size()); };
  EXPECT_EQ(visibleTail("abcdef", 3, bytes), "def");
  EXPECT_EQ(visibleTail("abc", 10, bytes), "abc");
  EXPECT_EQ(visibleTail("abc", 0, bytes), "");
  EXPECT_EQ(visibleTail("\u00e9\u00e9x", 4, bytes), "\u00e9x");  // never half a character
  EXPECT_EQ(visibleTail("\u00e9\u00e9x", 2, bytes), "x");
  // Neither 0xFF nor 0xFE can start a UTF-8 sequence, so one byte is dropped and the remaining
  // three fit. The literals are split because a hex escape would otherwise take in the a and b
  // that follow.
  EXPECT_EQ(visibleTail("\xFF\xFE"
                        "ab",
                        3, bytes),
            "\xFE"
            "ab");
}

class FieldTest : public ::testing::Test {
 protected:
  // Sets the geometry before drawing, since the box sizes and positions are fixed by
  // DrawTextField.
  std::shared_ptr<TextField> field(double x, double y, double w = 200, double h = 40, std::string ph = "") {
    auto f = std::make_shared<TextField>();
    f->X = x, f->Y = y, f->W = w, f->H = h;
    f->Placeholder = std::move(ph);
    return DrawTextField(f);
  }
  // The border is a filled box beneath a separate fill sprite, so its pixel at 0, 0 has the frame
  // colour.
  static gr::Pixel borderColour(const std::shared_ptr<TextField>& f) {
    return f->BorderSprite()->GetRGBA()->At(0, 0);
  }
  testing::Widgets w;
};

// Copies of kBorder and kBorderFocused, which are local to the implementation; a colour change
// there has to be repeated here.
constexpr gr::Pixel kNormal{90, 104, 150, 255}, kFocused{0, 220, 230, 255};

TEST_F(FieldTest, DrawingShowsThePlaceholderUntilFocused) {
  auto f = field(10, 10, 200, 40, "Your name");
  // Border, fill, value text and placeholder text. Both texts exist from the start, and the one
  // not in use is empty.
  EXPECT_EQ(f->DrawnRenderables().size(), 4u);
  EXPECT_NE(f->Input, nullptr);
  EXPECT_EQ(f->ShownPlaceholder(), "Your name");
  EXPECT_EQ(f->ShownText(), "");
  EXPECT_EQ(borderColour(f), kNormal);
  FocusGroup g({f});
  g.Focus(f);
  EXPECT_TRUE(f->Focused());
  EXPECT_EQ(borderColour(f), kFocused);
  EXPECT_EQ(f->ShownPlaceholder(), "");
  EXPECT_EQ(f->ShownText(), "_");
  // A click outside clears the focus, restores the border and the placeholder.
  EXPECT_FALSE(g.Click(500, 500));
  EXPECT_EQ(g.Focused(), nullptr);
  EXPECT_FALSE(f->Focused());
  EXPECT_EQ(borderColour(f), kNormal);
  EXPECT_EQ(f->ShownPlaceholder(), "Your name");
  EXPECT_TRUE(g.Click(210, 50));  // the far corner is inside
  EXPECT_EQ(g.Focused(), f);
  // Undraw withdraws all four and keeps the value.
  f->SetValue("kept");
  // Taken before Undraw, which empties the field's own list.
  auto drawn = f->DrawnRenderables();
  f->Undraw();
  for (const auto& r : drawn) EXPECT_EQ(r->GetLayer(), gr::UndrawLayer);
  EXPECT_EQ(f->Input->Value, "kept");
  EXPECT_EQ(f->ShownText(), "");
}

// Covers edit, submit and Tab on three fields. Callbacks are set on the first one only, so the
// recorded lists hold nothing from the others.
TEST_F(FieldTest, KeysThroughTheGroup) {
  auto name = field(0, 0), code = field(0, 50), chat = field(0, 100);
  std::vector<std::string> changes, submits;
  name->OnChange = [&](const std::string& v) { changes.push_back(v); };
  name->OnSubmit = [&](const std::string& v) { submits.push_back(v); };
  FocusGroup g({name, code, chat});
  EXPECT_FALSE(g.Key('a', 4, 0, 1));  // nothing focused
  EXPECT_FALSE(g.Key('\t', kTab, 0, 1));
  g.Focus(name);
  EXPECT_TRUE(g.Key('H', 11, ModShift, 1));
  EXPECT_TRUE(g.Key('i', 12, 0, 1));
  // The group reports the key as handled because a field has the focus, not because the key did
  // something.
  EXPECT_TRUE(g.Key('x', 27, ModControl, 1));  // does nothing, still handled
  EXPECT_EQ(changes, (std::vector<std::string>{"H", "Hi"}));
  EXPECT_EQ(name->ShownText(), "Hi_");
  for (uint32_t enter : {kReturn, kKeypadEnter}) EXPECT_TRUE(g.Key('\r', enter, 0, 1));
  EXPECT_EQ(submits, (std::vector<std::string>{"Hi", "Hi"}));
  // Enter submits without counting as an edit, so OnChange has still run just twice.
  EXPECT_EQ(changes.size(), 2u);
  // Tab walks the fields and wraps.
  g.Key('\t', kTab, 0, 1);
  EXPECT_EQ(g.Focused(), code);
  // Shift does not reverse the direction: from the second field this goes on to the third.
  g.Key('\t', kTab, ModShift, 1);
  EXPECT_EQ(g.Focused(), chat);
  g.Key('\t', kTab, 0, 1);
  EXPECT_EQ(g.Focused(), name);
  EXPECT_FALSE(chat->Focused());
  EXPECT_EQ(name->ShownText(), "Hi_");
  EXPECT_EQ(chat->ShownText(), "");
  // One field keeps the focus on Tab.
  FocusGroup single({chat});
  single.Focus(chat);
  // The next field after the only one is itself, so focusLocked returns early and the focus stays.
  single.Key('\t', kTab, 0, 1);
  EXPECT_EQ(single.Focused(), chat);
}

// SetValue takes the lock that Key held while editing, so this would hang if the callback ran
// inside it. The replacement "AB" does not call OnChange again.
TEST_F(FieldTest, ACallbackMayChangeItsOwnField) {
  auto f = field(0, 0);
  FocusGroup g({f});
  f->OnChange = [&](const std::string& v) {
    if (v == "ab") f->SetValue("AB");
  };
  g.Focus(f);
  g.Key('a', 4, 0, 1);
  g.Key('b', 5, 0, 1);
  EXPECT_EQ(f->Input->Value, "AB");
  f->OnChange = nullptr;
}

TEST_F(FieldTest, LongValuesShowTheirTail) {
  auto f = field(0, 0, 200, 40);
  FocusGroup g({f});
  const std::string value = "The quick brown fox jumps over the lazy dog \u00e9t\u00e9";
  f->SetValue(value);
  std::string shown = f->ShownText();
  // Also makes cut below at least 1, so that cut - 1 cannot wrap around.
  ASSERT_LT(shown.size(), value.size());
  EXPECT_EQ(value.substr(value.size() - shown.size()), shown);
  // 176 is the width of 200 less the 12 pixel inset on both sides.
  EXPECT_LE(MeasureLabel(shown), 176);
  // One more character from the front would not fit.
  size_t cut = value.size() - shown.size();
  EXPECT_GT(MeasureLabel(value.substr(cut - 1)), 176);
  // Focused, the caret counts towards the width.
  g.Focus(f);
  std::string withCaret = f->ShownText();
  EXPECT_EQ(withCaret.back(), '_');
  EXPECT_LE(MeasureLabel(withCaret), 176);
  // The full text with its caret is value.size() + 1 bytes long, so this compares the shown text
  // with the ending of the same length.
  EXPECT_EQ((value + "_").substr(value.size() + 1 - withCaret.size()), withCaret);
}

TEST_F(FieldTest, SetWithoutTheFocusedFieldLeavesItStyledAsFocused) {
  auto a = field(0, 0), b = field(0, 50);
  FocusGroup g({a, b});
  g.Focus(a);
  // Leaves out the focused field, which the group then forgets without calling setFocus(false) on
  // it.
  g.Set({b});
  EXPECT_EQ(g.Focused(), nullptr);
  EXPECT_TRUE(a->Focused());
  EXPECT_EQ(borderColour(a), kFocused);
  EXPECT_EQ(a->ShownText(), "_");
  EXPECT_FALSE(g.Key('x', 27, 0, 1));
}

TEST_F(FieldTest, BoundHandlersClickTypeRepeatAndBlink) {
  // The handlers read the time through this counter, so the test decides when half a second has
  // passed.
  auto now = std::make_shared<std::atomic<int64_t>>(0);  // milliseconds on the fake clock
  auto clock = [now] { return grevel::timing::TimePoint(std::chrono::milliseconds(now->load())); };
  auto f = field(10, 10, 200, 40, "Join code");
  FocusGroup g({f});
  w.Bound(g.Bind(w.ctx, clock));
  // The press lies inside the field, so only the button can be the reason that nothing gets the
  // focus.
  w.Press(20, 20, grevel::mouse::ButtonRight);
  EXPECT_EQ(g.Focused(), nullptr);
  w.Press(20, 20);
  EXPECT_EQ(g.Focused(), f);
  w.KeyDown('k', 14);
  // Down and held events share one handler, so each repeat types another character.
  w.KeyDown('k', 14, 0, true);  // held: repeats
  w.KeyDown('k', 14, 0, true);
  EXPECT_EQ(f->Input->Value, "kkk");
  // The blink: the first frame flips at once (the clock starts at the zero time), then every
  // half second and not before.
  now->store(10000);
  EXPECT_TRUE(f->CaretOn());
  w.Frame();
  EXPECT_FALSE(f->CaretOn());
  EXPECT_EQ(f->ShownText(), "kkk");
  // 499 ms after the last flip, one short of the limit; at 10500 the difference is exactly 500 and
  // the caret flips.
  now->store(10499);
  w.Frame();
  EXPECT_FALSE(f->CaretOn());
  now->store(10500);
  w.Frame();
  EXPECT_TRUE(f->CaretOn());
  EXPECT_EQ(f->ShownText(), "kkk_");
  now->store(11000);
  w.Frame();
  EXPECT_FALSE(f->CaretOn());
  // Typing turns the caret on.
  w.KeyDown('!', 30, ModShift);
  EXPECT_TRUE(f->CaretOn());
  EXPECT_EQ(f->ShownText(), "kkk!_");
  // Without focus the frames leave the field alone.
  w.Press(400, 400);
  now->store(20000);
  w.Frame();
  // Clearing the focus turned the caret off, and the frame handler returns before it reads the
  // clock when nothing is focused.
  EXPECT_FALSE(f->CaretOn());
  EXPECT_EQ(f->ShownText(), "kkk!");
}

// Nothing is asserted about the final state, because the threads interleave differently on each
// run. The test passes by finishing without a crash or a deadlock.
TEST_F(FieldTest, ClicksKeysAndFramesTogether) {
  auto a = field(0, 0), b = field(0, 50);
  FocusGroup g({a, b});
  w.Bound(g.Bind(w.ctx));
  std::atomic<bool> stop{false};
  std::thread clicker([&] {
    // y runs through 10, 60 and 110: inside a, inside b, and below both, which clears the focus.
    for (int i = 0; i < 150; ++i) w.Press(10, (i % 3) * 50 + 10);
  });
  std::thread typer([&] {
    // Codes 4 to 29 go with the letters a to z, and every second event is sent as a held key.
    for (int i = 0; i < 150; ++i) w.KeyDown('a' + i % 26, 4 + i % 26, 0, i % 2 == 1);
  });
  std::thread framer([&] {
    for (int i = 0; i < 150; ++i) w.Frame();
  });
  std::thread drawer([&] {
    while (!stop) w.Screen(220, 100);
  });
  for (int i = 0; i < 50; ++i) {
    g.Key('\t', kTab, 0, 1);
    a->SetValue("reset");
    // Takes b off the screen and draws it again while the other threads may be focusing it or
    // typing into it.
    b->Undraw();
    DrawTextField(b);
  }
  clicker.join();
  typer.join();
  framer.join();
  // Set after the other threads have been joined, so that drawing goes on for as long as they
  // work.
  stop = true;
  drawer.join();
  SUCCEED();
}

}  // namespace
}  // namespace corv::ui
