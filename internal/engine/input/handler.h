// The match input handler: turns the engine's mouse and key events into selections, camera jumps
// and orders for the local player. It never changes the world itself: every change leaves as an
// order through a CommandSender, and every look at the world happens inside the world guard.
//
// Locking. One mutual-exclusion lock guards the handler's state (armed modes, drag and scrub,
// the click, group, idle, base and sell memories, the alert point, the card grid and pads, both
// queues, suspended) and the HUD state its click tests read. The handlers installed by Bind and
// BindKeyboard hold it for their whole run; the scene runs its own handlers inside WithLock. The
// lock is not re-entrant and no other method takes it: they are called only inside a locked run
// (debug builds check that this thread holds it). Lock order: the handler's lock, then the world
// read (taken and released by read, possibly several times in one run), then the Player's lock.
// WithLock is never called from inside a world read, and no order is sent from inside one: the
// in-process server takes its lock for writing to buffer an order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "grevel/scene/scene.h"
#include "grevel/task/ticker.h"
#include "base/error.h"
#include "internal/domain/player/player.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/domain/world/world.h"
#include "internal/engine/input/hit.h"
#include "internal/engine/input/sender.h"
#include "internal/engine/ui/rail.h"

namespace corv::input {

// Most entries each of the feedback and notice queues keeps; older ones are dropped.
inline constexpr size_t MaxQueued = 32;
// Two clicks on the same entity closer than this make a double click.
inline constexpr auto DoubleClickWindow = std::chrono::milliseconds(350);

// Runs a function on the match's world under its read lock; runs nothing when there is no world
// to read yet (an online match before its first view). The world handed to the function is the
// only way the handler reaches it, and only for that call: no pointer to it outlives the read.
using WorldGuard = std::function<void(const std::function<void(const world::World&)>&)>;

// What pickAt finds under a world point.
struct pickResult {
  bool found = false;
  uint64_t id = 0;
  unit::UnitType typ = unit::UnitType::Mite;  // the unit's type; Mite (0) for a structure
  bool owned = false;
  bool structure = false;
};

class Handler : public std::enable_shared_from_this<Handler> {
 public:
  // Use NewHandler.
  Handler(std::shared_ptr<grevel::scene::Context> ctx, std::shared_ptr<player::Player> player,
          std::shared_ptr<CommandSender> sender, const grevel::task::TimeSource& clock);
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // ---- the lock ----

  // Takes the handler's lock, runs fn and releases the lock on every way out. Never from inside a
  // world read, and never from inside another locked run.
  template <typename Fn>
  decltype(auto) WithLock(Fn&& fn) {
    std::unique_lock lock(mu_);
    ownerGuard g(*this);
    return std::forward<Fn>(fn)();
  }

  // ---- construction and setters (inside WithLock once the bindings are in) ----

  // Before Bind: nothing else may run on the handler yet.
  void SetWorldGuard(WorldGuard fn);
  // Installs the mouse handlers (press, motion, release) for caller 0 on the scene's bus.
  void Bind();
  // Installs the per-key pressed handlers of the digits, letters, period, space, F2, Backspace and
  // Delete.
  void BindKeyboard();
  void SetHUD(std::shared_ptr<HUDHit> hud);
  void SetOverscroll(int left, int top, int right, int bottom);
  // Replaces the card grid only when r has columns, rows and a cell size above 0.
  void SetRailRegion(const RailRegion& r);
  // Suspending ends a box drag; a minimap scrub goes on.
  void SetSuspended(bool v);
  bool Suspended() const { return suspended; }
  // Disarms everything armed; true when something was.
  bool CancelPending();
  void CenterOn(double x, double y);
  void SetAlertLocation(double x, double y);
  std::vector<CommandFeedback> TakeFeedback();
  std::vector<std::string> TakeNotices();

  // ---- read-outs for the frame loop and the HUD ----

  // The last pointer position known to the engine, in world pixels.
  std::pair<double, double> CursorWorld() const;
  struct DragRect {
    bool ok = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
  };
  // The box of a drag in progress, its moving corner re-projected under the pointer's screen point
  // through the current viewport.
  DragRect GetDragRect();
  std::optional<ui::RailAction> PendingAbility() const;
  std::pair<building::BuildingType, bool> PendingBuildType() const;
  // The first card slot standing for what is armed, else -1.
  int ArmedSlot(const std::vector<ui::RailAction>& rail) const;

