/*
 * Checks the message translation with hand-packed numbers, so it needs no window and no system
 * calls. Lambdas stand in for the system's key state and coordinate conversion, and Point packs a
 * position as a mouse lParam carries it. The case tables aim at edges: the ends of runs of key
 * codes, codes outside the table, negative coordinates and wheel turns short of a notch.
 */
#include "grevel/shell/win32/translate.h"

#include <gtest/gtest.h>

#include <map>

namespace grevel::shell::win32 {
namespace {

TEST(Win32Messages, PrivateNumbersStartAt1027AndMainAt1029) {
  MessageAllocator wm;
  EXPECT_EQ(wm.Next(), 1027u);  // the texture message
  EXPECT_EQ(wm.Next(), 1028u);  // the drawing-command message
  // The two count separately; 1028 is the last allocator number below Main's first.
  MainCounter mains;
  EXPECT_EQ(mains.Next(), 1029u);
  EXPECT_EQ(mains.Next(), 1030u);
}

TEST(Win32Keys, VirtualKeyTable) {
  // The rows take ends of the looped runs, such as 0x7C + 11 = 0x87 giving 0x68 + 11 = 0x73, and
  // codes without an entry or outside 8 to 223, which give 0.
  struct Case {
    uint32_t vk, code;
  } cases[] = {
      {0x41, 0x04}, {0x5A, 0x1D}, {0x31, 0x1E}, {0x30, 0x27}, {0x70, 0x3A}, {0x79, 0x43},  // F10
      {0x7B, 0x45}, {0x87, 0x73}, {0x25, 0x50}, {0x27, 0x4F}, {0x26, 0x52}, {0x28, 0x51}, {0x10, 0xE1},
      {0xA0, 0xE1}, {0xA1, 0xE5}, {0x11, 0xE0}, {0xA2, 0xE0}, {0xA3, 0xE4}, {0x12, 0xE2}, {0xA4, 0},
      {0xA5, 0},    {0x6E, 0x37}, {0xBE, 0x37}, {0x60, 0x62}, {0x13, 0x48},  // Pause has its own usage
      {0x1B, 0x29}, {0x0C, 0},    {0x2C, 0},    {0x91, 0},    {0xDF, 0},    {0x07, 0},    {0xE0, 0},
      {0xFFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvVirtualKeyCode(c.vk), c.code) << std::hex << "vk 0x" << c.vk;
}

TEST(Win32Keys, ModifiersFromKeyState) {
  std::map<int, int16_t> down;
  auto state = [&](int vk) { return down.count(vk) ? down[vk] : int16_t{0}; };
  EXPECT_EQ(KeyModifiers(state), 0u);
  // Negative as an int16_t, yet only bit 7 counts.
  down[0x10] = static_cast<int16_t>(0xFF80);
  EXPECT_EQ(KeyModifiers(state), 1u);
  down[0x12] = 0x80;
  down[0x5C] = 0x81;
  EXPECT_EQ(KeyModifiers(state), 1u | 4u | 8u);
  down[0x11] = 0x01;  // toggled, not held
  EXPECT_EQ(KeyModifiers(state), 1u | 4u | 8u);
}

TEST(Win32Keys, RecordsAndDirections) {
  const int64_t scanA = int64_t{0x1E} << 16;
  // Shift+A and A alone.
  auto shiftA = KeyRecord(WM_KEYDOWN_, 0x41, scanA, 'A', 1);
  EXPECT_EQ(shiftA.Rune, 'A');
  EXPECT_EQ(shiftA.Code, 0x04u);
  EXPECT_EQ(shiftA.Modifiers, 1u);
  EXPECT_EQ(shiftA.Direction, 1);
  // A held: the automatic repeat has bit 30 set.
  EXPECT_EQ(KeyRecord(WM_KEYDOWN_, 0x41, scanA | (int64_t{1} << 30), 'a', 0).Direction, 0);
  // A release has bits 30 and 31 set, and must not be taken for a repeat.
  EXPECT_EQ(KeyRecord(WM_KEYUP_, 0x41, scanA | (int64_t{3} << 30), 'a', 0).Direction, 2);
  // System key messages are records too: F10, and a key released while Alt is held.
  auto f10 = KeyRecord(WM_SYSKEYDOWN_, 0x79, 0, -1, 0);
  EXPECT_EQ(f10.Code, 0x43u);
  EXPECT_EQ(f10.Direction, 1);
  // Bit 29 is set here too, but the 4 comes from the modifiers argument.
  auto underAlt = KeyRecord(WM_SYSKEYUP_, 0x41, scanA | (int64_t{1} << 29), 'a', 4);
  EXPECT_EQ(underAlt.Direction, 2);
  EXPECT_EQ(underAlt.Modifiers, 4u);
  EXPECT_TRUE(IsKeyMessage(WM_SYSKEYDOWN_));
  EXPECT_TRUE(IsKeyMessage(WM_SYSKEYUP_));
  EXPECT_FALSE(IsKeyMessage(102));  // WM_CHAR
  // Bit 24 lies just above the scan code and must be masked off.
  EXPECT_EQ(ScanCode(scanA | (int64_t{1} << 24)), 0x1Eu);
  // Only Alt+F4 still reaches the system's default handling.
  EXPECT_TRUE(SystemKeyToDefault(WM_SYSKEYDOWN_, 0x73));
  EXPECT_FALSE(SystemKeyToDefault(WM_SYSKEYDOWN_, 0x79));
  EXPECT_FALSE(SystemKeyToDefault(WM_SYSKEYDOWN_, 0x12));
  EXPECT_FALSE(SystemKeyToDefault(WM_KEYDOWN_, 0x73));
}

TEST(Win32Keys, FirstRuneOfUTF16) {
  uint16_t a[] = {'a'};
  EXPECT_EQ(FirstRune(a, 1), 'a');
  EXPECT_EQ(FirstRune(a, 0), -1);
  EXPECT_EQ(FirstRune(a, -1), -1);  // dead key
  uint16_t pair[] = {0xD83D, 0xDE00};
  EXPECT_EQ(FirstRune(pair, 2), 0x1F600);
  // The second unit is in the array, but n of 1 forbids reading it.
  EXPECT_EQ(FirstRune(pair, 1), -1);  // a lone high surrogate
  uint16_t two[] = {0xE9, 'x'};
  // Only the first character is returned; the x is dropped.
  EXPECT_EQ(FirstRune(two, 2), 0xE9);
}

int64_t Point(int x, int y) {
  // Going through uint16_t cuts the sign extension, so -5 fills only the low half as 0xFFFB and
  // leaves y intact.
  return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                              static_cast<uint16_t>(x));
}

TEST(Win32Mouse, ButtonsAndDirections) {
  auto never = [](int32_t&, int32_t&) { ADD_FAILURE() << "only wheel messages are converted"; };
  struct Case {
    uint32_t msg;
    int32_t button;
    uint8_t dir;
  } cases[] = {{WM_MOUSEMOVE_, 0, 0}, {WM_LBUTTONDOWN_, 1, 1}, {WM_LBUTTONUP_, 1, 2}, {WM_RBUTTONDOWN_, 3, 1},
               {WM_RBUTTONUP_, 3, 2}, {WM_MBUTTONDOWN_, 2, 1}, {WM_MBUTTONUP_, 2, 2}};
  for (const auto& c : cases) {
    // -5 needs the sign kept, and 300 needs more than eight bits.
    auto r = MouseRecords(c.msg, 0, Point(-5, 300), 2, never);
    ASSERT_EQ(r.size(), 1u) << c.msg;
    EXPECT_EQ(r[0].Button, c.button) << c.msg;
    EXPECT_EQ(r[0].Direction, c.dir) << c.msg;
    EXPECT_EQ(r[0].X, -5.0f);
    EXPECT_EQ(r[0].Y, 300.0f);
    EXPECT_EQ(r[0].Modifiers, 2u);
  }
}

TEST(Win32Mouse, WheelNotchesAndScreenPoints) {
  // A window on a monitor left of and above the primary one: negative screen coordinates.
  auto toClient = [](int32_t& x, int32_t& y) {
    // The client origin is at (-1900, -50), so (-1800, -20) becomes (100, 30).
    x -= -1900;
    y -= -50;
  };
  struct Case {
    int delta;
    size_t n;
    int32_t button;
  } cases[] = {{240, 2, -1}, {-120, 1, -2}, {60, 0, 0}, {-119, 0, 0}, {-360, 3, -2}};
  for (const auto& c : cases) {
    // -120 is cut to 0xFF88 before the shift, giving 0xFF880000.
    uint64_t wParam = static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(c.delta))) << 16;
    auto r = MouseRecords(WM_MOUSEWHEEL_, wParam, Point(-1800, -20), 0, toClient);
    ASSERT_EQ(r.size(), c.n) << c.delta;
    // Skipped for 60 and -119, whose button of 0 is therefore not compared.
    for (const auto& e : r) {
      EXPECT_EQ(e.Button, c.button);
      EXPECT_EQ(e.Direction, 3);
      EXPECT_EQ(e.X, 100.0f);
      EXPECT_EQ(e.Y, 30.0f);
    }
  }
}

}  // namespace
}  // namespace grevel::shell::win32
