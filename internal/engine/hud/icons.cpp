/*
 * Turns unit and building art into square icons and portrait frames, and puts the effect of
 * research into words. A request to an icons object is looked up by kind, type and size; on a miss
 * the art comes from its iconSource, goes through fitTogether for cropping and scaling, and is
 * stored even when there is nothing to show. UnitIcon does the same on one program-wide cache and
 * holds its mutex meanwhile. Buttons without a picture get a symbol from actionGlyph. The research
 * texts join a fixed blurb to numbers found by applying one level of the upgrade to the subject
 * unit's stats.
 */
#include "internal/engine/hud/icons.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "grevel/fileutil/open.h"
#include "internal/engine/draw/built.h"
#include "internal/engine/draw/resample.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/renderer/buildingart.h"
#include "internal/engine/renderer/unitart.h"

namespace corv::hud {

namespace {

using draw::Box;

// The lowest alpha, out of 255, that counts as part of the picture; fainter pixels don't widen the
// crop. The bounds and the scan in opaqueBox must use the same value, or they would disagree on
// what is empty.
constexpr int kOpaque = 24;

// The opaque bounds of a picture, empty when no pixel reaches the threshold (the renderer's
// bounds give the whole picture then).
Box opaqueBox(const grevel::render::Image& img) {
  const Box b = renderer::opaqueBounds(img, kOpaque);
  // Only a box equal to the whole picture is ambiguous: it means either art that reaches all the
  // edges or no opaque pixel at all. Just that case pays for the scan below, which stops at the
  // first opaque pixel; pixels are four bytes with alpha last.
  if (b != draw::BoundsOf(img)) return b;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* p = img.Row(y);
    for (int x = 0; x < img.width; ++x)
      if (p[4 * x + 3] >= kOpaque) return b;
  }
  return {};
}

}  // namespace

iconSource artSource() {
  iconSource s;
  s.unitFrame = [](unit::UnitType t) -> IconPtr {
    if (renderer::UnitArtPtr art = renderer::unitArtFor(t)) return art->frame(3, 0);
    return nullptr;
  };
  s.buildingFrames = [](building::BuildingType b) -> std::vector<IconPtr> {
    renderer::BuildingArtPtr art = renderer::buildingArtFor(b);
    if (!art) return {};
    return {art->frames.begin(), art->frames.end()};
  };
  s.idleCells = [](unit::UnitType t) { return sheetIdleCells(renderer::unitSpriteName(t)); };
  return s;
}

IconPtr icons::building(building::BuildingType b, int size) {
  const iconReq key{iconBuilding, static_cast<int>(b), size};
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  IconPtr icon;
  // The first frame is cropped on its own here, while buildingPortrait crops to the union of all
  // frames, so the two can show the structure at different scales.
  if (std::vector<IconPtr> frames = src_.buildingFrames(b); !frames.empty())
    icon = fitIcon(frames.front(), size);
  cache_.emplace(key, icon);
  return icon;
}

IconPtr icons::unit(unit::UnitType t, int size) {
  const iconReq key{iconUnit, static_cast<int>(t), size};
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  IconPtr icon = fitIcon(src_.unitFrame(t), size);
  cache_.emplace(key, icon);
  return icon;
}

// Pictures come from the same cache entries as plain icons, so a research slot and a train slot
// for the same unit and size share one image.
IconPtr icons::actionIcon(int size, const ui::RailAction& a) {
  switch (a.Kind) {
    case ui::RailBuild:
      return building(a.Building, size);
    case ui::RailTrain:
      return unit(a.Unit, size);
    case ui::RailResearch:
      if (auto row = researchEffects.find(a.Upgrade); row != researchEffects.end())
        return unit(row->second.subject, size);
      return nullptr;
    default:
      return nullptr;
  }
}

std::vector<IconPtr> icons::unitPortrait(unit::UnitType t, int size) {
  // The same key as in unit(), which doesn't clash because portraits live in a map of their own.
  const iconReq key{iconUnit, static_cast<int>(t), size};
  if (auto it = portraits_.find(key); it != portraits_.end()) return it->second;
  std::vector<IconPtr> frames;
  std::vector<IconPtr> cells = src_.idleCells(t);
  // The fallback depends on whether cells were loaded, not on whether they had anything to show.
  // It goes through unit(), so it also fills or reuses the icon cache.
  if (!cells.empty()) {
    frames = fitTogether(cells, size);
  } else if (IconPtr one = unit(t, size)) {
    frames.push_back(std::move(one));
  }
  portraits_.emplace(key, frames);
  return frames;
}

