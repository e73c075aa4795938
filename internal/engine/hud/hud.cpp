#include "internal/engine/hud/hud.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "internal/domain/building/building.h"
#include "internal/engine/hud/hud_entry.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/renderer/terrain.h"

namespace corv::hud {

namespace gr = grevel::render;

namespace {

// Half-open rectangle test on screen pixels.
bool holds(const Rect& r, double x, double y) { return x >= r.Min.X && x < r.Max.X && y >= r.Min.Y && y < r.Max.Y; }

int width(const Rect& r) { return r.Max.X - r.Min.X; }
int height(const Rect& r) { return r.Max.Y - r.Min.Y; }

bool sameIDs(std::span<const uint64_t> a, const std::vector<uint64_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::shared_ptr<gr::Font> bannerFont(gr::Color c, double size) {
  auto f = draw::hudFont(c, size);
  if (f.ok() && *f) return *f;
  return gr::DefaultFont();
}

// What the objective banner shows while a card slot waits for its target.
std::string armedPrompt(const std::vector<ui::RailAction>& rail, int armed) {
  if (armed < 0 || armed >= static_cast<int>(rail.size())) return "";
  const ui::RailAction& a = rail[static_cast<size_t>(armed)];
  switch (a.Kind) {
    case ui::RailBuild:
      return "Place " + a.Name + " — left-click to build, Esc to cancel";
    case ui::RailOrder:
      return a.Name + " — click a point or target, Esc to cancel";
    case ui::RailAbility:
      return a.Name + " — click a target, Esc to cancel";
    default:
      return "";
  }
}

}  // namespace

// ---- the layout's portrait -----------------------------------------------------------------------

int hudLayout::portraitSide() const { return height(sel) - px(16); }

// ---- texts of the tooltips ---------------------------------------------------------------------

tooltip statTooltip(hudart::Glyph g) {
  switch (g) {
    case hudart::GlyphArmour:
      return tooltip{"Armour", "", {}, {"Taken off every hit this suffers."}, ""};
    case hudart::GlyphBurst:
      return tooltip{"Damage",
                     "",
                     {},
                     {"Per hit, and its type: each type does more",
                      "or less against small, medium and large targets."},
                     ""};
    case hudart::GlyphCrosshair:
      return tooltip{"Range", "", {}, {"How far its weapon reaches."}, ""};
    case hudart::GlyphSpeed:
      return tooltip{"Speed", "", {}, {"How fast it moves."}, ""};
    default:
      return tooltip{};
  }
}

std::string tipText(const tooltip& t) {
  std::string s = fmt::format("{{{:?} {:?} [", t.title, t.hotkey);
  for (size_t i = 0; i < t.lines.size(); ++i) s += fmt::format("{}{:?}", i == 0 ? "" : " ", t.lines[i]);
  s += fmt::format("] {:?} {} {} {} {}}}", t.warn, t.cost.Cost.Energy, t.cost.Cost.Biomass, t.cost.Supply,
                   t.cost.Time);
  return s;
}

// ---- construction ------------------------------------------------------------------------------

HUD::HUD(std::shared_ptr<grevel::scene::Context> c, const world::World& w, unit::Race r)
    : ctx(std::move(c)), race(r), theme(hudart::ThemeFor(r)), icons(newIcons()) {
  entry in(*this);
  stack = ctx && ctx->DrawStack ? ctx->DrawStack : gr::MainDrawStack();

  int winW = 0, winH = 0;
  if (ctx && ctx->Window != nullptr) {
    const auto b = ctx->Window->Bounds();
    winW = static_cast<int>(std::clamp<int64_t>(b.X(), 0, 1 << 24));
    winH = static_cast<int>(std::clamp<int64_t>(b.Y(), 0, 1 << 24));
  }
  layout = computeHUDLayoutAt(winW, winH, 1);
  worldW = w.WorldW;
  worldH = w.WorldH;
  terrain = renderer::TerrainMap(w);

  // The renderables, in drawing order: within a layer the screen stack draws in this order.
  auto sprite = [&](int64_t layer) {
    auto s = draw::newSwapSprite(nullptr, 0, 0);
    if (stack) (void)stack->Draw(s, {2, layer});
    return s;
  };
  console = sprite(0);
  tab = sprite(0);
  mmP = draw::newPanel(1, stack);
  selP = draw::newPanel(1, stack);
  cardP = draw::newPanel(1, stack);
  resP = draw::newPanel(1, stack);
  portrait = sprite(2);
  camBox = sprite(3);
  ping = sprite(4);
  idleP = draw::newPanel(10, stack);
  groupsP = draw::newPanel(10, stack);
  objP = draw::newPanel(10, stack);
  notifyP = draw::newPanel(10, stack);
  tipP = draw::newPanel(15, stack);
  topP = draw::newPanel(10, stack);

  victoryFont = bannerFont(gr::Color{255, 250, 240, 255}, 56);
  victoryDetailFont = bannerFont(gr::Color{240, 236, 228, 255}, 30);
  victoryText = victoryFont->NewText("", 0, 0);
  victoryDetail = victoryDetailFont->NewText("", 0, 0);
  if (stack) {
    (void)stack->Draw(victoryText, {2, 100});
    (void)stack->Draw(victoryDetail, {2, 100});
  }

  applyLayout();
}

HUD::~HUD() = default;

std::shared_ptr<HUD> NewHUD(std::shared_ptr<grevel::scene::Context> ctx, const world::World& w, unit::Race race) {
  return std::make_shared<HUD>(std::move(ctx), w, race);
}

// ---- layout --------------------------------------------------------------------------------------

void HUD::applyLayout() {
  const hudLayout& l = layout;
  hudart::Frame cf{l.screenW, l.consoleH, l.pods, l.screens, l.s, 3};
  console->Set(std::make_shared<const Image>(hudart::Paint(cf, theme)), 0, l.consoleY);
  // The tab's art reaches px(18) below the tab itself: its shadow.
  hudart::Frame tf{l.tabW, l.tabH + l.px(18), l.tabPods, l.tabScreens, l.s, 5};
  tab->Set(std::make_shared<const Image>(hudart::Paint(tf, theme)), l.tabX, 0);

  for (draw::panel* p : {cardP.get(), selP.get(), resP.get(), tipP.get(), mmP.get(), objP.get(), notifyP.get(),
                         idleP.get(), groupsP.get(), topP.get()})
    p->invalidate();
  // The selection panel shows only when its key changes; forgetting the key brings the card to
  // the new place and size at the next frame instead of leaving it where the old layout put it.
  selKey.clear();
  portraitKey.clear();
  pingFrames.clear();
  camW = camH = 0;
  tipFrames.clear();
  placeVictory();
}

bool HUD::resizeTo(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  if (w == layout.screenW && h == layout.screenH) {
    pendingFrames = 0;
    return false;
  }
  if (w == pendingW && h == pendingH) {
    pendingFrames += 1;
    if (pendingFrames < 8) return false;
    pendingFrames = 0;
    layout = computeHUDLayoutAt(w, h, uiScale);
    applyLayout();
    return true;
  }
  pendingW = w;
  pendingH = h;
  pendingFrames = 0;
  return false;
}

void HUD::SetUIScale(double scale) {
  entry in(*this);
  if (scale == uiScale) return;
  uiScale = scale;
  layout = computeHUDLayoutAt(layout.screenW, layout.screenH, scale);
  applyLayout();
}

// ---- setters -------------------------------------------------------------------------------------

void HUD::SetLocalPlayer(int id) {
  entry in(*this);
  localID = id;
}

void HUD::SetRail(std::span<const ui::RailAction> actions, std::span<const uint64_t> ids) {
  entry in(*this);
  rail.assign(actions.begin(), actions.end());
  railSel.assign(ids.begin(), ids.end());
}

void HUD::SetArmed(int s) {
  entry in(*this);
  armed = s;
}

void HUD::SetCursor(double x, double y) {
  entry in(*this);
  curX = x;
  curY = y;
}

// ---- the frame -----------------------------------------------------------------------------------

void HUD::Update(const world::World& w, const resource::PlayerResources& res, std::span<const uint64_t> selected,
                 int camX, int camY, int screenW, int screenH, double dt) {
  entry in(*this);
  // 1-2. A confirmed window size first: everything below uses the layout it leaves.
  resizeTo(screenW, screenH);
  frame += 1;
  clock += dt;
  const hudLayout& l = layout;

  // 3. The bank, the income meter and the resource view.
  bank = res;
  income.sample(res.Energy, res.Biomass, clock);
  resourceView rv = readResources(res, income);
  rv.clock = static_cast<int>(w.TickNum / 20);

  // 4. One notice per blocked period.
  if (rv.blocked && !wasBlocked)
    PushNotification("Supply blocked — build a " +
                     std::string(building::String(ui::LoadoutFor(race).Supply)));
  wasBlocked = rv.blocked;

  // 5. The resource tab.
  resP->show(rv.key(), l.res.Min.X, l.res.Min.Y, width(l.res), height(l.res),
             [&](Image& dst) { paintResources(dst, rv); });

  // 6. The selection panel: a new selection at once, changes within one at most every fourth
  // frame, and nothing while the rail still belongs to another selection.
  const bool railMatches = sameIDs(selected, railSel);
  const bool same = sameIDs(selected, selIDs);
  selView view = buildSelView(w, localID, selected);
  std::string key = view.key();
  if (railMatches && key != selKey && (!same || frame - selPainted >= 4 || selP->key().empty())) {
    sel = std::move(view);
    selKey = std::move(key);
    selPainted = frame;
    selIDs.assign(selected.begin(), selected.end());
    selP->show(selKey, l.sel.Min.X, l.sel.Min.Y, width(l.sel), height(l.sel),
               [&](Image& dst) { paintSelection(dst, sel); });
  }

  // 7. The portrait and the control groups.
  syncPortrait();
  syncGroups();

  // 8. The card slot under the cursor: only a slot that holds an action.
  int hover = -1;
  if (auto [s, ok] = l.slotAt(curX, curY);
      ok && s < static_cast<int>(rail.size()) && rail[static_cast<size_t>(s)].Kind != ui::RailEmpty)
    hover = s;

  // 9-10. The command card, while its rail belongs to the selection.
  std::string tag;
  if (sel.researching) tag = fmt::format("{}:{}", static_cast<int>(sel.upgrade), static_cast<int>(100 * sel.progress));
  if (railMatches) {
    cardP->show(cardKey(rail, hover, armed, tag), l.cardScreen.Min.X, l.cardScreen.Min.Y, width(l.cardScreen),
                height(l.cardScreen), [&](Image& dst) { paintCard(dst, rail, hover, armed); });
  }

  // 11-14.
  syncTooltip(hover);
  syncTopButtons();
  syncMinimap(w, camX, camY, screenW, screenH, dt);
  syncFeed(dt);

  // 15. The armed slot's prompt, shown in place of the objective.
  syncObjective(armedPrompt(rail, armed));
}

void HUD::syncTooltip(int hover) {
  const hudLayout& l = layout;
  const double x = curX, y = curY;
  tooltip t;
  std::string key;
  bool cardTip = false;
  std::function<std::pair<int, int>(int, int)> place;

  int g = 0;
  uint64_t id = 0;
  const selTile* tile = nullptr;
  std::optional<tooltip> stat;
  std::pair<TopButton, bool> top{TopMenu, false};
  std::pair<int, bool> column{0, false};

  if (hover >= 0) {
    t = tooltipFor(rail[static_cast<size_t>(hover)]);
    cardTip = true;
    place = [&](int W, int H) {
      return std::pair{l.cardScreen.Max.X - W, l.consoleY + l.margin - H - l.px(6)};
    };
  } else if (ControlGroupAt(x, y, g) && g >= 0 && g < 10) {
    t.title = fmt::format("Control group {} · {} members", g, groups[static_cast<size_t>(g)].count);
    t.lines = {"Click or press number: recall · Twice: go to group",
               "Ctrl: assign selection · Shift: add to selection"};
    key = tipText(t);
    place = [&](int, int H) { return std::pair{l.sel.Min.X, l.groupRect(g).Min.Y - H - l.px(6)}; };
  } else if (SelectionUnitAt(x, y, id) &&
             (tile = [&]() -> const selTile* {
               for (const selTile& st : sel.tiles)
                 if (st.id == id) return &st;
               return nullptr;
             }()) != nullptr) {
    t.title = std::string(unit::String(tile->typ));
    t.lines = {fmt::format("{} / {} HP", tile->hp, tile->maxHP), "Click: select unit · Shift-click: remove",
               "Ctrl-click: select type · Ctrl+Shift: remove type"};
    key = fmt::format("portrait:{}:{}", id, tipText(t));
    place = [&](int, int H) { return std::pair{l.sel.Min.X, l.sel.Min.Y - H - l.px(10)}; };
  } else if ((stat = statTipAt(x, y))) {
    t = *stat;
    key = "stat:" + tipText(t);
    place = [&](int, int H) { return std::pair{l.sel.Min.X, l.sel.Min.Y - H - l.px(10)}; };
  } else if ((top = TopButtonAt(x, y)).second) {
    if (top.first == TopMenu) {
      t.title = "Menu";
      t.lines = {"Pause, options, save and load, leave  ·  Esc"};
    } else {
      t.title = "Tech tree and controls";
      t.lines = {"What each structure unlocks, and every hotkey  ·  F1"};
    }
    key = "top:" + tipText(t);
    place = [&](int, int) { return std::pair{l.menuBtn.Min.X, l.menuBtn.Max.Y + l.px(8)}; };
  } else if (holds(hudart::MakeRect(l.idleX, l.idleY, l.idleX + l.idleSize, l.idleY + l.idleSize), x, y)) {
    t.title = "Idle workers";
    t.lines = {"Click or press . to jump to the next one", "Shift+. selects them all"};
    key = "idle:" + tipText(t);
    place = [&](int, int H) { return std::pair{l.idleX, l.idleY - H - l.px(6)}; };
  } else if (holds(hudart::MakeRect(l.minimapX, l.minimapY, l.minimapX + l.minimapSize, l.minimapY + l.minimapSize),
                   x, y)) {
    t.title = "Minimap";
    t.lines = {"Click: move the camera there", "Right-click: send the selection there"};
    key = "mm:" + tipText(t);
    place = [&](int, int H) { return std::pair{l.minimapX, l.minimapY - H - l.px(48)}; };
  } else if ((column = l.resourceColumnAt(x, y)).second) {
    t = resourceTip(column.first, race);
    key = "res:" + tipText(t);
    place = [&](int W, int) { return std::pair{l.res.Max.X - W, l.res.Max.Y + l.px(8)}; };
  } else {
    tipP->hide();
    return;
  }

  tipSize sz = tooltipSize(t);
  if (cardTip) key = fmt::format("{}|{}|{}", tipText(t), sz.w, sz.h);
  const auto [tx, ty] = place(sz.w, sz.h);
  tipP->show(key, tx, ty, sz.w, sz.h, [&](Image& dst) { paintTooltip(dst, sz.wrapped, t); });
}

// ---- click tests ---------------------------------------------------------------------------------

input::RailRegion HUD::RailRegion() const {
  entry in(*this);
  input::RailRegion r;
  r.Left = layout.cardX;
  r.Top = layout.cardY;
  r.Cell = layout.cell;
  r.Gap = layout.gap;
  r.Cols = 5;
  r.Rows = 3;
  return r;
}

HUD::Pads HUD::Overscroll() const {
  entry in(*this);
  return Pads{0, layout.tabH, 0, layout.consoleH - layout.margin};
}

bool HUD::ConsumesClick(double x, double y) {
  entry in(*this);
  return layout.consumes(x, y);
}

bool HUD::IdleWorkersAt(double x, double y) {
  entry in(*this);
  const hudLayout& l = layout;
  return holds(hudart::MakeRect(l.idleX, l.idleY, l.idleX + l.idleSize, l.idleY + l.idleSize), x, y);
}

bool HUD::MinimapWorldAt(double x, double y, double& worldX, double& worldY) {
  entry in(*this);
  const hudLayout& l = layout;
  worldX = worldY = 0;
  // Both edges count, so a click on the last pixel reaches the map's far edge. A point that is
  // not a number fails these tests.
  if (!(x >= l.minimapX && x <= l.minimapX + l.minimapSize && y >= l.minimapY && y <= l.minimapY + l.minimapSize))
    return false;
  const Rect f = minimapFit(l.minimapSize, worldW, worldH);
  auto frac = [](double p, int origin, int lo, int hi) {
    const double d = hi - lo;
    if (d <= 0) return 1.0;
    return std::clamp((p - (origin + lo)) / d, 0.0, 1.0);
  };
  worldX = worldW * frac(x, l.minimapX, f.Min.X, f.Max.X);
  worldY = worldH * frac(y, l.minimapY, f.Min.Y, f.Max.Y);
  return true;
}

std::pair<TopButton, bool> HUD::TopButtonAt(double x, double y) {
  entry in(*this);
  if (holds(layout.menuBtn, x, y)) return {TopMenu, true};
  if (holds(layout.helpBtn, x, y)) return {TopHelp, true};
  return {TopMenu, false};
}

std::optional<tooltip> HUD::statTipAt(double x, double y) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const int px = hudart::toI32(x), py = hudart::toI32(y);
  for (const statTip& st : statTips) {
    if (px >= st.r.Min.X && px < st.r.Max.X && py >= st.r.Min.Y && py < st.r.Max.Y) {
      tooltip t = statTooltip(st.g);
      if (t.title.empty()) return std::nullopt;
      return t;
    }
  }
  return std::nullopt;
}

}  // namespace corv::hud
