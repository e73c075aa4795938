// The Windows shell's window logic, written over a small table of system calls so that it
// builds and is tested everywhere: buffer checks and bitmap headers, the upload swap counter,
// the destination rectangles of drawing commands, colour references, lifecycle and size
// de-duplication, client-area sizing, full screen and borderless, and the window icon.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "grevel/render/image.h"
#include "grevel/shell/screen/screen.h"

namespace grevel::shell::windriver {

// A rectangle as Windows keeps it: left, top, right, bottom.
struct WinRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const WinRect&, const WinRect&) = default;
};

// Fails with "windriver: invalid buffer size (w,h)" when either side, taken as unsigned,
// exceeds 2^31 - 1 (so a negative one too), or when w × h × 4 does.
base::Result<void> CheckBufferSize(int64_t w, int64_t h);

// The 40-byte BITMAPINFOHEADER of a top-down 32-bit w × h bitmap.
std::array<uint8_t, 40> BitmapHeader(int32_t w, int32_t h);

// Counts the uploads of one buffer under way: the first to start swaps its bytes to blue,
// green, red, alpha, the last to end swaps them back.
class UploadSwap {
 public:
  void Pre(std::span<uint8_t> bytes);
  void Post(std::span<uint8_t> bytes);
  uint32_t Uploads();

 private:
  std::mutex mu_;
  uint32_t nUpload_ = 0;
};

// How a drawing command reaches the window: through a world transform (general), or as a
// copy or a stretch onto dr.
struct DrawPlan {
  enum Kind { General, Copy, Stretch } kind = Copy;
  screen::Rect2 dr;
};
DrawPlan PlanDraw(const screen::Affine& m, screen::Rect2 sr);

// A colour reference (red in the low byte) of 16-bit premultiplied components.
uint32_t ColorRef(uint16_t r, uint16_t g, uint16_t b);

// Window styles: the overlapped window with WS_CLIPSIBLINGS and WS_VISIBLE, the window edge
// (and top-most), and the bits full screen and borderless clear.
inline constexpr uint32_t kWindowStyle = 0xCF0000u | 0x04000000u | 0x10000000u;
inline constexpr uint32_t kExStyle = 0x100, kExStyleTopMost = 0x108;
inline constexpr uint32_t kStyleMask = 0xC40000, kExStyleMask = 0x20301;

// What the window's record says about its lifecycle and size, and what it queues.
class EventFilter {
 public:
  // Queues the change to stage unless the window is already there; true when the window is
  // to be released (the new stage is dead).
  bool Lifecycle(uint32_t stage, const std::function<void(std::any)>& queue);
  // Queues the size, and a paint event when it differs from the last.
  void Size(const screen::WindowSizeEvent& sz, const std::function<void(std::any)>& queue);

 private:
  screen::WindowSizeEvent sz_{0, 0, 0, 0, 0, 0};
  uint32_t lifecycleStage_ = screen::StageDead;
};

// The size record of a client rectangle.
screen::WindowSizeEvent SizeOf(const WinRect& client);

// The system calls window management needs. Errors come back as base errors.
struct WindowCalls {
  std::function<base::Result<WinRect>()> GetWindowRect;
  std::function<base::Result<WinRect>()> GetClientRect;
  std::function<base::Result<void>(int32_t x, int32_t y, int32_t w, int32_t h, bool repaint)> MoveWindow;
  std::function<void(int32_t x, int32_t y, int32_t w, int32_t h)> SetWindowPos;  // flags 0x34
  std::function<void(uint32_t style, uint32_t exStyle)> SetStyles;
  std::function<bool()> IsZoomed;
  std::function<void(uint32_t command)> SysCommand;  // SC_RESTORE, SC_MAXIMIZE
  std::function<WinRect()> MonitorRect;              // the nearest monitor
};

inline constexpr uint32_t kScRestore = 0xF120, kScMaximize = 0xF030;

// The outer rectangle that gives a client area of exactly opts.Width × opts.Height; fails
// with "Invalid inputs to ResizeClientRect" for a size that is not positive.
base::Result<void> ResizeClientRect(const WindowCalls& sys, const screen::WindowGenerator& opts);

// Full screen and borderless, which exclude each other.
class WindowState {
 public:
  explicit WindowState(bool topMost) : exStyle_(topMost ? kExStyleTopMost : kExStyle) {}
  base::Result<void> SetFullScreen(const WindowCalls& sys, bool on);
  base::Result<void> SetBorderless(const WindowCalls& sys, bool on);
  bool Fullscreen() const { return fullscreen_; }
  bool Borderless() const { return borderless_; }

 private:
  uint32_t style_ = kWindowStyle;
  uint32_t exStyle_;
  bool fullscreen_ = false, borderless_ = false, maximized_ = false;
  WinRect windowRect_, clientRect_;
};

// The icon file: a 6-byte header, one 16-byte entry and the picture as PNG.
std::string EncodeIco(const render::Image& img);

// Sets the window icon through a temporary file "grevelicon<n>.ico" in dir, removed on every
// way out. load reads the file back as an icon and sets it; it returns the system's error
// number (0: none given) and whether it worked.
struct IconLoad {
  bool ok = false;
  uint32_t errorNumber = 0;
  std::string errorText;
};
base::Result<void> SetIconThroughFile(const std::string& dir, const render::Image& img,
                                      const std::function<IconLoad(const std::string& path)>& load);

}  // namespace grevel::shell::windriver
