#include <algorithm>
#include <cmath>

#include "internal/engine/terrainart/creep.h"
#include "internal/engine/terrainart/creep_walk.h"

namespace corv::terrainart {

rgb capLuma(rgb c, rgb ground) {
  double lc = c.luma(), lg = ground.luma();
  if (lc > 110 && lc > lg) return c.scale(std::max(lg, 110.0) / lc);
  return c;
}

GooPixel gooAt(int64_t seed, rgb ground, double x, double y, double d, double R) {
  double n = fbm(3, seedAdd(seed, 4001), x / 70, y / 70);
  // Thick towards the centre, ragged by the noise, thinning at the rim.
  double t = 0.75 * smoothstep(R, 0.35 * R, d) + 0.9 * n - 0.55 - 0.6 * smoothstep(0.8 * R, R, d);
  double v = smoothstep(0, 0.08, t);
  if (v <= 0) return {};

  double E = smoothstep(0, 0.45, t);
  rgb c = mix(gooBase, gooDeep, 0.7 * E).scale(0.85 + 0.3 * fbm(2, seedAdd(seed, 4003), x / 14, y / 14));
  double band = smoothstep(0.02, 0.06, t) * (1 - smoothstep(0.06, 0.16, t));

  // Sheen where the goo surface rises towards the light.
  double lit = smoothstep(0, 0.02, fbm(3, seedAdd(seed, 4001), (x - 3) / 70, (y - 3) / 70) - n);
  c = mix(c, gooSheen, 0.55 * (1 - E) * smoothstep(0.1, 0.3, t) * lit);

  // Veins along the noise's mid contour.
  c = mix(c, gooVein,
          0.6 * (1 - smoothstep(0, 0.035, std::fabs(fbm(3, seedAdd(seed, 4005), x / 46, y / 46) - 0.5))) *
              smoothstep(0.1, 0.3, t));

  // Ochre flecks in thick goo, some with a glossy centre.
  double f = fbm(2, seedAdd(seed, 4007), x / 7, y / 7);
  if (f > 0.86 && E > 0.4) {
    c = mix(c, gooFleck, 0.8 * smoothstep(0.86, 0.89, f));
    if (f > 0.885) c = mix(c, gooSheen, 0.5);
  }

  rgb out = mix(ground, c, 0.72 * v);
  out = mix(out, gooDeep.scale(0.5), 0.5 * band);  // a dark line along the goo's edge
  return {true, capLuma(out, ground)};
}

void PaintGoo(Image& dst, int ox, int oy, const std::vector<SilkDisc>& discs, int64_t seed) {
  creep_detail::walkDiscs(dst, ox, oy, discs,
                          [&](const SilkDisc& disc, uint8_t* p, double wx, double wy, double d, rgb ground) {
                            if (d > disc.R) return;
                            GooPixel g = gooAt(seed, ground, wx, wy, d, disc.R);
                            if (g.painted) creep_detail::putColour(p, g.c);
                          });
}

}  // namespace corv::terrainart
