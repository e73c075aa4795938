// The minimap panel with its camera box and attack ping.

#include "internal/engine/hud/hud_minimap_panel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "internal/engine/draw/resample.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/renderer/terrain.h"

namespace corv::hud {

namespace gr = grevel::render;

// ---- the camera box and the ping's rings ---------------------------------------------------------

Image cameraBox(int w, int h, hudart::RGBA c) {
  w = std::max(w, 4);
  h = std::max(h, 4);
  Image img(w, h);
  const gr::Color dark{0, 0, 0, 170};
  draw::rect(img, 0, 0, w, 1, dark);
  draw::rect(img, 0, h - 1, w, 1, dark);
  draw::rect(img, 0, 0, 1, h, dark);
  draw::rect(img, w - 1, 0, 1, h, dark);
  const gr::Color ring = toColor(c);
  draw::rect(img, 1, 1, w - 2, 2, ring);
  draw::rect(img, 1, h - 3, w - 2, 2, ring);
  draw::rect(img, 1, 1, 2, h - 2, ring);
  draw::rect(img, w - 3, 1, 2, h - 2, ring);
  return img;
}

std::vector<ImagePtr> pingRings(int size, hudart::RGBA c) {
  size = std::max(size, 1);
  std::vector<ImagePtr> out;
  out.reserve(12);
  const double r = size / 2.0;
  for (int i = 0; i < 12; ++i) {
    const double t = i / 12.0;
    const double R = (r - 4) * t + 3;
    auto img = std::make_shared<Image>(size, size);
    for (int py = 0; py < size; ++py) {
      for (int px = 0; px < size; ++px) {
        const double e = std::abs(std::hypot(px + 0.5 - r, py + 0.5 - r) - R);
        if (e >= 2) continue;
        const double a = (1 - e / 2) * (1 - t);
        if (a <= 0) continue;
        const double alpha = std::min(a, 1.0) * c.A;
        uint8_t* p = hudart::pixAt(*img, px, py);
        p[0] = hudart::toByte(c.R * alpha / 255);
        p[1] = hudart::toByte(c.G * alpha / 255);
        p[2] = hudart::toByte(c.B * alpha / 255);
        p[3] = hudart::toByte(alpha);
      }
    }
    out.push_back(std::move(img));
  }
  return out;
}

// ---- the minimap ---------------------------------------------------------------------------------

minimapPanel::minimapPanel(hudShared& sh, const world::World& w)
    : sh_(sh),
      panel_(sh.newPanel(1)),
      camBox_(sh.newSprite(3)),
      ping_(sh.newSprite(4)),
      worldW_(w.WorldW),
      worldH_(w.WorldH),
      terrain_(std::make_shared<const terrainart::Map>(renderer::TerrainMap(w))) {}

void minimapPanel::ping(double x, double y) {
  pingX_ = x;
  pingY_ = y;
  pingLeft_ = 2.4;
}

void minimapPanel::invalidate() {
  panel_->invalidate();
  pingFrames_.clear();
  camW_ = camH_ = 0;
}

void minimapPanel::sync(const world::World& w, int localID, int frame, int camX, int camY, int screenW,
                        int screenH, double dt) {
  const hudLayout& l = sh_.layout;
  const int worldW = worldW_, worldH = worldH_;
  const int size = l.minimapSize;
  const Rect fit = minimapFit(size, worldW, worldH);
  const int fw = fit.Max.X - fit.Min.X, fh = fit.Max.Y - fit.Min.Y;

  if (size != artSize_) {
    artSize_ = size;
    const auto make = [fw, fh, size](const terrainart::Map& terrain) {
      return newMinimapArt(draw::resample(terrainart::MapThumbnail(terrain, size), fw, fh), 9);
    };
    if (post_) {
      // The picture of the old size no longer fits: the map goes without terrain meanwhile. A task
      // still at work on an older size finishes into a job nobody reads.
      art_ = {};
      job_ = std::make_shared<terrainJob>();
      post_([job = job_, terrain = terrain_, make] {
        minimapArt art = make(*terrain);
        std::scoped_lock lock(job->mu);
        job->art = std::move(art);
        job->done = true;
      });
    } else {
      art_ = make(*terrain_);
      job_ = nullptr;
    }
  }
  if (job_) {
    std::unique_lock lock(job_->mu, std::try_to_lock);
    if (lock.owns_lock() && job_->done) {
      art_ = std::move(job_->art);
      lock.unlock();
      job_ = nullptr;
      panel_->invalidate();  // shown now, not at the next sixth frame
    }
  }
  panel_->show(std::to_string(frame / 6), l.minimapX, l.minimapY, size, size,
               [&](Image& dst) { paintMinimap(dst, art_, w, localID); });

  // A world without a size has nothing to scale to: the box and the ping stay where they are.
  const double sx = worldW > 0 ? static_cast<double>(fw) / worldW : 0;
  const double sy = worldH > 0 ? static_cast<double>(fh) / worldH : 0;
  const int cw = std::min(hudart::toI32(screenW * sx), fw);
  const int ch = std::min(hudart::toI32(screenH * sy), fh);
  // A box of 0 × 0 (a huge world) still needs its first picture: camW and camH start at 0 too.
  if (cw != camW_ || ch != camH_ || !camBox_->GetRGBA()) {
    camW_ = cw;
    camH_ = ch;
    camBox_->Show(std::make_shared<const Image>(cameraBox(cw, ch, sh_.theme.AccentRGBA())));
  }
  const int ox = l.minimapX + fit.Min.X, oy = l.minimapY + fit.Min.Y;
  const double bx = std::min(std::max(0.0, camX * sx) + ox, static_cast<double>(fw - cw + ox));
  const double by = std::min(std::max(0.0, camY * sy) + oy, static_cast<double>(fh - ch + oy));
  camBox_->SetPos(bx, by);

  if (pingLeft_ <= 0) {
    if (ping_->GetRGBA()) ping_->Show(nullptr);
    return;
  }
  pingLeft_ -= dt;
  if (pingFrames_.empty()) pingFrames_ = pingRings(l.px(36), sh_.theme.Warn);
  int i = hudart::toI32((2.4 - pingLeft_) * 12 / 0.8) % 12;
  if (i < 0) i += 12;
  const ImagePtr& img = pingFrames_[static_cast<size_t>(i)];
  const int side = img->width;
  ping_->Set(img, pingX_ * sx + ox - side / 2, pingY_ * sy + oy - side / 2);
}

bool minimapPanel::worldAt(double x, double y, double& worldX, double& worldY) const {
  const hudLayout& l = sh_.layout;
  worldX = worldY = 0;
  // Both edges count, so a click on the last pixel reaches the map's far edge. A point that is
  // not a number fails these tests.
  if (!(x >= l.minimapX && x <= l.minimapX + l.minimapSize && y >= l.minimapY &&
        y <= l.minimapY + l.minimapSize))
    return false;
  const Rect f = minimapFit(l.minimapSize, worldW_, worldH_);
  auto frac = [](double p, int origin, int lo, int hi) {
    const double d = hi - lo;
    if (d <= 0) return 1.0;
    return std::clamp((p - (origin + lo)) / d, 0.0, 1.0);
  };
  worldX = worldW_ * frac(x, l.minimapX, f.Min.X, f.Max.X);
  worldY = worldH_ * frac(y, l.minimapY, f.Min.Y, f.Max.Y);
  return true;
}

}  // namespace corv::hud
