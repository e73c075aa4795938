// A small battlefield for the golden and review tests: ground chunks on the terrain stack,
// bodies with shadows and rings on the world heap, panels and a drag box on the screen heap.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "grevel/render/drawstack.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/draw/panel.h"

namespace corv::draw::testscene {

namespace gr = grevel::render;

// A round body: an opaque core, a translucent rim, a lighter highlight; premultiplied.
inline std::shared_ptr<const Image> body(int d, gr::Color team) {
  auto img = std::make_shared<Image>(d, d);
  const double r = d / 2.0;
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      // q is the distance from the centre in radii. The factor 1.15 flattens the body, which
      // reaches only r / 1.15, about 0.87 r, up and down.
      const double dx = x + 0.5 - r, dy = (y + 0.5 - r) * 1.15, q = std::hypot(dx, dy) / r;
      if (q >= 1) continue;
      // Opaque up to q = 0.78, then a linear fall to 0 at the edge: q = 0.89 gives 0.5, so alpha
      // 127.
      const double rim = q > 0.78 ? (1 - q) / 0.22 : 1.0;
      // Brightness falls from 1 at a point up and left of the centre to 0.65 at distance r from
      // that point.
      const double light = 0.65 + 0.35 * std::max(0.0, 1 - std::hypot(dx + r * 0.3, dy + r * 0.35) / r);
      const uint8_t a = static_cast<uint8_t>(255 * rim);
      img->Set(x, y,
               gr::Premultiply({static_cast<uint8_t>(std::min(255.0, team.r * light)),
                                static_cast<uint8_t>(std::min(255.0, team.g * light)),
                                static_cast<uint8_t>(std::min(255.0, team.b * light)), a}));
    }
  return img;
}

inline std::shared_ptr<const Alpha> shadowMask(int w, int h) {
  auto m = std::make_shared<Alpha>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x + 0.5 - w / 2.0) / (w / 2.0), dy = (y + 0.5 - h / 2.0) / (h / 2.0);
      const double q = dx * dx + dy * dy;
      // q is the squared distance, so the mask fades from about 120 at the centre to 0 on the
      // ellipse that touches the four sides.
      if (q < 1) m->Row(y)[x] = static_cast<uint8_t>(120 * (1 - q));
    }
  return m;
}

// A dashed ring of radius r, as the selection marks draw.
inline std::shared_ptr<const Image> ring(int r, gr::Color c) {
  // r = 30 gives side 65 and centre 32.5; the stroke reaches 31.6 from the centre and so fits.
  const int side = 2 * r + 5;
  auto img = std::make_shared<Image>(side, side);
  const double cx = side / 2.0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cx;
      const double d = std::fabs(std::hypot(dx, dy) - r);
      // Adding pi keeps the angle from going negative, where fmod would return negative remainders
      // and upset the dashes. The circle holds 24 periods, 60% of each drawn.
      const double ang = std::atan2(dy, dx) + M_PI;
      if (d > 1.6 || std::fmod(ang, M_PI / 12) > 0.6 * M_PI / 12) continue;
      const uint8_t a = static_cast<uint8_t>(220 * (1 - d / 1.6));
      img->Set(x, y, gr::Premultiply({c.r, c.g, c.b, a}));
    }
  return img;
}

inline std::shared_ptr<const Image> groundChunk(int w, int h, int seed) {
  auto img = std::make_shared<Image>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Diagonal stripes, 24 pixels wide along x. The sum must not be negative, or % would yield
      // negative bands.
      const int band = ((x + 2 * y + seed * 37) / 24) % 3;
      const uint8_t base = static_cast<uint8_t>(70 + 10 * band + (seed % 3) * 6);
      img->Set(x, y, {base, static_cast<uint8_t>(base / 3 + 10), static_cast<uint8_t>(base / 3 + 14), 255});
    }
  return img;
}

// Members are destroyed in reverse order: the panels first, then the sprites, and this hold on the
// stack last.
struct Built {
  std::shared_ptr<gr::DrawStack> stack;
  std::vector<RenderablePtr> keep;
  std::vector<std::unique_ptr<panel>> panels;
};

