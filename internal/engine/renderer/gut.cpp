/*
 * Paints translucent gut pictures and keeps one sprite for each unit that shows one. Gather turns
 * the unit map into a list of places and picture keys in ID order; Show removes the sprites that
 * list no longer names, paints pictures whose key is new, then moves or creates the rest. Units
 * with equal keys share one cached picture, which stays cached after their sprites go. Calling
 * Show again without Gather only advances the sway.
 */
#include "internal/engine/renderer/gut.h"

#include <algorithm>
#include <cmath>

#include "internal/engine/draw/resample.h"
#include "internal/engine/fx/guard.h"

namespace corv::renderer {

namespace gr = grevel::render;

namespace {
uint8_t byte(double v) { return static_cast<uint8_t>(fx::clampTrunc(v, 0, 255)); }
}  // namespace

int gutSize(double w) {
  const int s = fx::clampTrunc(0.8 * w, 0, 1 << 12);
  return s < 11 ? 10 : s;
}

// The negated test sends NaN to stage 0 as well. A fraction of 0.17 gives 1.02, so stage 1; 1 and
// above stay at 5.
int gutStage(double digested) {
  if (!(digested > 0)) return 0;
  return std::min(5, fx::clampTrunc(6 * digested, 0, 5));
}

Image gutImage(unit::UnitType prey, int s, double x) {
  s = std::clamp(s, 0, 1 << 12);
  Image img(s, s);
  const double half = s / 2.0;
  for (int py = 0; py < s; ++py)
    for (int px = 0; px < s; ++px) {
      const double d = std::hypot(px + 0.5 - half, py + 0.5 - half) / half;
      if (!(d < 1)) continue;
      // Opacity grows with the fourth power of the distance, from 38 in the middle to about 153 at
      // the rim. The colours are scaled by b, so the pixels are premultiplied.
      const int b = static_cast<int>(255 * (0.15 + 0.45 * d * d * d * d));
      img.Set(px, py,
              {static_cast<uint8_t>(b * 216 / 255), static_cast<uint8_t>(b * 40 / 255),
               static_cast<uint8_t>(b * 74 / 255), static_cast<uint8_t>(b)});
    }
  const UnitArtPtr art = unitArtFor(prey);
  if (!art || !art->frames[1][0]) return img;
  // The floor of 6 can exceed a tiny s, which makes the offset zero or negative; the bounds test
  // in the loop drops what falls outside.
  const int n = std::max(6, static_cast<int>(0.95 * s));
  const Image p = draw::resample(*art->frames[1][0], n, n);
  const int o = (s - n) / 2;
  const double keep = 1 - 0.75 * x, fade = 1 - x;
  for (int j = 0; j < p.height; ++j)
    for (int i = 0; i < p.width; ++i) {
      const gr::Pixel q = p.At(i, j);
      const int X = i + o, Y = j + o;
      if (q.a == 0 || X < 0 || Y < 0 || X >= s || Y >= s) continue;
      // Dividing by a below undoes the premultiplication of the prey before tinting. C is the
      // prey's coverage and D what remains of the sac: at x = 0.5 an opaque prey pixel covers
      // 0.625.
      const double a = q.a / 255.0, C = a * keep, D = 1 - C;
      const gr::Pixel sac = img.At(X, Y);
      img.Set(X, Y,
              {byte(std::min(255.0, sac.r * D + (q.r / a * fade + 232 * x) * C)),
               byte(std::min(255.0, sac.g * D + (q.g / a * fade * 0.7 + 208 * x) * C)),
               byte(std::min(255.0, sac.b * D + (q.b / a * fade * 0.6 + 64 * x) * C)),
               byte(std::min(255.0, 255 * C + sac.a * D))});
    }
  return img;
}

GutRenderer::GutRenderer(std::shared_ptr<grevel::scene::Context> ctx, const UnitRenderer& ur, Clock clock)
    : ur_(ur), clock_(clock ? std::move(clock) : Clock(steadySeconds)) {
  stack_ = ctx && ctx->DrawStack ? ctx->DrawStack : gr::MainDrawStack();
  start_ = clock_();
}

void GutRenderer::Sync(const std::map<uint64_t, unit::Unit>& units) {
  Gather(units);
  Show();
}

void GutRenderer::Gather(const std::map<uint64_t, unit::Unit>& units) {
  const auto& bodies = ur_.GetEntities();
  seen_.clear();
  for (const auto& [id, u] : units) {
    if (!u.Alive || !u.Gut || !bodies.contains(wireID(id))) continue;
    const Rect r = visualRect(u.X, u.Y, u.Width, u.Height);
    const int size = gutSize(r.w);
    const int stage = gutStage(u.Gut->Digested());
    seen_.push_back({id, r.x, r.y, r.w, r.h, {static_cast<int>(u.Gut->Type), size, stage}, u.Gut->Type});
  }
}

void GutRenderer::Show() {
  // Both walks are in ID order: a sprite whose unit the last Gather did not see goes.
  scratch_.clear();
  auto next = seen_.begin();
  for (const auto& [id, s] : sprites_) {
    while (next != seen_.end() && next->id < id) ++next;
    if (next == seen_.end() || next->id != id) scratch_.push_back(id);
  }
  // Erasing waits until the walk is over, since it would invalidate the iterator standing on that
  // sprite.
  for (uint64_t id : scratch_) {
    sprites_.at(id)->Undraw();
    sprites_.erase(id);
  }
  const double t = 2.3 * (clock_() - start_);
  for (const seenGut& g : seen_) {
    const int size = std::get<1>(g.key), stage = std::get<2>(g.key);
    auto pic = imgs_.find(g.key);
    // The last stage paints at 5/6, so the prey keeps some of its own colour.
    if (pic == imgs_.end())
      pic = imgs_.emplace(g.key, std::make_shared<const Image>(gutImage(g.prey, size, stage / 6.0))).first;
    // The ID shifts the phase, so neighbouring guts do not all sway in step.
    const double k = static_cast<double>(g.id % 17);
    const double x = g.x + 0.5 * g.w - 0.5 * size + std::sin(k + t) * g.w * 0.04;
    const double y = g.y + 0.45 * g.h - 0.5 * size + std::cos(1.3 * (k + t)) * g.h * 0.03;
    if (auto s = sprites_.find(g.id); s != sprites_.end()) {
      s->second->Set(pic->second, x, y);  // picture and place in one publication
    } else {
      auto spr = draw::newSwapSprite(pic->second, x, y);
      (void)stack_->Draw(spr, {1, 25});
      sprites_.emplace(g.id, std::move(spr));
    }
  }
}

}  // namespace corv::renderer
