// The Windows shell's message numbers and its keyboard and mouse translation, written over
// plain numbers so that it builds and is tested on every platform. The message thread
// (win32_windows.cpp) feeds it the messages and the system's answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "grevel/shell/screen/screen.h"

namespace grevel::shell::win32 {

// System messages the shell handles.
inline constexpr uint32_t WM_SETFOCUS_ = 7, WM_KILLFOCUS_ = 8, WM_PAINT_ = 15, WM_CLOSE_ = 16,
                          WM_WINDOWPOSCHANGED_ = 71, WM_INPUTLANGCHANGE_ = 81, WM_KEYDOWN_ = 256,
                          WM_KEYUP_ = 257, WM_SYSKEYDOWN_ = 260, WM_SYSKEYUP_ = 261, WM_MOUSEMOVE_ = 512,
                          WM_LBUTTONDOWN_ = 513, WM_LBUTTONUP_ = 514, WM_RBUTTONDOWN_ = 516,
                          WM_RBUTTONUP_ = 517, WM_MBUTTONDOWN_ = 519, WM_MBUTTONUP_ = 520,
                          WM_MOUSEWHEEL_ = 522;

// The shell's private messages: fixed ones, and those handed out at start-up.
inline constexpr uint32_t MsgCreateWindow = 1024;  // screen window: make a window
inline constexpr uint32_t MsgShow = 1025;          // shell window: show it
inline constexpr uint32_t MsgQuit = 1026;          // screen window: end the loop

// Hands out private message numbers from 1027 on, one per request.
class MessageAllocator {
 public:
  uint32_t Next() {
    std::scoped_lock lock(mu_);
    return next_++;
  }

 private:
  std::mutex mu_;
  uint32_t next_ = 1027;
};

// The numbers of Main's function messages: the first is 1029.
class MainCounter {
 public:
  uint32_t Next() { return n_.fetch_add(1) + 1; }

 private:
  std::atomic<uint32_t> n_{1028};
};

// The HID usage ID of a virtual-key code; 0 for keys without one.
uint32_t ConvVirtualKeyCode(uint32_t vk);

// Modifier bits (1 Shift, 2 Control, 4 Alt, 8 Meta) from GetKeyState answers.
uint32_t KeyModifiers(const std::function<int16_t(int)>& getKeyState);

// The first character of up to four UTF-16 units as ToUnicodeEx gave them (its result n);
// -1 when n is 0 or less (nothing, or a dead key) or the units are not valid UTF-16.
int32_t FirstRune(const uint16_t* units, int n);

// Whether a message is one of the key messages the shell turns into records: WM_KEYDOWN,
// WM_KEYUP and their system forms (F10, keys under Alt, Alt itself).
bool IsKeyMessage(uint32_t msg);

// The key record of a key message: direction 1 for a first press, 0 for an automatic repeat
// (bit 30 of lParam), 2 for a release.
screen::WindowKeyEvent KeyRecord(uint32_t msg, uint64_t wParam, int64_t lParam, int32_t rune,
                                 uint32_t modifiers);

// The scan code of a key message: bits 16-23 of lParam.
uint32_t ScanCode(int64_t lParam);

// Whether a system key message also goes to the system's default handling: only Alt+F4
// does, so F10 and Alt alone no longer open the window menu.
bool SystemKeyToDefault(uint32_t msg, uint64_t wParam);

// The records of one mouse message. toClient converts a screen point (wheel messages carry
// one) to client coordinates in place; it is not called for other messages.
std::vector<screen::WindowMouseEvent> MouseRecords(uint32_t msg, uint64_t wParam, int64_t lParam,
                                                   uint32_t modifiers,
                                                   const std::function<void(int32_t&, int32_t&)>& toClient);

}  // namespace grevel::shell::win32
