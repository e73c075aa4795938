// The command card: five columns by three rows of buttons for the selection's rail, each with its
// plate, picture, marks, cooldown or research wedge, hotkey chip and price band; empty slots as dark
// wells, and the faction's emblem when there is nothing to do.
//
// The whole card is one panel picture, repainted only when its key changes; the key leaves out
// prices, hotkeys and the player's bank on purpose, since those change nothing a player must see at
// once and would repaint the card on every frame that income ticks in.

#include "internal/engine/hud/hud_card.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/icons.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/text.h"

namespace corv::hud {

using hudart::RGBA;

namespace {

constexpr int kSlots = 15;

void glyphAt(Image& dst, hudart::Glyph g, int size, RGBA c, int x, int y) {
  hudart::Blit(dst, hudart::GlyphImage(g, size, c).get(), x, y);
}

// Whether a rail has any slot that is not padding.
bool anyAction(std::span<const ui::RailAction> rail) {
  return std::any_of(rail.begin(), rail.end(),
                     [](const ui::RailAction& a) { return a.Kind != ui::RailEmpty; });
}

}  // namespace

// ---- the key -----------------------------------------------------------------------------------

std::string cardKey(std::span<const ui::RailAction> rail, int hover, int armed,
                    const std::string& researchTag) {
  std::string k = fmt::format("{}|{}|{}", hover, armed, researchTag);
  for (const ui::RailAction& a : rail)
    // The cooldown in tenths: a recharging ability repaints the card at most ten times a second.
    k += fmt::format(";{}:{}:{}:{}:{}:{}:{}", static_cast<int>(a.Kind), a.Name, a.Disabled, a.Reason,
                     hudart::toI32(std::ceil(a.Cooldown * 10)), a.Level, static_cast<int>(a.Unit));
  return k;
}

// ---- empty slots -------------------------------------------------------------------------------

void socket(Image& dst, const Rect& r, const hudart::Theme& t) {
  const RGBA trim = t.TrimRGBA();
  const RGBA scr = t.ScreenRGBA();
  const int x0 = r.Min.X + 2, x1 = r.Max.X - 3, y0 = r.Min.Y + 2, y1 = r.Max.Y - 3;
  if (x1 < x0 || y1 < y0) return;
  for (int y = y0; y <= y1; ++y) {
    if (y == y0 || y == y1) {
      blendRow(dst, x0, x1 + 1, y, trim.R, trim.G, trim.B, trim.A, 0.12);
      continue;
    }
    blendPx(dst, x0, y, trim.R, trim.G, trim.B, trim.A, 0.12);
    blendRow(dst, x0 + 1, x1, y, scr.R / 2, scr.G / 2, scr.B / 2, scr.A, 0.35);
    if (x1 > x0) blendPx(dst, x1, y, trim.R, trim.G, trim.B, trim.A, 0.12);
  }
}

// ---- the panel ---------------------------------------------------------------------------------

commandCard::commandCard(hudShared& sh) : sh_(sh), panel_(sh.newPanel(1)) {}

void commandCard::setRail(std::span<const ui::RailAction> actions, std::span<const uint64_t> ids) {
  rail_.assign(actions.begin(), actions.end());
  railSel_.assign(ids.begin(), ids.end());
}

bool commandCard::belongsTo(std::span<const uint64_t> selected) const {
  return std::equal(selected.begin(), selected.end(), railSel_.begin(), railSel_.end());
}

int commandCard::hoverAt(double x, double y) const {
  if (auto [s, ok] = sh_.layout.slotAt(x, y);
      ok && s < static_cast<int>(rail_.size()) && rail_[static_cast<size_t>(s)].Kind != ui::RailEmpty)
    return s;
  return -1;
}

std::string commandCard::armedPrompt() const {
  if (armed_ < 0 || armed_ >= static_cast<int>(rail_.size())) return "";
  const ui::RailAction& a = rail_[static_cast<size_t>(armed_)];
  switch (a.Kind) {
    case ui::RailBuild:
      return "Place " + a.Name + " — left-click to build, Esc to cancel";
    case ui::RailOrder:
      return a.Name + " — click a point or target, Esc to cancel";
    case ui::RailAbility:
      return a.Name + " — click a target, Esc to cancel";
    default:
      return "";
  }
}

void commandCard::sync(int hover, const selView& sel, const resource::PlayerResources& bank) {
  std::string tag;
  if (sel.researching)
    tag = fmt::format("{}:{}", static_cast<int>(sel.upgrade), static_cast<int>(100 * sel.progress));
  const Rect& r = sh_.layout.cardScreen;
  panel_->show(cardKey(rail_, hover, armed_, tag), r.Min.X, r.Min.Y, rectW(r), rectH(r),
               [&](Image& dst) { paint(dst, rail_, hover, armed_, sel, &bank); });
}

// ---- the card ----------------------------------------------------------------------------------

void commandCard::paint(Image& dst, std::span<const ui::RailAction> rail, int hover, int armed,
                        const selView& sel, const resource::PlayerResources* bank) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  if (!anyAction(rail)) {
    const int e = std::min(dst.width, dst.height) - l.px(20);
    if (e > 0) hudart::Blit(dst, emblemImage(e, theme).get(), (dst.width - e) / 2, (dst.height - e) / 2);
    return;
  }
  const int ox = l.cardX - l.cardScreen.Min.X, oy = l.cardY - l.cardScreen.Min.Y;
  for (int i = 0; i < kSlots; ++i) {
    const int x = ox + (i % 5) * (l.cell + l.gap), y = oy + (i / 5) * (l.cell + l.gap);
    if (i >= static_cast<int>(rail.size()) || rail[static_cast<size_t>(i)].Kind == ui::RailEmpty) {
      socket(dst, hudart::MakeRect(x, y, x + l.cell, y + l.cell), theme);
      continue;
    }
    paintButton(dst, x, y, i == hover, i == armed, rail[static_cast<size_t>(i)], sel, bank);
  }
}

