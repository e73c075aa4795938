/*
 * Owns the windows on one thread: its loop takes messages, and two maps of handlers, one for each
 * window procedure, turn them into hook calls or registered work. NewScreen and Main belong on the
 * same thread, because a window's messages go to the thread that created it. Main posts a numbered
 * message that starts f on a task, and the loop ends when that task sends MsgQuit. NewWindow sends
 * its request to the loop and waits. The maps and hooks are read without a lock, so SetHooks,
 * AddScreenMsg and AddWindowMsg must run before the loop.
 */
#include "grevel/shell/win32/win32.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "grevel/dlog/dlog.h"
#include "grevel/shell/win32/translate.h"
#include "grevel/task/pool.h"

namespace grevel::shell::win32 {
namespace {

// Called without a check, so every hook must be set before messages arrive; calling an empty
// std::function throws.
Hooks gHooks;
MessageAllocator gUserWM;
MainCounter gMains;
std::atomic<uint32_t> gWindowClasses{0};
std::atomic<uint32_t> gScreenClasses{0};
HICON gIcon = nullptr;
HCURSOR gCursor = nullptr;
HKL gKeyboardLayout = nullptr;  // the message thread's only

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
std::unordered_map<UINT, Handler> gWindowMessages;  // complete before the loop starts
std::unordered_map<UINT, MsgHandler> gScreenMessages;
std::shared_mutex gMainFuncsMu;
std::map<UINT, std::function<void()>> gMainFuncs;

// Sits on NewWindow's stack while its address travels in lParam, which works because the send
// returns only after handling. The message thread fills in either w or err.
struct NewWindowParams {
  const screen::WindowGenerator* opts;
  HWND w = nullptr;
  std::wstring klass;
  std::optional<base::Error> err;
};

std::wstring Widen(std::string_view s) {
  // Handled apart because MultiByteToWideChar fails on a length of 0. With an explicit length no
  // terminator is counted, so n is the exact size.
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Logs one failure of a kind the first time only; the frame or command is skipped.
void LogOnce(std::atomic<bool>& said, const base::Error& err) {
  if (!said.exchange(true)) dlog::Error(err);
}
std::atomic<bool> gClientRectSaid{false};
std::atomic<bool> gKeyStateSaid{false};

void SendSize(HWND hwnd) {
  RECT r;
  if (GetClientRect(hwnd, &r) == 0) {
    LogOnce(gClientRectSaid, LastError("win32: cannot read the client rectangle"));
    return;
  }
  gHooks.size(
      hwnd, screen::WindowSizeEvent{r.right - r.left, r.bottom - r.top, static_cast<float>(r.right - r.left),
                                    static_cast<float>(r.bottom - r.top), 1.0f, 0});
}

int32_t ReadRune(UINT vk, UINT scan) {
  BYTE state[256];
  // Key state belongs to the calling thread, so this has to run on the message thread.
  if (GetKeyboardState(state) == 0) {
    LogOnce(gKeyStateSaid, LastError("win32"));
    return -1;
  }
  WCHAR buf[4];
  int n = ToUnicodeEx(vk, scan, state, buf, 4, 0, gKeyboardLayout);
  static_assert(sizeof(WCHAR) == sizeof(uint16_t));
  return FirstRune(reinterpret_cast<const uint16_t*>(buf), n);
}

uint32_t Modifiers() {
  // GetKeyState follows the messages taken so far, so the modifiers match the message being
  // handled, not the keys right now.
  return KeyModifiers([](int vk) { return static_cast<int16_t>(GetKeyState(vk)); });
}

LRESULT KeyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int32_t rune = ReadRune(static_cast<UINT>(wParam), ScanCode(lParam));
  // Reported before the default handling, so Alt+F4 gives its key record ahead of the close it
  // causes.
  gHooks.key(hwnd, KeyRecord(msg, wParam, lParam, rune, Modifiers()));
  // System keys get the default handling only for Alt+F4 (which closes the window), so
  // F10 and Alt alone do not open the window menu.
  if (SystemKeyToDefault(msg, wParam)) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return 0;
}

LRESULT MouseMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto records = MouseRecords(msg, wParam, lParam, Modifiers(), [hwnd](int32_t& x, int32_t& y) {
    POINT p{x, y};
    ScreenToClient(hwnd, &p);
    x = p.x;
    y = p.y;
  });
  for (const auto& r : records) gHooks.mouse(hwnd, r);
  return 0;
}

void InitWindowMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto focus = [](uint32_t stage) {
      return [stage](HWND h, UINT m, WPARAM w, LPARAM l) {
        gHooks.lifecycle(h, stage);
        return DefWindowProcW(h, m, w, l);
      };
    };
    gWindowMessages[WM_SETFOCUS] = focus(screen::StageFocused);
    gWindowMessages[WM_KILLFOCUS] = focus(screen::StageVisible);
    gWindowMessages[WM_PAINT] = [](HWND h, UINT m, WPARAM w, LPARAM l) {
      gHooks.paint(h, false);
      // The default handling validates the window; without it WM_PAINT would keep coming.
      return DefWindowProcW(h, m, w, l);
    };
    // The hook runs first, while the window still exists; the default handling then destroys it.
    gWindowMessages[WM_CLOSE] = focus(screen::StageDead);
    gWindowMessages[WM_WINDOWPOSCHANGED] = [](HWND h, UINT, WPARAM, LPARAM l) -> LRESULT {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(l);
      // Plain moves carry SWP_NOSIZE and report nothing. As the default handling is left out,
      // WM_SIZE and WM_MOVE are not sent.
      if ((pos->flags & SWP_NOSIZE) == 0) SendSize(h);
      return 0;
    };
    gWindowMessages[WM_INPUTLANGCHANGE] = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
      gKeyboardLayout = GetKeyboardLayout(0);
      return 0;
    };
    for (UINT m : {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}) gWindowMessages[m] = KeyMessage;
    // 515, 518 and 521 are double clicks, which a class without CS_DBLCLKS does not get: the
    // second press comes as an ordinary button-down message.
    for (UINT m : {512u, 513u, 514u, 516u, 517u, 519u, 520u, 522u}) gWindowMessages[m] = MouseMessage;
    gWindowMessages[MsgShow] = [](HWND h, UINT, WPARAM, LPARAM) -> LRESULT {
      // Comes before ShowWindow, which can send WM_SETFOCUS before it returns; the visible stage
      // must precede the focused one.
      gHooks.lifecycle(h, screen::StageVisible);
      ShowWindow(h, SW_SHOWDEFAULT);
      SendSize(h);
      return 0;
    };
  });
}

