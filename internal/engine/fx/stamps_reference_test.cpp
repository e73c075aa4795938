/*
 * Paints one colour through a stamp's coverage map: the position becomes a whole-pixel centre, the
 * stamp's square is clipped, then coverage and destination advance together along each remaining
 * row. Every step truncates to integers, so results can be compared byte for byte.
 */
#include "internal/engine/fx/stamps_reference_test.h"

#include <algorithm>

#include "internal/engine/fx/guard.h"
#include "internal/engine/fx/stamps_internal.h"

namespace corv::fx {

using namespace stampmath;

void blendStampReference(Image& dst, const stamp& st, Blend blend, double x, double y, float r, float g,
                         float b, float a, const Box& clip) {
  int cx, cy;
  if (!floorInt(x, cx) || !floorInt(y, cy)) return;
  // Including the image bounds keeps an oversized clip from indexing outside the pixels.
  const Box box = stampBox(cx, cy, st.r, draw::Intersect(clip, draw::BoundsOf(dst)));
  if (box.Empty()) return;
  const int A = opacity256(a);
  if (A == 0) return;
  const unsigned R = colourByte(r), G = colourByte(g), B = colourByte(b);
  const int n = st.n();
  for (int yy = box.y0; yy < box.y1; ++yy) {
    // Skips clipped rows and columns: radius 3 at cx = 1, cut at x = 0, starts at column 2.
    const uint8_t* cov =
        st.a.data() + static_cast<size_t>(yy - (cy - st.r)) * n + static_cast<size_t>(box.x0 - (cx - st.r));
    uint8_t* d = dst.pix.data() + dst.PixOffset(box.x0, yy);
    const int w = box.x1 - box.x0;
    if (blend == BlendAdd) {
      for (int i = 0; i < w; ++i, d += 4) {
        // At most (256 · 255) >> 8 = 255, so 255 - k below cannot wrap.
        const unsigned k = (static_cast<unsigned>(A) * cov[i]) >> 8;
        if (k == 0) continue;
        d[0] = static_cast<uint8_t>(std::min(255u, d[0] + R * k / 255));
        d[1] = static_cast<uint8_t>(std::min(255u, d[1] + G * k / 255));
        d[2] = static_cast<uint8_t>(std::min(255u, d[2] + B * k / 255));
      }
    } else {
      for (int i = 0; i < w; ++i, d += 4) {
        const unsigned k = (static_cast<unsigned>(A) * cov[i]) >> 8;
        if (k == 0) continue;
        const unsigned nk = 255 - k;
        // With k = 127, 255 over 200 gives (32385 + 25600) / 255 = 227.
        d[0] = static_cast<uint8_t>((R * k + d[0] * nk) / 255);
        d[1] = static_cast<uint8_t>((G * k + d[1] * nk) / 255);
        d[2] = static_cast<uint8_t>((B * k + d[2] * nk) / 255);
        d[3] = static_cast<uint8_t>(k + nk * d[3] / 255);
      }
    }
  }
}

}  // namespace corv::fx
