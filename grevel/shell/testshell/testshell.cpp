/*
 * Keeps a whole screen in memory: windows, textures and buffers are pixel images that can be read
 * back after drawing. Screen makes these objects and can be told to fail; Window turns the
 * program's calls and the simulated user's actions into records on its queue. A window, a texture
 * and the screen each have a mutex for their state, while one set of counters is shared by the
 * screen and its buffers. Main runs the given function as a task and waits for it.
 */
#include "grevel/shell/testshell/testshell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "grevel/render/blend.h"
#include "grevel/shell/drawer/pixels.h"
#include "grevel/shell/drawer/scale.h"
#include "grevel/task/pool.h"
#include "grevel/task/signal.h"

namespace grevel::shell::testshell {
namespace {

screen::Rect2 RectOf(screen::Point2 size) { return screen::Rect2{{0, 0}, size}; }

}  // namespace

// ---- buffers ----

Image::Image(screen::Point2 size, std::shared_ptr<Counters> counters)
    : size_(size),
      img_(static_cast<int>(size.X()), static_cast<int>(size.Y())),
      counters_(std::move(counters)) {
  // The shared_ptr keeps the counters alive for a buffer that outlasts its screen. imagesMade is
  // never lowered, while Release takes the two live counts down again.
  counters_->liveImages++;
  counters_->imagesMade++;
  counters_->liveImageBytes += static_cast<int64_t>(img_.pix.size());
}

Image::~Image() { Release(); }

screen::Rect2 Image::Bounds() const { return RectOf(size_); }

void Image::Release() {
  // The destructor calls Release as well, so without this flag an explicit Release would be
  // counted twice.
  if (released_) return;
  released_ = true;
  counters_->liveImages--;
  // Has to come before img_ is replaced, which drops the pixels this size is read from.
  counters_->liveImageBytes -= static_cast<int64_t>(img_.pix.size());
  img_ = render::Image();
}

// ---- textures ----

Texture::Texture(screen::Point2 size)
    : size_(size), img_(static_cast<int>(size.X()), static_cast<int>(size.Y())) {}

screen::Rect2 Texture::Bounds() const { return RectOf(size_); }

void Texture::Fill(screen::Rect2 dr, render::Color c, screen::Op op) {
  std::scoped_lock lock(mu_);
  // Corners are clipped as 64-bit values before the narrowing to int, so a far-off rectangle
  // cannot wrap round. On a 10-pixel-wide image, Min.X = -5 and Max.X = 20 become 0 and 10.
  int x0 = static_cast<int>(std::clamp<int64_t>(dr.Min.X(), 0, img_.width));
  int y0 = static_cast<int>(std::clamp<int64_t>(dr.Min.Y(), 0, img_.height));
  int x1 = static_cast<int>(std::clamp<int64_t>(dr.Max.X(), 0, img_.width));
  int y1 = static_cast<int>(std::clamp<int64_t>(dr.Max.Y(), 0, img_.height));
  render::Pixel p = render::Premultiply(c);
  if (op == screen::Over) {
    render::FillOver(img_, x0, y0, x1 - x0, y1 - y0, p);
  } else if (op == screen::Src) {
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) img_.Set(x, y, p);
    }
  }
}

void Texture::Upload(screen::Point2 dp, screen::Image& src, screen::Rect2 sr) {
  std::scoped_lock lock(mu_);
  drawer::CopyRect(drawer::View(img_), dp, drawer::View(src.RGBA()), sr, false);
}

render::Image Texture::Pixels() const {
  std::scoped_lock lock(mu_);
  return img_;
}

// ---- the window ----

