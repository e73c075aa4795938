// The in-match HUD of the local player: the console along the bottom (minimap, selection panel,
// command card), the resource tab at the top right, the control-group strip, the notification
// feed, the objective banner, the idle-worker button, the Menu and help buttons, the one tooltip
// and the victory banner.
//
// The match scene makes one HUD per match inside a world read, hands it to the input handler as
// its click tester, and each frame, inside its world read, calls SetControlGroups, SetRail,
// SetArmed, SetCursor and ReadWorld, then after the read Settle and SetIdleWorkers (Update is
// ReadWorld and Settle at once). Every piece lives on the screen stack as a
// panel or sprite that repaints only when its key changes; the draw loop sees nothing but their
// published frames.
//
// Each of those pieces is an object of its own with its own state, in a file pair of its own: the
// resource tab, the command card, the selection panel (with the portrait), the tooltip, the
// minimap, the objective tab, the notification feed, the idle-worker button, the Menu and help
// buttons, the control-group strip and the victory banner. What they share (the layout, the
// faction's look and icons, the draw stack) is one hudShared; what a frame gives them (the
// cursor, the clock, the world) is handed to each as it is shown. The HUD is the front door: it
// owns the pieces, keeps the frame's order and the window's size, and answers the input
// handler's click tests by asking the piece concerned.
//
// The HUD has no lock of its own: the match scene runs its frame, key and mouse handlers one at a
// time under the input handler's lock. Debug builds check that no two threads are ever inside the
// HUD at once. It only reads the world.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "grevel/scene/scene.h"
#include "internal/domain/player/player.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/hud/hud_card.h"
#include "internal/engine/hud/hud_feed.h"
#include "internal/engine/hud/hud_groups.h"
#include "internal/engine/hud/hud_idle.h"
#include "internal/engine/hud/hud_minimap_panel.h"
#include "internal/engine/hud/hud_objective.h"
#include "internal/engine/hud/hud_resources.h"
#include "internal/engine/hud/hud_selection.h"
#include "internal/engine/hud/hud_shared.h"
#include "internal/engine/hud/hud_tooltip.h"
#include "internal/engine/hud/hud_top_buttons.h"
#include "internal/engine/hud/hud_victory.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hud/selview.h"
#include "internal/engine/input/hit.h"
#include "internal/engine/ui/rail.h"

namespace corv::hud {

class HUD : public input::HUDHit, public input::selectionHit, public input::groupHit {
 public:
  // The camera's overscroll pads.
  struct Pads {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const Pads&, const Pads&) = default;
  };

  // Inside a world read. The pieces go on stack 2 of the context's draw stack (the engine's
  // global one when the context has none); the window's bounds give the first layout.
  HUD(std::shared_ptr<grevel::scene::Context> ctx, const world::World& w, unit::Race race);
  ~HUD() override;
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  // ---- per frame ----

  // Once per frame inside the world read: selected is the local player's selection (ascending),
  // (camX, camY) the view's top-left in world units, screenW × screenH the window's logical size
  // and dt the frame time in seconds.
  void Update(const world::World& w, const resource::PlayerResources& res, std::span<const uint64_t> selected,
              int camX, int camY, int screenW, int screenH, double dt);
  // Update in two halves, so that the read holds the world only as long as the HUD needs it.
  // ReadWorld, inside the read: the window size, the resource tab, the selection panel, the
  // control groups and the minimap; it keeps a copy of res.
  void ReadWorld(const world::World& w, const resource::PlayerResources& res,
                 std::span<const uint64_t> selected, int camX, int camY, int screenW, int screenH, double dt);
  // Settle, after the read: the command card, the tooltip, the top buttons, the feed and the
  // objective, from what the last ReadWorld kept; nothing without a ReadWorld since the last.
  void Settle();
  // A new interface scale relayouts at once; the current one changes nothing.
  void SetUIScale(double scale);
  // The minimap's terrain pictures are made on tasks handed to post, not inside the frame (see
  // minimapPanel::makeTerrainAside); null makes them inside the frame again.
  void MakeMinimapTerrainAside(std::function<void(std::function<void()>)> post);

