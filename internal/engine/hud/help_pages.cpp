// The help overlay's Controls and Factions pages.
#include <algorithm>
#include <cmath>
#include <map>

#include "base/lasting.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/hud/help.h"
#include "internal/engine/hud/help_texts.h"
#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/tooltip_text.h"

namespace corv::hud {

namespace {

// Works on its own copy, one byte at a time. The cast is needed because toupper is undefined for
// negative values other than EOF, which a plain char can hold.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The faction passives, filled once by the program's start-up (or by the first reader, whichever
// comes first).
const std::map<unit::Race, std::string_view>& factionPassives() {
  using Table = std::map<unit::Race, std::string_view>;
  // The initialiser of a function-local static runs once even with concurrent first callers, so
  // the build is noted once. The static is only a reference, so the map is not destroyed through
  // it at exit.
  static const Table& table = []() -> const Table& {
    draw::noteBuilt("factionPassives");
    return base::Lasting<Table>(Table{
        {unit::Race::Rivuziva, texts::PassiveRivuziva},
        {unit::Race::RirudiViruzezo, texts::PassiveRirudi},
        {unit::Race::Vavuzoviv, texts::PassiveVavuzoviv},
    });
  }();
  return table;
}

}  // namespace

// ---- controls page ----------------------------------------------------------------------------

int keyCapWidth(const hudart::FontFace& face, int h, std::string_view label) {
  // For h = 26 a label 8 wide needs 25 and gets a square cap of 26, while one 40 wide gets 57.
  // layControls and keyCap both use this, so the planned and drawn edges agree.
  return std::max(h, h / 2 + hudart::Measure(face, label) + 4);
}

int keyCap(Image& dst, const hudart::FontFace& face, int x, int y, int h, std::string_view label,
           const hudart::Theme& t) {
  const int w = keyCapWidth(face, h, label);
  fillOver(dst, x, y, w, h, withAlpha(t.TrimRGBA(), 200));
  // Covers all but the outermost pixel of the fill before it, which leaves a one-pixel border.
  fillOver(dst, x + 1, y + 1, w - 2, h - 2, t.ScreenRGBA());
  // The highlight along the top is a tenth of the height but at least one pixel: 2 for h = 26, 1
  // for h = 9.
  const int edge = h / 10 < 2 ? 1 : h / 10;
  fillOver(dst, x + 1, y + 1, w - 2, edge, withAlpha(t.TrimRGBA(), 70));
  hudart::TextCentre(dst, face, x + w / 2, y + h / 2 + hudart::Ascent(face) / 2 - 1, label, t.Value);
  return x + w;
}

std::vector<sectionPlace> layControls(const helpGeom& g, const std::vector<ui::ControlSection>& sections) {
  const int rp = g.S(34), ch = g.S(26), gap = g.S(48), ao = g.S(150);
  // Three columns and two gaps: (1680 - 96) / 3 = 528 at 1920×1080.
  const int cw = (g.contentW - 2 * gap) / 3;
  const auto capFace = hudart::Face(hudart::WeightBold, g.font(14));
  const auto actionFace = hudart::Face(hudart::WeightMedium, g.font(15));
  const int plusW = hudart::Measure(capFace, "+");
  std::vector<sectionPlace> out;
  int c = 0;
  int y = g.contentY + g.S(10);
  for (const ui::ControlSection& sec : sections) {
    // The bottom edge of the section if placed here. At 1920×1080 the content ends at 956; after a
    // first section of 10 bindings y is 572, so another 10 end at 952 and stay, while 11 end at
    // 986 and move to the next column. Sections are never split, and the third column takes all
    // that remain, even past the bottom.
    const int64_t need = int64_t{rp} * static_cast<int64_t>(sec.Bindings.size()) + g.S(40) + y;
    if (g.contentY + g.contentH < need && c < 2) {
      ++c;
      y = g.contentY + g.S(10);
    }
    sectionPlace sp;
    sp.column = c;
    sp.x0 = g.contentX + c * (gap + cw);
    sp.y = y;
    sp.title = upper(sec.Title);
    y += g.S(40);
    for (const ui::Binding& b : sec.Bindings) {
      bindingPlace bp;
      bp.y = y;
      const std::vector<std::string> caps = ui::KeyCaps(b.Keys);
      // A key string containing " + " gets a plus between all its caps; otherwise the caps stand
      // side by side with only a small gap.
      const bool joined = b.Keys.find(" + ") != std::string::npos;
      int x = sp.x0;
      for (size_t j = 0; j < caps.size(); ++j) {
        if (j > 0 && joined) {
          bp.plus.push_back(x + g.S(4));
          x = x + g.S(4) + plusW + g.S(4);
        }
        bp.caps.emplace_back(x, caps[j]);
        x += keyCapWidth(capFace, ch, caps[j]);
        // Recorded before the trailing gap is added, so it is the cap's true right edge.
        bp.capRights.push_back(x);
        x += g.S(2);
      }
      // Actions line up at a fixed offset unless the caps reach too far. At k = 1, caps ending 170
      // into the column push the action to 182, and its text is cut to the width still left.
      bp.actionX = std::max(sp.x0 + ao, x + g.S(10));
      bp.action = hudart::Fit(actionFace, b.Action, sp.x0 + cw - bp.actionX);
      sp.bindings.push_back(std::move(bp));
      y += rp;
    }
    y += g.S(18);
    out.push_back(std::move(sp));
  }
  return out;
}

void HelpOverlay::paintControls(Image& dst, const helpGeom& g) {
  // These sizes and the cap and action faces must match those in layControls, because the
  // positions and cut texts were worked out with them.
  const int ch = g.S(26), gap = g.S(48);
  const int cw = (g.contentW - 2 * gap) / 3;
  const auto titleFace = hudart::Face(hudart::WeightBold, g.font(16));
  const auto capFace = hudart::Face(hudart::WeightBold, g.font(14));
  const auto actionFace = hudart::Face(hudart::WeightMedium, g.font(15));
  for (const sectionPlace& sp : layControls(g, ui::Controls(race_))) {
    hudart::Text(dst, titleFace, sp.x0, sp.y + g.S(18), sp.title, theme_.Accent);
    // The rule stays at least one pixel thick when S(1) rounds to 0 in a small window.
    fillOver(dst, sp.x0, sp.y + g.S(26), cw, std::max(1, g.S(1)), withAlpha(theme_.TrimRGBA(), 90));
    for (const bindingPlace& bp : sp.bindings) {
      for (int px : bp.plus) hudart::Text(dst, capFace, px, bp.y + ch / 2 + g.S(5), "+", theme_.Muted);
      for (const auto& [x, label] : bp.caps) keyCap(dst, capFace, x, bp.y, ch, label, theme_);
      hudart::Text(dst, actionFace, bp.actionX, bp.y + ch / 2 + g.S(6), bp.action, theme_.Text);
    }
  }
}

// ---- factions page ----------------------------------------------------------------------------

std::vector<unit::UnitType> rosterOf(unit::Race race) {
  std::vector<unit::UnitType> out;
  for (int i = 0; i < 200; ++i) {
    const auto u = static_cast<unit::UnitType>(i);
    const unit::Stats s = unit::StatsFor(u);
    // The loop tries the ids 0 to 199, and those without positive hit points are skipped as not
    // being units. Ids 0, 10 and 20 are the workers left out of the roster; a new worker id would
    // have to be added here.
    if (s.MaxHP <= 0 || s.Race != race || i == 0 || i == 10 || i == 20) continue;
    out.push_back(u);
  }
  // Stability matters because the list was filled in ascending id order, which entries that
  // rosterBefore ranks equal then keep.
  std::stable_sort(out.begin(), out.end(), rosterBefore);
  return out;
}

std::string_view factionPassive(unit::Race race) {
  auto it = factionPassives().find(race);
  return it == factionPassives().end() ? std::string_view{} : it->second;
}

std::vector<unit::Race> factionOrder(unit::Race player) {
  // The player's race goes in unconditionally, so the result is never empty; a race outside the
  // list below would give four entries.
  std::vector<unit::Race> out{player};
  for (unit::Race r : {unit::Race::Rivuziva, unit::Race::RirudiViruzezo, unit::Race::Vavuzoviv})
    if (r != player) out.push_back(r);
  return out;
}

std::string rosterLine(unit::UnitType u) {
  const std::string_view role = unit::Role(u);
  if (role.empty()) return unitClass(u);
  return std::string(role) + std::string(texts::RoleClassSeparator) + unitClass(u);
}

void HelpOverlay::paintFactions(Image& dst, const helpGeom& g) {
  const std::vector<unit::Race> order = factionOrder(race_);
  const int n = static_cast<int>(order.size());
  const int gap = g.S(40);
  // The column count comes from the list, which has at least one entry, so the division is valid.
  // Three columns at 1920×1080 are (1680 - 80) / 3 = 533 wide.
  const int cw = (g.contentW - gap * (n - 1)) / n;
  const auto nameFace = hudart::Face(hudart::WeightBold, g.font(18));
  const auto unitFace = hudart::Face(hudart::WeightBold, g.font(14));
  const auto lineFace = hudart::Face(hudart::WeightMedium, g.font(13));
  for (int i = 0; i < n; ++i) {
    const unit::Race r = order[static_cast<size_t>(i)];
    const int x0 = g.contentX + i * (gap + cw);
    int y = g.contentY + g.S(18);
    std::string name(unit::String(r));
    if (r == race_) name += texts::FactionYou;
    hudart::Text(dst, nameFace, x0, y, name, theme_.Accent);
    fillOver(dst, x0, y + g.S(8), cw, std::max(1, g.S(1)), withAlpha(theme_.TrimRGBA(), 90));
    y += g.S(30);
    // The roster starts below however many lines the passive wraps to, so the columns' rosters can
    // begin at different heights.
    for (const std::string& line : hudart::Wrap(lineFace, factionPassive(r), cw)) {
      hudart::Text(dst, lineFace, x0, y, line, theme_.Text);
      y += g.S(18);
    }
    y += g.S(10);
    for (unit::UnitType u : rosterOf(r)) {
      // Drops the remaining units once a name's baseline would pass the limit, 946 at 1920×1080.
      // An entry exactly there puts its second line at 963, still above the footer baseline at
      // 990.
      if (g.contentY + g.contentH - g.S(10) < y) break;
      hudart::Text(dst, unitFace, x0, y, unit::String(u), theme_.Value);
      hudart::Text(dst, lineFace, x0 + g.S(10), y + g.S(17),
                   hudart::Fit(lineFace, rosterLine(u), cw - g.S(10)), theme_.Muted);
      y += g.S(17) + g.S(22);
    }
  }
}

}  // namespace corv::hud
