// The HUD's icon cache: unit and building art fitted into squares of any size and memoised per
// (kind, type, size). A missing art is cached as none, so it is looked up once.
//
// Each owner has a cache of its own (the HUD, each help overlay) and uses it from one thread at a
// time, so a cache takes no lock; the art look-ups behind it guard their own caches.
#pragma once

#include <array>
#include <compare>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <memory>
#include <utility>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/engine/hudart/glyph.h"
#include "internal/engine/ui/rail.h"
#include "internal/engine/draw/kernels.h"

namespace corv::hud {

using IconPtr = std::shared_ptr<const grevel::render::Image>;

enum iconKind : int {
  iconUnit = 0,
  iconBuilding = 1,
};

// A cache key.
struct iconReq {
  iconKind kind = iconUnit;
  int typ = 0;
  int size = 0;
  friend auto operator<=>(const iconReq&, const iconReq&) = default;
};

// Where a cache gets its pictures: a unit's standing frame facing down-right, a structure's
// animation frames, and the idle cells of a unit's sheet (see sheetIdleCells). artSource reads the
// sprite art; a test hands in its own to count the look-ups or to supply pictures.
struct iconSource {
  std::function<IconPtr(unit::UnitType)> unitFrame;
  std::function<std::vector<IconPtr>(building::BuildingType)> buildingFrames;
  std::function<std::vector<IconPtr>(unit::UnitType)> idleCells;
};
iconSource artSource();

class icons {
 public:
  icons() : icons(artSource()) {}
  explicit icons(iconSource src) : src_(std::move(src)) {}

  // The building's icon, size pixels square: its art's first frame fitted; none without art, a
  // frame or any pixel of alpha 24 or more.
  IconPtr building(building::BuildingType b, int size);
  // The unit's icon, size pixels square: the standing frame facing down-right fitted; none
  // without art.
  IconPtr unit(unit::UnitType t, int size);
  // The picture of a command-card button: the structure of a build slot, the unit of a train slot,
  // the subject unit of a research slot; none for every other kind or an upgrade without effect.
  IconPtr actionIcon(int size, const ui::RailAction& a);
  // The unit's portrait frames, size pixels square with one common crop: the idle cell of each of
  // its sheet's eight facing rows; the single icon when the sheet will not load; empty without
  // any art.
  std::vector<IconPtr> unitPortrait(unit::UnitType t, int size);
  // The structure's portrait frames: all frames of its art with one common crop; empty without art.
  std::vector<IconPtr> buildingPortrait(building::BuildingType b, int size);

