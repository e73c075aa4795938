/*
 * Shades each pixel of the clipped field rectangle on its own, taking from the shared header only
 * the placement, the shade formula and the per-pixel rule. A pixel belongs to an entry two pixels
 * wide and two rows high. Even entries are computed from the interpolated field and two texture
 * samples, while odd ones are derived from their even neighbours, so the reference keeps the
 * coarse grid as part of the expected result.
 */
#include "internal/engine/renderer/mist_reference_test.h"

#include <algorithm>
#include <cmath>

#include "internal/engine/renderer/mist_internal.h"

namespace corv::renderer {

using namespace mist;

void drawMistFogReference(Image& dst, const fogField& field, int xOff, int yOff, double t) {
  placedField pf;
  if (!place(dst, field, xOff, yOff, t, pf)) return;
  const auto& tex = mistTexture();
  const fogField& f = field;
  const int width = pf.x1 - pf.x0;
  const int n = (width + 1) / 2;
  const auto cellAt = [&](const std::vector<uint8_t>& l, int c, int r) {
    return int{l[static_cast<size_t>(std::clamp(r, 0, f.ch - 1)) * f.cw + std::clamp(c, 0, f.cw - 1)]};
  };
  // The shade of an even entry of the row pair starting at screen row sy, from first principles.
  const auto evenShade = [&](int e, int sy) {
    // The samples sit 15 pixels into their cells. At px = 0, u is -15, so c0 is -1 and fu is 17;
    // cellAt then clamps column -1 to 0, which carries the edge cell's value outward.
    const int64_t px = pf.x0 + 2 * int64_t{e} - pf.fx0, py = sy - pf.fy0;
    const int64_t u = px - 15, v = py - 15;
    const int64_t c0 = static_cast<int64_t>(std::floor(u / 32.0)),
                  r0 = static_cast<int64_t>(std::floor(v / 32.0));
    const int fu = static_cast<int>(u - 32 * c0), fv = static_cast<int>(v - 32 * r0);
    const auto lerp2 = [&](const std::vector<uint8_t>& l) {
      const int a = cellAt(l, int(c0), int(r0)), b = cellAt(l, int(c0) + 1, int(r0));
      const int c = cellAt(l, int(c0), int(r0) + 1), d = cellAt(l, int(c0) + 1, int(r0) + 1);
      const int left = a * (32 - fv) + c * fv, right = b * (32 - fv) + d * fv;
      // Both weight pairs sum to 32, so the result is 1024 times a byte value, the scale shadeFrom
      // expects.
      return left * (32 - fu) + right * fu;
    };
    const int P = lerp2(f.dark), Q = lerp2(f.unexp);
    const int64_t wx = pf.x0 + 2 * int64_t{e} - pf.xOff, wy = sy - int64_t{pf.yOff};
    // The remainder of a negative number is negative in C++, so -3 must be brought to 253 before
    // it can index the texture.
    const auto mod256 = [](int64_t k) { return static_cast<size_t>(((k % 256) + 256) % 256); };
    const int64_t hx = static_cast<int64_t>(std::floor(wx / 2.0)),
                  hy = static_cast<int64_t>(std::floor(wy / 2.0));
    const int t1 = tex[mod256(wy + pf.s.s1y) * 256 + mod256(wx + pf.s.s1x)];
    const int t2 = tex[mod256(hy + pf.s.s2y) * 256 + mod256(hx + pf.s.s2x)];
    return shadeFrom(P, Q, t1, t2);
  };
  for (int sy = pf.y0; sy < pf.y1; ++sy) {
    // Row pairs count from the clipped top, not from even screen rows: with y0 = 5, rows 5 and 6
    // share the shade of row 5.
    const int pairY = pf.y0 + 2 * ((sy - pf.y0) / 2);
    for (int sx = pf.x0; sx < pf.x1; ++sx) {
      const int e = (sx - pf.x0) / 2;
      mistShade s;
      if (e % 2 == 0) {
        s = evenShade(e, pairY);
      } else if (e + 1 < n) {
        s = average(evenShade(e - 1, pairY), evenShade(e + 1, pairY));
      } else {
        // A last odd entry has no right neighbour and takes the left one's shade: width 4 gives n
        // = 2, so entry 1 copies entry 0.
        s = evenShade(e - 1, pairY);
      }
      if (neutral(s)) continue;
      shadePixel(dst.pix.data() + dst.PixOffset(sx, sy), s);
    }
  }
}

}  // namespace corv::renderer
