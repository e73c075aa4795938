// The small readouts the HUD lines up in rows, a glyph followed by a number or a short text, each
// drawn at a running pen: the resource tab's columns, a tooltip's cost items, the selection card's
// stat chips and the force overview's columns. Also the two orders in which the HUD lists unit
// types: the tiles of a selected group and a faction's roster.
//
// One implementation serves every panel that shows a readout, so the tab, the tooltips and the
// selection panel cannot drift apart. The painters keep no state and write only the picture they
// are given (and, for the stat chips, the caller's list of stat tips).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/unit/unit.h"
#include "internal/engine/hud/hud_resources.h"
#include "internal/engine/hud/hud_selection.h"
#include "internal/engine/hud/hud_shared.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hud/selview.h"
#include "internal/engine/hudart/glyph.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/hudart/theme.h"
#include "internal/engine/ui/rail.h"

namespace corv::hud {

// ---- the faction's resource glyphs (a race beyond the three counts as the Vavuzoviv) ----------

hudart::Glyph energyGlyph(unit::Race r);
hudart::Glyph biomassGlyph(unit::Race r);
// Supply, and the structures column of the overview.
hudart::Glyph supplyGlyph(unit::Race r);

// One readout: a glyph in its colour, a main text in its colour and an optional second text.
struct readout {
  hudart::Glyph g = hudart::GlyphClock;
  hudart::RGBA gc;
  std::string text;
  hudart::RGBA tc;
  std::string second;  // empty: none
  hudart::RGBA sc;
  friend bool operator==(const readout&, const readout&) = default;
};

// The colour of a health bar at fraction f: green above 0.6, amber above 0.3, else red.
hudart::RGBA healthColour(double f);

// ---- resource tab -------------------------------------------------------------------------------

// What the three columns of a tab display of height h and width w share: the first column's left
// edge x0 = px(96) (the clock sits left of it), the column width cw = (w − px(96)) / 3, the glyph
// side gs = px(22), one baseline by = h / 2 + px(7), the main face (bold, font(19)) and the small
// face (medium, font(13)).
struct resourceRow {
  int x0 = 0;
  int cw = 0;
  int gs = 0;
  int h = 0;
  int by = 0;
  hudart::FontFace main;
  hudart::FontFace small;
};
resourceRow resourceRowFor(const hudLayout& l, int w, int h);

// The tab's three readouts, energy, biomass and supply: the amounts in Value with "+%d/min" of
// the income (never below 0) in Muted; supply as "%d/%d", in Warn with "BLOCKED" when blocked,
// amber (255, 190, 60) when two or fewer are left below a limit under 200, else Value.
std::array<readout, 3> resourceReadouts(const resourceView& v, unit::Race race, const hudart::Theme& t);

// Paints column i (0 energy, 1 biomass, 2 supply) of the row: the glyph at
// (x, (h − gs) / 2) with x = x0 + i·cw + px(10), the main text at (x + gs + px(7), by), the second
// text px(6) after it in the small face.
void resourceColumn(Image& dst, const hudLayout& l, const resourceRow& row, int i, const readout& r);

// ---- tooltip cost row ---------------------------------------------------------------------------

// Whether an action has a cost row: energy, biomass, supply or time above 0.
bool hasCostRow(const ui::RailAction& a);

// The items of the cost row in order, each only when its amount is above 0: energy (the number,
// energy glyph and colour), biomass (likewise), supply (the number, supply glyph in Text) and
// time ("%.0fs", GlyphClock in Text). The texts are drawn in Value.
std::vector<readout> costReadouts(const ui::RailAction& a, unit::Race race, const hudart::Theme& t);

// One cost item at pen x on baseline y in face (the tooltip's medium font(14)): the glyph,
// px(17) square in its colour, with its top-left at (x, y + px(3) − px(17)), the text at
// (x + px(17) + px(4), y) in Value. Returns the next item's x: the end of the text + px(16).
int costItem(Image& dst, const hudLayout& l, const hudart::FontFace& face, int x, int y, const readout& r,
             const hudart::Theme& t);

// The whole cost row of a from pen x on baseline y; returns the pen after the last item (x
// itself when the action has no costs).
int costRow(Image& dst, const hudLayout& l, int x, int y, const ui::RailAction& a, unit::Race race,
            const hudart::Theme& t);

// ---- selection stat chips -----------------------------------------------------------------------

// The chips of a single card in order: armour; damage ("%d %s", the attack and its damage type)
// and range ("%.0f") when the selection can attack; speed ("%.0f") for a unit. dmg is the damage
// type of the unit's or structure's stats.
std::vector<std::pair<hudart::Glyph, std::string>> statReadouts(const selView& v, unit::DamageType dmg);

// A running stat row in panel coordinates; origin is the panel's top-left on screen, so that the
// recorded tips are in screen pixels.
struct statPen {
  int x = 0;
  int y = 0;
  hudart::Pt origin;
};

// One chip at the pen: the glyph, px(18) square in Text, with its top-left at
// (x, y + px(3) − px(18)), the text at (x + px(18) + px(5), y) in Value (medium, font(15)); appends
// a stat tip spanning x to the end of the text and y − px(18) to y + px(4), moved by the origin;
// the pen moves to max(end + px(16), x + px(78)).
void statChip(Image& dst, const hudLayout& l, statPen& pen, hudart::Glyph g, std::string_view text,
              const hudart::Theme& t, std::vector<statTip>& tips);

// ---- overview columns ---------------------------------------------------------------------------

// Column i of the force overview on a panel of height h, the first starting at x0: the glyph,
// px(24) square in Muted, with its top-left at (d, b + px(2) − px(24)), the count at
// (d + px(24) + px(8), b) in bold font(26) in Value, and the label at (d, b + px(24)) in bold
// font(13) in Muted, with d = x0 + i·px(150) and b = h / 2 − px(4).
void overviewColumn(Image& dst, const hudLayout& l, int x0, int h, int i, hudart::Glyph g, int count,
                    std::string_view label, const hudart::Theme& t);

// ---- the two orders of unit types ---------------------------------------------------------------

// The order of a group's tiles: a type with more members among the tiles first; between equal
// counts the lower type number; within a type the lower ID. The order is total.
class tileOrder {
 public:
  explicit tileOrder(std::span<const selTile> tiles);
  bool operator()(const selTile& a, const selTile& b) const;

 private:
  int countOf(unit::UnitType t) const;
  std::vector<std::pair<unit::UnitType, int>> counts_;  // sorted by type
};

// Sorts a group's tiles by tileOrder.
void sortTiles(std::vector<selTile>& tiles);

// The order of a faction's roster: cheaper first (energy plus biomass of the type's stats),
// between equal costs the lower type number.
bool rosterBefore(unit::UnitType a, unit::UnitType b);

}  // namespace corv::hud
