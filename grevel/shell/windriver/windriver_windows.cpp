/*
 * Draws the engine's frames into user32 windows through GDI and turns window messages into engine
 * events. Window drawing and texture creation are packed into a struct on the caller's stack and
 * sent to the message thread, which writes the outcome into the same struct; texture uploads run
 * on the caller's own thread. Events go the other way: the hooks set in InitOnce look the window
 * up in gWindows and put events on its queue, from which NextEvent takes them. InitOnce has to run
 * before a screen or window exists, because it obtains the message numbers and installs the hooks.
 */
#include "grevel/shell/windriver/windriver.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <shared_mutex>

#include <fmt/format.h>

#include "grevel/dlog/dlog.h"
#include "grevel/shell/drawer/scale.h"
#include "grevel/shell/errscreen/stub.h"
#include "grevel/shell/event/deque.h"
#include "grevel/shell/win32/translate.h"
#include "grevel/shell/win32/win32.h"
#include "grevel/shell/windriver/logic.h"

namespace grevel::shell::windriver {
namespace {

using screen::Point2;
using screen::Rect2;

// For misuse by the calling code, where carrying on would corrupt pixels or use the wrong type.
// abort runs no destructors, so the text is flushed first.
[[noreturn]] void Fatal(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Failures that skip a frame or a command rather than stop the program: each kind is logged
// the first time it happens.
void LogOnce(std::atomic<bool>& said, const base::Error& err) {
  // exchange returns the old value in one atomic step, so when several threads fail together
  // exactly one of them sees false and logs.
  if (!said.exchange(true)) dlog::Error(err);
}
// Texture uploads and window commands have a flag each, so a failure of one kind does not silence
// the first report of the other.
std::atomic<bool> gUploadSaid{false};
std::atomic<bool> gCmdSaid{false};

// Both numbers are assigned once, in InitOnce, before the screen is created, and are only read
// after that; this is why they need no lock.
UINT gTextureMsg = 0;
UINT gCmdMsg = 0;

// A buffer: the engine's RGBA image, handed to GDI as a top-down 32-bit bitmap around each
// upload (its bytes swapped to blue, green, red, alpha while an upload runs).
class Buffer : public screen::Image {
 public:
  // Members are initialised in the order they are declared, so img_ must stay above pix_ and
  // bytes_, which read its pixel storage.
  Buffer(int32_t w, int32_t h)
      : img_(w, h), header_(BitmapHeader(w, h)), pix_(img_.pix.data()), bytes_(img_.pix.size()) {}
  Rect2 Bounds() const override { return Rect2{{0, 0}, {img_.width, img_.height}}; }
  render::Image& RGBA() override { return img_; }
  void Release() override {}
  Point2 Size() const override { return Point2(img_.width, img_.height); }

  // The caller may change the pixels through RGBA() but not resize or replace the storage: its
  // address and length must still match those noted at construction. An empty buffer skips the
  // test, since the address of empty storage means nothing. Each call needs a matching PostUpload,
  // or the image keeps GDI's byte order.
  void PreUpload() {
    if (bytes_ != 0 && (img_.pix.data() != pix_ || img_.pix.size() != bytes_)) {
      Fatal("windriver: invalid Buffer.RGBA modification");
    }
    swap_.Pre(img_.pix);
  }
  void PostUpload() { swap_.Post(img_.pix); }

  // Copies sr of the buffer to dp of dc, unscaled. The caller brackets it with Pre/PostUpload.
  base::Result<void> BlitLocked(HDC dc, Point2 dp, Rect2 sr) {
    // An empty rectangle counts as success. Without the test below, an inverted one, say Min.X 10
    // and Max.X 4, would give a width of -6, which GDI takes as a request to mirror the image.
    const int w = static_cast<int>(sr.Max.X() - sr.Min.X()), h = static_cast<int>(sr.Max.Y() - sr.Min.Y());
    if (w <= 0 || h <= 0) return base::Ok();
    // StretchDIBits takes a top-down bitmap's source rectangle from its top row.
    int r = StretchDIBits(dc, static_cast<int>(dp.X()), static_cast<int>(dp.Y()), w, h,
                          static_cast<int>(sr.Min.X()), static_cast<int>(sr.Min.Y()), w, h, img_.pix.data(),
                          reinterpret_cast<const BITMAPINFO*>(header_.data()), DIB_RGB_COLORS, SRCCOPY);
    if (r == 0) return win32::LastError("StretchDIBits");
    return base::Ok();
  }

 private:
  render::Image img_;
  std::array<uint8_t, 40> header_;
  const uint8_t* pix_;
  size_t bytes_;
  UploadSwap swap_;
};

// The request and reply of NewTexture. HandleCreateTexture either sets both dc and bitmap or sets
// err, so the handles may be used only when err is empty.
struct CreateTextureParams {
  Point2 size;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  std::optional<base::Error> err;
};

// A bitmap with a memory DC of its own for uploads. GDI lets a bitmap be selected into only one DC
// at a time, so Upload selects it just for the copy and then puts the old object back;
// CopyBitmapToDC can then select the same bitmap into its temporary DC.
class Texture : public screen::Texture {
 public:
  Texture(Point2 size, HDC dc, HBITMAP bitmap) : size_(size), dc_(dc), bitmap_(bitmap) {}
  Rect2 Bounds() const override { return Rect2{{0, 0}, size_}; }
  void Fill(Rect2, render::Color, screen::Op) override {}
  void Release() override {}
  Point2 Size() const override { return size_; }
  void Upload(Point2 dp, screen::Image& src, Rect2 sr) override {
    auto* b = dynamic_cast<Buffer*>(&src);
    if (b == nullptr) Fatal("windriver: a texture upload from a buffer of another shell");
    std::scoped_lock lock(mu_);
    HGDIOBJ prev = SelectObject(dc_, bitmap_);
    if (prev == nullptr) {
      LogOnce(gUploadSaid, win32::LastError("windriver: texture upload: SelectObject"));
      return;
    }
    // The bytes are swapped only once the bitmap is selected, so the early return above leaves the
    // source buffer in RGBA order.
    b->PreUpload();
    auto r = b->BlitLocked(dc_, dp, sr);
    b->PostUpload();
    SelectObject(dc_, prev);
    // BlitLocked has already captured its error code, so the SelectObject call that restores the
    // DC cannot overwrite it.
    if (!r.ok()) LogOnce(gUploadSaid, base::Wrap(r.error(), "windriver: texture upload"));
  }
  HBITMAP bitmap() const { return bitmap_; }

 private:
  Point2 size_;
  HDC dc_;
  HBITMAP bitmap_;
  std::mutex mu_;
};

// One drawing command, filled by the caller and run by the message thread while the caller
// waits in SendMessageW.
struct Cmd {
  // Chooses the action and the fields that count: 0 draws texture using m, sr and op; 1 fills dr
  // with color; 2 copies sr of buffer to dp; 3 fills sr, as transformed by m, with color.
  int64_t id = 0;
  // Set by HandleCmd on failure and read by Exec once the send has returned.
  std::optional<base::Error> err;
  screen::Affine m{};
  Rect2 sr;
  Point2 dp;
  Rect2 dr;
  std::array<uint16_t, 4> color{};  // premultiplied r, g, b, a
  screen::Op op = screen::Src;
  HBITMAP texture = nullptr;
  Buffer* buffer = nullptr;
};

// Draws sr of the bitmap into dr of dc, stretching it when the sizes differ. The bitmap is reached
// through a temporary memory DC, so it must not be selected into another DC at the time.
base::Result<void> CopyBitmapToDC(HDC dc, Rect2 dr, HBITMAP bitmap, screen::Op op, Rect2 sr) {
  HDC mem = CreateCompatibleDC(dc);
  if (mem == nullptr) return win32::LastError("CreateCompatibleDC");
  HGDIOBJ prev = SelectObject(mem, bitmap);
  if (prev == nullptr) {
    // The error is read before DeleteDC, which could replace the thread's last error code.
    auto e = win32::LastError("SelectObject");
    DeleteDC(mem);
    return e;
  }
  // A device that reports no blending support gets a plain copy instead, so transparent pixels
  // overwrite what lies below them.
  if (GetDeviceCaps(dc, SHADEBLENDCAPS) == 0) op = screen::Src;
  const int dw = static_cast<int>(dr.Max.X() - dr.Min.X()), dh = static_cast<int>(dr.Max.Y() - dr.Min.Y());
  const int sw = static_cast<int>(sr.Max.X() - sr.Min.X()), sh = static_cast<int>(sr.Max.Y() - sr.Min.Y());
  base::Result<void> result = base::Ok();
  if (op == screen::Over) {
    // The constant alpha of 255 leaves the per-pixel alpha as the only factor. AC_SRC_ALPHA
    // expects colour channels already multiplied by alpha.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (AlphaBlend(dc, static_cast<int>(dr.Min.X()), static_cast<int>(dr.Min.Y()), dw, dh, mem,
                   static_cast<int>(sr.Min.X()), static_cast<int>(sr.Min.Y()), sw, sh, bf) == 0) {
      result = win32::LastError("AlphaBlend");
    }
  } else if (op == screen::Src) {
    // The default stretch mode ANDs the rows it drops when a frame shrinks.
    SetStretchBltMode(dc, COLORONCOLOR);
    if (StretchBlt(dc, static_cast<int>(dr.Min.X()), static_cast<int>(dr.Min.Y()), dw, dh, mem,
                   static_cast<int>(sr.Min.X()), static_cast<int>(sr.Min.Y()), sw, sh, SRCCOPY) == 0) {
      result = win32::LastError("StretchBlt");
    }
  } else {
    result = base::Error(fmt::format("windriver: invalid draw operation {}", op));
  }
  // The bitmap has to leave the DC before its owner can delete it, as Fill does right after this
  // call. An earlier drawing error takes precedence over one from here.
  if (SelectObject(mem, prev) == nullptr && result.ok()) result = win32::LastError("SelectObject");
  DeleteDC(mem);
  return result;
}

// A DIB section lets the caller write pixels straight through bits. That memory belongs to the
// bitmap and goes away with it, and the caller must delete the bitmap.
HBITMAP MakeBitmap(int w, int h, void** bits) {
  auto header = BitmapHeader(w, h);
  return CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(header.data()), DIB_RGB_COLORS, bits,
                          nullptr, 0);
}

