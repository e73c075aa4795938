// The selection panel in the middle of the console: one unit's or one structure's card, a group's
// grid of tiles, or the overview of the player's force when nothing is selected; the animated
// portrait over a single card; and the stat icons and tiles a tooltip or a click can ask about.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/domain/world/world.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/hud/hud_shared.h"
#include "internal/engine/hud/selview.h"
#include "internal/engine/hud/tooltip_text.h"
#include "internal/engine/hudart/glyph.h"

namespace corv::hud {

// One hoverable stat icon of the selection card: its rectangle in screen pixels (half-open) and
// its glyph.
struct statTip {
  Rect r;
  hudart::Glyph g = hudart::GlyphArmour;
  friend bool operator==(const statTip&, const statTip&) = default;
};

// The text of one of the stat glyphs the selection card records (armour, damage, range, speed);
// no title for any other glyph.
tooltip statTooltip(hudart::Glyph g);

class selectionPanel {
 public:
  explicit selectionPanel(hudShared& sh);

  // Once per frame, frame being the HUD's frame count: a new selection shows at once, changes
  // within one at most every fourth frame, and nothing while the card's rail belongs to another
  // selection (railMatches false).
  void sync(const world::World& w, int localID, std::span<const uint64_t> selected, bool railMatches,
            int frame);
  // The portrait of a single card, animated on the HUD's clock.
  void syncPortrait(double clock);
  // Forgets what it showed, so that the next frame shows the view at the new layout.
  void invalidate();

  // The view the panel last showed.
  const selView& view() const { return view_; }
  // The group tile at the point.
  bool unitAt(double x, double y, uint64_t& unitID) const;
  // The tile of that unit in the view shown; null when it has none.
  const selTile* tile(uint64_t unitID) const;
  // The stat tooltip under the point.
  std::optional<tooltip> statTipAt(double x, double y) const;

  // The panel's picture of v, the size of the layout's sel rectangle; records v's stat tips.
  void paint(Image& dst, const selView& v);

  // The parts of the picture, in panel coordinates.
  void queueRow(Image& dst, int x, int y, int w, const selView& v);
  void researchRow(Image& dst, int x, int y, int w, const selView& v);
  void slot(Image& dst, int x, int y, int size, const ImagePtr& icon);
  void bar(Image& dst, int x, int y, int w, int h, double frac, hudart::RGBA fill, hudart::RGBA border);
  void progress(Image& dst, int x, int y, int w, const std::string& label, double frac);
  int chips(Image& dst, int x, int y, std::span<const std::string> labels);
  void paintGroup(Image& dst, const selView& v);
  void groupTile(Image& dst, int x, int y, int size, uint64_t id, unit::UnitType typ, int hp, int maxHP);
  void paintOverview(Image& dst, const selView& v);

  const draw::panel& panel() const { return *panel_; }
  const draw::swapSprite& portrait() const { return *portrait_; }
  // The stat icons of the last single card painted, in screen pixels.
  std::vector<statTip>& statTips() { return statTips_; }
  // The view as shown, for tests of the hit tests.
  void setShown(const selView& v) { view_ = v; }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
  std::shared_ptr<draw::swapSprite> portrait_;
  selView view_;
  std::string key_;
  int painted_ = 0;  // the frame of the last show
  std::vector<uint64_t> ids_;
  std::vector<statTip> statTips_;
  std::string portraitKey_;
  std::vector<ImagePtr> portraitImgs_;
};

}  // namespace corv::hud