// n bodies over a w × h view at (vx, vy).
inline Built build(int w, int h, int vx, int vy, int n) {
  // The random seed below is fixed, so equal arguments give the same scene. With bodies, w must
  // exceed 20 and h must exceed 90, because next takes its modulus from them.
  Built b;
  b.stack = gr::NewDrawStack(NewDrawStack());
  const int chunk = 256;
  // Division truncates towards zero, so the extra chunk subtracted covers negative views: vx =
  // -100 gives 0 - 256 = -256.
  for (int cy = (vy / chunk) * chunk - chunk; cy < vy + h; cy += chunk)
    for (int cx = (vx / chunk) * chunk - chunk; cx < vx + w; cx += chunk) {
      // The 40 keeps the seed positive one chunk left of and above the origin: -7 - 1 + 40 = 32.
      auto g = newOpaqueSprite(groundChunk(chunk, chunk, (cx / chunk) * 7 + cy / chunk + 40), cx, cy);
      (void)b.stack->Draw(g, {0});
      b.keep.push_back(g);
    }
  const gr::Color teams[] = {{190, 60, 70, 255}, {70, 150, 200, 255}, {200, 170, 60, 255}};
  auto selRing = prepareSpriteRuns(ring(30, {120, 255, 140, 255}));
  uint32_t seed = 99;
  auto next = [&](int m) {
    // The low bits of such a generator repeat after short periods, so next drops eight of them.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(m));
  };
  for (int i = 0; i < n; ++i) {
    const int d = 36 + next(50);
    // Size, x and y take their numbers from next in this order; one more call would move every
    // later body.
    const double x = vx + next(w - 20) - 10 + 0.37, y = vy + next(h - 90) + 0.61;
    auto img = body(d, teams[i % 3]);
    auto s = newDepthSprite();
    s->Place(img, x, y, y + d);
    // Even bodies get runs and odd ones do not, so the scene holds both kinds. The runs must come
    // from the very picture placed.
    if (i % 2 == 0) s->SetPrepared(prepareSpriteRuns(img));
    if (i % 5 == 3) s->SetOpacity(0.55);
    (void)b.stack->Draw(s, {1, i % 4 == 0 ? 22 : 20});
    auto sh = newShadowSprite();
    sh->Place(shadowMask(d, d / 3), x + d * 0.25 + 0.5, y + d * 0.85);
    (void)b.stack->Draw(sh, {1, 10});
    b.keep.push_back(s);
    b.keep.push_back(sh);
    if (i % 6 == 0) {
      // 32.5 is half the side of the 65-pixel ring picture, which centres it on the body's square.
      auto r = newRunsSprite(selRing, x + d / 2.0 - 32.5, y + d / 2.0 - 32.5);
      (void)b.stack->Draw(r, {1, 30});
      b.keep.push_back(r);
    }
  }
  // Screen: a bottom bar with a glow and a drag box.
  auto bar = newPanel(20, b.stack);
  bar->show("bar", 0, h - 56, w, 56, [&](Image& img) {
    // Paint order matters: the stripe, the six slots and the glow go on top of the bar's
    // background.
    rect(img, 0, 0, img.width, img.height, {24, 20, 30, 225});
    rect(img, 0, 0, img.width, 2, {200, 150, 90, 255});
    for (int k = 0; k < 6; ++k) rect(img, 12 + k * 52, 10, 44, 38, {60, 52, 70, 255});
    Image glow = radialGlowImage(48, {255, 190, 90, 255});
    blendOver(img, glow, img.width - 60, 4);
  });
  b.panels.push_back(std::move(bar));
  auto box = NewBoxFill(30, 120, 40, 70);
  box->SetPos(w * 0.55, h * 0.2);
  box->SetDims(w / 5, h / 4);
  (void)b.stack->Draw(box, {2, 10});
  b.keep.push_back(box);
  return b;
}

// The view may differ from the one given to build, but ground exists only around that one.
inline Image drawFrame(Built& b, int w, int h, int vx, int vy) {
  Image frame(w, h);
  b.stack->PreDraw();
  b.stack->DrawToScreen(frame, {vx, vy}, w, h);
  return frame;
}

}  // namespace corv::draw::testscene
