/*
 * Runs the window from opening to release and keeps its buffers and picture rectangle in step with
 * its size. lifecycleLoop creates the view buffers, then the shell window, then fits the picture
 * with ChangeWindow, and only then starts the draw and input loops. It sleeps until quitCh closes,
 * waits for both loops and releases the window. The clear buffer and the rectangle are shared
 * under rectMu_, the shell window and exit error under shellMu_.
 */
#include <cmath>

#include "grevel/task/pool.h"
#include "grevel/window.h"

namespace grevel {

void Window::lifecycleLoop(shell::screen::Screen& s) {
  lifecycleStarted_.Close();
  // Must be set before UpdateViewSize, which without a screen only stores the size and makes no
  // buffers.
  screenControl = &s;
  auto fail = [this](base::Error err) {
    exitWithError(std::move(err));
    lifecycleDone_.Close();
  };
  if (auto r = UpdateViewSize(ScreenWidth, ScreenHeight); !r) return fail(r.error());

  // The window is the logical screen times the scale, each side truncated.
  auto width = static_cast<int64_t>(std::trunc(static_cast<double>(ScreenWidth) * config.Screen.Scale));
  // For example, a height of 481 at scale 1.5 is 721.5 and becomes 721.
  auto height = static_cast<int64_t>(std::trunc(static_cast<double>(ScreenHeight) * config.Screen.Scale));
  namespace scr = shell::screen;
  auto made = s.NewWindow(scr::NewWindowGenerator(
      {scr::Dimensions(width, height), scr::Title(config.Title),
       scr::Position(config.Screen.X, config.Screen.Y), scr::Fullscreen(config.Fullscreen),
       scr::Borderless(config.Borderless), scr::TopMost(config.TopMost)}));
  if (!made) return fail(made.error());
  {
    // Stored before ChangeWindow runs, because that fetches the window through ShellWindow and
    // fails if there is none.
    std::scoped_lock lock(shellMu_);
    shellWindow_ = *made;
  }
  if (auto r = ChangeWindow(width, height); !r) {
    // No input loop runs yet to take a close request: end here.
    {
      std::scoped_lock lock(shellMu_);
      exitError_ = r.error();
    }
    quitCh.Close();
    (*made)->Release();
    lifecycleDone_.Close();
    return;
  }

  // A ticker that is already set is kept; otherwise one is made from DrawFrameRate.
  if (!DrawTicker) DrawTicker = std::make_unique<task::Ticker>(DrawPeriod(DrawFrameRate), *drawTime);
  task::Go([this] {
    drawLoop();
    drawDone_.Close();
  });
  task::Go([this] {
    inputLoop();
    inputDone_.Close();
  });

  quitCh.Wait();
  // Both loops must have ended before the window is released, and lifecycleDone_ closes last, so
  // whoever waits on it finds the window gone.
  drawDone_.Wait();
  inputDone_.Wait();
  (*made)->Release();
  lifecycleDone_.Close();
}

base::Result<void> Window::UpdateViewSize(int64_t width, int64_t height) {
  ScreenWidth = width;
  ScreenHeight = height;
  if (screenControl == nullptr) return base::Ok();
  // Image and texture are made as a pair and stored only when both succeed. If the second round
  // fails, the first pair is already replaced.
  for (int i = 0; i < 2; i++) {
    auto img = screenControl->NewImage({width, height});
    if (!img) return img.error();
    auto tex = screenControl->NewTexture((*img)->Size());
    if (!tex) return tex.error();
    winBuffers[static_cast<size_t>(i)] = *img;
    windowTextures[static_cast<size_t>(i)] = *tex;
  }
  return base::Ok();
}

base::Result<void> Window::ChangeWindow(int64_t width, int64_t height) {
  auto w = ShellWindow();
  if (!w || screenControl == nullptr) return base::Error("the window is not open");
  std::shared_ptr<shell::screen::Image> clear;
  {
    std::scoped_lock lock(rectMu_);
    // A size change gets a buffer of the new size; the one for the old size is given back
    // rather than kept for ever, so resizing again and again keeps memory flat.
    if (clearBuffer_ && clearBuffer_->Size() != intgeom::Point2(width, height)) {
      clearBuffer_->Release();
      clearBuffer_.reset();
    }
    if (!clearBuffer_) {
      auto img = screenControl->NewImage({width, height});
      if (!img) return img.error();
      clearBuffer_ = *img;
    }
    // Filled again on each call, even when the buffer is reused.
    FillBackground(clearBuffer_->RGBA());
    clear = clearBuffer_;

    intgeom::Rect2 rect = intgeom::NewRect2(0, 0, width, height);
    // Zero sizes are kept out because the ratio divides by the height; the rectangle then stays
    // the whole window.
    if (UseAspectRatio && width > 0 && height > 0) {
      double r = static_cast<double>(width) / static_cast<double>(height);
      if (aspectRatio > r) {
        // The window is too tall, so bars go above and below. A 1000 by 1000 window with
        // aspectRatio 2 gives h2 = 500 and s = -250, so the picture runs from y 250 to 750.
        auto h2 = static_cast<int64_t>(std::round((r / aspectRatio) * static_cast<double>(height)));
        int64_t s = (h2 - height) / 2;
        rect = intgeom::NewRect2(0, -s, width, h2 - s);
      } else {
        // The window is too wide or fits exactly. At 1000 by 1000 with aspectRatio 0.5, w2 is 500
        // and s is -250, so x runs from 250 to 750; an exact fit gives s = 0.
        auto w2 = static_cast<int64_t>(std::round(static_cast<double>(width) * (aspectRatio / r)));
        int64_t s = (w2 - width) / 2;
        rect = intgeom::NewRect2(-s, 0, w2 - s, height);
      }
    }
    windowRect_ = rect;
  }
  // The background covers the whole window, bars included, and is uploaded after rectMu_ is let
  // go.
  w->Upload({0, 0}, *clear, clear->Bounds());
  return base::Ok();
}

intgeom::Rect2 Window::WindowRect() const {
  std::scoped_lock lock(rectMu_);
  return windowRect_;
}

}  // namespace grevel
