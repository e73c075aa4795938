/*
 * Works out the blurred light and the lit frame with plain serial loops over cells and pixels. The
 * path starts from the gathered light in rgb: bloom sets the area and leaves the core in rgb and
 * the wide blur in halo, and composite mixes both into tmp and samples that. The blurs use tmp as
 * scratch, so its content between the two calls means nothing. Tests compare the planes exactly,
 * so even the order of float additions matters.
 */
#include "internal/engine/fx/light_reference_test.h"

#include <algorithm>

#include "internal/engine/fx/light_internal.h"

namespace corv::fx {

using namespace lightmath;

void lightReference::bloom(lightBuffer& lb) {
  // The blurs below overwrite tmp, so a later composite must combine the light again.
  lb.combined_ = false;
  if (!lb.anyLit) return;
  lb.area = draw::Intersect(grow(lb.box, kMargin), {0, 0, lb.w, lb.h});
  // Copied before the blurs, since rgb is blurred in place and the halo must start from the
  // unblurred light.
  lb.copyHalo();
  boxBlurArea(lb.rgb, lb.tmp, lb.w, 1, lb.area);
  boxBlurArea(lb.rgb, lb.tmp, lb.w, 1, lb.area);
  boxBlurArea(lb.halo, lb.tmp, lb.w, 5, lb.area);
  boxBlurArea(lb.halo, lb.tmp, lb.w, 5, lb.area);
}

void lightReference::boxBlurArea(std::vector<float>& src, std::vector<float>& tmp, int w, int radius,
                                 const Box& area) {
  if (radius <= 0 || area.Empty()) return;
  const float s = static_cast<float>(1.0 / (2 * radius + 1));
  auto cell = [&](std::vector<float>& p, int x, int y, int ch) -> float& {
    return p[(static_cast<size_t>(y) * w + x) * 3 + ch];
  };
  for (int y = area.y0; y < area.y1; ++y)
    for (int ch = 0; ch < 3; ++ch) {
      float sum = 0;
      // Primes the window with the first radius cells; the loop adds the leading cell before
      // writing. The divisor stays 2 × radius + 1 at the edges: with radius 1 and cells of 30, the
      // first result is 60 / 3 = 20.
      for (int x = area.x0; x < std::min(area.x1, area.x0 + radius); ++x) sum += cell(src, x, y, ch);
      for (int x = area.x0; x < area.x1; ++x) {
        if (x + radius < area.x1) sum += cell(src, x + radius, y, ch);
        cell(tmp, x, y, ch) = s * sum;
        if (x - radius >= area.x0) sum -= cell(src, x - radius, y, ch);
      }
    }
  for (int x = area.x0; x < area.x1; ++x)
    for (int ch = 0; ch < 3; ++ch) {
      float sum = 0;
      for (int y = area.y0; y < std::min(area.y1, area.y0 + radius); ++y) sum += cell(tmp, x, y, ch);
      for (int y = area.y0; y < area.y1; ++y) {
        if (y + radius < area.y1) sum += cell(tmp, x, y + radius, ch);
        cell(src, x, y, ch) = s * sum;
        if (y - radius >= area.y0) sum -= cell(tmp, x, y - radius, ch);
      }
    }
}

void lightReference::composite(lightBuffer& lb, Image& dst, int ox, int oy) {
  (void)ox;
  (void)oy;
  if (!lb.anyLit || dst.Empty()) return;
  const Box& area = lb.area;
  const int w = lb.w;
  const std::vector<float>& rgb = lb.rgb;
  const std::vector<float>& halo = lb.halo;
  std::vector<float>& tmp = lb.tmp;
  // The combined light, serially and without flags.
  for (int j = area.y0; j < area.y1; ++j)
    for (int i = area.x0; i < area.x1; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        const size_t at = (static_cast<size_t>(j) * w + i) * 3 + ch;
        tmp[at] = rgb[at] + 0.55f * halo[at];
      }
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < dst.width; ++x) {
      // Both pixels of a pair use the even one's position: x = 4 and 5 give 1.625, so cells 1 and
      // 2.
      const float v = samplePos(y - y % 2), u = samplePos(x - x % 2);
      const int cy = static_cast<int>(v), cx = static_cast<int>(u);
      const float fy = v - static_cast<float>(cy), fx = u - static_cast<float>(cx);
      // Cells outside the area were not combined above, so all four neighbours must lie inside it.
      if (!(area.y0 <= cy && cy + 1 < area.y1 && area.x0 <= cx && cx + 1 < area.x1)) continue;
      const float* top = tmp.data() + static_cast<size_t>(cy) * w * 3;
      const float* bottom = top + static_cast<size_t>(w) * 3;
      const column left =
          sampleColumn(top + static_cast<size_t>(cx) * 3, bottom + static_cast<size_t>(cx) * 3, fy);
      const column right =
          sampleColumn(top + static_cast<size_t>(cx + 1) * 3, bottom + static_cast<size_t>(cx + 1) * 3, fy);
      float L[3];
      for (int ch = 0; ch < 3; ++ch) L[ch] = left.c[ch] + (right.c[ch] - left.c[ch]) * fx;
      if (L[0] + L[1] + L[2] < kVisible) continue;
      uint8_t* px = dst.Row(y) + static_cast<size_t>(x) * 4;
      for (int ch = 0; ch < 3; ++ch) px[ch] = screen(px[ch], screenK(L[ch]));
    }
}

}  // namespace corv::fx
