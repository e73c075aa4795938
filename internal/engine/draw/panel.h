// HUD panels and the small painting routines the HUD painters share.
//
// A panel is a picture in screen pixels on the screen stack that is repainted only when the key
// text describing its content, or its size, changes; a move alone republishes the same picture.
// Panels are made, shown and hidden on the logic side by their one owner; the draw loop only
// sees the frames the panel's swap sprite publishes.
//
// Repaints rotate through three buffers, so the picture being repainted is normally the one
// published three repaints earlier. A buffer is painted in place only when nothing else holds
// it any more; should a slow draw (a resize, a loading screen) still hold it, the repaint goes
// into a fresh picture instead, so a published picture is never written again.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/font.h"
#include "grevel/render/sprite.h"
#include "internal/engine/draw/sprites.h"

namespace corv::draw {

class panel {
 public:
  // The key of a hidden panel: a zero byte, then "hidden".
  static const std::string hiddenKey;

  explicit panel(std::shared_ptr<swapSprite> sprite) : sprite_(std::move(sprite)) {}

  // Shows the panel at (x, y) with size w × h; paint receives a transparent picture of the
  // panel's size (at least 1 × 1) when a new picture is needed. True when it painted.
  bool show(const std::string& key, int x, int y, int w, int h, const std::function<void(Image&)>& paint);
  // Publishes an empty frame at the same position; the next show repaints.
  void hide();

  // Forgets the key, so that the next show repaints.
  void invalidate() { key_.clear(); }
  const std::string& key() const { return key_; }
  const std::shared_ptr<swapSprite>& sprite() const { return sprite_; }
  // For tests: the buffer the next repaint uses, and buffer i (null until first needed).
  int next() const { return next_; }
  std::shared_ptr<const Image> buffer(int i) const { return bufs_.at(static_cast<size_t>(i)).img; }

 private:
  // A buffer and whether a published picture of it is still held anywhere. Each publication
  // hands out the picture through a lease whose end clears the flag with a release store, so
  // a repaint that finds it clear also sees every read of the picture as finished.
  struct slot {
    std::shared_ptr<Image> img;
    std::shared_ptr<std::atomic<bool>> inUse;
  };

  std::shared_ptr<swapSprite> sprite_;
  std::array<slot, 3> bufs_;
  int next_ = 0;
  std::string key_;
};

// A panel whose sprite is drawn on stack 2 (the screen stack) of the given draw stack (the
// engine's global one by default) at layer. Should that stack lack a screen stack the panel
// still works but shows nothing.
std::unique_ptr<panel> newPanel(
    int64_t layer, std::shared_ptr<grevel::render::DrawStack> stack = grevel::render::MainDrawStack());

// Replaces the pixels of the w × h rectangle at (x, y) that lie inside dst by the straight
// colour c stored premultiplied (each channel c × a / 255 truncated).
void rect(Image& dst, int x, int y, int w, int h, grevel::render::Color c);

// The embedded bold HUD face at size pixels in the uniform colour c, with the other settings of
// the engine's default font; should that fail, the engine's default font.
base::Result<std::shared_ptr<grevel::render::Font>> hudFont(grevel::render::Color c, double size);

// A soft round glow max(size, 2) pixels square: alpha (1 − d)² × c.A at normalised distance d
// from the centre, nothing at d ≥ 1. A new picture per call.
Image radialGlowImage(int size, grevel::render::Color c);
// An engine sprite at (0, 0) over radialGlowImage, not on any stack.
std::shared_ptr<grevel::render::Sprite> radialGlow(int size, grevel::render::Color c);

}  // namespace corv::draw