LRESULT CALLBACK WindowWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = gWindowMessages.find(msg);
  if (it != gWindowMessages.end()) return it->second(hwnd, msg, wParam, lParam);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void CreateOnThisThread(NewWindowParams& p) {
  const std::wstring title = Widen(p.opts->Title);
  // No WS_VISIBLE, so the window stays hidden until MsgShow.
  HWND w = CreateWindowExW(p.opts->TopMost ? WS_EX_TOPMOST : 0, p.klass.c_str(), title.c_str(),
                           WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           nullptr, nullptr, nullptr, nullptr);
  if (w == nullptr) {
    p.err = LastError("CreateWindowEx");
    return;
  }
  p.w = w;
}

LRESULT CALLBACK ScreenWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == MsgCreateWindow) CreateOnThisThread(*reinterpret_cast<NewWindowParams*>(lParam));
  // PostQuitMessage ends the loop of the calling thread, so the task has to send MsgQuit here
  // rather than call it itself.
  if (msg == MsgQuit) PostQuitMessage(0);
  {
    std::shared_lock lock(gMainFuncsMu);
    auto it = gMainFuncs.find(msg);
    if (it != gMainFuncs.end()) {
      // Copied, so the task needs neither the map nor the lock.
      auto f = it->second;
      // On this thread f would hold up the loop until it returned.
      task::Go([f, hwnd] {
        f();
        SendMessageW(hwnd, MsgQuit, 0, 0);
      });
      return 0;
    }
  }
  auto it = gScreenMessages.find(msg);
  if (it != gScreenMessages.end()) {
    it->second(hwnd, msg, wParam, lParam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

base::Result<void> RegisterClass(const std::wstring& name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hIcon = gIcon;
  wc.hCursor = gCursor;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name.c_str();
  if (RegisterClassExW(&wc) == 0) return LastError("RegisterClass");
  return base::Ok();
}

}  // namespace

std::string ErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a new buffer's address in buf, hence the
  // cast and the LocalFree below.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) {
    int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  }
  if (buf != nullptr) LocalFree(buf);
  if (out.empty()) out = fmt::format("system error {}", code);
  return out;
}

