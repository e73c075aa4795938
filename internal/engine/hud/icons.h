// The HUD's icon cache: unit and building art fitted into squares of any size and memoised per
// (kind, type, size). A missing art is cached as none, so it is looked up once.
//
// Each owner has a cache of its own (the HUD, each help overlay) and uses it from one thread at a
// time, so a cache takes no lock; the art look-ups behind it guard their own caches.
#pragma once

#include <compare>
#include <functional>
#include <map>
#include <string>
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
  std::string blurb;
};

// The effect of every upgrade, by type; filled once before main and only read afterwards.
extern const std::map<upgrade::UpgradeType, researchEffect> researchEffects;

// The glyph of a command-card order, cancel, ability or sell button; false for the kinds drawn
// with an icon or nothing.
bool actionGlyph(const ui::RailAction& a, hudart::Glyph& g);

// One level's effect of u on its subject unit ("+3 damage per level"); empty for an unknown upgrade.
std::string researchNumbers(upgrade::UpgradeType u);

// The tooltip's effect line: the blurb, then the numbers and a full stop; empty for an unknown
// upgrade.
std::string researchText(upgrade::UpgradeType u);

}  // namespace corv::hud