  // ---- shared operations ----

  // Runs fn on the world through the world guard; false when it did not run (no guard, or no
  // world yet), and then the caller knows nothing of the world.
  bool read(const std::function<void(const world::World&)>& fn) const;
  bool shiftHeld() const;
  bool ctrlHeld() const;
  uint8_t queueFlag() const { return shiftHeld() ? MsgQueuedFlag : 0; }
  std::pair<double, double> screenToWorld(double x, double y) const;
  void centerCameraOn(double x, double y);
  // The selected IDs (ascending) naming an alive unit of the player, as wire IDs.
  std::vector<uint16_t> selectedUnitIDs() const;
  // Inside a read of w: whether the unit with that ID, else the structure, is alive and the player's.
  bool aliveOwnedEntity(const world::World& w, uint64_t id) const;
  void pushFeedback(CommandFeedback f);
  void pushNotice(std::string text);

  // ---- selection ----

  void boxSelect(bool shift, double x1, double y1, double x2, double y2);
  void clickSelect(bool shift, double x, double y);
  pickResult pickAt(double x, double y) const;
  // Inside a read: whether the unit's drawn body holds the point, and the squared distance from
  // its centre.
  static std::pair<bool, double> drawnHit(const unit::Unit& u, double x, double y);
  // Inside a read of w: the alive own units of type t whose centre lies on screen.
  std::vector<uint64_t> allOnscreenOfType(const world::World& w, unit::UnitType t) const;
  // Inside a read of w: the alive own structures of the type of structure id whose centre lies on
  // screen.
  std::vector<uint64_t> allOnscreenBuildingsLike(const world::World& w, uint64_t id) const;
  void selectPortrait(uint64_t unitID);
  void selectArmy();
  void cycleIdleWorkers(bool all);
  void cycleBases();
  // Drops dead and lost entities from the ten control groups. Called once a frame; a frame whose
  // read does not run (no world yet) drops nothing.
  void PruneAfterDeaths();

  // ---- mouse ----

  void handleLeftPress(double x, double y);
  void handleDrag(double x, double y);
  void handleLeftRelease(double x, double y);
  void handleRightPress(double x, double y);

  // What a right click finds under the cursor.
  struct orderTarget {
    bool attack = false;
    bool gather = false;
    uint16_t attackID = 0;
    uint16_t nodeID = 0;
    double x = 0, y = 0;
  };
  void issueRightClick(bool fromMinimap, double x, double y);
  orderTarget targetAt(double x, double y) const;
  // Splits wire IDs, keeping their order, into carriers (existing units that carry cargo: the
  // workers) and the rest.
  std::pair<std::vector<uint16_t>, std::vector<uint16_t>> splitCarriers(
      const std::vector<uint16_t>& ids) const;
  // Runs an armed attack-move, patrol or move at the point; false when none is armed.
  bool issueArmedOrder(bool fromWorld, double x, double y);
  void issueAttackMove(bool fromWorld, double x, double y);
  void issuePatrol(double x, double y);

  // ---- keys and control groups ----

  void handleKey(const std::string& name);
  void assignControlGroup(int n);
  void addControlGroupToSelection(int n);
  void recallControlGroup(int n);
  // Group n's members (ascending) that are alive and the player's.
  std::vector<uint64_t> aliveOwnedFromGroup(int n) const;

  // ---- the command card ----

  // The card for the current selection, rebuilt at every call in two world reads. Never inside a
  // read.
  std::vector<ui::RailAction> RailActions();
  void invokeRail(const ui::RailAction& a);
  // Runs the first card slot bound to the key, order slots aside; false when none is.
  bool railHotkey(const std::string& key);
  void trainWorker(unit::UnitType u);
  void researchUpgrade(upgrade::UpgradeType k);
  void castAbility(double x, double y, const ui::RailAction& a);
  // Takes one unit off each selected own structure's queue; false when nothing was cancelled or own
  // units are selected.
  bool CancelProduction();
  void issueRally(double x, double y);

  // ---- placement and selling ----