base::Error LastError(const char* what) {
  // Read first, as later system calls, ErrorText's among them, may overwrite it.
  DWORD code = GetLastError();
  if (code == 0) code = ERROR_INVALID_PARAMETER;
  return base::Error(fmt::format("{}: {}", what, ErrorText(code)));
}

void SetHooks(Hooks hooks) { gHooks = std::move(hooks); }

uint32_t AddScreenMsg(MsgHandler handler) {
  uint32_t m = gUserWM.Next();
  gScreenMessages[m] = std::move(handler);
  return m;
}

uint32_t AddWindowMsg(MsgHandler handler) {
  InitWindowMessages();
  uint32_t m = gUserWM.Next();
  gWindowMessages[m] = [handler = std::move(handler)](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    handler(h, msg, w, l);
    return 0;
  };
  return m;
}

base::Result<HWND> NewScreen() {
  InitWindowMessages();
  // Loaded before any class is registered, since RegisterClass copies these handles into it.
  gIcon = LoadIconW(nullptr, IDI_APPLICATION);
  if (gIcon == nullptr) return base::Wrap(LastError("LoadIcon"), "init common failed");
  gCursor = LoadCursorW(nullptr, IDC_ARROW);
  if (gCursor == nullptr) return base::Wrap(LastError("LoadCursor"), "init common failed");
  // A class name can be registered once per process, so each gets a number: GrevelScreen1, then
  // GrevelScreen2.
  const std::wstring klass = L"GrevelScreen" + std::to_wstring(gScreenClasses.fetch_add(1) + 1);
  if (auto r = RegisterClass(klass, ScreenWndProc); !r.ok())
    return base::Wrap(r.error(), "init screen window failed");
  HWND h = CreateWindowExW(0, klass.c_str(), L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (h == nullptr) return base::Wrap(LastError("CreateWindowEx"), "init screen window failed");
  return h;
}

base::Result<void> Main(HWND screenHWND, std::function<void()> f) {
  // 0 means the calling thread, which is the one about to run the loop.
  gKeyboardLayout = GetKeyboardLayout(0);
  const UINT id = gMains.Next();
  {
    std::unique_lock lock(gMainFuncsMu);
    gMainFuncs[id] = std::move(f);
  }
  // Posted, not sent, so f starts only once the loop below is running.
  PostMessageW(screenHWND, id, 0, 0);
  base::Result<void> result = base::Ok();
  for (;;) {
    MSG m;
    BOOL r = GetMessageW(&m, nullptr, 0, 0);
    // GetMessageW has three outcomes: -1 for an error, 0 for WM_QUIT, anything else a message to
    // dispatch.
    if (r == -1) {
      DWORD code = GetLastError();
      result = base::Error(fmt::format("win32 GetMessage failed: {} {}", ErrorText(code), code));
      break;
    }
    if (r == 0) break;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  DestroyWindow(screenHWND);
  return result;
}

base::Result<HWND> NewWindow(HWND screenHWND, const screen::WindowGenerator& opts) {
  NewWindowParams p;
  p.opts = &opts;
  p.klass = L"GrevelWindow" + std::to_wstring(gWindowClasses.fetch_add(1) + 1);
  if (auto r = RegisterClass(p.klass, WindowWndProc); !r.ok())
    return base::Wrap(r.error(), "failed to register window");
  SendScreenMessage(screenHWND, MsgCreateWindow, 0, reinterpret_cast<LPARAM>(&p));
  if (p.err) return *p.err;
  // Both results are still empty when the message was not handled, for instance because the screen
  // window is gone.
  if (p.w == nullptr) return base::Error("the message thread did not create the window");
  return p.w;
}

LRESULT SendScreenMessage(HWND screenHWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(screenHWND, msg, wParam, lParam);
}

}  // namespace grevel::shell::win32
