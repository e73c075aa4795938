// The HUD's front door: it makes the pieces, keeps the window's size and the interface scale,
// runs the frame's steps in their order, and answers the public calls by asking the piece
// concerned. The debug guard that catches two threads inside the HUD is here too.

#include "internal/engine/hud/hud.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "grevel/task/pool.h"
#include "internal/domain/building/building.h"
#include "internal/engine/hud/tooltip_text.h"
#include "internal/engine/hudart/frame.h"

namespace corv::hud {

namespace gr = grevel::render;

// Debug builds stop the program when a second thread enters the HUD while another is inside:
// the match scene's handler lock is what keeps the HUD's state whole, and a caller that skips it
// must be found at once rather than by a torn picture weeks later. Every public call starts with
// `entry in(*this);`.
class HUD::entry {
 public:
#ifndef NDEBUG
  // inside_ holds the id of the thread in the HUD, or the empty id. If the exchange fails, none
  // receives the holder's id: the same thread means a nested call, as when Update calls ReadWorld,
  // and passes without becoming owner; another thread ends the program. The const is cast away
  // because const calls must mark their entry too.
  explicit entry(const HUD& h) : h_(const_cast<HUD&>(h)) {
    const auto me = std::this_thread::get_id();
    auto none = std::thread::id{};
    if (h_.inside_.compare_exchange_strong(none, me)) {
      owner_ = true;
    } else if (none != me) {
      std::fprintf(stderr,
                   "HUD: called from two threads at once; the match scene's handler lock is not held\n");
      std::abort();
    }
  }
  ~entry() {
    // Only the outermost entry clears the mark. If a nested one did, the HUD would look empty
    // while the outer call was still running.
    if (owner_) h_.inside_.store(std::thread::id{});
  }