std::vector<IconPtr> icons::buildingPortrait(building::BuildingType b, int size) {
  const iconReq key{iconBuilding, static_cast<int>(b), size};
  if (auto it = portraits_.find(key); it != portraits_.end()) return it->second;
  std::vector<IconPtr> frames = src_.buildingFrames(b);
  // Fitted together rather than one by one, as separate crops would make the structure jump and
  // change size while it animates.
  if (!frames.empty()) frames = fitTogether(frames, size);
  portraits_.emplace(key, frames);
  return frames;
}

std::vector<IconPtr> sheetIdleCells(const std::string& stem) {
  if (stem.empty() || stem == ".") return {};
  const std::string base = "assets/sprites/units/" + stem;
  auto text = grevel::fileutil::ReadFile(base + ".json");
  if (!text.ok()) return {};
  // The description is read before the picture because the size of a cell is needed to cut it. A
  // size of 0 or less is refused, since no cell could be cropped with it.
  std::optional<renderer::sheetMeta> m = renderer::parseSheetMeta(*text);
  if (!m || m->cell <= 0) return {};
  auto sheet = draw::readPNG(base + ".png");
  if (!sheet.ok()) return {};
  std::vector<IconPtr> out;
  const int cell = m->cell;
  for (int i = 0; i < 8; ++i) {
    // Eight cells come out whatever the sheet holds: with 5 rows, i = 5 to 7 all use row 4, and a
    // row count of 0 is treated as one row. With cells of 64 pixels, row 2 is cut from y 128 to
    // 192 in the first column.
    const int r = std::min(i, std::max(0, m->rows - 1));
    out.push_back(
        std::make_shared<grevel::render::Image>(draw::crop(*sheet, Box{0, r * cell, cell, (r + 1) * cell})));
  }
  return out;
}

namespace {

// The icon cache the whole program shares (both its maps), under its mutex.
struct sharedIcons {
  std::mutex mu;
  icons cache;
};

sharedIcons& programIcons() {
  // A static reference, so the cache is made on the first call, and C++ lets threads that arrive
  // meanwhile wait for it.
  static auto& s = draw::built<sharedIcons>("icon cache");
  return s;
}

}  // namespace

void prepareSharedIcons() { (void)programIcons(); }

IconPtr UnitIcon(unit::UnitType t, int size) {
  sharedIcons& s = programIcons();
  // Held through the art look-up and the fitting, so two threads asking for the same icon don't
  // both build it. The returned shared pointer stays valid after the lock is released.
  std::lock_guard<std::mutex> lock(s.mu);
  return s.cache.unit(t, size);
}

IconPtr fitIcon(const IconPtr& img, int size) {
  if (!img) return nullptr;
  std::vector<IconPtr> fitted = fitTogether({img}, size);
  return fitted.empty() ? nullptr : fitted.front();
}

std::vector<IconPtr> fitTogether(const std::vector<IconPtr>& imgs, int size) {
  Box u;
  for (const IconPtr& img : imgs) {
    if (!img) continue;
    const Box b = opaqueBox(*img);
    if (b.Empty()) continue;
    // The first opaque box replaces the empty one instead of being joined with it; a join with the
    // zeros of an empty box would pull the crop out to the picture's origin.
    u = u.Empty()
            ? b
            : Box{std::min(u.x0, b.x0), std::min(u.y0, b.y0), std::max(u.x1, b.x1), std::max(u.y1, b.y1)};
  }
  // Past this point side is at least 1, so the square and the scaling below have something to work
  // on.
  if (u.Empty() || size < 2) return {};
  // The square is centred on the union box. For a box of x 10 to 50 and y 20 to 40, side is 40 and
  // both cx and cy are 10, so the content lands at x 0 to 40 and y 10 to 30 in the square.
  const int side = std::max(u.x1 - u.x0, u.y1 - u.y0);
  const int cx = (u.x0 + u.x1) / 2 - side / 2;
  const int cy = (u.y0 + u.y1) / 2 - side / 2;
  std::vector<IconPtr> out;
  for (const IconPtr& img : imgs) {
    // Only absent pictures are dropped, which shortens the list. A fully transparent one stays as
    // a blank frame, so an animation keeps its timing.
    if (!img) continue;
    grevel::render::Image square(side, side);
    hudart::Blit(square, img.get(), -cx, -cy);
    // Small art is centred and not enlarged: a side of 40 in a size of 64 gets a margin of 12. An
    // equal size gives a margin of 0.
    if (size >= side) {
      auto placed = std::make_shared<grevel::render::Image>(size, size);
      hudart::Blit(*placed, &square, (size - side) / 2, (size - side) / 2);
      out.push_back(std::move(placed));
    } else {
      out.push_back(std::make_shared<grevel::render::Image>(draw::resample(square, size, size)));
    }
  }
  return out;
}

using hudart::Glyph;
using unit::UnitType;
using upgrade::UpgradeType;

