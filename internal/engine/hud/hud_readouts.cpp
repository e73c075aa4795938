/*
 * Turns amounts, costs and stats into glyph-and-text pairs and paints them along a row. The work
 * has two halves: functions such as resourceReadouts and costReadouts choose glyph, text and
 * colour without touching a picture, and painters such as resourceColumn, costItem and statChip
 * place them. Placement runs left to right, since hudart::Text returns the x where its text ended
 * and what follows is set off from there. Nothing is kept between calls: the caller carries the
 * pen, as a returned x for costs and in a statPen for chips. The comparators at the end order
 * tiles and unit types for std::sort.
 */
#include "internal/engine/hud/hud_readouts.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/engine/hud/tooltip_text.h"

namespace corv::hud {

using hudart::Glyph;
using hudart::RGBA;

namespace {

constexpr RGBA kAmber{255, 190, 60, 255};

// Here (x, y) is the top-left corner, so callers that think in baselines subtract the size first.
// The temporary from GlyphImage lives until the end of the statement, which keeps the pointer from
// get() valid during the Blit.
void glyphAt(Image& dst, Glyph g, int size, RGBA c, int x, int y) {
  hudart::Blit(dst, hudart::GlyphImage(g, size, c).get(), x, y);
}

}  // namespace

// ---- glyphs ------------------------------------------------------------------------------------

Glyph energyGlyph(unit::Race r) {
  switch (r) {
    case unit::Race::Rivuziva:
      return hudart::GlyphFlame;
    case unit::Race::RirudiViruzezo:
      return hudart::GlyphHexagon;
    default:
      return hudart::GlyphBolt;
  }
}

Glyph biomassGlyph(unit::Race r) {
  switch (r) {
    case unit::Race::Rivuziva:
      return hudart::GlyphCluster;
    case unit::Race::RirudiViruzezo:
      return hudart::GlyphRingedDisc;
    default:
      return hudart::GlyphCanister;
  }
}

Glyph supplyGlyph(unit::Race r) {
  switch (r) {
    case unit::Race::Rivuziva:
      return hudart::GlyphEgg;
    case unit::Race::RirudiViruzezo:
      return hudart::GlyphHeart;
    default:
      return hudart::GlyphBattery;
  }
}

// ---- resource tab ------------------------------------------------------------------------------

resourceRow resourceRowFor(const hudLayout& l, int w, int h) {
  resourceRow r;
  r.x0 = l.px(96);
  // Whole-pixel division: up to two pixels stay unused at the right. For example, 404 pixels left
  // for the columns give 134 each and 2 over.
  r.cw = (w - l.px(96)) / 3;
  r.gs = l.px(22);
  r.h = h;
  r.by = h / 2 + l.px(7);
  r.main = hudart::Face(hudart::WeightBold, l.font(19));
  r.small = hudart::Face(hudart::WeightMedium, l.font(13));
  return r;
}

std::array<readout, 3> resourceReadouts(const resourceView& v, unit::Race race, const hudart::Theme& t) {
  std::array<readout, 3> out;
  out[0] = {energyGlyph(race),
            energyColour,
            fmt::format("{}", v.energy),
            t.Value,
            fmt::format("+{}/min", std::max(v.incomeE, 0)),
            t.Muted};
  out[1] = {biomassGlyph(race),
            biomassColour,
            fmt::format("{}", v.biomass),
            t.Value,
            fmt::format("+{}/min", std::max(v.incomeB, 0)),
            t.Muted};
  readout& s = out[2];
  s.g = supplyGlyph(race);
  s.gc = t.Text;
  s.text = fmt::format("{}/{}", v.supply, v.limit);
  // Blocked is tested first, so it wins over amber. The room left is worked out in 64 bits so that
  // extreme values cannot overflow. At 17/20 three are left and the text is Value; at 18/20 two
  // are left and it turns amber; 199/200 stays Value through the limit test alone.
  if (v.blocked) {
    s.tc = t.Warn;
    s.second = "BLOCKED";
    s.sc = t.Warn;
  } else if (static_cast<int64_t>(v.limit) - v.supply > 2 || v.limit >= 200) {
    s.tc = t.Value;
  } else {
    s.tc = kAmber;
  }
  return out;
}

void resourceColumn(Image& dst, const hudLayout& l, const resourceRow& row, int i, const readout& r) {
  const int x = row.x0 + i * row.cw + l.px(10);
  glyphAt(dst, r.g, row.gs, r.gc, x, (row.h - row.gs) / 2);
  const int end = hudart::Text(dst, row.main, x + row.gs + l.px(7), row.by, r.text, r.tc);
  if (!r.second.empty()) hudart::Text(dst, row.small, end + l.px(6), row.by, r.second, r.sc);
}

// ---- tooltip cost row --------------------------------------------------------------------------

bool hasCostRow(const ui::RailAction& a) {
  // These four tests must match those in costReadouts: together they make this true exactly when
  // that list is not empty.
  return a.Cost.Energy > 0 || a.Cost.Biomass > 0 || a.Supply > 0 || a.Time > 0;
}

std::vector<readout> costReadouts(const ui::RailAction& a, unit::Race race, const hudart::Theme& t) {
  std::vector<readout> out;
  if (a.Cost.Energy > 0)
    out.push_back({energyGlyph(race), energyColour, fmt::format("{}", a.Cost.Energy), t.Value, "", {}});
  if (a.Cost.Biomass > 0)
    out.push_back({biomassGlyph(race), biomassColour, fmt::format("{}", a.Cost.Biomass), t.Value, "", {}});
  if (a.Supply > 0) out.push_back({supplyGlyph(race), t.Text, fmt::format("{}", a.Supply), t.Value, "", {}});
  // The test is on the exact time but the text is rounded, so 0.3 still gets an item and reads
  // "0s".
  if (a.Time > 0)
    out.push_back({hudart::GlyphClock, t.Text, fmt::format("{:.0f}s", a.Time), t.Value, "", {}});
  return out;
}

int costItem(Image& dst, const hudLayout& l, const hudart::FontFace& face, int x, int y, const readout& r,
             const hudart::Theme& t) {
  const int gz = l.px(17);
  // The glyph's bottom edge lies px(3) below the baseline. With px(3) = 3 and a 17-pixel glyph,
  // baseline 30 puts it from y 16 to 33.
  glyphAt(dst, r.g, gz, r.gc, x, y + l.px(3) - gz);
  const int end = hudart::Text(dst, face, x + gz + l.px(4), y, r.text, t.Value);
  return end + l.px(16);
}

int costRow(Image& dst, const hudLayout& l, int x, int y, const ui::RailAction& a, unit::Race race,
            const hudart::Theme& t) {
  const hudart::FontFace face = hudart::Face(hudart::WeightMedium, l.font(14));
  for (const readout& r : costReadouts(a, race, t)) x = costItem(dst, l, face, x, y, r, t);
  return x;
}

// ---- stat chips --------------------------------------------------------------------------------

std::vector<std::pair<Glyph, std::string>> statReadouts(const selView& v, unit::DamageType dmg) {
  std::vector<std::pair<Glyph, std::string>> out;
  out.emplace_back(hudart::GlyphArmour, fmt::format("{}", v.armour));
  // Damage and range appear or vanish together, so a selection without attack shows no lone range.
  if (v.attack > 0) {
    out.emplace_back(hudart::GlyphBurst, fmt::format("{} {}", v.attack, damageName(dmg)));
    out.emplace_back(hudart::GlyphCrosshair, fmt::format("{:.0f}", v.rng));
  }
  if (v.kind == selUnit) out.emplace_back(hudart::GlyphSpeed, fmt::format("{:.0f}", v.speed));
  return out;
}

void statChip(Image& dst, const hudLayout& l, statPen& pen, Glyph g, std::string_view text,
              const hudart::Theme& t, std::vector<statTip>& tips) {
  const int gs = l.px(18);
  const int x = pen.x, y = pen.y;
  glyphAt(dst, g, gs, t.Text, x, y + l.px(3) - gs);
  const hudart::FontFace face = hudart::Face(hudart::WeightMedium, l.font(15));
  const int end = hudart::Text(dst, face, x + gs + l.px(5), y, text, t.Value);
  const int y0 = y - gs, y1 = y + l.px(4);
  // Taking min and max keeps the rectangle's corners in order even if the text were to end left of
  // x.
  tips.push_back({hudart::MakeRect(std::min(x, end) + pen.origin.X, std::min(y0, y1) + pen.origin.Y,
                                   std::max(x, end) + pen.origin.X, std::max(y0, y1) + pen.origin.Y),
                  g});
  // Short chips fall on a px(78) grid and a long one pushes the next along. With 16 and 78 pixels,
  // a chip at 10 ending at 40 moves the pen to 88; one ending at 120 moves it to 136.
  pen.x = std::max(end + l.px(16), x + l.px(78));
}

// ---- overview columns --------------------------------------------------------------------------

void overviewColumn(Image& dst, const hudLayout& l, int x0, int h, int i, Glyph g, int count,
                    std::string_view label, const hudart::Theme& t) {
  // The pitch is fixed, unlike the pen rows above: the width of a count or label never moves the
  // next column.
  const int d = x0 + i * l.px(150);
  const int b = h / 2 - l.px(4);
  const int gz = l.px(24);
  glyphAt(dst, g, gz, t.Muted, d, b + l.px(2) - gz);
  hudart::Text(dst, hudart::Face(hudart::WeightBold, l.font(26)), d + gz + l.px(8), b,
               fmt::format("{}", count), t.Value);
  hudart::Text(dst, hudart::Face(hudart::WeightBold, l.font(13)), d, b + l.px(24), label, t.Muted);
}

// ---- orders ------------------------------------------------------------------------------------

tileOrder::tileOrder(std::span<const selTile> tiles) {
  for (const selTile& t : tiles) {
    // lower_bound yields either the type's entry or the place where it belongs, so inserting there
    // keeps counts_ sorted, as countOf's own search requires.
    auto it = std::lower_bound(
        counts_.begin(), counts_.end(), t.typ,
        [](const std::pair<unit::UnitType, int>& e, unit::UnitType k) { return e.first < k; });
    if (it != counts_.end() && it->first == t.typ) {
      it->second++;
    } else {
      counts_.insert(it, {t.typ, 1});
    }
  }
}

int tileOrder::countOf(unit::UnitType t) const {
  auto it =
      std::lower_bound(counts_.begin(), counts_.end(), t,
                       [](const std::pair<unit::UnitType, int>& e, unit::UnitType k) { return e.first < k; });
  return it != counts_.end() && it->first == t ? it->second : 0;
}

bool tileOrder::operator()(const selTile& a, const selTile& b) const {
  // Settling count and type before the ID keeps each type in one unbroken run, even when two types
  // have equal counts.
  if (a.typ != b.typ) {
    const int ca = countOf(a.typ), cb = countOf(b.typ);
    if (ca != cb) return ca > cb;
    return a.typ < b.typ;
  }
  return a.id < b.id;
}

// The counts are taken before sorting begins and held by the comparator, so they stay fixed while
// the tiles move.
void sortTiles(std::vector<selTile>& tiles) { std::sort(tiles.begin(), tiles.end(), tileOrder(tiles)); }

bool rosterBefore(unit::UnitType a, unit::UnitType b) {
  const unit::Stats sa = unit::StatsFor(a), sb = unit::StatsFor(b);
  // Widening the first term makes the whole sum 64-bit, so two large costs cannot overflow.
  const int64_t va = int64_t{sa.CostEnergy} + sa.CostBiomass, vb = int64_t{sb.CostEnergy} + sb.CostBiomass;
  if (va != vb) return va < vb;
  return a < b;
}

}  // namespace corv::hud
