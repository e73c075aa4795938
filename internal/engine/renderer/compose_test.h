// Laying art records out on one opaque picture for the golden test and the review pictures:
// each frame over its shadow, its glow stamp spread 4× beside it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/png_write.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::renderer::compose {

namespace gr = grevel::render;

inline void darken(Image& dst, const Alpha& m, int x, int y) {
  for (int j = 0; j < m.height; ++j)
    for (int i = 0; i < m.width; ++i) {
      const int px = x + m.minX + i, py = y + m.minY + j;
      if (!dst.Contains(px, py)) continue;
      const unsigned a = m.Row(j)[i];
      uint8_t* d = dst.pix.data() + dst.PixOffset(px, py);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] * (255u - a) / 255u);
    }
}

// The glow stamp blown up by k (nearest pixel) over black, as the light pass spreads it.
inline void glowBeside(Image& dst, const Image& g, int x, int y, int k) {
  for (int j = 0; j < g.height * k; ++j)
    for (int i = 0; i < g.width * k; ++i) {
      const gr::Pixel p = g.At(i / k, j / k);
      dst.Set(x + i, y + j, {p.r, p.g, p.b, 255});
    }
}

// A tile: the shadow darkening the ground, the frame over it.
inline void tile(Image& dst, const Image& frame, const Alpha* shadow, int x, int y) {
  if (shadow != nullptr) darken(dst, *shadow, x, y);
  gr::DrawImage(dst, frame, x, y);
}

// The opaque picture written as PNG.
inline bool write(const std::string& path, const Image& img) {
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      gr::Color c = gr::Unpremultiply(img.At(x, y));
      px.insert(px.end(), {c.r, c.g, c.b, c.a});
    }
  return base::WritePNG(path, img.width, img.height, px.data()).ok();
}

// Every cell of a unit's art: 8 facing rows of 7 frames over their shadows, and the same grid of
// glow stamps (4×, over black) to the right. pad is the room left around each frame for its
// shadow. Returns the block's size through w and h when dst is empty.
inline void unitBlock(Image* dst, const unitArt& a, int x, int y, int pad, int& w, int& h) {
  const int size = a.frames[0][0]->width;
  const int tw = size + 2 * pad, th = size + 2 * pad;
  w = 2 * Frames * tw + pad;
  h = Facings * th;
  if (dst == nullptr) return;
  for (int f = 0; f < Facings; ++f)
    for (int j = 0; j < Frames; ++j) {
      const int ox = x + j * tw + pad, oy = y + f * th + pad;
      tile(*dst, *a.frame(f, j), a.shadows[f][j].get(), ox, oy);
      const int gx = x + Frames * tw + pad + j * tw + pad;
      gr::FillOver(*dst, gx, oy, size, size, {0, 0, 0, 255});
      if (const ImagePtr& g = a.glow[f][j]) glowBeside(*dst, *g, gx, oy, 4);
    }
}

}  // namespace corv::renderer::compose
