/*
 * Moves 32-bit pixels between buffers. The plain and converting copies clip the request to a
 * ClipSpan, stop when it is empty, then walk its rows and report the span's destination rectangle.
 * The affine draw hands whole-pixel shifts to the row copy and otherwise walks destination pixels,
 * finding each one's source through the inverse matrix. No state is kept between calls, and a
 * Pixels only points at memory its owner must keep alive.
 */
#include "grevel/shell/drawer/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "grevel/render/blend.h"
#include "grevel/render/clip.h"

namespace grevel::shell::drawer {
namespace {

using render::ClipSpan;

// Clips the copy of sr of src to dp of dst.
ClipSpan Clip(const Pixels& dst, screen::Point2 dp, const Pixels& src, screen::Rect2 sr) {
  return render::ClipCopy(sr.Min.X(), sr.Min.Y(), sr.Max.X(), sr.Max.Y(), src.width, src.height, dp.X(),
                          dp.Y(), dst.width, dst.height);
}

screen::Rect2 Touched(const ClipSpan& s) {
  if (s.Empty()) return {};
  return screen::Rect2{{s.dstX, s.dstY}, {s.dstX + s.w, s.dstY + s.h}};
}

}  // namespace

Pixels View(render::Image& img) { return Pixels{img.pix.data(), img.width, img.height, img.stride}; }
// Drops const so that a read-only image can be passed as src, which the functions below only read;
// such a view must not be used as dst.
Pixels View(const render::Image& img) {
  return Pixels{const_cast<uint8_t*>(img.pix.data()), img.width, img.height, img.stride};
}

screen::Rect2 CopyRect(Pixels dst, screen::Point2 dp, Pixels src, screen::Rect2 sr, bool over) {
  const ClipSpan s = Clip(dst, dp, src, sr);
  if (s.Empty()) return {};
  auto blend = render::BlendRowImpl();
  for (int64_t j = 0; j < s.h; j++) {
    uint8_t* d = dst.pix + (s.dstY + j) * dst.stride + s.dstX * 4;
    const uint8_t* p = src.pix + (s.srcY + j) * src.stride + s.srcX * 4;
    if (over) {
      blend(d, p, static_cast<int>(s.w));
    } else {
      std::memmove(d, p, static_cast<size_t>(s.w) * 4);
    }
  }
  return Touched(s);
}

screen::Rect2 ConvertRect(Pixels dst, screen::Point2 dp, Pixels src, screen::Rect2 sr) {
  const ClipSpan s = Clip(dst, dp, src, sr);
  if (s.Empty()) return {};
  for (int64_t j = 0; j < s.h; j++) {
    auto* d = reinterpret_cast<uint32_t*>(dst.pix + (s.dstY + j) * dst.stride + s.dstX * 4);
    const auto* p = reinterpret_cast<const uint32_t*>(src.pix + (s.srcY + j) * src.stride + s.srcX * 4);
    // Little-endian words: byte 0 is the low byte. The compiler vectorises this loop.
    for (int64_t i = 0; i < s.w; i++) {
      uint32_t v = p[i];
      // Bytes 1 and 3 stay in place while 0 and 2 trade: 0x44332211 becomes 0x44112233.
      d[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    }
  }
  return Touched(s);
}

screen::Rect2 DrawAffine(Pixels dst, const screen::Affine& m, Pixels src, screen::Rect2 sr, bool over) {
  // Whole-pixel moves without scaling are plain row copies.
  if (m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1 && m[2] == std::floor(m[2]) &&
      m[5] == std::floor(m[5]) && std::abs(m[2]) < 1e9 && std::abs(m[5]) < 1e9) {
    // The matrix maps source coordinates, not offsets within sr, so sr's corner is added: a shift
    // of 5 with sr starting at 10 lands at 15.
    screen::Point2 dp(static_cast<int64_t>(m[2]) + sr.Min.X(), static_cast<int64_t>(m[5]) + sr.Min.Y());
    return CopyRect(dst, dp, src, sr, over);
  }
  // Otherwise each destination pixel takes the source pixel under its centre, through the
  // inverse matrix, over the box the source rectangle maps to.
  double det = m[0] * m[4] - m[1] * m[3];
  // A zero determinant means the matrix flattens the plane and has no inverse to sample through.
  if (det == 0 || !std::isfinite(det)) return {};
  double i00 = m[4] / det, i01 = -m[1] / det, i10 = -m[3] / det, i11 = m[0] / det;
  // All four corners are mapped because rotation or mirroring can make any of them the extreme
  // one.
  double cx[4] = {double(sr.Min.X()), double(sr.Max.X()), double(sr.Min.X()), double(sr.Max.X())};
  double cy[4] = {double(sr.Min.Y()), double(sr.Min.Y()), double(sr.Max.Y()), double(sr.Max.Y())};
  double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
  for (int k = 0; k < 4; k++) {
    double x = m[0] * cx[k] + m[1] * cy[k] + m[2];
    double y = m[3] * cx[k] + m[4] * cy[k] + m[5];
    bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
  }
  if (!std::isfinite(bx0) || !std::isfinite(bx1) || !std::isfinite(by0) || !std::isfinite(by1)) return {};
  // Clamping while still in double keeps the casts within int range, however far the box reaches
  // outside dst.
  int x0 = static_cast<int>(std::clamp(std::floor(bx0), 0.0, double(dst.width)));
  int x1 = static_cast<int>(std::clamp(std::ceil(bx1), 0.0, double(dst.width)));
  int y0 = static_cast<int>(std::clamp(std::floor(by0), 0.0, double(dst.height)));
  int y1 = static_cast<int>(std::clamp(std::ceil(by1), 0.0, double(dst.height)));
  int64_t lx = std::max<int64_t>(sr.Min.X(), 0), ly = std::max<int64_t>(sr.Min.Y(), 0);
  int64_t hx = std::min<int64_t>(sr.Max.X(), src.width), hy = std::min<int64_t>(sr.Max.Y(), src.height);
  auto blend = render::BlendRowImpl();
  for (int y = y0; y < y1; y++) {
    double py = y + 0.5 - m[5];
    for (int x = x0; x < x1; x++) {
      double px = x + 0.5 - m[2];
      // With scale 2 and shift 2, x = 3 gives px = 1.5 and source column 0, while x = 4 gives 2.5
      // and column 1.
      double sx = std::floor(i00 * px + i01 * py), sy = std::floor(i10 * px + i11 * py);
      // The bounding box can hold pixels that map outside sr or the source buffer; they are left
      // as they were.
      if (sx < double(lx) || sy < double(ly) || sx >= double(hx) || sy >= double(hy)) continue;
      const uint8_t* s = src.pix + static_cast<int64_t>(sy) * src.stride + static_cast<int64_t>(sx) * 4;
      uint8_t* d = dst.pix + static_cast<int64_t>(y) * dst.stride + x * 4;
      if (over) {
        blend(d, s, 1);
      } else {
        std::memcpy(d, s, 4);
      }
    }
  }
  if (x1 <= x0 || y1 <= y0) return {};
  // This is the whole clipped box, including pixels skipped above.
  return screen::Rect2{{x0, y0}, {x1, y1}};
}

}  // namespace grevel::shell::drawer
