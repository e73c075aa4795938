// An in-memory window shell for tests and benchmarks: buffers and textures are plain images,
// the window keeps a surface of its client size that uploads and scaled draws write into,
// and tests put events on the window's queue themselves. Nothing here needs a display.
//
// Like every shell, it takes each operation from any thread; a window's operations are
// serialised by the window's own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "grevel/shell/driver/driver.h"
#include "grevel/shell/event/deque.h"
#include "grevel/shell/screen/screen.h"

namespace grevel::shell::testshell {

class Screen;

// Counters shared by a screen and everything it made.
struct Counters {
  std::atomic<int64_t> liveImages{0};      // buffers made and not released
  std::atomic<int64_t> liveImageBytes{0};  // their pixel memory
  std::atomic<int64_t> imagesMade{0};
  std::atomic<int64_t> texturesMade{0};
};

class Image : public screen::Image {
 public:
  Image(screen::Point2 size, std::shared_ptr<Counters> counters);
  ~Image() override;
  screen::Rect2 Bounds() const override;
  render::Image& RGBA() override { return img_; }
  void Release() override;
  screen::Point2 Size() const override { return size_; }

 private:
  screen::Point2 size_;
  render::Image img_;
  std::shared_ptr<Counters> counters_;
  bool released_ = false;
};

class Texture : public screen::Texture {
 public:
  explicit Texture(screen::Point2 size);
  screen::Rect2 Bounds() const override;
  void Fill(screen::Rect2 dr, render::Color c, screen::Op op) override;
  void Release() override {}
  screen::Point2 Size() const override { return size_; }
  void Upload(screen::Point2 dp, screen::Image& src, screen::Rect2 sr) override;

  // A copy of the texture's pixels.
  render::Image Pixels() const;

 private:
  friend class Window;
  screen::Point2 size_;
  mutable std::mutex mu_;
  render::Image img_;
};

class Window : public screen::Window {
 public:
  Window(const screen::WindowGenerator& opts, screen::Point2 monitor);

  // The contract.
  std::any NextEvent() override { return queue_.NextEvent(); }
  void Publish() override;
  void Release() override;
  void Scale(screen::Rect2 dr, screen::Texture& src, screen::Rect2 sr, screen::Op op,
             const screen::DrawOptions& opts) override;
  void Send(std::any event) override { queue_.Send(std::move(event)); }
  void Upload(screen::Point2 dp, screen::Image& src, screen::Rect2 sr) override;
  void Draw(const screen::Affine& src2dst, screen::Texture& src, screen::Rect2 sr, screen::Op op,
            const screen::DrawOptions& opts) override;
  base::Result<void> MoveWindow(int64_t x, int64_t y, int64_t w, int64_t h) override;
  base::Result<void> SetFullScreen(bool on) override;
  base::Result<void> SetBorderless(bool on) override;
  base::Result<void> SetIcon(const render::Image& icon) override;
  base::Result<void> SetTitle(std::string_view title) override;
  base::Result<void> SetTopMost(bool on) override;
  base::Result<void> HideCursor() override;

  // What the user does: each queues the records a real window would.
  // Resizes the client area (a size report and a paint report).
  void UserResize(int64_t w, int64_t h);
  // Focus moves to the window or away from it.
  void UserFocus(bool focused);
  // The close button.
  void UserClose();

  // What tests read.
  render::Image Surface() const;
  render::Pixel PixelAt(int x, int y) const;
  screen::Point2 ClientSize() const;
  screen::Point2 Position() const;
  std::string Title() const;
  bool IsFullScreen() const;
  bool IsBorderless() const;
  bool IsTopMost() const;
  bool CursorHidden() const;
  bool Released() const;
  screen::Point2 IconSize() const;
  int64_t Publishes() const { return publishes_.load(); }
  int64_t Draws() const { return draws_.load(); }

 private:
  // Gives the surface a new client size and reports it; the caller holds mu_.
  void ResizeLocked(int64_t w, int64_t h);

  event::Deque queue_;
  screen::Point2 monitor_;
  mutable std::mutex mu_;
  render::Image surface_;
  screen::Point2 pos_;
  std::string title_;
  bool fullscreen_ = false;
  bool borderless_ = false;
  bool topMost_ = false;
  bool cursorHidden_ = false;
  bool released_ = false;
  bool focused_ = false;
  screen::Point2 restoreSize_;
  screen::Point2 icon_;
  std::atomic<int64_t> publishes_{0};
  std::atomic<int64_t> draws_{0};
};

class Screen : public screen::Screen {
 public:
  // monitor: the size a full-screen window takes.
  explicit Screen(screen::Point2 monitor = {1920, 1080});

  base::Result<std::shared_ptr<screen::Image>> NewImage(screen::Point2 size) override;
  base::Result<std::shared_ptr<screen::Texture>> NewTexture(screen::Point2 size) override;
  base::Result<std::shared_ptr<screen::Window>> NewWindow(const screen::WindowGenerator& opts) override;

  // Makes every later operation of this screen fail with err (none: succeed again).
  void FailWith(std::optional<base::Error> err);
  // Makes buffers fail once n of them have been made.
  void FailImagesFrom(int64_t n);

  // The last window made, or null.
  std::shared_ptr<Window> LastWindow() const;
  std::vector<screen::WindowGenerator> WindowsAsked() const;
  const Counters& Stats() const { return *counters_; }

 private:
  screen::Point2 monitor_;
  std::shared_ptr<Counters> counters_;
  mutable std::mutex mu_;
  std::optional<base::Error> fail_;
  int64_t failImagesFrom_ = -1;
  std::shared_ptr<Window> last_;
  std::vector<screen::WindowGenerator> asked_;
};

// A driver over a test screen: runs f with it on a task of its own and returns when f has.
void Main(Screen& s, const driver::MainFunc& f);

}  // namespace grevel::shell::testshell