// Src paints with a solid brush and ignores alpha. Other operations blend a single pixel stretched
// over dr, because a brush cannot blend.
base::Result<void> Fill(HDC dc, Rect2 dr, const std::array<uint16_t, 4>& c, screen::Op op) {
  if (op == screen::Src) {
    HBRUSH brush = CreateSolidBrush(ColorRef(c[0], c[1], c[2]));
    if (brush == nullptr) return win32::LastError("CreateSolidBrush");
    // FillRect leaves out the right and bottom edges, which agrees with sizes taken as Max minus
    // Min: from 0 to 4 covers four pixels.
    RECT r{static_cast<LONG>(dr.Min.X()), static_cast<LONG>(dr.Min.Y()), static_cast<LONG>(dr.Max.X()),
           static_cast<LONG>(dr.Max.Y())};
    base::Result<void> res = base::Ok();
    if (FillRect(dc, &r, brush) == 0) res = win32::LastError("FillRect");
    DeleteObject(brush);
    return res;
  }
  void* bits = nullptr;
  HBITMAP bm = MakeBitmap(1, 1, &bits);
  if (bm == nullptr) return win32::LastError("CreateDIBSection");
  auto* p = static_cast<uint8_t*>(bits);
  // GDI wants blue, green, red, alpha in memory, one byte each. Half-transparent red,
  // premultiplied, is r = a = 32768; 32768 / 256 = 128, so the bytes become 0, 0, 128, 128.
  p[0] = static_cast<uint8_t>(c[2] / 256);
  p[1] = static_cast<uint8_t>(c[1] / 256);
  p[2] = static_cast<uint8_t>(c[0] / 256);
  p[3] = static_cast<uint8_t>(c[3] / 256);
  auto r = CopyBitmapToDC(dc, dr, bm, screen::Over, Rect2{{0, 0}, {1, 1}});
  DeleteObject(bm);
  return r;
}

