#include "grevel/shell/sdlshell/sdlshell.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "grevel/render/blend.h"
#include "grevel/shell/drawer/pixels.h"
#include "grevel/shell/drawer/scale.h"
#include "grevel/shell/errscreen/stub.h"
#include "grevel/shell/event/deque.h"
#include "grevel/shell/sdlshell/translate.h"
#include "grevel/task/pool.h"
#include "grevel/task/signal.h"

namespace grevel::shell::sdlshell {
namespace {

using screen::Point2;
using screen::Rect2;

class Window;

// The event loop's side: the commands other threads hand it and the windows it owns. Every
// member but the command queue is touched on the loop's thread only.
class Core {
 public:
  std::thread::id thread;
  uint32_t wakeType = 0;
  std::map<uint32_t, std::shared_ptr<Window>> windows;
  std::vector<SDL_Window*> parked;  // released windows, hidden, destroyed at shutdown (see Wake)
  std::optional<std::string> failure;

  // Runs fn on the loop's thread and waits until it has run; false when the shell has closed
  // down and fn did not run.
  bool Run(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == thread) {
      fn();
      return true;
    }
    auto cmd = std::make_shared<Command>();
    cmd->fn = &fn;
    {
      std::scoped_lock lock(mu_);
      if (closed_) return false;
      queue_.push_back(cmd);
    }
    Wake();
    cmd->done.Wait();
    return true;
  }

  // Wakes the loop: an SDL user event for SDL's wait, the condition for a loop that has left it.
  //
  // Pushed from another thread, SDL's event also sends the X server a wake-up message aimed at
  // the window SDL last waited with, read from that window's own data; SDL 2.26 can keep that
  // window after it was destroyed (a push then read freed memory or hit a destroyed X window,
  // BadWindow on X_SendEvent, which ends the process). So released windows are only hidden
  // and parked, and destroyed when SDL shuts down, after SDLDown: no push is under way then and
  // none is made afterwards (a push racing SDL_Quit used SDL's freed event queue).
  void Wake() {
    {
      std::scoped_lock lock(wakeMu_);
      if (sdlUp_) {
        SDL_Event e{};
        e.type = wakeType;
        SDL_PushEvent(&e);
      }
    }
    std::scoped_lock lock(mu_);
    cv_.notify_all();
  }

  // No more SDL wake-ups: SDL is about to shut down. Loop thread.
  void SDLDown() {
    std::scoped_lock lock(wakeMu_);
    sdlUp_ = false;
  }

  // Runs every command waiting. Loop thread.
  void Drain() {
    for (;;) {
      std::shared_ptr<Command> cmd;
      {
        std::scoped_lock lock(mu_);
        if (queue_.empty()) return;
        cmd = queue_.front();
        queue_.pop_front();
      }
      (*cmd->fn)();
      cmd->done.Close();
    }
  }

  // Serves commands without SDL's wait until stop() holds. Loop thread.
  void ServeUntil(const std::function<bool()>& stop) {
    for (;;) {
      Drain();
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !queue_.empty() || stop(); });
      if (queue_.empty()) return;
    }
  }

  // Refuses further commands and runs those already queued.
  void Close() {
    {
      std::scoped_lock lock(mu_);
      closed_ = true;
    }
    Drain();
  }

  std::shared_ptr<Window> Find(uint32_t id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second;
  }

 private:
  struct Command {
    const std::function<void()>* fn = nullptr;
    task::Signal done;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Command>> queue_;
  bool closed_ = false;
  std::mutex wakeMu_;
  bool sdlUp_ = true;
};

std::mutex gCoreMu;
std::shared_ptr<Core> gCore;

Rect2 RectOf(Point2 size) { return Rect2{{0, 0}, size}; }

bool SizeInRange(Point2 s) { return s.X() >= 0 && s.Y() >= 0 && s.X() <= 1 << 15 && s.Y() <= 1 << 15; }

// ---- buffers and textures ----

class Image : public screen::Image {
 public:
  explicit Image(Point2 size) : size_(size), img_(static_cast<int>(size.X()), static_cast<int>(size.Y())) {}
  Rect2 Bounds() const override { return RectOf(size_); }
  render::Image& RGBA() override { return img_; }
  void Release() override { img_ = render::Image(); }
  Point2 Size() const override { return size_; }

