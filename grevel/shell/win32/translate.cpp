/*
 * Turns the numbers in Windows keyboard and mouse messages into the shell's event records without
 * calling the system; key state and screen-to-client conversion come in as functions. Key codes
 * are looked up in a table built at compile time, where an entry left at 0 means the key has no
 * code. No function keeps state between calls, so the caller passes the character and modifiers in
 * with each message.
 */
#include "grevel/shell/win32/translate.h"

#include <array>

namespace grevel::shell::win32 {
namespace {

constexpr std::array<uint8_t, 256> MakeKeyTable() {
  std::array<uint8_t, 256> t{};
  // Runs that are consecutive in both numberings are filled by loops: 0x41 + 25 = 0x5A gets 0x04 +
  // 25 = 0x1D.
  for (int i = 0; i < 26; i++) t[0x41 + i] = static_cast<uint8_t>(0x04 + i);
  for (int i = 0; i < 9; i++) t[0x31 + i] = static_cast<uint8_t>(0x1E + i);
  // 0x30 comes before its run as a key code but after it as a usage: 0x1E + 8 is 0x26, then 0x27.
  t[0x30] = 0x27;
  for (int i = 0; i < 12; i++) t[0x70 + i] = static_cast<uint8_t>(0x3A + i);
  for (int i = 0; i < 12; i++) t[0x7C + i] = static_cast<uint8_t>(0x68 + i);
  t[0x08] = 0x2A;
  t[0x09] = 0x2B;
  t[0x0D] = 0x28;
  // Pause has a usage of its own (the match binds it): give it, rather than no code.
  t[0x13] = 0x48;
  t[0x14] = 0x39;
  t[0x1B] = 0x29;
  t[0x20] = 0x2C;
  t[0x21] = 0x4B;
  t[0x22] = 0x4E;
  t[0x23] = 0x4D;
  t[0x24] = 0x4A;
  t[0x25] = 0x50;
  t[0x26] = 0x52;
  t[0x27] = 0x4F;
  t[0x28] = 0x51;
  t[0x2D] = 0x49;
  t[0x2E] = 0x4C;
  t[0x2F] = 0x75;
  // 0x10 and 0x11 share their usages with 0xA0 and 0xA2 below, so the table cannot be inverted.
  t[0x10] = 0xE1;
  t[0x11] = 0xE0;
  t[0x12] = 0xE2;
  t[0xA0] = 0xE1;
  t[0xA1] = 0xE5;
  t[0xA2] = 0xE0;
  t[0xA3] = 0xE4;
  t[0x5B] = 0xE3;
  t[0x5C] = 0xE7;
  t[0x60] = 0x62;
  for (int i = 0; i < 9; i++) t[0x61 + i] = static_cast<uint8_t>(0x59 + i);
  t[0x6A] = 0x55;
  t[0x6B] = 0x57;
  t[0x6D] = 0x56;
  t[0x6E] = 0x37;
  t[0x6F] = 0x54;
  t[0x90] = 0x53;
  t[0xAD] = 0x7F;
  t[0xAE] = 0x81;
  t[0xAF] = 0x80;
  t[0xBA] = 0x33;
  t[0xBB] = 0x2E;
  t[0xBC] = 0x36;
  t[0xBD] = 0x2D;
  t[0xBE] = 0x37;
  t[0xBF] = 0x38;
  t[0xC0] = 0x35;
  t[0xDB] = 0x2F;
  t[0xDC] = 0x31;
  t[0xDD] = 0x30;
  t[0xDE] = 0x34;
  return t;
}

constexpr std::array<uint8_t, 256> kKeyTable = MakeKeyTable();

}  // namespace

uint32_t ConvVirtualKeyCode(uint32_t vk) {
  // Guards the index, since vk may be any 32-bit number.
  if (vk < 8 || vk > 223) return 0;
  return kKeyTable[vk];
}

uint32_t KeyModifiers(const std::function<int16_t(int)>& getKeyState) {
  auto held = [&](int vk) { return (static_cast<uint16_t>(getKeyState(vk)) & 0x80) != 0; };
  uint32_t m = 0;
  if (held(0x10)) m |= 1;
  if (held(0x11)) m |= 2;
  if (held(0x12)) m |= 4;
  if (held(0x5B) || held(0x5C)) m |= 8;
  return m;
}

int32_t FirstRune(const uint16_t* units, int n) {
  if (n <= 0) return -1;
  uint32_t u = units[0];
  if (u < 0xD800 || u > 0xDFFF) return static_cast<int32_t>(u);
  if (u <= 0xDBFF && n >= 2 && units[1] >= 0xDC00 && units[1] <= 0xDFFF) {
    // For example 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return static_cast<int32_t>(0x10000 + ((u - 0xD800) << 10) + (units[1] - 0xDC00));
  }
  return -1;
}

bool IsKeyMessage(uint32_t msg) {
  return msg == WM_KEYDOWN_ || msg == WM_KEYUP_ || msg == WM_SYSKEYDOWN_ || msg == WM_SYSKEYUP_;
}

uint32_t ScanCode(int64_t lParam) {
  return static_cast<uint32_t>((static_cast<uint64_t>(lParam) >> 16) & 0xFF);
}

screen::WindowKeyEvent KeyRecord(uint32_t msg, uint64_t wParam, int64_t lParam, int32_t rune,
                                 uint32_t modifiers) {
  screen::WindowKeyEvent e;
  e.Rune = rune;
  e.Code = ConvVirtualKeyCode(static_cast<uint32_t>(wParam));
  e.Modifiers = modifiers;
  if (msg == WM_KEYDOWN_ || msg == WM_SYSKEYDOWN_) {
    // Bit 30 is read for presses only, because releases carry it too.
    e.Direction = (static_cast<uint64_t>(lParam) & (uint64_t{1} << 30)) != 0 ? 0 : 1;
  } else {
    e.Direction = 2;
  }
  return e;
}

bool SystemKeyToDefault(uint32_t msg, uint64_t wParam) {
  return (msg == WM_SYSKEYDOWN_ || msg == WM_SYSKEYUP_) && wParam == 0x73;  // F4
}

std::vector<screen::WindowMouseEvent> MouseRecords(uint32_t msg, uint64_t wParam, int64_t lParam,
                                                   uint32_t modifiers,
                                                   const std::function<void(int32_t&, int32_t&)>& toClient) {
  std::vector<screen::WindowMouseEvent> out;
  const auto lp = static_cast<uint64_t>(lParam);
  // The signed 16-bit cast keeps points left of or above the origin negative: 0xFFFB becomes -5,
  // not 65531.
  int32_t x = static_cast<int16_t>(lp & 0xFFFF);
  int32_t y = static_cast<int16_t>((lp >> 16) & 0xFFFF);
  screen::WindowMouseEvent e;
  e.Modifiers = modifiers;
  switch (msg) {
    case WM_MOUSEMOVE_:
      e.Direction = 0;
      e.Button = 0;
      break;
    case WM_LBUTTONDOWN_:
    case WM_RBUTTONDOWN_:
    case WM_MBUTTONDOWN_:
      e.Direction = 1;
      break;
    case WM_LBUTTONUP_:
    case WM_RBUTTONUP_:
    case WM_MBUTTONUP_:
      e.Direction = 2;
      break;
    case WM_MOUSEWHEEL_:
      e.Direction = 3;
      break;
    default:
      return out;
  }
  if (msg == WM_LBUTTONDOWN_ || msg == WM_LBUTTONUP_) e.Button = 1;
  if (msg == WM_RBUTTONDOWN_ || msg == WM_RBUTTONUP_) e.Button = 3;
  if (msg == WM_MBUTTONDOWN_ || msg == WM_MBUTTONUP_) e.Button = 2;
  // Must run before X and Y are stored, or the wheel record would keep screen coordinates.
  if (msg == WM_MOUSEWHEEL_) toClient(x, y);
  e.X = static_cast<float>(x);
  e.Y = static_cast<float>(y);
  if (msg != WM_MOUSEWHEEL_) {
    out.push_back(e);
    return out;
  }
  const int32_t delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
  // Truncates toward zero: 240 gives 2 records, -360 gives 3, and 60 or -119 gives none.
  const int32_t n = delta / 120;
  // For n of 0 this picks -2, but the loop then adds no record.
  e.Button = n > 0 ? -1 : -2;
  for (int32_t i = 0; i < (n > 0 ? n : -n); i++) out.push_back(e);
  return out;
}

}  // namespace grevel::shell::win32