 private:
  iconSource src_;
  std::map<iconReq, IconPtr> cache_;
  std::map<iconReq, std::vector<IconPtr>> portraits_;
};

inline icons newIcons() { return icons{}; }

// The unit's icon from a cache shared by the whole program (the race-selection cards), which any
// scene may reach, so it is guarded by a mutex.
IconPtr UnitIcon(unit::UnitType t, int size);

// Makes the shared cache behind UnitIcon, empty (the program's start-up calls it).
void prepareSharedIcons();

// The first cell of each of the eight facing rows of the unit sheet stem, at the sheet's own
// resolution; a sheet of fewer rows repeats its last. Empty for an empty stem or ".", or when the
// description or the picture does not load.
std::vector<IconPtr> sheetIdleCells(const std::string& stem);

// img fitted into a size × size square (see fitTogether); none for no image.
IconPtr fitIcon(const IconPtr& img, int size);

// Fits the pictures present in imgs into size × size squares with one common crop: the square
// around the union of their opaque bounds (alpha 24 and up), centred unscaled when it fits and
// resampled down otherwise, so the frames of one animation stay aligned. Absent pictures are
// skipped; the list is empty when nothing is opaque or size < 2.
std::vector<IconPtr> fitTogether(const std::vector<IconPtr>& imgs, int size);

// What one upgrade does, for the command card and the research row: its glyph, the unit it is shown
// on and a one-line blurb.
struct researchEffect {
  hudart::Glyph glyph = hudart::GlyphBurst;
  unit::UnitType subject = unit::UnitType::Mite;
  std::string_view blurb;
};

constexpr upgrade::UpgradeType researchUpgrade(int n) { return static_cast<upgrade::UpgradeType>(n); }
constexpr unit::UnitType researchUnit(int n) { return static_cast<unit::UnitType>(n); }

// A constant table of research effects by upgrade, looked up like a map: find gives the row (its
// `first` the upgrade, its `second` the effect) or end().
struct researchRow {
  upgrade::UpgradeType first;
  researchEffect second;
};
template <size_t N>
struct researchTable {
  std::array<researchRow, N> rows;
  constexpr const researchRow* begin() const { return rows.data(); }
  constexpr const researchRow* end() const { return rows.data() + N; }
  constexpr size_t size() const { return N; }
  constexpr const researchRow* find(upgrade::UpgradeType u) const {
    for (const researchRow& r : rows)
      if (r.first == u) return &r;
    return end();
  }
  // The effect of u, which must be in the table.
  constexpr const researchEffect& at(upgrade::UpgradeType u) const { return find(u)->second; }
};

// The effect of every upgrade, by type: a constant table, there before any reader.
inline constexpr researchTable<18> researchEffects{{{
    {researchUpgrade(0), {hudart::GlyphBurst, unit::UnitType::Spinnerette, "Spinnerettes hit harder."}},
    {researchUpgrade(1), {hudart::GlyphBurst, researchUnit(3), "Fangboi venom burns hotter."}},
    {researchUpgrade(2), {hudart::GlyphPlus, researchUnit(1), "Every Spinner gains health."}},
    {researchUpgrade(3), {hudart::GlyphPick, researchUnit(0), "Mites carry more per trip."}},
    {researchUpgrade(4), {hudart::GlyphSpeed, researchUnit(7), "Brood Mothers and Tick Riders move faster."}},
    {researchUpgrade(5), {hudart::GlyphPlus, researchUnit(9), "Tardigrades heal as they deal damage."}},
    {researchUpgrade(6), {hudart::GlyphPlus, researchUnit(11), "Every Immune cell gains health."}},
    {researchUpgrade(7), {hudart::GlyphSpeed, researchUnit(14), "Neutrophils move faster."}},
    {researchUpgrade(8), {hudart::GlyphBurst, researchUnit(16), "B-Cells hit harder."}},
    {researchUpgrade(9), {hudart::GlyphPick, researchUnit(10), "Platelets carry more per trip."}},
    {researchUpgrade(10),
     {hudart::GlyphCrosshair, researchUnit(12), "Phagocytes and T-Cells reach further."}},
    {researchUpgrade(11), {hudart::GlyphBurst, researchUnit(13), "Immune cells burst when they die."}},
    {researchUpgrade(12), {hudart::GlyphPlus, researchUnit(21), "Clankers gain health."}},
    {researchUpgrade(13), {hudart::GlyphBolt, researchUnit(23), "Zapper arcs jump one more target."}},
    {researchUpgrade(14), {hudart::GlyphSpeed, researchUnit(22), "Buzzers move faster."}},
    {researchUpgrade(15), {hudart::GlyphPick, researchUnit(20), "Wrenchlings carry more per trip."}},
    {researchUpgrade(16), {hudart::GlyphPlus, researchUnit(27), "Machines slowly repair themselves."}},
    {researchUpgrade(17), {hudart::GlyphSpeed, researchUnit(28), "Grey Goo moves faster."}},
}}};

// The glyph of a command-card order, cancel, ability or sell button; false for the kinds drawn
// with an icon or nothing.
bool actionGlyph(const ui::RailAction& a, hudart::Glyph& g);

// One level's effect of u on its subject unit ("+3 damage per level"); empty for an unknown upgrade.
std::string researchNumbers(upgrade::UpgradeType u);

// The tooltip's effect line: the blurb, then the numbers and a full stop; empty for an unknown
// upgrade.
std::string researchText(upgrade::UpgradeType u);

}  // namespace corv::hud