void commandCard::paintButton(Image& dst, int x, int y, bool hovered, bool isArmed, const ui::RailAction& a,
                              const selView& sel, const resource::PlayerResources* bank) {
  const hudLayout& l = sh_.layout;
  const hudart::Theme& theme = sh_.theme;
  const int c = l.cell;
  const int w = hudart::CellWell(c);
  const int m = c - 2 * w;
  const bool cooling = a.Kind == ui::RailAbility && a.Cooldown > 0;
  // Short of funds or busy researching, a slot still reads as available: the price band and the
  // clock mark say why it will not start.
  const bool greyed = a.Disabled && !cooling && a.Reason != "FUNDS" && a.Reason != "BUSY";
  const bool researching = a.Kind == ui::RailResearch && sel.researching && sel.upgrade == a.Upgrade;

  // 1. The plate.
  hudart::CellState state = hudart::CellNormal;
  if (isArmed || researching) {
    state = hudart::CellActive;
  } else if (greyed) {
    state = hudart::CellDisabled;
  } else if (hovered) {
    state = hudart::CellHover;
  }
  hudart::Blit(dst, hudart::Cell(c, state, theme).get(), x, y);

  // 2. The picture: the icon, else the action's glyph.
  hudart::Glyph g = hudart::GlyphBolt;
  if (ImagePtr icon = sh_.icons.actionIcon(m, a)) {
    hudart::Blit(dst, (greyed ? sh_.dimmed(icon) : icon).get(), x + w, y + w);
  } else if (actionGlyph(a, g)) {
    const int gs = 7 * m / 10;
    glyphAt(dst, g, gs, greyed || cooling ? theme.Muted : theme.Glyph, x + (c - gs) / 2, y + (c - gs) / 2);
  }

  // 3. What a research does, and its levels.
  if (a.Kind == ui::RailResearch) {
    const RGBA accent = theme.AccentRGBA();
    if (auto e = researchEffects.find(a.Upgrade); e != researchEffects.end()) {
      const int gs = c / 3;
      glyphAt(dst, e->second.glyph, gs, accent, x + c - w - gs, y + c - w - gs - l.px(12));
    }
    if (a.MaxLevel > 1) {
      const int p = std::max(3, l.px(5));
      // Pips that would fall wholly left of the picture are skipped, so a wild level count
      // cannot stall the paint.
      const int64_t fit = int64_t{x + c - w} / (p + 2) + 1;
      for (int64_t j = std::max<int64_t>(0, a.MaxLevel - fit); j < a.MaxLevel; ++j) {
        const int px = static_cast<int>(x + c - w - (a.MaxLevel - j) * (p + 2));
        draw::rect(dst, px, y + w + 2, p, p, toColor(j < a.Level ? accent : theme.Muted));
      }
    }
  }

  // 4. Why a slot is disabled (a recharging ability shows its wedge instead).
  if (a.Disabled && !cooling) {
    const int half = m / 2;
    const int centre = (c - half) / 2;
    if (a.Reason == "BUSY") {
      glyphAt(dst, hudart::GlyphClock, m / 3, theme.Muted, x + c - w - m / 3, y + w);
    } else if (a.Reason == "DONE") {
      glyphAt(dst, hudart::GlyphCheck, half, theme.Good, x + centre, y + centre);
    } else if (a.Reason == "TECH") {
      glyphAt(dst, hudart::GlyphLock, half, theme.Warn, x + centre, y + centre);
    } else if (a.Reason == "SUPPLY") {
      glyphAt(dst, supplyGlyph(sh_.race), half, theme.Warn, x + centre, y + centre);
    }
  }

  // 5. The research under way: the dark wedge shrinks as it advances.
  if (researching) hudart::Sweep(dst, x + w, y + w, m, 1 - sel.progress);

  // 6. The cooldown: the wedge of what is left and the whole seconds still to wait.
  if (cooling) {
    hudart::Sweep(dst, x + w, y + w, m, a.Cooldown / std::max(a.CooldownMax, a.Cooldown));
    const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(22));
    const std::string secs = fmt::format("{:.0f}", std::ceil(a.Cooldown));
    hudart::Outlined(dst, face, x + (c - hudart::Measure(face, secs)) / 2, y + c / 2 + l.px(8), secs,
                     theme.Value);
  }

  // 7. The hotkey chip.
  if (!a.Hotkey.empty()) {
    const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(a.Hotkey == "Esc" ? 11 : 14));
    const int bw = hudart::Measure(face, a.Hotkey) + l.px(7);
    for (int r = 0; r < l.px(17); ++r) blendRow(dst, x + w, x + w + bw, y + w + r, 0, 0, 0, 255, 0.62);
    hudart::Text(dst, face, x + w + l.px(3), y + w + l.px(17) - l.px(4), a.Hotkey, theme.Value);
  }

  // 8. The price band: darker downwards, dark red when the slot cannot be paid.
  if (a.Cost.Energy >= 1 || a.Cost.Biomass >= 1) {
    const int bh = l.px(16);
    const uint8_t red = a.Reason == "FUNDS" ? 120 : 0;
    const int top = y + c - w - bh;
    for (int r = 0; r < bh; ++r)
      blendRow(dst, x + w, x + c - w, top + r, red, 0, 0, 255, 0.5 + 0.35 * r / bh);
    const hudart::FontFace face = hudart::Face(hudart::WeightBold, l.font(12.5));
    const int base = y + c - w - l.px(3);
    int pen = x + w + l.px(2);
    if (a.Cost.Energy >= 1) {
      const RGBA ec = bank && bank->Energy < a.Cost.Energy ? theme.Warn : energyColour;
      pen = hudart::Text(dst, face, pen, base, fmt::format("{}", a.Cost.Energy), ec) + l.px(4);
    }
    if (a.Cost.Biomass >= 1) {
      const RGBA bc = bank && bank->Biomass < a.Cost.Biomass ? theme.Warn : biomassColour;
      hudart::Text(dst, face, pen, base, fmt::format("{}", a.Cost.Biomass), bc);
    }
  }
}

}  // namespace corv::hud
