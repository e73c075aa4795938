/*
 * Paints canopy discs pixel by pixel and keeps one sprite per list position to show them. Sync
 * reduces each canopy to a key of whole radius, density and fade step, and paints a picture only
 * when that key is new. Canopies with equal keys share one picture and its prepared runs. Sprites
 * are added as the list grows and blanked, not removed, when it shrinks.
 */
#include "internal/engine/renderer/canopy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "grevel/scene/scene.h"
#include "internal/engine/fx/guard.h"
#include "internal/engine/fx/stamps.h"

namespace corv::renderer {

namespace gr = grevel::render;

// With hw 1.1, coverage is full up to d = 0.6 and gone from 1.6.
double lineCoverage(double d, double hw) { return std::clamp(hw + 0.5 - d, 0.0, 1.0); }

int canopyFade(double left) {
  // Each step spans 0.75 s: 2.9 s gives ceil(3.87) = 4, 2.25 s gives 3; zero or negative time is
  // held at 1.
  if (left < 3) return std::max(1, static_cast<int>(std::ceil(left / 3 * 4)));
  return 4;
}

Image canopyImage(int r, bool dense, double f) {
  r = std::clamp(r, 0, 1 << 12);
  const int n = 2 * r;
  Image img(n, n);
  if (r == 0) return img;
  constexpr double pi = std::numbers::pi;
  const double k = dense ? 0.94 : 0.3;
  const double k2 = dense ? 0.98 : 0.65;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double dx = x - r + 0.5, dy = y - r + 0.5;
      const double l = std::hypot(dx, dy) / r;
      if (l >= 1) continue;
      const double edge = std::min(1.0, (1 - l) / 0.2);
      const double fine = fx::valueNoise(x / 9.0, y / 9.0);
      const double coarse = fx::valueNoise(x / 23.0 + 7, y / 23.0);
      const double theta = std::atan2(dy, dx);
      // Signed angle to the nearest thread, threads being 20 degrees apart.
      const double rho = std::remainder(theta, pi / 9);
      // The cosine term adds 0 on a thread and 0.16 midway, so rings sag towards the centre
      // between threads.
      const double q = 0.08 * (1 - std::cos(rho / (pi / 9) * 2 * pi)) + 7 * l;
      const double q0 = std::round(q);
      const double base = (0.75 + 0.25 * fine) * edge;
      const double sheet = (0.85 + 0.15 * coarse) * (k * base);
      double c = lineCoverage(std::fabs(rho) * l * r, 1.1);
      // From l = 0.88 on, q is at least 6.16, so the limit keeps a seventh ring off the rim; r / 7
      // turns q back into pixels.
      if (l < 0.88) c = std::max(c, 0.8 * lineCoverage(std::fabs(q - q0) * r / 7, 0.8));
      const double t = 1 - c;
      double A = c > 0 ? base * k2 * c + sheet * t : sheet;
      A *= f;
      if (!(A > 0)) continue;
      const int a = fx::clampTrunc(std::min(255.0, 255 * A), 0, 255);
      int R = 150, G = 144, B = 166;
      if (c > 0) {
        R = fx::clampTrunc(244 * c + 150 * t, 0, 255);
        G = fx::clampTrunc(240 * c + 144 * t, 0, 255);
        B = fx::clampTrunc(255 * c + 166 * t, 0, 255);
      }
      // Pixels are premultiplied, so the colour is scaled by the already faded alpha.
      img.Set(x, y,
              {static_cast<uint8_t>(R * a / 255), static_cast<uint8_t>(G * a / 255),
               static_cast<uint8_t>(B * a / 255), static_cast<uint8_t>(a)});
    }
  return img;
}

CanopyRenderer::CanopyRenderer(std::shared_ptr<grevel::scene::Context> ctx) {
  stack_ = ctx && ctx->DrawStack ? ctx->DrawStack : gr::MainDrawStack();
}

void CanopyRenderer::Sync(std::span<const world::Canopy> canopies, int viewer) {
  while (sprites_.size() < canopies.size()) {
    auto s = draw::newDepthSprite();
    (void)stack_->Draw(s, {1, 21});
    sprites_.push_back(std::move(s));
  }
  for (size_t i = canopies.size(); i < sprites_.size(); ++i) sprites_[i]->Show(nullptr);
  for (size_t i = 0; i < canopies.size(); ++i) {
    const world::Canopy& c = canopies[i];
    const canopyKey key{fx::clampTrunc(c.R, 0, 1 << 12), c.Owner != viewer, canopyFade(c.Left)};
    auto it = imgs_.find(key);
    if (it == imgs_.end()) {
      canopyPicture p;
      p.img = std::make_shared<const Image>(canopyImage(key.r, key.dense, key.fade * 0.25));
      p.runs = draw::prepareSpriteRuns(p.img);
      it = imgs_.emplace(key, std::move(p)).first;
    }
    sprites_[i]->Place(it->second.img, c.X - key.r, c.Y - key.r, c.Y);
    sprites_[i]->SetPrepared(it->second.runs);
  }
}

}  // namespace corv::renderer