  void armBuild(building::BuildingType t);
  void placeBuild(double x, double y);
  // The first selected alive own worker, as a wire ID.
  std::pair<uint16_t, bool> firstSelectedWorkerID() const;
  void sell();
  // A sale is armed and at most 3 s old.
  bool sellConfirming() const;

  // Inside a read of w: the alive units whose box touches the rectangle, edges included, ascending.
  // The pointers are w's and die with the read.
  std::vector<const unit::Unit*> unitsInRect(const world::World& w, double minX, double minY, double maxX,
                                             double maxY) const;

 private:
  // Records which thread holds the lock, for the debug checks.
  struct ownerGuard {
    explicit ownerGuard(Handler& h) : h(h) { h.owner_.store(std::this_thread::get_id()); }
    ~ownerGuard() { h.owner_.store(std::thread::id{}); }
    Handler& h;
  };
  // Debug builds stop when the calling thread does not hold the lock.
  void assertLocked() const;
  void clearPending();
  bool anyPending() const;
  grevel::intgeom::Point2 screenSize() const;
  grevel::intgeom::Point2 viewport() const;
  void setViewport(int64_t x, int64_t y);
  bool keyDown(uint32_t code) const;
  grevel::task::TimePoint now() const { return clock_.Now(); }
  // Sends one order; debug builds stop when called inside a world read.
  void send(uint8_t type, std::vector<uint16_t> ids, double x, double y, uint16_t target);
  void assertNotInRead() const;

  // In this order: the scene's context, the local player and where orders go. The world is not
  // kept: every look at it goes through worldGuard.
  std::shared_ptr<grevel::scene::Context> ctx;
  std::shared_ptr<player::Player> player;
  std::shared_ptr<CommandSender> sender;
  std::shared_ptr<MinimapHit> minimap;
  std::shared_ptr<HUDHit> hud;
  bool suspended = false;
  bool dragging = false;
  bool scrubbing = false;
  double dragStartX = 0, dragStartY = 0;
  double currentX = 0, currentY = 0;
  double dragScreenX = 0, dragScreenY = 0;
  bool pendingBuild = false;
  building::BuildingType pendingBuildType = building::BuildingType::EggSac;
  bool pendingAttackMove = false;
  bool pendingPatrol = false;
  bool pendingMove = false;
  std::optional<ui::RailAction> pendingAbility;
  std::optional<grevel::task::TimePoint> sellArmedAt;
  std::vector<uint16_t> sellIDs;
  std::optional<grevel::task::TimePoint> lastClickTime;
  uint64_t lastClickedID = 0;
  std::optional<grevel::task::TimePoint> lastGroupTime;
  int lastGroupSlot = 0;
  uint64_t lastIdleID = 0;
  uint64_t lastBaseID = 0;
  double alertX = 0, alertY = 0;
  bool hasAlert = false;
  struct pads {
    int left = 0, top = 0, right = 0, bottom = 0;
  } overscroll;
  RailRegion card;
  std::vector<CommandFeedback> feedback;
  std::vector<std::string> notices;
  WorldGuard worldGuard;

  const grevel::task::TimeSource& clock_;
  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
  mutable std::atomic<int> readDepth_{0};  // world reads open on the locked run
};

// "name  123E", "name  125/75" or "name  40B": a name and its price.
std::string pricedLabel(std::string_view name, int energy, int biomass);
// Folds a unit's ability, with its cooldown in seconds, into the card's ability slots: one slot per
// ability type, showing the lowest cooldown.
std::vector<ui::RailAction> mergeAbility(std::vector<ui::RailAction> abilities, const unit::Unit& u,
                                         double cooldown);
// The words shown when the world refuses a building site.
std::string placementReason(const base::Error& err);

// A handler with the default card grid, nothing armed, no HUD, no guard, not suspended, empty
// queues, zero times and IDs. Until SetWorldGuard it sees no world. The clock times the double
// click and the other short windows; it must outlive the handler.
std::shared_ptr<Handler> NewHandler(std::shared_ptr<grevel::scene::Context> ctx,
                                    std::shared_ptr<player::Player> player,
                                    std::shared_ptr<CommandSender> sender,
                                    const grevel::task::TimeSource& clock = grevel::task::SystemTime());

}  // namespace corv::input
