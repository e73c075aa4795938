// The window shell's contract: what the engine's loops may ask of the platform's windowing.
//
// A shell gives the engine one Screen. From it the engine makes off-screen buffers (Image),
// textures and one window. The engine draws into a buffer's RGBA image, uploads the buffer
// into a texture and has the window stretch the texture onto itself. The window turns its
// system messages into event records (below) queued for the engine's input loop.
//
// Every backend accepts every operation from any thread: window operations are serialised
// by the backend itself.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "grevel/alg/intgeom/intgeom.h"
#include "grevel/render/image.h"

namespace grevel::shell::screen {

using intgeom::Point2;
using intgeom::Rect2;

// Drawing operators: Over composites premultiplied source over destination, Src replaces the
// destination. Any other value draws nothing.
using Op = uint32_t;
inline constexpr Op Over = 0;
inline constexpr Op Src = 1;

// An affine map (a00, a01, a02, a10, a11, a12): (x, y) -> (a00·x + a01·y + a02, a10·x + a11·y + a12).
using Affine = std::array<double, 6>;

// Passed through to the backend and never read.
struct DrawOptions {};

// Lifecycle stages.
inline constexpr uint32_t StageDead = 0;
inline constexpr uint32_t StageAlive = 1;
inline constexpr uint32_t StageVisible = 2;
inline constexpr uint32_t StageFocused = 3;

struct WindowLifecycleEvent {
  uint32_t From = 0;
  uint32_t To = 0;
  std::any DrawContext;  // always empty
};

struct WindowSizeEvent {
  int64_t WidthPx = 0;
  int64_t HeightPx = 0;
  float WidthPt = 0;  // equal to the pixel sizes
  float HeightPt = 0;
  float PixelsPerPt = 1.0f;
  int64_t Orientation = 0;
};

struct WindowPaintEvent {
  bool External = false;
};

struct WindowKeyEvent {
  int32_t Rune = -1;       // the character under the current layout, -1 for none
  uint32_t Code = 0;       // USB HID keyboard usage ID, 0 for none
  uint32_t Modifiers = 0;  // 1 Shift, 2 Control, 4 Alt, 8 Meta
  uint8_t Direction = 0;   // 1 press, 2 release, 0 auto-repeat
};

struct WindowMouseEvent {
  float X = 0;  // client-area pixels
  float Y = 0;
  int32_t Button = 0;  // 0 none, 1 left, 2 middle, 3 right, -1 wheel up, -2 wheel down
  uint32_t Modifiers = 0;
  uint8_t Direction = 0;  // 0 motion, 1 press, 2 release, 3 one wheel step
};

// An off-screen buffer. RGBA() is the memory uploads read: what is drawn there between two
// uploads is what the next upload shows.
class Image {
 public:
  virtual ~Image() = default;
  virtual Rect2 Bounds() const = 0;
  virtual render::Image& RGBA() = 0;
  // Gives the buffer's memory back; the buffer must not be used afterwards. RGBA() of a
  // released buffer is empty.
  virtual void Release() = 0;
  virtual Point2 Size() const = 0;
};

class Texture {
 public:
  virtual ~Texture() = default;
  virtual Rect2 Bounds() const = 0;
  virtual void Fill(Rect2 dr, render::Color c, Op op) = 0;
  virtual void Release() = 0;
  virtual Point2 Size() const = 0;
  // Copies the rectangle sr of src to the point dp of the texture.
  virtual void Upload(Point2 dp, Image& src, Rect2 sr) = 0;
};

// Anything that draws a texture through a matrix.
class SimpleDrawer {
 public:
  virtual ~SimpleDrawer() = default;
  virtual void Draw(const Affine& src2dst, Texture& src, Rect2 sr, Op op, const DrawOptions& opts) = 0;
};

// The shell window.
class Window : public SimpleDrawer {
 public:
  // Blocks until the window's queue holds a record and returns the oldest.
  virtual std::any NextEvent() = 0;
  // Every drawing operation is on the window when it returns, so this adds nothing.
  virtual void Publish() = 0;
  // Closes the window; drawing on it afterwards does nothing and reports no error.
  virtual void Release() = 0;
  // Draws sr of src stretched onto dr of the window.
  virtual void Scale(Rect2 dr, Texture& src, Rect2 sr, Op op, const DrawOptions& opts) = 0;
  // Queues any value on the window's queue.
  virtual void Send(std::any event) = 0;
  // Copies sr of src to the point dp of the window, at once and unscaled.
  virtual void Upload(Point2 dp, Image& src, Rect2 sr) = 0;

  virtual base::Result<void> MoveWindow(int64_t x, int64_t y, int64_t w, int64_t h) = 0;
  virtual base::Result<void> SetFullScreen(bool on) = 0;
  virtual base::Result<void> SetBorderless(bool on) = 0;
  virtual base::Result<void> SetIcon(const render::Image& icon) = 0;
  virtual base::Result<void> SetTitle(std::string_view title) = 0;
  virtual base::Result<void> SetTopMost(bool on) = 0;
  virtual base::Result<void> HideCursor() = 0;
};

// The window's creation options.
struct WindowGenerator {
  int64_t Width = 0;  // client area; both must be positive
  int64_t Height = 0;
  std::string Title;
  bool Fullscreen = false;
  bool Borderless = false;
  bool TopMost = false;
  bool NoScaling = false;  // carried along; backends ignore it
  int64_t X = 0;           // outer window position; 0 lets the system choose that coordinate
  int64_t Y = 0;
};

using WindowOption = std::function<void(WindowGenerator&)>;

WindowOption Dimensions(int64_t width, int64_t height);
// Stores the title cut to a safe prefix of at most 4096 bytes (sanitizeUTF8).
WindowOption Title(std::string_view title);
WindowOption Position(int64_t x, int64_t y);
WindowOption Fullscreen(bool on);
WindowOption Borderless(bool on);
WindowOption TopMost(bool on);

// A generator with every field zero, changed by each option in order.
WindowGenerator NewWindowGenerator(std::initializer_list<WindowOption> options);

// The longest prefix of the first n bytes of text that holds neither a NUL nor a byte that is
// not part of a correctly encoded UTF-8 character. A character cut by the n-byte limit ends the
// text too.
std::string sanitizeUTF8(std::string_view text, size_t n);

class Screen {
 public:
  virtual ~Screen() = default;
  virtual base::Result<std::shared_ptr<Image>> NewImage(Point2 size) = 0;
  virtual base::Result<std::shared_ptr<Texture>> NewTexture(Point2 size) = 0;
  virtual base::Result<std::shared_ptr<Window>> NewWindow(const WindowGenerator& opts) = 0;
};

}  // namespace grevel::shell::screen