// g is written only when the result is true; otherwise it keeps the caller's value.
bool actionGlyph(const ui::RailAction& a, Glyph& g) {
  switch (a.Kind) {
    case ui::RailOrder:
      switch (a.Order) {
        case ui::OrderAttack:
          g = hudart::GlyphSword;
          return true;
        case ui::OrderMove:
          g = hudart::GlyphArrow;
          return true;
        case ui::OrderStop:
          g = hudart::GlyphStop;
          return true;
        case ui::OrderHold:
          g = hudart::GlyphShield;
          return true;
        case ui::OrderPatrol:
          g = hudart::GlyphLoop;
          return true;
        default:
          return false;
      }
    case ui::RailCancel:
      g = hudart::GlyphCross;
      return true;
    case ui::RailAbility:
      // Abilities always get a glyph, with GlyphBurst for types not listed, so a new ability type
      // still draws something.
      switch (static_cast<int>(a.Ability.Type)) {
        case 2:
        case 8:
          g = hudart::GlyphWeb;
          break;
        case 4:
          g = hudart::GlyphPlus;
          break;
        case 5:
          g = hudart::GlyphTarget;
          break;
        case 6:
          g = hudart::GlyphWrench;
          break;
        case 7:
          g = hudart::GlyphBolt;
          break;
        default:
          g = hudart::GlyphBurst;
          break;
      }
      return true;
    case ui::RailSell:
      g = hudart::GlyphBolt;
      return true;
    default:
      return false;
  }
}

// Compares the subject unit's stats with and without one level and words only the gains, so the
// text follows the upgrade rules without numbers of its own. Effects that aren't part of the stats
// are asked for one by one further down.
std::string researchNumbers(UpgradeType u) {
  auto row = researchEffects.find(u);
  if (row == researchEffects.end()) return "";
  const UnitType t = row->second.subject;
  const upgrade::Levels levels = {{u, upgrade::UpgradeStatus{1, 0}}};
  const unit::Stats base = unit::StatsFor(t);
  // A copy, as ApplyUpgrades changes the stats it is given and the base values are still needed
  // for the differences.
  unit::Stats up = base;
  upgrade::ApplyUpgrades(levels, up, t);

  std::vector<std::string> parts;
  if (up.MaxHP - base.MaxHP > 0) parts.push_back(fmt::format("+{} health", up.MaxHP - base.MaxHP));
  if (up.Attack - base.Attack >= 1) parts.push_back(fmt::format("+{} damage", up.Attack - base.Attack));
  // The first test keeps an immobile unit from dividing by zero. A speed going from 2 to 2.5 reads
  // "+25% speed".
  if (base.Speed > 0 && up.Speed > base.Speed)
    parts.push_back(fmt::format("+{:.0f}% speed", (up.Speed / base.Speed - 1) * 100));
  if (up.AttackRange - base.AttackRange > 0)
    parts.push_back(fmt::format("+{:.0f} range", up.AttackRange - base.AttackRange));
  if (up.DeathDamage - base.DeathDamage > 0)
    parts.push_back(fmt::format("{} damage burst on death", up.DeathDamage - base.DeathDamage));
  // Harvesting and repair are looked up by race, the other effects below by the subject unit.
  const unit::Race race = unit::RaceFor(t);
  if (double f = upgrade::HarvestMultiplier(levels, race); f > 1)
    parts.push_back(fmt::format("+{:.0f}% per trip", (f - 1) * 100));
  if (double v = upgrade::VenomBonus(levels, t); v > 0)
    parts.push_back(fmt::format("+{:.0f} venom damage a second", v));
  if (double l = upgrade::LifestealFraction(levels, t); l > 0)
    parts.push_back(fmt::format("heals {:.0f}% of damage dealt", l * 100));
  if (int c = upgrade::ChainJumpBonus(levels, t); c > 0) parts.push_back(fmt::format("+{} chain target", c));
  if (double r = upgrade::RegenPerSecond(levels, race); r > 0)
    parts.push_back(fmt::format("repairs {:.0f} health a second", r));

  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ", ";
    text += parts[i];
  }
  // Added only to a text that has something in it, so that an upgrade without numbers stays empty
  // and researchText can tell.
  if (auto def = upgrade::DefinitionFor(u); def && def->MaxLevel > 1 && !text.empty()) text += " per level";
  // Capitals matter only when a word comes first, as in "Heals 20% of damage dealt"; a leading
  // plus or digit is unchanged. The cast to unsigned char is needed because toupper is undefined
  // for negative values.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string researchText(UpgradeType u) {
  auto row = researchEffects.find(u);
  if (row == researchEffects.end()) return "";
  std::string numbers = researchNumbers(u);
  // Without numbers the blurb stands alone, as the joining below would leave a stray space and
  // full stop after it.
  if (numbers.empty()) return std::string(row->second.blurb);
  return std::string(row->second.blurb) + " " + numbers + ".";
}

}  // namespace corv::hud
