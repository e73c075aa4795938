// The command card: five columns by three rows of buttons for the selection's rail, the slot under
// the cursor, and the armed slot that waits for its target.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/domain/resource/resource.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_shared.h"
#include "internal/engine/hud/selview.h"
#include "internal/engine/ui/rail.h"

namespace corv::hud {

// The card panel's key: hover, armed and the research tag, then per slot what its button shows
// apart from costs and hotkeys.
std::string cardKey(std::span<const ui::RailAction> rail, int hover, int armed,
                    const std::string& researchTag);

// Paints one empty slot of the card over the cell rectangle r.
void socket(Image& dst, const Rect& r, const hudart::Theme& t);

class commandCard {
 public:
  explicit commandCard(hudShared& sh);

  // The slots and the selection they were built for.
  void setRail(std::span<const ui::RailAction> actions, std::span<const uint64_t> ids);
  // The armed slot; -1 for none.
  void setArmed(int slot) { armed_ = slot; }

  // Whether the rail was built for this selection.
  bool belongsTo(std::span<const uint64_t> selected) const;
  // The slot at the point when it holds an action, else -1.
  int hoverAt(double x, double y) const;
  const std::vector<ui::RailAction>& rail() const { return rail_; }
  // What the objective banner shows while the armed slot waits for its target; empty for none.
  std::string armedPrompt() const;

  // Shows the card: sel is the selection panel's view (its running research), bank this frame's.
  void sync(int hover, const selView& sel, const resource::PlayerResources& bank);
  // The card's picture, the size of the layout's card screen; bank null: no prices are short.
  void paint(Image& dst, std::span<const ui::RailAction> rail, int hover, int armed, const selView& sel,
             const resource::PlayerResources* bank);

  const draw::panel& panel() const { return *panel_; }
  void invalidate() { panel_->invalidate(); }

 private:
  void paintButton(Image& dst, int x, int y, bool hovered, bool armed, const ui::RailAction& a,
                   const selView& sel, const resource::PlayerResources* bank);

  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
  std::vector<ui::RailAction> rail_;
  std::vector<uint64_t> railSel_;
  int armed_ = -1;
};

}  // namespace corv::hud
