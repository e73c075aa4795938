/*
 * Implements pixel access, comparison and compositing for the engine's pictures. At and Set check
 * their coordinates on each call. DrawImage and FillOver instead clip once through ClipTo, which
 * yields buffer rows and columns, and then work on whole row spans, so their loops need no bounds
 * checks.
 */
#include "grevel/render/image.h"

#include <algorithm>
#include <cstring>

#include "grevel/render/blend.h"
#include "grevel/render/clip.h"

namespace grevel::render {

void PremultiplyInPlace(uint8_t* rgba, size_t count) {
  for (size_t i = 0; i < count; ++i, rgba += 4) {
    uint8_t a = rgba[3];
    // A shortcut: the formula leaves opaque channels unchanged anyway.
    if (a == 255) continue;
    rgba[0] = PremultiplyChannel(rgba[0], a);
    rgba[1] = PremultiplyChannel(rgba[1], a);
    rgba[2] = PremultiplyChannel(rgba[2], a);
  }
}

Image::Image(int w, int h) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  stride = width * 4;
  pix.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
}

Image Image::WithBounds(int x0, int y0, int x1, int y1) {
  // The constructor turns a negative extent into 0, so reversed corners give an empty image.
  Image img(x1 - x0, y1 - y0);
  img.minX = x0;
  img.minY = y0;
  return img;
}

Pixel Image::At(int x, int y) const {
  if (!Contains(x, y)) return Pixel{};
  const uint8_t* p = pix.data() + PixOffset(x, y);
  return Pixel{p[0], p[1], p[2], p[3]};
}

void Image::Set(int x, int y, Pixel c) {
  if (!Contains(x, y)) return;
  uint8_t* p = pix.data() + PixOffset(x, y);
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

void Image::Fill(Pixel c) {
  for (int j = 0; j < height; ++j) {
    uint8_t* row = Row(j);
    for (int i = 0; i < width; ++i) std::memcpy(row + 4 * i, &c, 4);
  }
}

bool operator==(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.minX != b.minX || a.minY != b.minY) {
    return false;
  }
  // Rows are compared over their pixels alone, so images with different strides can be equal.
  const size_t rowBytes = static_cast<size_t>(a.width) * 4u;
  for (int j = 0; j < a.height; ++j) {
    if (std::memcmp(a.Row(j), b.Row(j), rowBytes) != 0) return false;
  }
  return true;
}

namespace {

// The part of a w × h rectangle whose top-left corner lies at (x, y) in dst's coordinates that
// falls inside dst; its source columns and rows count from the rectangle's corner.
ClipSpan ClipTo(const Image& dst, int64_t x, int64_t y, int w, int h) {
  // Subtracting dst's origin turns image coordinates into buffer ones: x = -2 in an image with
  // minX = -5 is column 3.
  return ClipCopy(0, 0, w, h, w, h, x - dst.minX, y - dst.minY, dst.width, dst.height);
}

}  // namespace

void DrawImage(Image& dst, const Image& src, int x, int y) {
  if (src.Empty() || dst.Empty()) return;
  // The source's own origin shifts it: with minX = -3, drawing at x = 10 starts at 7. The sums are
  // 64-bit so that extreme positions cannot overflow.
  const ClipSpan s = ClipTo(dst, int64_t{x} + src.minX, int64_t{y} + src.minY, src.width, src.height);
  if (s.Empty()) return;
  const BlendRowFn blend = BlendRowImpl();
  for (int64_t j = 0; j < s.h; ++j) {
    uint8_t* d = dst.Row(static_cast<int>(s.dstY + j)) + 4 * s.dstX;
    const uint8_t* p = src.Row(static_cast<int>(s.srcY + j)) + 4 * s.srcX;
    blend(d, p, static_cast<int>(s.w));
  }
}

void FillOver(Image& dst, int x, int y, int w, int h, Pixel c) {
  if (w <= 0 || h <= 0 || dst.Empty() || c.a == 0) return;
  const ClipSpan s = ClipTo(dst, x, y, w, h);
  if (s.Empty()) return;
  // One row of the colour is built at the clipped width and reused for each row of the rectangle.
  std::vector<uint8_t> row(static_cast<size_t>(s.w) * 4u);
  for (int64_t i = 0; i < s.w; ++i) std::memcpy(row.data() + 4 * i, &c, 4);
  const BlendRowFn blend = BlendRowImpl();
  for (int64_t j = 0; j < s.h; ++j) {
    uint8_t* d = dst.Row(static_cast<int>(s.dstY + j)) + 4 * s.dstX;
    // At alpha 255 the blend keeps 0 / 255 of dst, so a plain copy gives the same bytes.
    if (c.a == 255) {
      std::memcpy(d, row.data(), row.size());
    } else {
      blend(d, row.data(), static_cast<int>(s.w));
    }
  }
}

}  // namespace grevel::render
