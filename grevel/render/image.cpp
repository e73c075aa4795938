#include "grevel/render/image.h"

#include <algorithm>
#include <cstring>

#include "grevel/render/blend.h"

namespace grevel::render {

void PremultiplyInPlace(uint8_t* rgba, size_t count) {
  for (size_t i = 0; i < count; ++i, rgba += 4) {
    uint8_t a = rgba[3];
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
  const size_t rowBytes = static_cast<size_t>(a.width) * 4u;
  for (int j = 0; j < a.height; ++j) {
    if (std::memcmp(a.Row(j), b.Row(j), rowBytes) != 0) return false;
  }
  return true;
}

namespace {

// The overlap of src placed at (x, y) with dst, as source and destination starting points.
struct Span {
  int srcCol, srcRow, dstCol, dstRow, w, h;
};

bool Clip(const Image& dst, int srcMinX, int srcMinY, int srcW, int srcH, int x, int y,
          Span& out) {
  // Destination rectangle of the whole source, in 64 bits so far-off positions cannot wrap.
  int64_t x0 = int64_t{x} + srcMinX, y0 = int64_t{y} + srcMinY;
  int64_t x1 = x0 + srcW, y1 = y0 + srcH;
  int64_t cx0 = std::max<int64_t>(x0, dst.minX), cy0 = std::max<int64_t>(y0, dst.minY);
  int64_t cx1 = std::min<int64_t>(x1, dst.MaxX()), cy1 = std::min<int64_t>(y1, dst.MaxY());
  if (cx0 >= cx1 || cy0 >= cy1) return false;
  out.srcCol = static_cast<int>(cx0 - x0);
  out.srcRow = static_cast<int>(cy0 - y0);
  out.dstCol = static_cast<int>(cx0 - dst.minX);
  out.dstRow = static_cast<int>(cy0 - dst.minY);
  out.w = static_cast<int>(cx1 - cx0);
  out.h = static_cast<int>(cy1 - cy0);
  return true;
}

}  // namespace

void DrawImage(Image& dst, const Image& src, int x, int y) {
  if (src.Empty() || dst.Empty()) return;
  Span s;
  if (!Clip(dst, src.minX, src.minY, src.width, src.height, x, y, s)) return;
  const BlendRowFn blend = BlendRowImpl();
  for (int j = 0; j < s.h; ++j) {
    uint8_t* d = dst.Row(s.dstRow + j) + 4 * s.dstCol;
    const uint8_t* p = src.Row(s.srcRow + j) + 4 * s.srcCol;
    blend(d, p, s.w);
  }
}

void FillOver(Image& dst, int x, int y, int w, int h, Pixel c) {
  if (w <= 0 || h <= 0 || dst.Empty() || c.a == 0) return;
  Span s;
  if (!Clip(dst, 0, 0, w, h, x, y, s)) return;
  std::vector<uint8_t> row(static_cast<size_t>(s.w) * 4u);
  for (int i = 0; i < s.w; ++i) std::memcpy(row.data() + 4 * i, &c, 4);
  const BlendRowFn blend = BlendRowImpl();
  for (int j = 0; j < s.h; ++j) {
    uint8_t* d = dst.Row(s.dstRow + j) + 4 * s.dstCol;
    if (c.a == 255) {
      std::memcpy(d, row.data(), row.size());
    } else {
      blend(d, row.data(), s.w);
    }
  }
}

}  // namespace grevel::render