Window::Window(const screen::WindowGenerator& opts, screen::Point2 monitor)
    : monitor_(monitor),
      pos_(opts.X, opts.Y),
      title_(opts.Title),
      borderless_(opts.Borderless),
      topMost_(opts.TopMost),
      restoreSize_(opts.Width, opts.Height) {
  // A 320x200 window starts with these records: size, paint, dead to visible, visible to focused,
  // size. A full-screen start on a monitor of another size puts a second size and paint before the
  // lifecycle records.
  std::scoped_lock lock(mu_);
  // Sizing the new window reports its size, and a full-screen start reports the monitor's.
  ResizeLocked(opts.Width, opts.Height);
  // restoreSize_ already holds the size asked for, so a later SetFullScreen(false) returns to it.
  if (opts.Fullscreen) {
    fullscreen_ = true;
    ResizeLocked(monitor_.X(), monitor_.Y());
  }
  // Shown, then focused on showing, then the size of the shown window.
  queue_.Send(screen::WindowLifecycleEvent{screen::StageDead, screen::StageVisible, {}});
  queue_.Send(screen::WindowLifecycleEvent{screen::StageVisible, screen::StageFocused, {}});
  focused_ = true;
  queue_.Send(screen::WindowSizeEvent{surface_.width, surface_.height, float(surface_.width),
                                      float(surface_.height), 1.0f, 0});
}

// The caller must hold mu_. A new size replaces the surface and loses what was drawn, so a paint
// record follows the size record; an unchanged size keeps the pixels and sends the size alone.
void Window::ResizeLocked(int64_t w, int64_t h) {
  if (w == surface_.width && h == surface_.height && !surface_.pix.empty()) {
    queue_.Send(screen::WindowSizeEvent{w, h, float(w), float(h), 1.0f, 0});
    return;
  }
  surface_ = render::Image(static_cast<int>(w), static_cast<int>(h));
  queue_.Send(screen::WindowSizeEvent{w, h, float(w), float(h), 1.0f, 0});
  queue_.Send(screen::WindowPaintEvent{false});
}

// Drawing lands on surface_ at once, so there is nothing left to do here but count the call.
void Window::Publish() { publishes_++; }

void Window::Release() {
  std::scoped_lock lock(mu_);
  // Only the flag changes and no record is sent: the surface stays readable through Surface and
  // PixelAt, while Upload and Draw do nothing from now on.
  released_ = true;
}

void Window::Scale(screen::Rect2 dr, screen::Texture& src, screen::Rect2 sr, screen::Op op,
                   const screen::DrawOptions& opts) {
  // Passes the window itself rather than its surface and takes no lock here, since a call back
  // into Draw would need mu_.
  drawer::Scale(*this, dr, src, sr, op, opts);
}

void Window::Upload(screen::Point2 dp, screen::Image& src, screen::Rect2 sr) {
  std::scoped_lock lock(mu_);
  if (released_) return;
  drawer::CopyRect(drawer::View(surface_), dp, drawer::View(src.RGBA()), sr, false);
}

void Window::Draw(const screen::Affine& m, screen::Texture& srcTex, screen::Rect2 sr, screen::Op op,
                  const screen::DrawOptions&) {
  if (op != screen::Over && op != screen::Src) return;
  // A texture from another shell has no pixels to read here, so it draws nothing and is not
  // counted in draws_.
  auto* tex = dynamic_cast<Texture*>(&srcTex);
  if (tex == nullptr) return;
  // Locking both in one step avoids a deadlock with a thread that takes the same two mutexes in
  // the other order.
  std::scoped_lock lock(mu_, tex->mu_);
  if (released_) return;
  draws_++;
  drawer::DrawAffine(drawer::View(surface_), m, drawer::View(tex->img_), sr, op == screen::Over);
}

base::Result<void> Window::MoveWindow(int64_t x, int64_t y, int64_t w, int64_t h) {
  std::scoped_lock lock(mu_);
  // Checked before the size, so a released window answers Ok even to 0x0.
  if (released_) return base::Ok();
  if (w <= 0 || h <= 0) return base::Errorf("window size {}x{} is not positive", w, h);
  pos_ = screen::Point2(x, y);
  ResizeLocked(w, h);
  return base::Ok();
}