// PlanDraw decides whether a plain destination rectangle is enough or the DC needs a world
// transform. In the General case the mode and the transform are both put back before returning.
base::Result<void> DrawWindow(HDC dc, Cmd& c) {
  DrawPlan plan = PlanDraw(c.m, c.sr);
  int prevMode = 0;
  if (plan.kind == DrawPlan::General) {
    // SetWorldTransform works only in the advanced graphics mode.
    prevMode = SetGraphicsMode(dc, GM_ADVANCED);
    if (prevMode == 0) return win32::LastError("SetGraphicsMode");
    const auto [a00, a01, a02, a10, a11, a12] = c.m;
    // The source rectangle is drawn at the origin: the transform carries its corner along.
    const double sx = double(c.sr.Min.X()), sy = double(c.sr.Min.Y());
    // XFORM stores the matrix by columns, hence a10 before a01. The last two entries are where the
    // source corner lands: with a00 = 0, a01 = -1, a02 = 100, a10 = 1, a11 = 0, a12 = 0 and a
    // corner at (4, 5), they are -5 + 100 = 95 and 4.
    XFORM x{static_cast<FLOAT>(a00),
            static_cast<FLOAT>(a10),
            static_cast<FLOAT>(a01),
            static_cast<FLOAT>(a11),
            static_cast<FLOAT>(a00 * sx + a01 * sy + a02),
            static_cast<FLOAT>(a10 * sx + a11 * sy + a12)};
    if (SetWorldTransform(dc, &x) == 0) {
      auto e = win32::LastError("SetWorldTransform");
      SetGraphicsMode(dc, prevMode);
      return e;
    }
  }
  base::Result<void> r =
      c.id == 0 ? CopyBitmapToDC(dc, plan.dr, c.texture, c.op, c.sr) : Fill(dc, plan.dr, c.color, c.op);
  if (plan.kind == DrawPlan::General) {
    // The order matters: Windows refuses to return to the compatible mode while the transform is
    // not the identity. Failures here are reported only if the drawing itself succeeded.
    if (ModifyWorldTransform(dc, nullptr, MWT_IDENTITY) == 0 && r.ok())
      r = win32::LastError("ModifyWorldTransform");
    if (SetGraphicsMode(dc, prevMode) == 0 && r.ok()) r = win32::LastError("SetGraphicsMode");
  }
  return r;
}

