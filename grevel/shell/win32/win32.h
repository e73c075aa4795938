// The Windows shell's message thread (Windows only): one thread owns every window and runs
// every drawing command; a hidden message-only screen window takes the shell's private
// messages. Other tasks reach the thread through SendMessageW, which waits until the message
// has been handled.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <functional>

#include "base/result.h"
#include "grevel/shell/screen/screen.h"

namespace grevel::shell::win32 {

// The message thread's links to the shell window records, set once at start-up.
struct Hooks {
  std::function<void(HWND, uint32_t stage)> lifecycle;
  std::function<void(HWND, const screen::WindowSizeEvent&)> size;
  std::function<void(HWND, bool external)> paint;
  std::function<void(HWND, const screen::WindowKeyEvent&)> key;
  std::function<void(HWND, const screen::WindowMouseEvent&)> mouse;
};
void SetHooks(Hooks hooks);

// Handlers of private messages, registered before the loop starts; the message's result is 0.
using MsgHandler = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
uint32_t AddScreenMsg(MsgHandler handler);
uint32_t AddWindowMsg(MsgHandler handler);

// Makes the screen window: "init common failed: ..." or "init screen window failed: ...".
base::Result<HWND> NewScreen();

// Runs f on a task of its own and the message loop on the calling thread until f has
// returned. When the loop fails, its error is returned at once (f may still run).
base::Result<void> Main(HWND screenHWND, std::function<void()> f);

// Creates a hidden window on the message thread: "failed to register window: ..." or the
// system's error.
base::Result<HWND> NewWindow(HWND screenHWND, const screen::WindowGenerator& opts);

// SendMessageW to the screen window.
LRESULT SendScreenMessage(HWND screenHWND, UINT msg, WPARAM wParam, LPARAM lParam);

// The text and number of the calling thread's last system error; an error number of 0 reads
// as the invalid-argument error.
base::Error LastError(const char* what);
std::string ErrorText(DWORD code);

}  // namespace grevel::shell::win32

#endif  // _WIN32
