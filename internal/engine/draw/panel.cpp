/*
 * Turns a content key and a paint callback into a published picture, and supplies the fill, font
 * and glow routines used while painting. A repaint takes the next of three slots, clears or
 * replaces its picture, paints it, marks it in use and publishes it through the sprite. The mark
 * is cleared when the last holder of that picture lets go, possibly on another thread, so each
 * slot's flag is the one thing shared between repainting and drawing.
 */
#include "internal/engine/draw/panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal/engine/hudart/text.h"

namespace corv::draw {

namespace gr = grevel::render;

namespace {

// Holds a published buffer; when the last frame or draw holding the picture lets go, the
// buffer is free again.
struct lease {
  lease(std::shared_ptr<Image> i, std::shared_ptr<std::atomic<bool>> f)
      : img(std::move(i)), inUse(std::move(f)) {}
  ~lease() { inUse->store(false, std::memory_order_release); }
  std::shared_ptr<Image> img;
  std::shared_ptr<std::atomic<bool>> inUse;
};

}  // namespace

const std::string panel::hiddenKey = std::string(1, '\0') + "hidden";

bool panel::show(const std::string& key, int x, int y, int w, int h,
                 const std::function<void(Image&)>& paint) {
  auto f = sprite_->frame();
  // The requested size is compared before it is raised to 1 × 1. A width of 0 is therefore never
  // equal to the stored width of 1, and such a call repaints each time even with the same key.
  if (key == key_ && f->img && f->img->width == w && f->img->height == h) {
    if (f->x != x || f->y != y) sprite_->SetPos(x, y);
    return false;
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  slot& buf = bufs_[static_cast<size_t>(next_)];
  // Reused only when no published frame and no draw still holds its picture.
  if (buf.img && buf.img->width == w && buf.img->height == h && !buf.inUse->load(std::memory_order_acquire)) {
    std::fill(buf.img->pix.begin(), buf.img->pix.end(), uint8_t{0});
  } else {
    // The flag is replaced along with the picture. An old lease still owns the old pair, so its
    // end clears the old flag and cannot mark the new picture as free.
    buf.img = std::make_shared<Image>(w, h);
    buf.inUse = std::make_shared<std::atomic<bool>>(false);
  }
  if (paint) paint(*buf.img);
  // Set before the lease exists: the lease's destructor clears the flag, and a later store here
  // could overwrite that and leave the slot marked in use for good.
  buf.inUse->store(true, std::memory_order_relaxed);
  auto l = std::make_shared<const lease>(buf.img, buf.inUse);
  // The pointer handed out addresses the image but shares ownership of the lease, so the last copy
  // to go runs the lease's destructor.
  sprite_->Set(ImagePtr(l, l->img.get()), x, y);
  next_ = (next_ + 1) % 3;
  key_ = key;
  return true;
}

void panel::hide() {
  if (key_ == hiddenKey) return;
  auto f = sprite_->frame();
  sprite_->Set(nullptr, f->x, f->y);
  key_ = hiddenKey;
}

std::unique_ptr<panel> newPanel(int64_t layer, std::shared_ptr<gr::DrawStack> stack) {
  auto sprite = newSwapSprite(nullptr, 0, 0);
  if (stack) (void)stack->Draw(sprite, {2, layer});
  return std::make_unique<panel>(std::move(sprite));
}

void rect(Image& dst, int x, int y, int w, int h, gr::Color c) {
  if (w <= 0 || h <= 0) return;
  // The edges are computed in 64 bits so that x + w cannot wrap for large values. With x = -2, w =
  // 4 and minX = 0 the columns filled are 0 and 1.
  const int64_t x0 = std::max<int64_t>(x, dst.minX), y0 = std::max<int64_t>(y, dst.minY);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + w, dst.MaxX());
  const int64_t y1 = std::min<int64_t>(int64_t{y} + h, dst.MaxY());
  if (x0 >= x1 || y0 >= y1) return;
  auto pre = [&](uint8_t v) { return static_cast<uint8_t>(double(v) * double(c.a) / 255.0); };
  const uint8_t px[4] = {pre(c.r), pre(c.g), pre(c.b), c.a};
  for (int64_t py = y0; py < y1; ++py) {
    uint8_t* d = dst.pix.data() + dst.PixOffset(int(x0), int(py));
    for (int64_t i = x0; i < x1; ++i, d += 4) std::memcpy(d, px, 4);
  }
}

base::Result<std::shared_ptr<gr::Font>> hudFont(gr::Color c, double size) {
  gr::FontGenerator gen = gr::DefaultFontGenerator;
  gen.File.clear();
  gen.RawFile = hudart::TTF(hudart::WeightBold);
  gen.Size = size;
  gen.Color = gr::UniformColor(c);
  auto font = gen.Generate();
  if (font.ok()) return font;
  return gr::DefaultFontGenerator.Generate();
}

Image radialGlowImage(int size, gr::Color c) {
  const int side = std::max(size, 2);
  Image img(side, side);
  const double r = side / 2.0;
  for (int py = 0; py < side; ++py) {
    for (int px = 0; px < side; ++px) {
      // Distance is taken from the pixel's centre, hence the 0.5. For size 2 it is about 0.707 at
      // all four pixels, so f is about 0.086 and a colour alpha of 200 gives 17.
      const double d = std::hypot(px + 0.5 - r, py + 0.5 - r) / r;
      if (d >= 1) continue;
      const double f = std::min((1 - d) * (1 - d), 1.0);
      if (f <= 0) continue;
      const double a = f * c.a;
      img.Set(px, py,
              gr::Pixel{static_cast<uint8_t>(c.r * a / 255), static_cast<uint8_t>(c.g * a / 255),
                        static_cast<uint8_t>(c.b * a / 255), static_cast<uint8_t>(a)});
    }
  }
  return img;
}

std::shared_ptr<gr::Sprite> radialGlow(int size, gr::Color c) {
  return gr::NewSprite(0, 0, std::make_shared<const Image>(radialGlowImage(size, c)));
}

}  // namespace corv::draw