base::Result<void> Window::SetFullScreen(bool on) {
  std::scoped_lock lock(mu_);
  if (released_) return base::Ok();
  if (borderless_) return base::Error("cannot combine borderless and fullscreen");
  if (on) {
    // Saved only on the way in. For a 640x480 window on a 1920x1080 monitor, a second
    // SetFullScreen(true) would otherwise store 1920x1080, and leaving full screen would not
    // shrink the window.
    if (!fullscreen_) restoreSize_ = screen::Point2(surface_.width, surface_.height);
    fullscreen_ = true;
    ResizeLocked(monitor_.X(), monitor_.Y());
  } else if (fullscreen_) {
    fullscreen_ = false;
    ResizeLocked(restoreSize_.X(), restoreSize_.Y());
  }
  return base::Ok();
}

base::Result<void> Window::SetBorderless(bool on) {
  std::scoped_lock lock(mu_);
  if (released_) return base::Ok();
  // With the matching check in SetFullScreen, this keeps either setter from turning its mode on
  // while the other is on.
  if (fullscreen_) return base::Error("cannot combine borderless and fullscreen");
  borderless_ = on;
  return base::Ok();
}

base::Result<void> Window::SetIcon(const render::Image& icon) {
  std::scoped_lock lock(mu_);
  icon_ = screen::Point2(icon.width, icon.height);
  return base::Ok();
}

base::Result<void> Window::SetTitle(std::string_view title) {
  std::scoped_lock lock(mu_);
  title_ = screen::sanitizeUTF8(title, 4096);
  return base::Ok();
}

base::Result<void> Window::SetTopMost(bool on) {
  std::scoped_lock lock(mu_);
  topMost_ = on;
  return base::Ok();
}

base::Result<void> Window::HideCursor() {
  std::scoped_lock lock(mu_);
  cursorHidden_ = true;
  return base::Ok();
}

void Window::UserResize(int64_t w, int64_t h) {
  std::scoped_lock lock(mu_);
  // Takes the same path as a resize by the program, so a changed size also brings a paint record.
  ResizeLocked(w, h);
}

void Window::UserFocus(bool focused) {
  std::scoped_lock lock(mu_);
  // A repeated state sends nothing, so focus records alternate, starting from the focused state
  // the constructor leaves.
  if (focused == focused_) return;
  focused_ = focused;
  if (focused) {
    queue_.Send(screen::WindowLifecycleEvent{screen::StageVisible, screen::StageFocused, {}});
  } else {
    queue_.Send(screen::WindowLifecycleEvent{screen::StageFocused, screen::StageVisible, {}});
  }
}

// Only reports the close: released_ is untouched, and the window keeps taking calls until the
// program releases it.
void Window::UserClose() {
  std::scoped_lock lock(mu_);
  queue_.Send(screen::WindowLifecycleEvent{
      focused_ ? screen::StageFocused : screen::StageVisible, screen::StageDead, {}});
}

// Returns a copy made under the lock, so later drawing does not change the picture a test is
// looking at.
render::Image Window::Surface() const {
  std::scoped_lock lock(mu_);
  return surface_;
}
render::Pixel Window::PixelAt(int x, int y) const {
  std::scoped_lock lock(mu_);
  return surface_.At(x, y);
}
screen::Point2 Window::ClientSize() const {
  std::scoped_lock lock(mu_);
  return screen::Point2(surface_.width, surface_.height);
}
screen::Point2 Window::Position() const {
  std::scoped_lock lock(mu_);
  return pos_;
}
std::string Window::Title() const {
  std::scoped_lock lock(mu_);
  return title_;
}
bool Window::IsFullScreen() const {
  std::scoped_lock lock(mu_);
  return fullscreen_;
}
bool Window::IsBorderless() const {
  std::scoped_lock lock(mu_);
  return borderless_;
}
bool Window::IsTopMost() const {
  std::scoped_lock lock(mu_);
  return topMost_;
}
bool Window::CursorHidden() const {
  std::scoped_lock lock(mu_);
  return cursorHidden_;
}
bool Window::Released() const {
  std::scoped_lock lock(mu_);
  return released_;
}
screen::Point2 Window::IconSize() const {
  std::scoped_lock lock(mu_);
  return icon_;
}

