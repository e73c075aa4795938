// Game pads on Windows: XInput, loaded by name at run time from the first of its DLLs that
// loads.
#include <windows.h>

#include <mutex>

#include <fmt/format.h>

#include "grevel/joystick/joystick.h"
#include "grevel/shell/win32/win32.h"

namespace grevel::joystick {
namespace {

// XInput fills this memory directly, so the field order and widths must stay those of its own
// XINPUT_GAMEPAD: 12 bytes in all.
struct XInputGamepad {
  WORD wButtons;
  BYTE bLeftTrigger;
  BYTE bRightTrigger;
  SHORT sThumbLX;
  SHORT sThumbLY;
  SHORT sThumbRX;
  SHORT sThumbRY;
};
// Mirrors XINPUT_STATE in the same way: the 4-byte packet number comes first, then the gamepad, 16
// bytes together.
struct XInputState {
  DWORD dwPacketNumber;
  XInputGamepad Gamepad;
};

using GetStateFn = DWORD(WINAPI*)(DWORD, XInputState*);
using EnableFn = void(WINAPI*)(BOOL);

class XInputSource : public PadSource {
 public:
  base::Result<void> Init() override {
    std::scoped_lock lock(mu_);
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinputuap.dll"}) {
      HMODULE m = LoadLibraryW(name);
      if (m == nullptr) continue;
      getState_ = reinterpret_cast<GetStateFn>(reinterpret_cast<void*>(GetProcAddress(m, "XInputGetState")));
      enable_ = reinterpret_cast<EnableFn>(reinterpret_cast<void*>(GetProcAddress(m, "XInputEnable")));
      // Loading is not enough: a DLL without XInputGetState is passed over for the next name. A
      // missing XInputEnable does not fail Init; it is reported by Enable.
      if (getState_ != nullptr) return base::Ok();
    }
    return base::Error("Unable to find xinput dll");
  }

  uint32_t Get(uint32_t index, RawState& out) override {
    GetStateFn get;
    {
      std::scoped_lock lock(mu_);
      // The pointer is copied under the lock and called outside it, so a slow XInput call does not
      // hold up other callers. It is null until Init succeeds.
      get = getState_;
    }
    if (get == nullptr) return ERROR_DEVICE_NOT_CONNECTED;
    XInputState s{};
    DWORD r = get(index, &s);
    // XInput's own error code is passed on for ErrorText, and out keeps its former contents.
    if (r != 0) return r;
    // The values are matched by position, so this list must follow RawState's field order.
    // XInput's y axes already grow upwards and need no turning.
    out = RawState{s.dwPacketNumber,   s.Gamepad.wButtons, s.Gamepad.bLeftTrigger, s.Gamepad.bRightTrigger,
                   s.Gamepad.sThumbLX, s.Gamepad.sThumbLY, s.Gamepad.sThumbRX,     s.Gamepad.sThumbRY};
    return 0;
  }

  base::Result<void> Enable() override {
    EnableFn en;
    {
      std::scoped_lock lock(mu_);
      en = enable_;
    }
    if (en == nullptr) return base::Error("XInputEnable is not available");
    en(TRUE);
    return base::Ok();
  }

  std::string ErrorText(uint32_t code) override { return shell::win32::ErrorText(code); }

 private:
  std::mutex mu_;
  GetStateFn getState_ = nullptr;
  EnableFn enable_ = nullptr;
};

}  // namespace

std::shared_ptr<PadSource> PlatformSource() {
  static auto s = std::make_shared<XInputSource>();
  return s;
}

}  // namespace grevel::joystick
