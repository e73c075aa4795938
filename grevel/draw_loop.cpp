#include <cstring>

#include "grevel/event/enter_loop.h"
#include "grevel/task/pool.h"
#include "grevel/window.h"

namespace grevel {

task::Duration Window::DrawPeriod(int64_t rate) {
  return std::chrono::duration_cast<task::Duration>(event::PeriodOf(rate));
}

void Window::FillBackground(render::Image& img) const {
  if (img.Empty()) return;
  Background bkg = bkgFn ? bkgFn() : Background{};
  // One row of the colour, then copies of it.
  uint8_t px[4] = {bkg.Color.r, bkg.Color.g, bkg.Color.b, bkg.Color.a};
  uint8_t* first = img.Row(0);
  for (int x = 0; x < img.width; x++) std::memcpy(first + x * 4, px, 4);
  size_t rowBytes = static_cast<size_t>(img.width) * 4;
  for (int y = 1; y < img.height; y++) std::memcpy(img.Row(y), first, rowBytes);
  if (bkg.Image && !bkg.Image->Empty()) {
    const render::Image& src = *bkg.Image;
    int w = std::min(img.width, src.width), h = std::min(img.height, src.height);
    for (int y = 0; y < h; y++) std::memcpy(img.Row(y), src.Row(y), static_cast<size_t>(w) * 4);
  }
}

render::Image& Window::NextPublishBuffer() { return winBuffers[bufferIdx.load()]->RGBA(); }

void Window::publish() {
  uint8_t idx = bufferIdx.load();
  auto& p = winBuffers[idx];
  auto& t = windowTextures[idx];
  prePublish(p->RGBA());
  t->Upload({0, 0}, *p, p->Bounds());
  if (auto w = ShellWindow()) {
    w->Scale(WindowRect(), *t, t->Bounds(), shell::screen::Src, {});
    w->Publish();
  }
  bufferIdx.store(idx ^ 1u);
}

void Window::drawOrdinaryFrame() {
  auto b = winBuffers[bufferIdx.load()];
  render::Image& px = b->RGBA();
  if (px.pix.empty()) return;  // the shell took the buffer back
  // Shows this buffer as drawn two frames ago, then draws it afresh for two frames ahead.
  publish();
  FillBackground(px);
  DrawStack->PreDraw();
  intgeom::Point2 view = Viewport();
  DrawStack->DrawToScreen(px, view, static_cast<int>(ScreenWidth), static_cast<int>(ScreenHeight));
}

void Window::drawLoadingFrame() {
  auto b = winBuffers[bufferIdx.load()];
  publish();
  FillBackground(b->RGBA());
  if (LoadingR) LoadingR->Draw(NextPublishBuffer(), 0, 0);
}

void Window::wakeDrawLocked() {
  drawWake_.Close();
  drawWake_ = task::Signal();
}

bool Window::takeHandover() {
  std::scoped_lock lock(drawMu_);
  if (handoversTaken_ >= handoversSent_) return false;
  handoversTaken_++;
  drawCv_.notify_all();
  return true;
}

bool Window::waitHandover() {
  std::unique_lock lock(drawMu_);
  task::BlockingScope blocked;
  drawCv_.wait(lock, [this] { return handoversTaken_ < handoversSent_ || quitCh.IsClosed(); });
  if (quitCh.IsClosed()) return false;
  handoversTaken_++;
  drawCv_.notify_all();
  return true;
}

void Window::SendDrawHandover() {
  std::unique_lock lock(drawMu_);
  int64_t ticket = ++handoversSent_;
  wakeDrawLocked();
  drawCv_.notify_all();
  task::BlockingScope blocked;
  drawCv_.wait(lock, [&] { return handoversTaken_ >= ticket || quitCh.IsClosed(); });
}

void Window::SendBetweenDraw(std::function<void()> fn) {
  auto item = std::make_shared<BetweenDraw>();
  item->fn = std::move(fn);
  std::unique_lock lock(drawMu_);
  betweenDraw_.push_back(item);
  wakeDrawLocked();
  drawCv_.notify_all();
  task::BlockingScope blocked;
  drawCv_.wait(lock, [&] { return item->taken || quitCh.IsClosed(); });
}

void Window::drawLoop() {
  // The first hand-over starts drawing with a background frame. Both buffers get the
  // background: every later frame first shows the buffer drawn two frames before, so the next
  // one (ordinary or loading) would otherwise show the other buffer before anything was drawn
  // into it.
  if (!waitHandover()) return;
  for (auto& b : winBuffers) FillBackground(b->RGBA());
  publish();

  bool loading = false;
  for (;;) {
    bool handover = false;
    std::shared_ptr<BetweenDraw> between;
    task::Signal wake;
    {
      // Hand-overs and a close come before any frame, also without a frame limit.
      std::scoped_lock lock(drawMu_);
      if (quitCh.IsClosed()) return;
      if (handoversTaken_ < handoversSent_) {
        handoversTaken_++;
        drawCv_.notify_all();
        handover = true;
      } else if (!loading && !betweenDraw_.empty()) {
        between = betweenDraw_.front();
        betweenDraw_.pop_front();
        between->taken = true;
        drawCv_.notify_all();
      } else {
        wake = drawWake_;
      }
    }
    if (handover) {
      if (loading) {
        loading = false;
        continue;
      }
      // Stopped: the scene is being torn down or a transition paints the buffers. The next
      // hand-over begins loading frames.
      if (!waitHandover()) return;
      loading = true;
      continue;
    }
    if (between) {
      between->fn();
      continue;
    }
    if (!config.UnlimitedDrawFrameRate && !DrawTicker->Next(wake)) continue;
    if (loading) {
      drawLoadingFrame();
    } else {
      drawOrdinaryFrame();
    }
  }
}

}  // namespace grevel