 private:
  Point2 size_;
  render::Image img_;
};

// A texture's pixels are BGRA bytes, premultiplied.
class Texture : public screen::Texture {
 public:
  explicit Texture(Point2 size) : size_(size), img_(static_cast<int>(size.X()), static_cast<int>(size.Y())) {}
  Rect2 Bounds() const override { return RectOf(size_); }
  void Fill(Rect2 dr, render::Color c, screen::Op op) override {
    std::scoped_lock lock(mu);
    int x0 = static_cast<int>(std::clamp<int64_t>(dr.Min.X(), 0, img_.width));
    int y0 = static_cast<int>(std::clamp<int64_t>(dr.Min.Y(), 0, img_.height));
    int x1 = static_cast<int>(std::clamp<int64_t>(dr.Max.X(), 0, img_.width));
    int y1 = static_cast<int>(std::clamp<int64_t>(dr.Max.Y(), 0, img_.height));
    render::Pixel p = render::Premultiply(c);
    std::swap(p.r, p.b);
    if (op == screen::Over) {
      render::FillOver(img_, x0, y0, x1 - x0, y1 - y0, p);
    } else if (op == screen::Src) {
      for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) img_.Set(x, y, p);
      }
    }
  }
  void Release() override {}
  Point2 Size() const override { return size_; }
  void Upload(Point2 dp, screen::Image& src, Rect2 sr) override {
    std::scoped_lock lock(mu);
    drawer::ConvertRect(drawer::View(img_), dp, drawer::View(src.RGBA()), sr);
  }

  std::mutex mu;
  drawer::Pixels Pixels() { return drawer::View(img_); }

 private:
  Point2 size_;
  render::Image img_;
};

// ---- the window ----

class Window : public screen::Window, public std::enable_shared_from_this<Window> {
 public:
  explicit Window(std::shared_ptr<Core> core) : core_(std::move(core)) { runes_.fill(-1); }

  std::any NextEvent() override { return queue_.NextEvent(); }
  void Send(std::any e) override { queue_.Send(std::move(e)); }
  void Publish() override {}
  void Release() override {
    core_->Run([&] { ReleaseOnLoop(); });
  }
  void Scale(Rect2 dr, screen::Texture& src, Rect2 sr, screen::Op op,
             const screen::DrawOptions& opts) override {
    drawer::Scale(*this, dr, src, sr, op, opts);
  }
  void Upload(Point2 dp, screen::Image& src, Rect2 sr) override {
    core_->Run([&] {
      std::scoped_lock lock(mu_);
      SDL_Surface* t = Target();
      if (t == nullptr) return;
      Present(drawer::ConvertRect(ViewOf(t), dp, drawer::View(src.RGBA()), sr));
    });
  }
  void Draw(const screen::Affine& m, screen::Texture& srcTex, Rect2 sr, screen::Op op,
            const screen::DrawOptions&) override {
    if (op != screen::Over && op != screen::Src) return;
    auto* tex = dynamic_cast<Texture*>(&srcTex);
    if (tex == nullptr) return;
    core_->Run([&] {
      std::scoped_lock lock(mu_, tex->mu);
      SDL_Surface* t = Target();
      if (t == nullptr) return;
      Present(DrawOnLoop(t, m, *tex, sr, op == screen::Over));
    });
  }

