// The victory banner: its fonts follow the interface scale, and its veil is replaced, never
// changed, whenever the banner is placed anew.

#include "internal/engine/hud/hud_victory.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "internal/engine/draw/panel.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

namespace gr = grevel::render;

namespace {

// A text's width in whole pixels as the banner measures it: 26.6 units, rounded to nearest.
int bannerWidth(const std::shared_ptr<gr::Font>& f, const std::string& s) {
  // Without a font the width counts as 0, so the text starts at the middle of the screen.
  if (!f) return 0;
  // A pixel is 64 units, and adding 32 before the floor rounds to nearest: 95 units give 1 pixel,
  // 96 give 2.
  return static_cast<int>(std::floor((static_cast<double>(f->MeasureString(s)) + 32) / 64));
}

std::shared_ptr<gr::Font> victoryFace(gr::Color c, double size) {
  auto f = draw::hudFont(c, size);
  if (f.ok() && *f) return *f;
  return gr::DefaultFont();
}

}  // namespace

// Both texts start empty and there is no veil yet. The fonts here are at their unscaled sizes;
// scale_ is still 0, so the first place() swaps them for fonts of the layout's scale. The texts
// sit one layer above the veil that place() draws at 99.
victoryBanner::victoryBanner(hudShared& sh) : sh_(sh) {
  font_ = victoryFace(gr::Color{255, 250, 240, 255}, 56);
  detailFont_ = victoryFace(gr::Color{240, 236, 228, 255}, 30);
  text_ = font_->NewText("", 0, 0);
  detail_ = detailFont_->NewText("", 0, 0);
  if (sh_.stack) {
    (void)sh_.stack->Draw(text_, {2, 100});
    (void)sh_.stack->Draw(detail_, {2, 100});
  }
}

void victoryBanner::setText(const std::string& text) {
  // The same text again leaves the banner and its veil alone, so repeated calls are cheap. It also
  // means that a new layout has to go through place() directly.
  if (text == text_->StringLiteral()) return;
  text_->SetString(text);
  place();
}

void victoryBanner::setDetail(const std::string& text) {
  if (text == detail_->StringLiteral()) return;
  detail_->SetString(text);
  place();
}

void victoryBanner::place() {
  const hudLayout& l = sh_.layout;
  const double s = l.s;
  if (s != scale_) {
    scale_ = s;
    font_ = victoryFace(gr::Color{255, 250, 240, 255}, 56 * s);
    text_->SetFont(font_);
    // The detail never gets smaller than 14: at a scale of 0.4 it would be 12 and stays at 14.
    detailFont_ = victoryFace(gr::Color{240, 236, 228, 255}, std::max(30 * s, 14.0));
    detail_->SetFont(detailFont_);
  }
  if (veil_) {
    // Taken off its layer before the pointer is dropped, since the stack was handed the veil as
    // well.
    veil_->SetLayer(gr::UndrawLayer);
    veil_.reset();
  }
  const std::string banner = text_->StringLiteral();
  if (!banner.empty()) {
    // At scale 1 on a screen 1080 high the veil is 222 high and starts at 434, so it runs to 656,
    // around the title at 484 and the detail at 560.
    const int vh = hudart::toI32(2 * 56 * s + l.px(110));
    auto veil = gr::NewColorBoxR(l.screenW, vh, gr::Color{2, 5, 4, 190});
    veil->SetPos(0, 0.5 * l.screenH - 56 * s - l.px(50));
    if (sh_.stack) (void)sh_.stack->Draw(veil, {2, 99});
    veil_ = veil;
  }
  // Measured only now, after any change of font, because the widths of the old fonts would put the
  // texts off centre.
  const int bw = bannerWidth(font_, banner);
  text_->SetPos((l.screenW - bw) * 0.5, l.screenH / 2 - 56 * s);
  const int dw = bannerWidth(detailFont_, detail_->StringLiteral());
  detail_->SetPos((l.screenW - dw) * 0.5, l.screenH / 2 + l.px(20));
}

}  // namespace corv::hud
