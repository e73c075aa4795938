// The HUD's pieces that are not built yet: each is a named call that does nothing (or the least
// that keeps Update's keys meaningful), so the HUD runs whole in the meantime. Whoever builds a
// group deletes it here and writes the piece in a file of its own.
//
// Public HUD calls take the debug guard first: `entry in(*this);` (see hud.cpp).

#include <fmt/format.h>

#include <cmath>

#include "internal/engine/hud/hud.h"

namespace corv::hud {

// ---- issue 43: command card, tooltips ----

std::string cardKey(std::span<const ui::RailAction> rail, int hover, int armed, const std::string& researchTag) {
  std::string k = fmt::format("{}|{}|{}", hover, armed, researchTag);
  for (const ui::RailAction& a : rail)
    k += fmt::format(";{}:{}:{}:{}:{}:{}:{}", static_cast<int>(a.Kind), a.Name, a.Disabled, a.Reason,
                     static_cast<int>(std::ceil(a.Cooldown * 10)), a.Level, static_cast<int>(a.Unit));
  return k;
}
void socket(Image&, const Rect&, const hudart::Theme&) {}
void HUD::paintCard(Image&, std::span<const ui::RailAction>, int, int) {}
void HUD::paintButton(Image&, int, int, bool, bool, const ui::RailAction&) {}
ImagePtr HUD::dimmed(const ImagePtr& icon) { return icon; }
tooltip HUD::tooltipFor(const ui::RailAction& a) {
  return tooltip{a.Name.empty() ? a.Label : a.Name, a.Hotkey, a, {}, ""};
}
HUD::tipSize HUD::tooltipSize(const tooltip& t) {
  tipSize s{layout.px(400), layout.px(80), {}};
  for (const std::string& line : t.lines) s.wrapped.push_back({line});
  return s;
}
void HUD::paintTooltip(Image&, const std::vector<std::vector<std::string>>&, const tooltip&) {}
ImagePtr HUD::tooltipFrame(int, int) { return nullptr; }

}  // namespace corv::hud