// ---- the screen ----

Screen::Screen(screen::Point2 monitor) : monitor_(monitor), counters_(std::make_shared<Counters>()) {}

// While an error is set, NewImage, NewTexture and NewWindow return it ahead of their own checks;
// nullopt lifts it.
void Screen::FailWith(std::optional<base::Error> err) {
  std::scoped_lock lock(mu_);
  fail_ = std::move(err);
}

// Compares n with the buffers made so far, not those still alive: with n = 3 the first three
// succeed and the fourth fails, even if the others were released. A negative n sets no limit.
void Screen::FailImagesFrom(int64_t n) {
  std::scoped_lock lock(mu_);
  failImagesFrom_ = n;
}

base::Result<std::shared_ptr<screen::Image>> Screen::NewImage(screen::Point2 size) {
  {
    std::scoped_lock lock(mu_);
    if (fail_) return *fail_;
    if (failImagesFrom_ >= 0 && counters_->imagesMade.load() >= failImagesFrom_) {
      return base::Error("out of buffer memory");
    }
  }
  // Sides from 0 to 32768 pass, both ends included; NewWindow, in contrast, turns down 0.
  if (size.X() < 0 || size.Y() < 0 || size.X() > 1 << 15 || size.Y() > 1 << 15) {
    return base::Errorf("buffer size {}x{} is out of range", size.X(), size.Y());
  }
  return std::shared_ptr<screen::Image>(std::make_shared<Image>(size, counters_));
}

base::Result<std::shared_ptr<screen::Texture>> Screen::NewTexture(screen::Point2 size) {
  {
    std::scoped_lock lock(mu_);
    if (fail_) return *fail_;
  }
  if (size.X() < 0 || size.Y() < 0 || size.X() > 1 << 15 || size.Y() > 1 << 15) {
    return base::Errorf("texture size {}x{} is out of range", size.X(), size.Y());
  }
  counters_->texturesMade++;
  return std::shared_ptr<screen::Texture>(std::make_shared<Texture>(size));
}

base::Result<std::shared_ptr<screen::Window>> Screen::NewWindow(const screen::WindowGenerator& opts) {
  std::scoped_lock lock(mu_);
  if (fail_) return *fail_;
  // Noted before the size check, so WindowsAsked also lists requests refused for their size, but
  // not those stopped by fail_.
  asked_.push_back(opts);
  if (opts.Width <= 0 || opts.Height <= 0 || opts.Width > 1 << 15 || opts.Height > 1 << 15) {
    return base::Errorf("window size {}x{} is out of range", opts.Width, opts.Height);
  }
  // This reference keeps the window readable after the program drops its own, until the next
  // successful NewWindow replaces it.
  last_ = std::make_shared<Window>(opts, monitor_);
  return std::shared_ptr<screen::Window>(last_);
}

std::shared_ptr<Window> Screen::LastWindow() const {
  std::scoped_lock lock(mu_);
  return last_;
}

std::vector<screen::WindowGenerator> Screen::WindowsAsked() const {
  std::scoped_lock lock(mu_);
  return asked_;
}

void Main(Screen& s, const driver::MainFunc& f) {
  task::Signal done;
  // s and f can be captured by reference because Wait holds this frame until f has returned. done
  // is copied, since Main may already be returning while the task is still inside Close.
  task::Go([&s, &f, done] {
    f(s);
    done.Close();
  });
  done.Wait();
}

}  // namespace grevel::shell::testshell