  // ---- setters: plain stores, shown at the next Update ----

  void SetLocalPlayer(int id);
  // The command card's slots and the selection they were built for.
  void SetRail(std::span<const ui::RailAction> actions, std::span<const uint64_t> ids);
  // The armed card slot; -1 for none.
  void SetArmed(int slot);
  // The mouse in screen pixels.
  void SetCursor(double x, double y);
  void SetObjective(const std::string& text);
  // A notice for the feed; a text already shown counts up instead.
  virtual void PushNotification(const std::string& text);
  void SetVictoryText(const std::string& text);
  void SetVictoryDetail(const std::string& text);
  // Rings on the minimap at world point (x, y) for 2.4 s.
  void Ping(double x, double y);
  // The idle-worker button with its count; called each frame after Update.
  void SetIdleWorkers(int count);
  // The control groups' counts and which one is the selection; called each frame before Update.
  void SetControlGroups(const player::Player& p);

  // ---- click tests and queries for the input handler and the camera ----

  // The command card's grid.
  input::RailRegion RailRegion() const;
  // The camera's overscroll: the world may be scrolled out from under the tab and the console.
  Pads Overscroll() const;
  bool ConsumesClick(double x, double y) override;
  bool IdleWorkersAt(double x, double y) override;
  // Both edges of the minimap count; a point beside a non-square map clamps to its edge.
  bool MinimapWorldAt(double x, double y, double& worldX, double& worldY) override;
  // The Menu button wins where both rectangles hold the point.
  std::pair<TopButton, bool> TopButtonAt(double x, double y);
  bool ControlGroupAt(double x, double y, int& group) override;
  bool SelectionUnitAt(double x, double y, uint64_t& unitID) override;

  // ---- read-only views for the scene, tests and benchmarks ----

  const hudLayout& Layout() const { return shared.layout; }
  double UIScale() const { return uiScale; }
  int Frame() const { return frame; }
  const selView& Selection() const { return selection.view(); }
  const std::vector<Notification>& Notifications() const { return feed.notifications(); }

 protected:
  // Whether a confirmed new window size was applied.
  bool resizeTo(int w, int h);
  // Paints the console and tab art for the layout and makes every piece repaint.
  void applyLayout();
  // Shows the one tooltip the cursor asks for, or hides it; hover is the card slot under it.
  void syncTooltip(int hover);

  // ---- state ----

  std::shared_ptr<grevel::scene::Context> ctx;
  hudShared shared;
  std::shared_ptr<draw::swapSprite> console;  // the console's art
  std::shared_ptr<draw::swapSprite> tab;      // the resource tab's art
  // The pieces, in the order they go on the screen stack (within a layer, the drawing order).
  minimapPanel minimap;
  selectionPanel selection;
  commandCard card;
  resourceTab resources;
  idleButton idle;
  groupStrip groups;
  objectiveTab objective;
  noticeFeed feed;
  tooltipPanel tips;
  topButtons top;
  victoryBanner victory;

  int localID = 0;
  double curX = 0;  // the mouse in screen pixels
  double curY = 0;
  int frame = 0;
  double clock = 0;  // the sum of the frame times
  double uiScale = 1;
  // A new window size waits for eight more frames of the same size.
  int pendingW = 0;
  int pendingH = 0;
  int pendingFrames = 0;

 private:
  // What ReadWorld keeps for Settle.
  resource::PlayerResources bank_{};
  bool railMatches_ = false;
  double dt_ = 0;
  bool read_ = false;  // a ReadWorld waits for its Settle

  // Debug builds: the thread inside the HUD, so that overlapping calls from two threads stop the
  // program; a nested call on the same thread (a click test inside Update) is fine.
  class entry;
  mutable std::atomic<std::thread::id> inside_{};
};

// The match's HUD for the local player of race, made inside a world read: the minimap's terrain is
// made aside on the engine's pool (see minimapPanel::makeTerrainAside), so that no frame of the match
// waits for it.
std::shared_ptr<HUD> NewHUD(std::shared_ptr<grevel::scene::Context> ctx, const world::World& w,
                            unit::Race race);

}  // namespace corv::hud
