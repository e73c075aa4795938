// The one tooltip of the HUD: the texts of a command-card slot's tooltip, and the sizing, wrapping
// and painting that every tooltip shares, whatever the HUD shows it for (a card slot, a control
// group, a unit tile, a stat, a button, the minimap or a resource column), over a framed
// background that is painted once per size.

#include "internal/engine/hud/hud_tooltip.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "internal/domain/unit/unit.h"
#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/icons.h"
#include "internal/engine/hud/tooltip_text.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

namespace {

// The tooltip's texts, each written in one place.

// The whole seconds still to wait, rounded up: 3.2 s left reads "4s".
std::string rechargingText(double cooldown) {
  return fmt::format("Recharging — {:.0f}s", std::ceil(cooldown));
}

std::string levelText(int level, int maxLevel) { return fmt::format("Level {} of {}", level, maxLevel); }

std::string abilityLine(unit::UnitType owner) {
  const std::string n(unit::String(owner));
  return n + " ability: the selected " + n + "s cast it";
}

std::string statsLine(const unit::Stats& s) {
  return fmt::format("{} HP · {} armour · {} {} · range {:.0f}", s.MaxHP, s.Armor, s.Attack,
                     damageName(s.Damage), s.AttackRange);
}

// Cooldown, range, radius and duration, those above 0, joined; empty when none is.
std::string abilityFacts(const ui::RailAction& a) {
  std::vector<std::string> parts;
  if (a.CooldownMax > 0) parts.push_back(fmt::format("Cooldown {:.0f}s", a.CooldownMax));
  if (a.Ability.CastRange > 0) parts.push_back(fmt::format("range {:.0f}", a.Ability.CastRange));
  if (a.Ability.Radius > 0) parts.push_back(fmt::format("radius {:.0f}", a.Ability.Radius));
  if (a.Ability.Duration > 0) parts.push_back(fmt::format("lasts {:.0f}s", a.Ability.Duration));
  return fmt::format("{}", fmt::join(parts, " · "));
}

std::string capitalised(std::string s) {
  // The cast matters because toupper is undefined for a negative char, which a byte of a UTF-8
  // letter may be. Only the first byte is changed.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

// Writes the record as one line, to be used as a repaint key, so a field that changes the picture
// has to appear here. Strings are quoted and escaped, which keeps the lines "c" and "d" apart from
// one line "c d". A record with those two lines reads {"A" "B" ["c" "d"] "e" 0 0 0 0}, the numbers
// being energy, biomass, supply and time.
std::string tipText(const tooltip& t) {
  std::string s = fmt::format("{{{:?} {:?} [", t.title, t.hotkey);
  for (size_t i = 0; i < t.lines.size(); ++i) s += fmt::format("{}{:?}", i == 0 ? "" : " ", t.lines[i]);
  s += fmt::format("] {:?} {} {} {} {}}}", t.warn, t.cost.Cost.Energy, t.cost.Cost.Biomass, t.cost.Supply,
                   t.cost.Time);
  return s;
}

// ---- the panel ---------------------------------------------------------------------------------

tooltipPanel::tooltipPanel(hudShared& sh) : sh_(sh), panel_(sh.newPanel(15)) {}

void tooltipPanel::show(const tooltip& t, std::string key,
                        const std::function<std::pair<int, int>(int, int)>& place) {
  // Measured first, because both the default key and the placement need the size, and the wrapped
  // lines are then reused for painting.
  size sz = sizeOf(t);
  // A caller's own key is used as it is, so it must change whenever the text or the size does.
  if (key.empty()) key = fmt::format("{}|{}|{}", tipText(t), sz.w, sz.h);
  const auto [x, y] = place(sz.w, sz.h);
  // The painter borrows t and sz, so it may run only during this call and must not be kept.
  panel_->show(key, x, y, sz.w, sz.h, [&](Image& dst) { paint(dst, sz.wrapped, t); });
}

void tooltipPanel::invalidate() {
  panel_->invalidate();
  // Frames are stored by size alone, yet their border also depends on the layout's scale. After a
  // relayout an old frame of the same size would have the wrong border.
  frames_.clear();
}

// ---- a card slot's texts -----------------------------------------------------------------------

tooltip tooltipPanel::forAction(const ui::RailAction& a) const {
  const unit::Race race = sh_.race;
  tooltip t;
  t.title = a.Name.empty() ? a.Label : a.Name;
  t.hotkey = a.Hotkey;
  // Taken from the whole action; the cost row and the key read the price, supply and time from it.
  t.cost = a;

  switch (a.Kind) {
    case ui::RailBuild:
      t.lines.push_back(buildingRole(a.Building, race));
      break;
    case ui::RailTrain: {
      // A unit without a role adds no line, so the stats move up to the top.
      if (std::string_view role = unit::Role(a.Unit); !role.empty()) t.lines.emplace_back(role);
      t.lines.push_back(statsLine(unit::StatsFor(a.Unit)));
      t.lines.push_back(unitMatchup(a.Unit));
      if (const std::vector<std::string> traits = unitTraits(a.Unit); !traits.empty())
        t.lines.push_back(fmt::format("{}", fmt::join(traits, " · ")));
      break;
    }
    case ui::RailResearch:
      if (std::string text = researchText(a.Upgrade); !text.empty()) t.lines.push_back(std::move(text));
      // Research with a single level says nothing about levels.
      if (a.MaxLevel > 1) t.lines.push_back(levelText(a.Level, a.MaxLevel));
      break;
    default:
      // For an ability the order is who casts it, the blurb, then the figures. Other kinds that
      // end up here show just the blurb, if there is one.
      if (a.Kind == ui::RailAbility) t.lines.push_back(abilityLine(a.Unit));
      if (!a.Blurb.empty()) t.lines.push_back(capitalised(a.Blurb));
      if (a.Kind == ui::RailAbility) {
        if (std::string facts = abilityFacts(a); !facts.empty()) t.lines.push_back(std::move(facts));
      }
      break;
  }

  // A recharging ability says so even when it is also disabled.
  if (a.Kind == ui::RailAbility && a.Cooldown > 0) {
    t.warn = rechargingText(a.Cooldown);
  } else if (a.Disabled) {
    t.warn = lockReason(race, a);
  }
  return t;
}

// ---- size and picture --------------------------------------------------------------------------

tooltipPanel::size tooltipPanel::sizeOf(const tooltip& t) const {
  const hudLayout& l = sh_.layout;
  size s;
  s.w = l.px(400);
  const hudart::FontFace face = medium(l, 14);
  size_t n = 0;
  s.wrapped.reserve(t.lines.size());
  for (const std::string& line : t.lines) {
    // An empty line stays as an empty paragraph, which keeps wrapped in step with t.lines but
    // takes no height. The others wrap at the width less 36 units, since the text starts 20 in
    // from the left.
    s.wrapped.push_back(line.empty() ? std::vector<std::string>{} : hudart::Wrap(face, line, s.w - l.px(36)));
    n += s.wrapped.back().size();
  }
  // These amounts go with the steps that paint takes down the picture; a row added there needs its
  // height here, or the text runs out of the frame. The sum is 64-bit so that very many lines
  // cannot overflow it before the cap below.
  int64_t h = int64_t{l.px(22)} + l.px(30) + static_cast<int64_t>(n) * l.px(19);
  if (hasCostRow(t.cost)) h += l.px(24);
  if (!t.warn.empty()) h += l.px(22);
  // Heights come in steps, so that few distinct frames are ever painted.
  const int64_t step = std::max(1, l.px(20));
  // Rounds up to a whole step, which is at least 1 so the division holds at tiny scales. With px
  // giving back its argument, three lines with no cost or warning need 22 + 30 + 57 = 109, which
  // becomes 120.
  h = (h + step - 1) / step * step;
  s.h = static_cast<int>(std::min<int64_t>(h, 1 << 20));
  return s;
}

void tooltipPanel::paint(Image& dst, const std::vector<std::vector<std::string>>& wrapped, const tooltip& t) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int W = dst.width;
  // Goes first, as the background the texts are drawn over. Its size is that of dst, the size the
  // panel was shown with.
  hudart::Blit(dst, frame(W, dst.height).get(), 0, 0);

  const int pad = l.px(20);
  // From here y only grows, one step before each row, so leaving out the cost row or the warning
  // closes the gap. With three body lines and no cost row the last one is at 34 + 8 + 57 = 99,
  // inside the 120 worked out for it.
  int y = l.px(34);
  const hudart::FontFace title = bold(l, 18);
  hudart::Text(dst, title, pad, y, t.title, theme.Value);
  if (!t.hotkey.empty()) hudart::TextRight(dst, title, W - pad, y, "[" + t.hotkey + "]", theme.AccentRGBA());
  y += l.px(8);

  if (hasCostRow(t.cost)) {
    y += l.px(20);
    costRow(dst, l, pad, y, t.cost, sh_.race, theme);
  }

  const hudart::FontFace body = medium(l, 14);
  for (const std::vector<std::string>& para : wrapped)
    for (const std::string& line : para) {
      y += l.px(19);
      hudart::Text(dst, body, pad, y, line, theme.Text);
    }

  if (!t.warn.empty()) {
    y += l.px(22);
    hudart::Text(dst, bold(l, 14), pad, y, t.warn, theme.Warn);
  }
}

ImagePtr tooltipPanel::frame(int w, int h) {
  const auto key = std::pair{w, h};
  if (auto it = frames_.find(key); it != frames_.end()) return it->second;
  const hudLayout& l = sh_.layout;
  const int f = l.px(8);
  const hudart::Frame fr{w,         h, {hudart::MakeRect(0, 0, w, h)}, {hudart::MakeRect(f, f, w - f, h - f)},
                         0.7 * l.s, 7};
  auto img = std::make_shared<const Image>(hudart::Paint(fr, sh_.theme));
  // The cache and the callers share one picture, which is const because every later tooltip of
  // this size is painted over it.
  frames_.emplace(key, img);
  return img;
}

}  // namespace corv::hud
