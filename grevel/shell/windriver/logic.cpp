/*
 * Checks and lays out pixel buffers, plans drawing rectangles, filters window events and drives a
 * window's size, mode and icon. The system is reached only through the callables passed in, so the
 * order of those calls is the behaviour callers see. Most functions are pure; the state that lasts
 * sits in the upload counter, the last size and stage, and the rectangles saved before full screen
 * or borderless. Those two modes share one saved window rectangle, which works because each
 * refuses to start while the other is on. The icon path encodes an image, writes it to a file and
 * hands over the path.
 */
#include "grevel/shell/windriver/logic.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "base/png_write.h"
#include "grevel/shell/swizzle/swizzle.h"

namespace grevel::shell::windriver {

base::Result<void> CheckBufferSize(int64_t w, int64_t h) {
  constexpr uint64_t kMax = (uint64_t{1} << 31) - 1;
  const auto uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  // The side checks come first so that the product cannot wrap: with both sides at most 2^31 - 1,
  // w × h × 4 stays below 2^64.
  if (uw > kMax || uh > kMax || uw * uh * 4 > kMax) {
    return base::Error(fmt::format("windriver: invalid buffer size ({},{})", w, h));
  }
  return base::Ok();
}

namespace {
// Writes the low 16 bits, low byte first, whatever the host's byte order; p needs two writable
// bytes.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

std::array<uint8_t, 40> BitmapHeader(int32_t w, int32_t h) {
  std::array<uint8_t, 40> b{};
  Put32(&b[0], 40);
  Put32(&b[4], static_cast<uint32_t>(w));
  // The negative height is stored in two's complement: h = 2 gives FE FF FF FF.
  Put32(&b[8], static_cast<uint32_t>(-h));  // rows top-down
  Put16(&b[12], 1);
  Put16(&b[14], 32);
  Put32(&b[16], 0);  // BI_RGB
  Put32(&b[20], static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4u);
  return b;
}

void UploadSwap::Pre(std::span<uint8_t> bytes) {
  std::scoped_lock lock(mu_);
  // The swap runs under the lock, so a second upload cannot go on before the bytes are in order.
  // Only the span of the first call is touched, so overlapping calls must pass the same bytes.
  if (nUpload_ == 0) swizzle::BGRA(bytes);
  nUpload_++;
}

// Each call must follow its own Pre, since the count is unsigned. Swapping bytes 0 and 2 a second
// time undoes the first swap.
void UploadSwap::Post(std::span<uint8_t> bytes) {
  std::scoped_lock lock(mu_);
  nUpload_--;
  if (nUpload_ == 0) swizzle::BGRA(bytes);
}

uint32_t UploadSwap::Uploads() {
  std::scoped_lock lock(mu_);
  return nUpload_;
}

DrawPlan PlanDraw(const screen::Affine& m, screen::Rect2 sr) {
  DrawPlan p;
  const auto [a00, a01, a02, a10, a11, a12] = m;
  // Tested before the scale factors, or a shear with a unit diagonal would be taken for a plain
  // copy.
  if (a01 != 0 || a10 != 0) {
    p.kind = DrawPlan::General;
    p.dr = screen::Rect2{{0, 0}, {sr.Max.X() - sr.Min.X(), sr.Max.Y() - sr.Min.Y()}};
  } else if (a00 == 1 && a11 == 1) {
    p.kind = DrawPlan::Copy;
    const auto dx = static_cast<int64_t>(std::trunc(a02)), dy = static_cast<int64_t>(std::trunc(a12));
    p.dr = screen::Rect2{{sr.Min.X() + dx, sr.Min.Y() + dy}, {sr.Max.X() + dx, sr.Max.Y() + dy}};
  } else {
    p.kind = DrawPlan::Stretch;
    double lx = double(sr.Min.X()) * a00 + a02, hx = double(sr.Max.X()) * a00 + a02;
    double ly = double(sr.Min.Y()) * a11 + a12, hy = double(sr.Max.Y()) * a11 + a12;
    // A negative factor turns the edges round: x from 0 to 10 under -1 and +100 gives 100 and 90,
    // ordered here to 90 and 100.
    if (lx > hx) std::swap(lx, hx);
    if (ly > hy) std::swap(ly, hy);
    p.dr = screen::Rect2{{static_cast<int64_t>(std::floor(lx)), static_cast<int64_t>(std::floor(ly))},
                         {static_cast<int64_t>(std::ceil(hx)), static_cast<int64_t>(std::ceil(hy))}};
  }
  return p;
}

uint32_t ColorRef(uint16_t r, uint16_t g, uint16_t b) {
  // Division by 256 keeps the high byte of each component, so anything below 256 becomes 0; the
  // top byte of the result stays 0.
  return uint32_t{r} / 256u + (uint32_t{g} / 256u) * 256u + (uint32_t{b} / 256u) * 65536u;
}

bool EventFilter::Lifecycle(uint32_t stage, const std::function<void(std::any)>& queue) {
  if (stage == lifecycleStage_) return false;
  // The event carries the old stage as well, so it is built before the stage is overwritten. A
  // window starts dead, and a repeated dead stage returns false above, so release is asked for
  // once per death.
  queue(screen::WindowLifecycleEvent{lifecycleStage_, stage, {}});
  lifecycleStage_ = stage;
  return stage == screen::StageDead;
}

void EventFilter::Size(const screen::WindowSizeEvent& sz, const std::function<void(std::any)>& queue) {
  // The size is queued ahead of the paint, even when unchanged. The stored record starts with 0
  // pixels per point, so a first size from SizeOf also brings a paint.
  queue(sz);
  if (sz.WidthPx == sz_.WidthPx && sz.HeightPx == sz_.HeightPx && sz.WidthPt == sz_.WidthPt &&
      sz.HeightPt == sz_.HeightPt && sz.PixelsPerPt == sz_.PixelsPerPt && sz.Orientation == sz_.Orientation) {
    return;
  }
  sz_ = sz;
  queue(screen::WindowPaintEvent{false});
}

screen::WindowSizeEvent SizeOf(const WinRect& client) {
  const int64_t w = int64_t{client.right} - client.left, h = int64_t{client.bottom} - client.top;
  return screen::WindowSizeEvent{w, h, static_cast<float>(w), static_cast<float>(h), 1.0f, 0};
}

base::Result<void> ResizeClientRect(const WindowCalls& sys, const screen::WindowGenerator& opts) {
  if (opts.Width <= 0 || opts.Height <= 0) return base::Error("Invalid inputs to ResizeClientRect");
  auto cr = sys.GetClientRect();
  if (!cr) return cr.error();
  auto wr = sys.GetWindowRect();
  if (!wr) return wr.error();
  // An option of 0 counts as unset and keeps the window's present coordinate.
  const int32_t x = opts.X != 0 ? static_cast<int32_t>(opts.X) : wr->left;
  const int32_t y = opts.Y != 0 ? static_cast<int32_t>(opts.Y) : wr->top;
  // The frame is the outer size less the client size, and the wanted size is added to it: 200 -
  // 184 + 1920 = 1936.
  const int64_t w = int64_t{wr->right} - wr->left - cr->right + opts.Width;
  const int64_t h = int64_t{wr->bottom} - wr->top - cr->bottom + opts.Height;
  return sys.MoveWindow(x, y, static_cast<int32_t>(w), static_cast<int32_t>(h), false);
}

namespace {
const char* const kCombine = "cannot combine borderless and fullscreen";
}

base::Result<void> WindowState::SetFullScreen(const WindowCalls& sys, bool on) {
  if (borderless_) return base::Error(kCombine);
  // Saved only on the way in, or a second call with on would overwrite the window's rectangle with
  // the monitor's. A maximised window is restored first so that its normal rectangle is the one
  // read.
  if (!fullscreen_) {
    maximized_ = sys.IsZoomed();
    if (maximized_) sys.SysCommand(kScRestore);
    if (auto wr = sys.GetWindowRect(); wr) windowRect_ = *wr;
  }
  fullscreen_ = on;
  if (on) {
    sys.SetStyles(style_ & ~kStyleMask, exStyle_ & ~kExStyleMask);
    const WinRect m = sys.MonitorRect();
    sys.SetWindowPos(m.left, m.top, m.right - m.left, m.bottom - m.top);
  } else {
    sys.SetStyles(style_, exStyle_);
    const WinRect& r = windowRect_;
    sys.SetWindowPos(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // Comes after the placement, so the normal rectangle is in place before the window is
    // maximised over it.
    if (maximized_) sys.SysCommand(kScMaximize);
  }
  return base::Ok();
}

base::Result<void> WindowState::SetBorderless(const WindowCalls& sys, bool on) {
  if (fullscreen_) return base::Error(kCombine);
  if (on == borderless_) return base::Ok();
  if (!borderless_) {
    if (auto wr = sys.GetWindowRect(); wr) windowRect_ = *wr;
    if (auto cr = sys.GetClientRect(); cr) clientRect_ = *cr;
  }
  borderless_ = on;
  const WinRect& wr = windowRect_;
  const WinRect& cr = clientRect_;
  if (on) {
    sys.SetStyles(style_ & ~kStyleMask, exStyle_ & ~kExStyleMask);
    // Half the width difference is taken as the border on the bottom too, and what remains above
    // is the caption. With 816 × 639 outside at (100, 100) and 800 × 600 inside, the border is 8
    // and the client lands at (108, 131).
    const int32_t border = ((wr.right - wr.left) - cr.right) / 2;
    sys.SetWindowPos(wr.left + border, wr.bottom - cr.bottom - border, cr.right, cr.bottom);
  } else {
    sys.SetStyles(style_, exStyle_);
    sys.SetWindowPos(wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top);
  }
  return base::Ok();
}

std::string EncodeIco(const render::Image& img) {
  // The picture as straight RGBA, each pixel replaced, then as PNG.
  const int w = img.width, h = img.height;
  std::vector<uint8_t> rgba(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)) * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // PNG holds straight alpha, so the premultiplied colour is divided out; minX and minY allow
      // for bounds that do not start at 0.
      const render::Color c = render::Unpremultiply(img.At(img.minX + x, img.minY + y));
      uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  std::string png;
  if (auto enc = base::EncodePNG(w, h, rgba.data()); enc) png = std::move(*enc);
  std::string out(22, '\0');
  auto* b = reinterpret_cast<uint8_t*>(out.data());
  Put16(&b[0], 0);
  Put16(&b[2], 1);
  Put16(&b[4], 1);
  // One byte per side: 64 is stored as 64, and 256 as 0, which the icon format reads as 256.
  b[6] = static_cast<uint8_t>(w % 256);
  b[7] = static_cast<uint8_t>(h % 256);
  b[8] = 0;
  b[9] = 0;
  Put16(&b[10], 1);
  Put16(&b[12], 32);
  Put32(&b[14], static_cast<uint32_t>(png.size()));
  Put32(&b[18], 22);
  // The append may move the string's storage and leave b dangling, so the header is finished
  // before it.
  out += png;
  return out;
}

base::Result<void> SetIconThroughFile(const std::string& dir, const render::Image& img,
                                      const std::function<IconLoad(const std::string& path)>& load) {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  uint64_t n;
  {
    // The generator is shared by all callers and is not thread-safe.
    std::scoped_lock lock(mu);
    n = rng() >> 1;  // a non-negative 63-bit number
  }
  const std::string path = (std::filesystem::path(dir) / fmt::format("grevelicon{}.ico", n)).string();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return base::Error(fmt::format("failed to create icon: cannot create {}", path));
  // Declared after the open succeeded, so its destructor covers each later return. The error_code
  // overload keeps a failed removal from throwing out of the destructor.
  struct Remove {
    std::string p;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(p, ec);
    }
  } remove{path};
  const std::string bytes = EncodeIco(img);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the bytes and gives up the handle before load opens the path. load must be
  // done with the file when it returns, because it is removed after that.
  f.close();
  IconLoad r = load(path);
  if (!r.ok) {
    if (r.errorNumber == 0) return base::Error("failed to reload image");
    return base::Error("failed to reload image: " + r.errorText);
  }
  return base::Ok();
}

}  // namespace grevel::shell::windriver