// Runs on the message thread, inside the caller's SendMessageW. Past the GetDC check every path
// reaches ReleaseDC, and an error goes back through c.err.
void HandleCmd(HWND hwnd, Cmd& c) {
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) {
    c.err = win32::LastError("GetDC");
    return;
  }
  base::Result<void> r = base::Ok();
  switch (c.id) {
    case 0:
    case 3:
      r = DrawWindow(dc, c);
      break;
    case 1:
      r = Fill(dc, c.dr, c.color, c.op);
      break;
    case 2:
      // Window::Upload has already swapped the buffer's bytes before sending the command and swaps
      // them back after it returns.
      r = c.buffer->BlitLocked(dc, c.dp, c.sr);
      break;
    default:
      r = base::Error(fmt::format("unknown command id={}", c.id));
  }
  ReleaseDC(hwnd, dc);
  if (!r.ok()) c.err = r.error();
}

class Window;
// Hooks take this shared through Find; NewWindow takes it exclusively to add an entry.
std::shared_mutex gWindowsMu;
std::map<HWND, std::shared_ptr<Window>> gWindows;  // nothing removes a window

class Window : public screen::Window, public std::enable_shared_from_this<Window> {
 public:
  explicit Window(bool topMost) : state_(topMost) {}

  std::any NextEvent() override { return queue_.NextEvent(); }
  void Send(std::any e) override { queue_.Send(std::move(e)); }
  void Publish() override {}
  void Release() override { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

  void Upload(Point2 dp, screen::Image& src, Rect2 sr) override {
    auto* b = dynamic_cast<Buffer*>(&src);
    if (b == nullptr) Fatal("windriver: an upload from a buffer of another shell");
    b->PreUpload();
    Cmd c;
    c.id = 2;
    c.dp = dp;
    c.sr = sr;
    c.buffer = b;
    // Exec returns only when the message thread has finished the copy, so PostUpload cannot change
    // the bytes while GDI is still reading them.
    Exec(c);
    b->PostUpload();
  }
  void Draw(const screen::Affine& m, screen::Texture& src, Rect2 sr, screen::Op op,
            const screen::DrawOptions&) override {
    // Operations beyond Src are dropped silently here, before CopyBitmapToDC would report them as
    // invalid.
    if (op > screen::Src) return;
    auto* t = dynamic_cast<Texture*>(&src);
    if (t == nullptr) Fatal("windriver: a draw from a texture of another shell");
    Cmd c;
    c.id = 0;
    c.m = m;
    c.sr = sr;
    c.op = op;
    c.texture = t->bitmap();
    Exec(c);
  }
  void Scale(Rect2 dr, screen::Texture& src, Rect2 sr, screen::Op op, const screen::DrawOptions& o) override {
    drawer::Scale(*this, dr, src, sr, op, o);
  }

  base::Result<void> MoveWindow(int64_t x, int64_t y, int64_t w, int64_t h) override {
    return Calls().MoveWindow(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                              static_cast<int32_t>(h), true);
  }
  base::Result<void> SetFullScreen(bool on) override { return state_.SetFullScreen(Calls(), on); }
  base::Result<void> SetBorderless(bool on) override { return state_.SetBorderless(Calls(), on); }
  // The icon takes a detour through a file because LoadImageW is used here to read it from a path.
  // The callback gets that path, loads the icon and reports the outcome as an IconLoad.
  base::Result<void> SetIcon(const render::Image& icon) override {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    return SetIconThroughFile(dir.string(), icon, [this](const std::string& path) {
      const std::wstring wpath = std::filesystem::path(path).wstring();
      auto* h = static_cast<HICON>(
          LoadImageW(nullptr, wpath.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
      if (h == nullptr) {
        // Saved at once, since later calls may change the thread's last error code.
        DWORD code = GetLastError();
        return IconLoad{false, code, win32::ErrorText(code)};
      }
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(h));
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(h));
      return IconLoad{true, 0, ""};
    });
  }
  // Nothing in the engine calls these on this shell.
  base::Result<void> SetTitle(std::string_view) override { return base::Ok(); }
  base::Result<void> SetTopMost(bool) override { return base::Ok(); }
  base::Result<void> HideCursor() override { return base::Ok(); }

  // Bundles the Win32 calls that WindowState and ResizeClientRect work through. Each lambda copies
  // the handle, so the bundle does not refer back to this object, but hwnd_ must be set before it
  // is built.
  WindowCalls Calls() {
    WindowCalls c;
    HWND h = hwnd_;
    c.GetWindowRect = [h]() -> base::Result<WinRect> {
      RECT r;
      if (::GetWindowRect(h, &r) == 0) return win32::LastError("GetWindowRect");
      return WinRect{r.left, r.top, r.right, r.bottom};
    };
    c.GetClientRect = [h]() -> base::Result<WinRect> {
      RECT r;
      if (::GetClientRect(h, &r) == 0) return win32::LastError("GetClientRect");
      return WinRect{r.left, r.top, r.right, r.bottom};
    };
    c.MoveWindow = [h](int32_t x, int32_t y, int32_t w, int32_t hh, bool repaint) -> base::Result<void> {
      if (::MoveWindow(h, x, y, w, hh, repaint ? TRUE : FALSE) == 0) return win32::LastError("MoveWindow");
      return base::Ok();
    };
    // SWP_FRAMECHANGED makes Windows recompute the frame, without which styles changed through
    // SetStyles might not show. The window keeps its place in the stacking order and is not
    // activated.
    c.SetWindowPos = [h](int32_t x, int32_t y, int32_t w, int32_t hh) {
      ::SetWindowPos(h, nullptr, x, y, w, hh, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    };
    c.SetStyles = [h](uint32_t s, uint32_t ex) {
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(s));
      SetWindowLongW(h, GWL_EXSTYLE, static_cast<LONG>(ex));
    };
    c.IsZoomed = [h] { return ::IsZoomed(h) != 0; };
    c.SysCommand = [h](uint32_t cmd) { SendMessageW(h, WM_SYSCOMMAND, cmd, 0); };
    c.MonitorRect = [h] {
      MONITORINFO mi{};
      // GetMonitorInfoW requires the size to be filled in beforehand. rcMonitor covers the whole
      // monitor, including the area under the taskbar.
      mi.cbSize = sizeof(mi);
      GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
      return WinRect{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
    };
    return c;
  }

  // SendMessageW blocks until HandleCmd has run, which is what allows c and the objects it points
  // to to live with the caller. On the message thread itself the window procedure is called
  // directly. Errors end in the log and are not returned to the drawing code.
  void Exec(Cmd& c) {
    SendMessageW(hwnd_, gCmdMsg, 0, reinterpret_cast<LPARAM>(&c));
    if (c.err)
      LogOnce(gCmdSaid, base::Error(fmt::format("execCmd faild for cmd.id={}: {}", c.id, c.err->Message())));
  }

  // Null until NewWindow stores the handle, which it does before putting the window in gWindows,
  // so a hook that finds the window sees it set.
  HWND hwnd_ = nullptr;
  event::Deque queue_;
  EventFilter filter_;  // message thread only
  WindowState state_;
};

// Returns an owning copy, so a hook can go on using the window after the lock is released. The
// result is null for a handle not registered yet, and the hooks then drop the event.
std::shared_ptr<Window> Find(HWND h) {
  std::shared_lock lock(gWindowsMu);
  auto it = gWindows.find(h);
  return it == gWindows.end() ? nullptr : it->second;
}

class Screen : public screen::Screen {
 public:
  explicit Screen(HWND h) : screenHWND_(h) {}

  base::Result<std::shared_ptr<screen::Image>> NewImage(Point2 size) override {
    // The size is checked while still in its wider type, before the casts below narrow it to 32
    // bits.
    if (auto r = CheckBufferSize(size.X(), size.Y()); !r.ok()) return r.error();
    return std::shared_ptr<screen::Image>(
        std::make_shared<Buffer>(static_cast<int32_t>(size.X()), static_cast<int32_t>(size.Y())));
  }

  base::Result<std::shared_ptr<screen::Texture>> NewTexture(Point2 size) override {
    CreateTextureParams p;
    p.size = size;
    win32::SendScreenMessage(screenHWND_, gTextureMsg, 0, reinterpret_cast<LPARAM>(&p));
    if (p.err) return *p.err;
    return std::shared_ptr<screen::Texture>(std::make_shared<Texture>(size, p.dc, p.bitmap));
  }

  // The window is registered before it is resized, so that the size messages this causes find it.
  // It is shown last, once its size, full-screen and borderless settings are applied.
  base::Result<std::shared_ptr<screen::Window>> NewWindow(const screen::WindowGenerator& opts) override {
    auto w = std::make_shared<Window>(opts.TopMost);
    auto h = win32::NewWindow(screenHWND_, opts);
    if (!h) return base::Wrap(h.error(), "failed to create window");
    w->hwnd_ = *h;
    {
      std::unique_lock lock(gWindowsMu);
      gWindows[*h] = w;
    }
    if (auto r = ResizeClientRect(w->Calls(), opts); !r.ok()) return r.error();
    if (opts.Fullscreen) {
      if (auto r = w->SetFullScreen(true); !r.ok()) return r.error();
    }
    if (opts.Borderless) {
      if (auto r = w->SetBorderless(true); !r.ok()) return r.error();
    }
    SendMessageW(*h, win32::MsgShow, 0, 0);
    return std::shared_ptr<screen::Window>(w);
  }

 private:
  HWND screenHWND_;
};

void HandleCreateTexture(HWND, UINT, WPARAM, LPARAM l) {
  auto& p = *reinterpret_cast<CreateTextureParams*>(l);
  HDC screenDC = GetDC(nullptr);
  if (screenDC == nullptr) {
    p.err = win32::LastError("GetDC");
    return;
  }
  HDC dc = CreateCompatibleDC(screenDC);
  if (dc == nullptr) {
    p.err = win32::LastError("CreateCompatibleDC");
  } else {
    // The bitmap must be made from the screen's DC: a new memory DC holds a one-pixel monochrome
    // bitmap, and a bitmap compatible with it would be monochrome too.
    HBITMAP bm = CreateCompatibleBitmap(screenDC, static_cast<int>(p.size.X()), static_cast<int>(p.size.Y()));
    if (bm == nullptr) {
      p.err = win32::LastError("CreateCompatibleBitmap");
      DeleteDC(dc);
    } else {
      p.dc = dc;
      p.bitmap = bm;
    }
  }
  ReleaseDC(nullptr, screenDC);
}

// Main may be called again in the same process; call_once keeps the messages from being registered
// twice.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    gTextureMsg = win32::AddScreenMsg(HandleCreateTexture);
    gCmdMsg =
        win32::AddWindowMsg([](HWND h, UINT, WPARAM, LPARAM l) { HandleCmd(h, *reinterpret_cast<Cmd*>(l)); });
    win32::Hooks hooks;
    hooks.lifecycle = [](HWND h, uint32_t stage) {
      auto w = Find(h);
      if (w == nullptr) return;
      // When the filter returns true the window is closed, through the same WM_CLOSE path as a
      // Release by the engine.
      if (w->filter_.Lifecycle(stage, [&](std::any e) { w->Send(std::move(e)); })) w->Release();
    };
    hooks.size = [](HWND h, const screen::WindowSizeEvent& sz) {
      if (auto w = Find(h)) w->filter_.Size(sz, [&](std::any e) { w->Send(std::move(e)); });
    };
    hooks.paint = [](HWND h, bool external) {
      if (auto w = Find(h)) w->Send(screen::WindowPaintEvent{external});
    };
    hooks.key = [](HWND h, const screen::WindowKeyEvent& e) {
      if (auto w = Find(h)) w->Send(e);
    };
    hooks.mouse = [](HWND h, const screen::WindowMouseEvent& e) {
      if (auto w = Find(h)) w->Send(e);
    };
    win32::SetHooks(std::move(hooks));
  });
}

}  // namespace