  base::Result<void> MoveWindow(int64_t x, int64_t y, int64_t w, int64_t h) override {
    if (w <= 0 || h <= 0 || w > 1 << 15 || h > 1 << 15)
      return base::Errorf("window size {}x{} is out of range", w, h);
    return OnLoop([&]() -> base::Result<void> {
      SDL_SetWindowPosition(win_, static_cast<int>(x), static_cast<int>(y));
      SDL_SetWindowSize(win_, static_cast<int>(w), static_cast<int>(h));
      return base::Ok();
    });
  }
  base::Result<void> SetFullScreen(bool on) override {
    return OnLoop([&] { return SetFullScreenOnLoop(on); });
  }
  base::Result<void> SetBorderless(bool on) override {
    return OnLoop([&]() -> base::Result<void> {
      if (fullscreen_) return base::Error("cannot combine borderless and fullscreen");
      if (on == borderless_) return base::Ok();
      borderless_ = on;
      SDL_SetWindowBordered(win_, on ? SDL_FALSE : SDL_TRUE);
      return base::Ok();
    });
  }
  base::Result<void> SetIcon(const render::Image& icon) override {
    if (icon.Empty()) return base::Error("the icon is empty");
    // SDL takes straight alpha.
    render::Image straight(icon.width, icon.height);
    for (int y = 0; y < icon.height; y++) {
      const uint8_t* s = icon.pix.data() + static_cast<size_t>(y) * icon.stride;
      uint8_t* d = straight.Row(y);
      for (int x = 0; x < icon.width; x++) {
        render::Color c =
            render::Unpremultiply(render::Pixel{s[4 * x], s[4 * x + 1], s[4 * x + 2], s[4 * x + 3]});
        d[4 * x] = c.r, d[4 * x + 1] = c.g, d[4 * x + 2] = c.b, d[4 * x + 3] = c.a;
      }
    }
    return OnLoop([&]() -> base::Result<void> {
      SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
          straight.pix.data(), straight.width, straight.height, 32, straight.stride, SDL_PIXELFORMAT_RGBA32);
      if (s == nullptr) return base::Errorf("failed to set the icon: {}", SDL_GetError());
      SDL_SetWindowIcon(win_, s);
      SDL_FreeSurface(s);
      return base::Ok();
    });
  }
  base::Result<void> SetTitle(std::string_view title) override {
    std::string t = screen::sanitizeUTF8(title, 4096);
    return OnLoop([&]() -> base::Result<void> {
      SDL_SetWindowTitle(win_, t.c_str());
      return base::Ok();
    });
  }
  base::Result<void> SetTopMost(bool on) override {
    return OnLoop([&]() -> base::Result<void> {
      SDL_SetWindowAlwaysOnTop(win_, on ? SDL_TRUE : SDL_FALSE);
      return base::Ok();
    });
  }
  base::Result<void> HideCursor() override {
    return OnLoop([&]() -> base::Result<void> {
      if (SDL_ShowCursor(SDL_DISABLE) < 0)
        return base::Errorf("failed to hide the cursor: {}", SDL_GetError());
      return base::Ok();
    });
  }

  // ---- on the loop's thread ----

  std::optional<base::Error> Create(const screen::WindowGenerator& o) {
    if (o.Fullscreen && o.Borderless) return base::Error("cannot combine borderless and fullscreen");
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (o.Borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (o.TopMost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    int x = o.X != 0 ? static_cast<int>(o.X) : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    int y = o.Y != 0 ? static_cast<int>(o.Y) : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    std::string title = screen::sanitizeUTF8(o.Title, 4096);
    win_ =
        SDL_CreateWindow(title.c_str(), x, y, static_cast<int>(o.Width), static_cast<int>(o.Height), flags);
    if (win_ == nullptr) return base::Errorf("failed to create window: {}", SDL_GetError());
    borderless_ = o.Borderless;
    core_->windows[SDL_GetWindowID(win_)] = shared_from_this();
    // Sizing the new window, the full-screen switch when asked for, showing, and the size of
    // the shown window.
    SizeChanged();
    if (o.Fullscreen) {
      if (auto r = SetFullScreenOnLoop(true); !r) return r.error();
    }
    Lifecycle(screen::StageVisible);
    SDL_ShowWindow(win_);
    SDL_RaiseWindow(win_);
    SizeChanged();
    return std::nullopt;
  }

  void ReleaseOnLoop() {
    if (win_ == nullptr) return;
    if (stage_ != screen::StageDead) {
      queue_.Send(screen::WindowLifecycleEvent{stage_, screen::StageDead, {}});
      stage_ = screen::StageDead;
    }
    core_->windows.erase(SDL_GetWindowID(win_));
    if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    shadow_ = nullptr;
    SDL_HideWindow(win_);
    core_->parked.push_back(win_);
    win_ = nullptr;
  }

  // Queues a change of stage; the dead stage closes the window.
  void Lifecycle(uint32_t stage) {
    if (win_ == nullptr || stage == stage_) return;
    if (stage == screen::StageDead) {
      ReleaseOnLoop();
      return;
    }
    queue_.Send(screen::WindowLifecycleEvent{stage_, stage, {}});
    stage_ = stage;
  }

  void SizeChanged() {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(win_, &w, &h);
    screen::WindowSizeEvent ev{w, h, float(w), float(h), 1.0f, 0};
    queue_.Send(ev);
    if (ev.WidthPx == sz_.WidthPx && ev.HeightPx == sz_.HeightPx && ev.WidthPt == sz_.WidthPt &&
        ev.HeightPt == sz_.HeightPt && ev.PixelsPerPt == sz_.PixelsPerPt &&
        ev.Orientation == sz_.Orientation) {
      return;
    }
    sz_ = ev;
    queue_.Send(screen::WindowPaintEvent{false});
  }

  void OnWindowEvent(const SDL_WindowEvent& e) {
    switch (e.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        SizeChanged();
        break;
      case SDL_WINDOWEVENT_EXPOSED: {
        std::scoped_lock lock(mu_);
        if (SDL_Surface* t = Target()) Present(Rect2{{0, 0}, {t->w, t->h}});
        break;
      }
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        Lifecycle(screen::StageFocused);
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        Lifecycle(screen::StageVisible);
        break;
      case SDL_WINDOWEVENT_CLOSE:
        Lifecycle(screen::StageDead);
        break;
      default:
        break;
    }
  }

  void OnKey(const SDL_KeyboardEvent& k) {
    uint32_t code = static_cast<uint32_t>(k.keysym.scancode);
    int32_t rune = -1;
    uint8_t dir = 2;
    if (k.type == SDL_KEYDOWN) {
      rune = TextOfPress();
      if (code < runes_.size()) runes_[code] = rune;
      dir = k.repeat != 0 ? 0 : 1;
    } else if (code < runes_.size()) {
      rune = runes_[code];
    }
    queue_.Send(screen::WindowKeyEvent{rune, code, Modifiers(k.keysym.mod), dir});
  }

  // The character of the key press just taken from SDL's queue: SDL queues the text it made of a
  // press in the same pass as the press, but not always right behind it, as a wake-up pushed from
  // another thread (any call into the window) can land in between. So the first keyboard record
  // still queued is looked at, past everything else: text there is this press's, and is taken
  // out; another key's press or release means the press made no text.
  static int32_t TextOfPress() {
    static_assert(SDL_KEYUP == SDL_KEYDOWN + 1 && SDL_TEXTEDITING == SDL_KEYDOWN + 2 &&
                  SDL_TEXTINPUT == SDL_KEYDOWN + 3);
    std::array<SDL_Event, 8> ahead;
    const int n = SDL_PeepEvents(ahead.data(), static_cast<int>(ahead.size()), SDL_PEEKEVENT, SDL_KEYDOWN,
                                 SDL_TEXTINPUT);
    for (int i = 0; i < n; i++) {
      if (ahead[static_cast<size_t>(i)].type == SDL_TEXTEDITING) continue;  // a composition under way
      if (ahead[static_cast<size_t>(i)].type != SDL_TEXTINPUT) return -1;
      SDL_Event text;
      if (SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) != 1) return -1;
      return FirstRune(text.text.text);
    }
    return -1;
  }

  void OnMouse(const SDL_Event& e) {
    uint32_t mods = Modifiers(SDL_GetModState());
    switch (e.type) {
      case SDL_MOUSEMOTION:
        queue_.Send(screen::WindowMouseEvent{float(e.motion.x), float(e.motion.y), 0, mods, 0});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int32_t b = MouseButton(e.button.button);
        if (b == 0) return;
        queue_.Send(screen::WindowMouseEvent{float(e.button.x), float(e.button.y), b, mods,
                                             uint8_t(e.type == SDL_MOUSEBUTTONDOWN ? 1 : 2)});
        break;
      }
      case SDL_MOUSEWHEEL: {
        float y = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        int64_t n = wheel_.Add(y);
        for (int64_t i = 0; i < std::abs(n); i++) {
          queue_.Send(screen::WindowMouseEvent{float(e.wheel.mouseX), float(e.wheel.mouseY), n > 0 ? -1 : -2,
                                               mods, 3});
        }
        break;
      }
      default:
        break;
    }
  }

  uint64_t Native() {
    uint64_t id = 0;
    core_->Run([&] {
      if (win_ == nullptr) return;
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (SDL_GetWindowWMInfo(win_, &info) && info.subsystem == SDL_SYSWM_X11) id = info.info.x11.window;
    });
    return id;
  }

 private:
  // Runs op on the loop's thread; a released window (or a closed shell) does nothing.
  base::Result<void> OnLoop(const std::function<base::Result<void>()>& op) {
    base::Result<void> r = base::Ok();
    core_->Run([&] {
      if (win_ != nullptr) r = op();
    });
    return r;
  }

  base::Result<void> SetFullScreenOnLoop(bool on) {
    if (borderless_) return base::Error("cannot combine borderless and fullscreen");
    if (on) {
      if (!fullscreen_) {
        SDL_GetWindowPosition(win_, &saved_.x, &saved_.y);
        SDL_GetWindowSize(win_, &saved_.w, &saved_.h);
      }
      fullscreen_ = true;
      if (SDL_SetWindowFullscreen(win_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        return base::Errorf("failed to enter full screen: {}", SDL_GetError());
      }
    } else if (fullscreen_) {
      fullscreen_ = false;
      if (SDL_SetWindowFullscreen(win_, 0) != 0)
        return base::Errorf("failed to leave full screen: {}", SDL_GetError());
      // Without a window manager SDL leaves the window screen-sized: put it back ourselves.
      SDL_SetWindowSize(win_, saved_.w, saved_.h);
      SDL_SetWindowPosition(win_, saved_.x, saved_.y);
    }
    return base::Ok();
  }

  static drawer::Pixels ViewOf(SDL_Surface* s) {
    return drawer::Pixels{static_cast<uint8_t*>(s->pixels), s->w, s->h, s->pitch};
  }

  // The surface drawing goes to: the window's own when its pixels are BGRX bytes, otherwise a
  // BGRX copy that Present converts. A new surface starts black.
  SDL_Surface* Target() {
    if (win_ == nullptr) return nullptr;
    SDL_Surface* s = SDL_GetWindowSurface(win_);
    if (s == nullptr) return nullptr;
    bool fresh = s != lastSurface_ || s->w != lastW_ || s->h != lastH_;
    lastSurface_ = s, lastW_ = s->w, lastH_ = s->h;
    if (fresh) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    uint32_t f = s->format->format;
    if (f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888) {
      if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
      shadow_ = nullptr;
      return s;
    }
    if (shadow_ == nullptr || shadow_->w != s->w || shadow_->h != s->h) {
      if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
      shadow_ = SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_RGB888);
      if (shadow_ != nullptr) SDL_FillRect(shadow_, nullptr, 0);
    }
    return shadow_;
  }

  // Shows the rectangle r of the target on screen.
  void Present(Rect2 r) {
    SDL_Surface* s = SDL_GetWindowSurface(win_);
    if (s == nullptr) return;
    int x0 = static_cast<int>(std::clamp<int64_t>(r.Min.X(), 0, s->w));
    int y0 = static_cast<int>(std::clamp<int64_t>(r.Min.Y(), 0, s->h));
    int x1 = static_cast<int>(std::clamp<int64_t>(r.Max.X(), 0, s->w));
    int y1 = static_cast<int>(std::clamp<int64_t>(r.Max.Y(), 0, s->h));
    if (x1 <= x0 || y1 <= y0) return;
    SDL_Rect rr{x0, y0, x1 - x0, y1 - y0};
    if (shadow_ != nullptr) {
      SDL_Rect dst = rr;
      SDL_BlitSurface(shadow_, &rr, s, &dst);
    }
    SDL_UpdateWindowSurfaceRects(win_, &rr, 1);
  }

  // Draws onto the target; returns the rectangle that changed. Stretches that replace use SDL's
  // scalers (linear when shrinking, nearest when enlarging); everything else the shared code.
  Rect2 DrawOnLoop(SDL_Surface* t, const screen::Affine& m, Texture& tex, Rect2 sr, bool over) {
    drawer::Pixels src = tex.Pixels();
    bool stretch = !over && m[1] == 0 && m[3] == 0 && m[0] > 0 && m[4] > 0 && !(m[0] == 1 && m[4] == 1);
    if (stretch) {
      double fx0 = m[0] * double(sr.Min.X()) + m[2], fx1 = m[0] * double(sr.Max.X()) + m[2];
      double fy0 = m[4] * double(sr.Min.Y()) + m[5], fy1 = m[4] * double(sr.Max.Y()) + m[5];
      double rx0 = std::round(fx0), rx1 = std::round(fx1), ry0 = std::round(fy0), ry1 = std::round(fy1);
      bool whole = std::abs(fx0 - rx0) < 1e-6 && std::abs(fx1 - rx1) < 1e-6 && std::abs(fy0 - ry0) < 1e-6 &&
                   std::abs(fy1 - ry1) < 1e-6;
      bool inside = whole && rx0 >= 0 && ry0 >= 0 && rx1 <= t->w && ry1 <= t->h && rx1 > rx0 && ry1 > ry0 &&
                    sr.Min.X() >= 0 && sr.Min.Y() >= 0 && sr.Max.X() <= src.width &&
                    sr.Max.Y() <= src.height && sr.Max.X() > sr.Min.X() && sr.Max.Y() > sr.Min.Y();
      if (inside) {
        SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(src.pix, src.width, src.height, 32, src.stride,
                                                               t->format->format);
        if (view != nullptr) {
          SDL_Rect s{int(sr.Min.X()), int(sr.Min.Y()), int(sr.Max.X() - sr.Min.X()),
                     int(sr.Max.Y() - sr.Min.Y())};
          SDL_Rect d{int(rx0), int(ry0), int(rx1 - rx0), int(ry1 - ry0)};
          bool shrink = d.w <= s.w && d.h <= s.h;
          int rc = shrink ? SDL_SoftStretchLinear(view, &s, t, &d) : SDL_SoftStretch(view, &s, t, &d);
          SDL_FreeSurface(view);
          if (rc == 0) return Rect2{{d.x, d.y}, {d.x + d.w, d.y + d.h}};
        }
      }
    }
    return drawer::DrawAffine(ViewOf(t), m, src, sr, over);
  }

  struct SavedRect {
    int x = 0, y = 0, w = 0, h = 0;
  };

  std::shared_ptr<Core> core_;
  event::Deque queue_;
  std::mutex mu_;  // the window's lock over its surface
  // The rest belongs to the loop's thread.
  SDL_Window* win_ = nullptr;
  SDL_Surface* shadow_ = nullptr;
  SDL_Surface* lastSurface_ = nullptr;
  int lastW_ = 0, lastH_ = 0;
  screen::WindowSizeEvent sz_{};
  uint32_t stage_ = screen::StageDead;
  bool fullscreen_ = false;
  bool borderless_ = false;
  SavedRect saved_;
  std::array<int32_t, SDL_NUM_SCANCODES> runes_{};
  WheelNotches wheel_;
};