 private:
  HUD& h_;
  bool owner_ = false;
#else
  // With NDEBUG the guard does nothing, so the same line can stand in every call.
  explicit entry(const HUD&) {}
#endif
};

namespace {

// The layout for the context's window (1920 × 1080 without one) at scale 1.
hudLayout firstLayout(const std::shared_ptr<grevel::scene::Context>& ctx) {
  int winW = 0, winH = 0;
  if (ctx && ctx->Window != nullptr) {
    const auto b = ctx->Window->Bounds();
    // Clamped while still 64 bits wide, so that the narrowing to int cannot change the value:
    // negative sizes become 0, huge ones 2^24. Without a window both sizes stay 0.
    winW = static_cast<int>(std::clamp<int64_t>(b.X(), 0, 1 << 24));
    winH = static_cast<int>(std::clamp<int64_t>(b.Y(), 0, 1 << 24));
  }
  return computeHUDLayoutAt(winW, winH, 1);
}

// A context without a draw stack of its own, or no context at all, falls back to the main stack.
std::shared_ptr<gr::DrawStack> stackOf(const std::shared_ptr<grevel::scene::Context>& ctx) {
  return ctx && ctx->DrawStack ? ctx->DrawStack : gr::MainDrawStack();
}

}  // namespace

// ---- the layout's portrait -----------------------------------------------------------------------

int hudLayout::portraitSide() const { return rectH(sel) - px(16); }

// ---- construction ------------------------------------------------------------------------------

HUD::HUD(std::shared_ptr<grevel::scene::Context> c, const world::World& w, unit::Race r)
    : ctx(std::move(c)),
      shared(stackOf(ctx), firstLayout(ctx), r, newIcons()),
      console(shared.newSprite(0)),
      tab(shared.newSprite(0)),
      minimap(shared, w),
      selection(shared),
      card(shared),
      resources(shared),
      idle(shared),
      groups(shared),
      objective(shared),
      feed(shared),
      tips(shared),
      top(shared),
      victory(shared) {
  entry in(*this);
  applyLayout();
}

HUD::~HUD() = default;

std::shared_ptr<HUD> NewHUD(std::shared_ptr<grevel::scene::Context> ctx, const world::World& w,
                            unit::Race race) {
  // Constructing a HUD does not start the minimap's terrain by itself; it is asked for here, with
  // the task pool's Go as the way to post the work. Code that constructs a HUD directly has to
  // make this call itself if it wants the same.
  auto h = std::make_shared<HUD>(std::move(ctx), w, race);
  h->MakeMinimapTerrainAside(grevel::task::Go);
  return h;
}

// ---- layout --------------------------------------------------------------------------------------

void HUD::applyLayout() {
  // Reads the layout already stored in shared, so callers replace that first and then call this.
  // Otherwise the console and tab would be painted at the old size.
  const hudLayout& l = shared.layout;
  hudart::Frame cf{l.screenW, l.consoleH, l.pods, l.screens, l.s, 3};
  console->Set(std::make_shared<const Image>(hudart::Paint(cf, shared.theme)), 0, l.consoleY);
  // The tab's art reaches px(18) below the tab itself: its shadow.
  hudart::Frame tf{l.tabW, l.tabH + l.px(18), l.tabPods, l.tabScreens, l.s, 5};
  tab->Set(std::make_shared<const Image>(hudart::Paint(tf, shared.theme)), l.tabX, 0);

  // These pieces may hold pictures or positions made for the old layout, so each is told to drop
  // them.
  card.invalidate();
  selection.invalidate();
  resources.invalidate();
  tips.invalidate();
  minimap.invalidate();
  objective.invalidate();
  feed.invalidate();
  idle.invalidate();
  groups.invalidate();
  top.invalidate();
  // The victory text is placed at once because neither ReadWorld nor Settle syncs it.
  victory.place();
}

// Waits for a new window size to hold still before repainting everything, since dragging an edge
// gives a new size almost every frame. The first sight of a size records it with a count of 0, and
// the eighth repeat in a row applies it, so the change comes on the ninth frame. Returns true only
// when the layout was replaced.
bool HUD::resizeTo(int w, int h) {
  // An empty window, as a minimised one may report, keeps the last layout.
  if (w <= 0 || h <= 0) return false;
  if (w == shared.layout.screenW && h == shared.layout.screenH) {
    // Back at the size in use, the count is dropped so that earlier frames of another size do not
    // add to a later run.
    pendingFrames = 0;
    return false;
  }
  if (w == pendingW && h == pendingH) {
    pendingFrames += 1;
    if (pendingFrames < 8) return false;
    pendingFrames = 0;
    shared.layout = computeHUDLayoutAt(w, h, uiScale);
    applyLayout();
    return true;
  }
  // Another size than the one being counted starts the wait again.
  pendingW = w;
  pendingH = h;
  pendingFrames = 0;
  return false;
}

void HUD::SetUIScale(double scale) {
  entry in(*this);
  // Setting the same scale again costs nothing. A new one takes effect at once, without the wait a
  // window size has, and keeps the screen size of the current layout.
  if (scale == uiScale) return;
  uiScale = scale;
  shared.layout = computeHUDLayoutAt(shared.layout.screenW, shared.layout.screenH, scale);
  applyLayout();
}

void HUD::MakeMinimapTerrainAside(std::function<void(std::function<void()>)> post) {
  entry in(*this);
  minimap.makeTerrainAside(std::move(post));
}

// ---- setters -------------------------------------------------------------------------------------

void HUD::SetLocalPlayer(int id) {
  entry in(*this);
  // Only stored; the selection and minimap receive it at the next ReadWorld.
  localID = id;
}

void HUD::SetRail(std::span<const ui::RailAction> actions, std::span<const uint64_t> ids) {
  entry in(*this);
  // The ids go in with the actions so that ReadWorld can ask whether the rail belongs to the
  // current selection. While it does not, Settle leaves the card unsynced.
  card.setRail(actions, ids);
}

void HUD::SetArmed(int s) {
  entry in(*this);
  card.setArmed(s);
}

void HUD::SetCursor(double x, double y) {
  entry in(*this);
  // Only stored. ReadWorld uses it for the hovered control group and Settle for the card, top
  // buttons and tooltip, so set it before the frame's update.
  curX = x;
  curY = y;
}

void HUD::SetObjective(const std::string& text) {
  entry in(*this);
  objective.set(text);
}

void HUD::PushNotification(const std::string& text) {
  entry in(*this);
  feed.push(text);
}

void HUD::SetVictoryText(const std::string& text) {
  entry in(*this);
  victory.setText(text);
}

void HUD::SetVictoryDetail(const std::string& text) {
  entry in(*this);
  victory.setDetail(text);
}

void HUD::Ping(double x, double y) {
  entry in(*this);
  minimap.ping(x, y);
}

void HUD::SetIdleWorkers(int count) {
  entry in(*this);
  idle.show(count);
}

void HUD::SetControlGroups(const player::Player& p) {
  entry in(*this);
  groups.set(p);
}

// ---- the frame -----------------------------------------------------------------------------------

void HUD::Update(const world::World& w, const resource::PlayerResources& res,
                 std::span<const uint64_t> selected, int camX, int camY, int screenW, int screenH,
                 double dt) {
  // Runs both halves of the frame. A caller that uses them separately must keep this order,
  // because Settle works on what ReadWorld left behind.
  entry in(*this);
  ReadWorld(w, res, selected, camX, camY, screenW, screenH, dt);
  Settle();
}

void HUD::ReadWorld(const world::World& w, const resource::PlayerResources& res,
                    std::span<const uint64_t> selected, int camX, int camY, int screenW, int screenH,
                    double dt) {
  // Does all the work that needs the world and keeps the bank, the time step and the rail's match
  // for Settle, which takes no arguments.
  entry in(*this);
  // A confirmed window size first: everything below uses the layout it leaves.
  resizeTo(screenW, screenH);
  frame += 1;
  clock += dt;

  // The resource tab, and one notice per blocked period.
  if (resources.sync(res, clock, static_cast<int>(w.TickNum / 20)))
    PushNotification("Supply blocked — build a " +
                     std::string(building::String(ui::LoadoutFor(shared.race).Supply)));

  // The selection panel and its portrait, then the control groups.
  railMatches_ = card.belongsTo(selected);
  // The selection is synced before Settle runs because the card is given its view and the tooltip
  // looks up its tiles.
  selection.sync(w, localID, selected, railMatches_, frame);
  selection.syncPortrait(clock);
  // -1 stands for no group under the cursor. The group number is written through g, so it is read
  // only when the call returns true.
  int hovered = -1;
  if (int g = 0; ControlGroupAt(curX, curY, g)) hovered = g;
  groups.sync(hovered);

  // The minimap reads the world; the pieces Settle shows are independent of it.
  minimap.sync(w, localID, frame, camX, camY, screenW, screenH, dt);
  bank_ = res;
  dt_ = dt;
  // Allows exactly one Settle for this read.
  read_ = true;
}

void HUD::Settle() {
  entry in(*this);
  // Without a fresh ReadWorld there is nothing to show. This also keeps a second call from handing
  // the same time step to the feed twice.
  if (!read_) return;
  read_ = false;
  // The command card, while its rail belongs to the selection, and the one tooltip.
  const int hover = card.hoverAt(curX, curY);
  if (railMatches_) card.sync(hover, selection.view(), bank_);
  syncTooltip(hover);

  top.sync(curX, curY);
  feed.sync(dt_);
  // The armed slot's prompt, shown in place of the objective.
  objective.sync(card.armedPrompt());
}

// Finds what the cursor is over and shows one tooltip for it. The tests run in a fixed order and
// the first hit wins, so the card slot comes before the panels and the plain minimap and resource
// areas come last.
void HUD::syncTooltip(int hover) {
  const hudLayout& l = shared.layout;
  const double x = curX, y = curY;
  int g = 0;
  uint64_t id = 0;
  // Filled inside the condition below: a unit id without a tile does not count as a hit, and the
  // search goes on with the stat tips.
  const selTile* tile = nullptr;
  std::optional<tooltip> stat;
  std::pair<TopButton, bool> button{TopMenu, false};
  std::pair<int, bool> column{0, false};

  tooltip t;
  std::string key;  // empty for a card slot's: its record and size
  // Takes the tooltip's width and height and returns its top left corner, since the size is not
  // known here. The functions capture locals by reference, so they must not be called after this
  // function returns.
  std::function<std::pair<int, int>(int, int)> place;
  if (hover >= 0) {
    t = tips.forAction(card.rail()[static_cast<size_t>(hover)]);
    // The tip's right edge lines up with the card screen's. With a width of 200 and a screen
    // ending at x = 1900, it starts at 1700.
    place = [&](int W, int H) {
      return std::pair{l.cardScreen.Max.X - W, l.consoleY + l.margin - H - l.px(6)};
    };
  } else if (ControlGroupAt(x, y, g) && g >= 0 && g < 10) {
    t.title = fmt::format("Control group {} · {} members", g, groups.group(g).count);
    t.lines = {"Click or press number: recall · Twice: go to group",
               "Ctrl: assign selection · Shift: add to selection"};
    key = tipText(t);
    place = [&](int, int H) { return std::pair{l.sel.Min.X, l.groupRect(g).Min.Y - H - l.px(6)}; };
  } else if (SelectionUnitAt(x, y, id) && (tile = selection.tile(id)) != nullptr) {
    t.title = std::string(unit::String(tile->typ));
    t.lines = {fmt::format("{} / {} HP", tile->hp, tile->maxHP), "Click: select unit · Shift-click: remove",
               "Ctrl-click: select type · Ctrl+Shift: remove type"};
    // The id and the full text are both in the key, so a change of health or a move to another
    // unit of the same type gives a different key.
    key = fmt::format("portrait:{}:{}", id, tipText(t));
    place = [&](int, int H) { return std::pair{l.sel.Min.X, l.sel.Min.Y - H - l.px(10)}; };
  } else if ((stat = selection.statTipAt(x, y))) {
    t = *stat;
    key = "stat:" + tipText(t);
    place = [&](int, int H) { return std::pair{l.sel.Min.X, l.sel.Min.Y - H - l.px(10)}; };
  } else if ((button = top.at(x, y)).second) {
    if (button.first == TopMenu) {
      t.title = "Menu";
      t.lines = {"Pause, options, save and load, leave  ·  Esc"};
    } else {
      t.title = "Tech tree and controls";
      t.lines = {"What each structure unlocks, and every hotkey  ·  F1"};
    }
    key = "top:" + tipText(t);
    // Opens downwards from the menu button, unlike the console's tips, which are lifted by their
    // own height to stand above.
    place = [&](int, int) { return std::pair{l.menuBtn.Min.X, l.menuBtn.Max.Y + l.px(8)}; };
  } else if (idle.at(x, y)) {
    t.title = "Idle workers";
    t.lines = {"Click or press . to jump to the next one", "Shift+. selects them all"};
    key = "idle:" + tipText(t);
    place = [&](int, int H) { return std::pair{l.idleX, l.idleY - H - l.px(6)}; };
  } else if (holds(hudart::MakeRect(l.minimapX, l.minimapY, l.minimapX + l.minimapSize,
                                    l.minimapY + l.minimapSize),
                   x, y)) {
    t.title = "Minimap";
    t.lines = {"Click: move the camera there", "Right-click: send the selection there"};
    key = "mm:" + tipText(t);
    place = [&](int, int H) { return std::pair{l.minimapX, l.minimapY - H - l.px(48)}; };
  } else if ((column = l.resourceColumnAt(x, y)).second) {
    t = resourceTip(column.first, shared.race);
    key = "res:" + tipText(t);
    // Lined up with the right edge of the resource area, so a wide tip grows to the left.
    place = [&](int W, int) { return std::pair{l.res.Max.X - W, l.res.Max.Y + l.px(8)}; };
  } else {
    // Returns here because place was never set, and calling an empty std::function throws.
    tips.hide();
    return;
  }
  tips.show(t, std::move(key), place);
}

// ---- click tests ---------------------------------------------------------------------------------

input::RailRegion HUD::RailRegion() const {
  entry in(*this);
  const hudLayout& l = shared.layout;
  // A copy of the card's grid of 5 × 3 slots at the current layout. It goes stale when the window
  // size or scale changes, so ask again rather than keep it.
  input::RailRegion r;
  r.Left = l.cardX;
  r.Top = l.cardY;
  r.Cell = l.cell;
  r.Gap = l.gap;
  r.Cols = 5;
  r.Rows = 3;
  return r;
}

HUD::Pads HUD::Overscroll() const {
  entry in(*this);
  // The third value is the console's height less its margin, the second the tab's height. Both
  // follow the layout and change with the interface scale.
  return Pads{0, shared.layout.tabH, 0, shared.layout.consoleH - shared.layout.margin};
}

bool HUD::ConsumesClick(double x, double y) {
  entry in(*this);
  // Decided by the layout alone, whatever the pieces show at the moment.
  return shared.layout.consumes(x, y);
}

bool HUD::IdleWorkersAt(double x, double y) {
  entry in(*this);
  return idle.at(x, y);
}

bool HUD::MinimapWorldAt(double x, double y, double& worldX, double& worldY) {
  entry in(*this);
  return minimap.worldAt(x, y, worldX, worldY);
}

std::pair<TopButton, bool> HUD::TopButtonAt(double x, double y) {
  entry in(*this);
  return top.at(x, y);
}

bool HUD::ControlGroupAt(double x, double y, int& group) {
  entry in(*this);
  // ReadWorld and syncTooltip call this from inside the HUD, which works because the entry guard
  // lets the same thread in again.
  return groups.at(x, y, group);
}

bool HUD::SelectionUnitAt(double x, double y, uint64_t& unitID) {
  entry in(*this);
  return selection.unitAt(x, y, unitID);
}

}  // namespace corv::hud
