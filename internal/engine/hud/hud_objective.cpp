// The objective tab: a framed tab hanging from the top edge, centred but clear of the resource tab
// and of the Menu and help buttons.

#include "internal/engine/hud/hud_objective.h"

#include <algorithm>
#include <string>

#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

objectiveTab::objectiveTab(hudShared& sh) : sh_(sh), panel_(sh.newPanel(10)) {}

void objectiveTab::sync(const std::string& prompt) {
  const std::string& text = prompt.empty() ? text_ : prompt;
  if (text.empty()) {
    panel_->hide();
    return;
  }
  const hudLayout& l = sh_.layout;
  const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(16));
  const int tw = hudart::Measure(face, text);
  const int w = l.px(60) + tw;
  const int h0 = l.px(40);
  const int h = h0 + l.px(14);
  // Centred, but kept px(10) clear of the tab and of the Menu and help buttons that stand beside
  // it (a banner over them would hide the Menu button), and never nearer the left edge than px(10).
  const int right = std::min({l.tabX, l.menuBtn.Min.X, l.helpBtn.Min.X});
  const int x = std::max(l.px(10), std::min((l.screenW - w) / 2, right - w - l.px(10)));
  panel_->show(text + std::to_string(w), x, 0, w, h, [&](Image& dst) {
    hudart::Frame fr{
        w,
        h,
        {hudart::MakeRect(l.px(10), -80, w - l.px(10), h0)},
        {hudart::MakeRect(l.px(10) + l.px(8), l.px(8) - 2, w - l.px(10) - l.px(8), h0 - l.px(8))},
        0.8 * l.s,
        11};
    const Image art = hudart::Paint(fr, sh_.theme);
    hudart::Blit(dst, &art, 0, 0);
    hudart::Text(dst, face, (w - tw) / 2, h0 / 2 + l.px(6), text, sh_.theme.Value);
  });
}

}  // namespace corv::hud