class Screen : public screen::Screen {
 public:
  explicit Screen(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  base::Result<std::shared_ptr<screen::Image>> NewImage(Point2 size) override {
    if (!SizeInRange(size)) return base::Errorf("buffer size {}x{} is out of range", size.X(), size.Y());
    return std::shared_ptr<screen::Image>(std::make_shared<Image>(size));
  }
  base::Result<std::shared_ptr<screen::Texture>> NewTexture(Point2 size) override {
    if (!SizeInRange(size)) return base::Errorf("texture size {}x{} is out of range", size.X(), size.Y());
    return std::shared_ptr<screen::Texture>(std::make_shared<Texture>(size));
  }
  base::Result<std::shared_ptr<screen::Window>> NewWindow(const screen::WindowGenerator& o) override {
    if (o.Width <= 0 || o.Height <= 0) return base::Error("Invalid inputs to ResizeClientRect");
    if (o.Width > 1 << 15 || o.Height > 1 << 15) {
      return base::Errorf("window size {}x{} is out of range", o.Width, o.Height);
    }
    auto w = std::make_shared<Window>(core_);
    std::optional<base::Error> err;
    if (!core_->Run([&] { err = w->Create(o); })) return base::Error("the window shell has closed");
    if (err) {
      core_->Run([&] { w->ReleaseOnLoop(); });
      return *err;
    }
    return std::shared_ptr<screen::Window>(w);
  }

 private:
  std::shared_ptr<Core> core_;
};

void Dispatch(Core& core, const SDL_Event& e) {
  if (e.type == core.wakeType) {
    core.Drain();
    return;
  }
  std::shared_ptr<Window> w;
  switch (e.type) {
    case SDL_QUIT: {
      auto all = core.windows;
      for (auto& [id, win] : all) win->Lifecycle(screen::StageDead);
      return;
    }
    case SDL_WINDOWEVENT:
      if ((w = core.Find(e.window.windowID))) w->OnWindowEvent(e.window);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if ((w = core.Find(e.key.windowID))) w->OnKey(e.key);
      return;
    case SDL_MOUSEMOTION:
      if ((w = core.Find(e.motion.windowID))) w->OnMouse(e);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if ((w = core.Find(e.button.windowID))) w->OnMouse(e);
      return;
    case SDL_MOUSEWHEEL:
      if ((w = core.Find(e.wheel.windowID))) w->OnMouse(e);
      return;
    default:
      return;
  }
}

}  // namespace