void Main(const driver::MainFunc& f) {
  InitOnce();
  auto screenHWND = win32::NewScreen();
  if (!screenHWND) {
    auto s = errscreen::Stub(screenHWND.error());
    f(*s);
    return;
  }
  // The engine's 60 Hz ticker needs the system's timer at 1 ms while the engine runs.
  timeBeginPeriod(1);
  auto scr = std::make_shared<Screen>(*screenHWND);
  // Shared between this function and the task, which holds its own references to done, scr and f
  // and so does not depend on this stack frame.
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  auto r = win32::Main(*screenHWND, [f, scr, done] {
    f(*scr);
    // Marked only after f has returned; the loop below relies on this to keep the two calls of f
    // from overlapping.
    std::scoped_lock lock(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  if (!r.ok()) {
    // The first call may still be running: wait for it, answering the messages it sends,
    // before handing the error screen over.
    for (;;) {
      {
        std::scoped_lock lock(done->mu);
        if (done->done) break;
      }
      // Waits at most 20 ms at a time, because setting done posts no message that would wake this
      // thread.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      MSG m;
      // PeekMessageW also delivers messages sent from other threads. Without it, an f blocked in
      // SendMessageW would never return and this loop would never end.
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
    auto s = errscreen::Stub(r.error());
    f(*s);
  }
  // Windows expects each timeBeginPeriod to be matched by a timeEndPeriod with the same value.
  timeEndPeriod(1);
}

}  // namespace grevel::shell::windriver