void Main(const driver::MainFunc& f) {
  // Pixels stay on the CPU: the window surface lives in X shared memory, not in a GL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    auto s = errscreen::Stub(base::Error(std::string("cannot open a window: ") + SDL_GetError()));
    f(*s);
    SDL_Quit();
    return;
  }
  // With no display to reach, SDL falls back to a driver that shows nothing, and the program would
  // run on unseen. Such a driver is taken only when SDL_VIDEODRIVER names it.
  if (const std::string why = invisibleDriver(SDL_GetCurrentVideoDriver(), std::getenv("SDL_VIDEODRIVER"));
      !why.empty()) {
    auto s = errscreen::Stub(base::Error("cannot open a window: " + why));
    f(*s);
    SDL_Quit();
    return;
  }
  auto core = std::make_shared<Core>();
  core->thread = std::this_thread::get_id();
  core->wakeType = SDL_RegisterEvents(1);
  {
    std::scoped_lock lock(gCoreMu);
    gCore = core;
  }
  // The task owns what it touches after saying it is done: Main may return as soon as done
  // holds, while the task is still waking the loop.
  auto scr = std::make_shared<Screen>(core);
  auto done = std::make_shared<std::atomic<bool>>(false);
  task::Go([f, scr, done, core] {
    f(*scr);
    done->store(true);
    core->Wake();
  });

  while (!done->load() && !core->failure) {
    SDL_Event e;
    // The wait wakes now and then: SDL settles some focus changes only when it looks again.
    if (SDL_WaitEventTimeout(&e, 100) != 0) {
      Dispatch(*core, e);
    } else if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
      core->failure = "the event system has stopped";
    }
    core->Drain();
  }

  if (core->failure) {
    // The engine's function may still be using its windows: tell it they are gone and serve
    // its requests until it has returned, and only then hand it the error screen.
    auto all = core->windows;
    for (auto& [id, w] : all) w->Lifecycle(screen::StageDead);
    core->ServeUntil([&] { return done->load(); });
  }
  core->Close();
  auto all = core->windows;
  for (auto& [id, w] : all) w->ReleaseOnLoop();
  core->windows.clear();
  {
    std::scoped_lock lock(gCoreMu);
    gCore.reset();
  }
  core->SDLDown();
  // SDL may still aim its own wake-ups at a parked window: destroying one pushes focus and
  // window events, each sending X a wake-up for that window on another connection, which can
  // reach the server after the window is gone. Nothing reads events any more: turn them off.
  for (uint32_t t = SDL_FIRSTEVENT + 1; t < SDL_LASTEVENT; t++) SDL_EventState(t, SDL_IGNORE);
  for (SDL_Window* w : core->parked) SDL_DestroyWindow(w);
  core->parked.clear();
  SDL_Quit();
  if (core->failure) {
    auto s = errscreen::Stub(base::Error(*core->failure));
    f(*s);
  }
}

uint64_t NativeWindow(screen::Window& w) {
  auto* sw = dynamic_cast<Window*>(&w);
  return sw == nullptr ? 0 : sw->Native();
}

namespace testing {
void FailEventLoop(const std::string& reason) {
  std::shared_ptr<Core> core;
  {
    std::scoped_lock lock(gCoreMu);
    core = gCore;
  }
  if (core) core->Run([&] { core->failure = reason; });
}
}  // namespace testing

}  // namespace grevel::shell::sdlshell
