/*
 * The driver runs the game's renderers, HUD and overlays over a world it owns and a fake window,
 * so a test can make and draw frames at its own pace. Step advances the world and passes the
 * result to the client, FrameOnly moves the shared clock and brings the renderers in line with the
 * world and the client, and Draw paints the three draw stacks into an image and times them. The
 * renderers take time from one injected clock that only FrameOnly moves. The ground is painted by
 * background tasks, so Settle or SettleAll must come before a Draw that needs it complete.
 */
#include "tests/framedriver/driver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <map>
#include <mutex>
#include <span>

#include "grevel/collision/tree.h"
#include "grevel/event/bus.h"
#include "grevel/render/drawstack.h"
#include "grevel/task/context.h"
#include "grevel/task/pool.h"
#include "grevel/timing/timing.h"
#include "internal/engine/draw/heap.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/hud/help.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/canopy.h"
#include "internal/engine/renderer/deaths.h"
#include "internal/engine/renderer/feedback.h"
#include "internal/engine/renderer/fog.h"
#include "internal/engine/renderer/fx_combat.h"
#include "internal/engine/renderer/gut.h"
#include "internal/engine/renderer/nodes.h"
#include "internal/engine/renderer/teamcolour.h"
#include "internal/engine/renderer/terrain.h"
#include "internal/engine/renderer/units.h"
#include "internal/network/client.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace corv::framedriver {

namespace gr = grevel::render;

namespace {

// Frame ticks the world on one frame in three, and 3 × 1/60 s = 0.05 s = kStep, so the world and
// the picture advance at the same rate. Changing either value alone, or the 3 in Frame, breaks
// that.
constexpr double kFrame = 1.0 / 60;
constexpr double kStep = 0.05;

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A band-drawn renderable that draws another and adds the time it took to a sum: the effects
// passes and the mist on the world stack. The heap draws them within the row bands of the
// sprites around them, so a pass's time is its prepare (on the draw loop) and its share of the
// bands: the time its drawBand calls took on all band threads, over the number of those threads
// (settle adds that share).
class timed final : public gr::Renderable, public draw::bandDrawn {
 public:
  // The inner pointer and bands are the same object seen through two interfaces; the shared inner_
  // keeps it alive for the raw bands_. The sum belongs to the timedWorld and must outlive this
  // wrapper.
  timed(gr::RenderablePtr inner, draw::bandDrawn* bands, double* sum)
      : inner_(std::move(inner)), bands_(bands), sum_(sum) {}
  void Draw(Image& buff, double xOff, double yOff) override {
    const double t0 = seconds();
    inner_->Draw(buff, xOff, yOff);
    *sum_ += seconds() - t0;
  }
  void prepareBands(Image& target, double xOff, double yOff) override {
    const double t0 = seconds();
    bands_->prepareBands(target, xOff, yOff);
    *sum_ += seconds() - t0;
  }
  // Several band threads may be in here at once, so the time goes to an atomic counter and not to
  // the plain double behind sum_. Relaxed order is enough: the counter guards no other data, and
  // it is read only after the stacks have been drawn.
  void drawBand(Image& target, const draw::Box& band) const override {
    const auto t0 = std::chrono::steady_clock::now();
    bands_->drawBand(target, band);
    bandNs_.fetch_add(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count(),
        std::memory_order_relaxed);
  }
  // Turns the summed thread time into an estimate of elapsed time: 8 ms counted over 4 workers
  // adds 2 ms. The exchange empties the counter, so the next draw starts from zero, and a worker
  // count of 0 divides by 1.
  void settle(int workers) {
    *sum_ += static_cast<double>(bandNs_.exchange(0)) * 1e-9 / std::max(workers, 1);
  }
  grevel::intgeom::Point2 GetDims() const override { return inner_->GetDims(); }
  int64_t GetLayer() const override { return inner_->GetLayer(); }
  void SetLayer(int64_t layer) override { inner_->SetLayer(layer); }
  void SetPos(double x, double y) override { inner_->SetPos(x, y); }
  void ShiftX(double dx) override { inner_->ShiftX(dx); }
  void ShiftY(double dy) override { inner_->ShiftY(dy); }
  void Undraw() override { inner_->Undraw(); }
  grevel::physics::Vector Vec() const override { return inner_->Vec(); }
  double X() const override { return inner_->X(); }
  double Y() const override { return inner_->Y(); }

 private:
  gr::RenderablePtr inner_;
  draw::bandDrawn* bands_;
  double* sum_;
  mutable std::atomic<int64_t> bandNs_{0};
};

// The world stack with its passes timed: what joins it is handed on unchanged, except that the
// effects passes and the mist are wrapped in a timed renderable.
class timedWorld final : public gr::Stackable {
 public:
  explicit timedWorld(std::shared_ptr<gr::Stackable> heap) : heap_(std::move(heap)) {}
  // The caller gets back the renderable it passed in, not the wrapper, so it goes on working with
  // its own object. The wrapper in the heap forwards position, layer and Undraw to that same
  // object, so both see each change.
  gr::RenderablePtr Add(gr::RenderablePtr r, std::span<const int64_t> layers) override {
    if (auto* e = dynamic_cast<fx::effectsLayer*>(r.get())) {
      // Whatever is neither the ground nor the air pass is counted as light.
      double* sum = e->pass() == fx::passGround ? &ground : e->pass() == fx::passAir ? &air : &light;
      (void)heap_->Add(timer(std::make_shared<timed>(r, e, sum)), layers);
      return r;
    }
    if (auto* m = dynamic_cast<renderer::mistFogSprite*>(r.get())) {
      (void)heap_->Add(timer(std::make_shared<timed>(r, m, &mist)), layers);
      return r;
    }
    return heap_->Add(std::move(r), layers);
  }
  // The timer list shares ownership of the wrappers, and through them of the passes, so those stay
  // alive until this call even if they were undrawn earlier.
  void Clear() override {
    heap_->Clear();
    std::scoped_lock lock(mu_);
    timers_.clear();
  }
  // The copy is the heap's own and has no timing around it: a pass added to the copy is not
  // wrapped.
  std::shared_ptr<gr::Stackable> Copy() override { return heap_->Copy(); }
  void DrawToScreen(Image& buff, grevel::intgeom::Point2 viewPos, int w, int h) override {
    heap_->DrawToScreen(buff, viewPos, w, h);
  }
  void PreDraw() override { heap_->PreDraw(); }
  void Replace(gr::RenderablePtr old, gr::RenderablePtr nw, int64_t layer) override {
    heap_->Replace(std::move(old), std::move(nw), layer);
  }
  // Adds each pass's share of the bands drawn since the last settle.
  void settle(int workers) {
    std::scoped_lock lock(mu_);
    for (const auto& t : timers_) t->settle(workers);
  }

  // Seconds spent in each pass. They only grow here, so Draw sets them to zero before each
  // picture.
  double ground = 0, air = 0, light = 0, mist = 0;

 private:
  std::shared_ptr<timed> timer(std::shared_ptr<timed> t) {
    std::scoped_lock lock(mu_);
    timers_.push_back(t);
    return t;
  }

  std::shared_ptr<gr::Stackable> heap_;
  std::mutex mu_;  // Add runs on any task
  std::vector<std::shared_ptr<timed>> timers_;
};

}  // namespace

struct Driver::impl {
  int viewer = 0;
  unit::Race race = unit::Race::Rivuziva;
  int sw = 1920, sh = 1080;
  double clock = 100;  // seconds on every injected clock
  // Counts calls of FrameOnly, also those made directly and not through Frame, and so decides on
  // which calls Frame ticks the world.
  int64_t frames = 0;

  std::unique_ptr<world::World> w;
  network::GameClient client;
  std::shared_ptr<player::Player> player;
  // Gathered by Step and emptied by FrameOnly, so casts from several steps between two frames are
  // all shown in the next one.
  std::vector<world::AbilityCast> casts;

  scenetest::FakeWindow win;
  // Declared before the bus, which is built from its raw pointer: members are made in this order
  // and destroyed in reverse.
  std::unique_ptr<grevel::event::CallerMap> callers = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus = grevel::event::NewBus(callers.get());
  grevel::collision::Tree collisionTree, mouseTree;
  std::shared_ptr<grevel::scene::Context> ctx = std::make_shared<grevel::scene::Context>();
  grevel::task::CancelFunc cancel;
  std::vector<std::shared_ptr<gr::Stackable>> stacks;
  // Not owned: stacks[1] holds the object. Kept under its own type so that Draw can reach the sums
  // and settle.
  timedWorld* worldStack = nullptr;

  std::shared_ptr<renderer::TerrainRenderer> terrain;
  std::unique_ptr<renderer::UnitRenderer> units;
  std::unique_ptr<renderer::BuildingRenderer> buildings;
  std::unique_ptr<renderer::NodeRenderer> nodes;
  std::unique_ptr<renderer::CanopyRenderer> canopies;
  std::unique_ptr<renderer::GutRenderer> guts;
  std::unique_ptr<renderer::FogRenderer> fog;
  std::unique_ptr<renderer::FXRenderer> fxr;
  std::unique_ptr<renderer::DeathWatcher> deaths;
  std::unique_ptr<renderer::WaypointRenderer> waypoints;
  std::unique_ptr<renderer::GhostRenderer> ghostR;
  std::unique_ptr<renderer::AbilityCursor> cursorR;
  std::shared_ptr<draw::BoxFill> dragBox;
  std::unique_ptr<hud::HUD> hud;
  std::unique_ptr<hud::HelpOverlay> help;
  std::unique_ptr<hud::GameMenu> menu;
  std::unique_ptr<hud::ScoreScreen> score;
  hud::MenuView menuView;

  impl(int sw_, int sh_) : sw(sw_), sh(sh_), win(sw_, sh_) {}
};

Driver::Driver(std::unique_ptr<world::World> w, int viewer, unit::Race race, int screenW, int screenH)
    : p_(std::make_unique<impl>(screenW, screenH)) {
  impl& d = *p_;
  d.viewer = viewer;
  d.race = race;
  d.w = std::move(w);
  d.player = std::make_shared<player::Player>(viewer);
  d.player->Race = race;

  auto [c, stop] = grevel::task::WithCancel(grevel::task::Context::Background());
  d.ctx->Ctx = c;
  d.cancel = stop;
  d.ctx->CallerMap = d.callers.get();
  d.ctx->Handler = d.bus.get();
  d.ctx->Window = &d.win;
  d.ctx->CollisionTree = &d.collisionTree;
  d.ctx->MouseTree = &d.mouseTree;
  d.stacks = draw::NewDrawStack();
  // The wrapper takes the place of stack 1 before the context's draw stack is built and before any
  // renderer is made. A pass added to the bare heap earlier would be drawn but not timed.
  auto timedStack = std::make_shared<timedWorld>(d.stacks[1]);
  d.worldStack = timedStack.get();
  d.stacks[1] = timedStack;
  d.ctx->DrawStack = gr::NewDrawStack(d.stacks);

  // Captures the impl on the heap, so the clock outlives this constructor, and each call reads the
  // current value.
  const auto now = [&d] { return d.clock; };
  // The scene's effects store, on the driver's clock, before any renderer asks for it.
  (void)fx::EffectsFor(d.ctx, now);

  const world::World& world = *d.w;
  const double cx = d.sw / 2.0, cy = d.sh / 2.0;
  renderer::TerrainOptions opts;
  opts.now = now;
  d.terrain = renderer::DrawTerrain(d.ctx, world, cx, cy, opts);
  d.units = std::make_unique<renderer::UnitRenderer>(d.ctx, false);
  d.units->frameNow = now;
  d.units->now = now;
  d.buildings = std::make_unique<renderer::BuildingRenderer>(d.ctx);
  d.buildings->frameNow = now;
  d.nodes = std::make_unique<renderer::NodeRenderer>(d.ctx);
  d.canopies = std::make_unique<renderer::CanopyRenderer>(d.ctx);
  // Refers to the unit renderer, so that one is made first and, in the destructor, released later.
  d.guts = std::make_unique<renderer::GutRenderer>(d.ctx, *d.units, now);
  d.fog = std::make_unique<renderer::FogRenderer>(d.ctx, world.Fog.get(), viewer, now);
  d.fxr = std::make_unique<renderer::FXRenderer>(d.ctx);
  // Sound effects are swallowed: a driven frame plays nothing.
  d.fxr->play = [](audio::SFX) {};
  // The rings want a time point, so the clock's seconds are counted from the zero time point: a
  // clock of 100 becomes 100 s after it.
  d.fxr->ringClock = [&d] {
    return grevel::timing::TimePoint{} +
           std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(d.clock));
  };
  d.deaths = std::make_unique<renderer::DeathWatcher>(d.ctx);
  d.deaths->now = now;
  d.deaths->SetViewer(viewer);
  d.waypoints = std::make_unique<renderer::WaypointRenderer>(d.ctx);
  d.ghostR = std::make_unique<renderer::GhostRenderer>(d.ctx);
  d.cursorR = std::make_unique<renderer::AbilityCursor>(d.ctx);
  const gr::Pixel fill = renderer::SelectionBoxFill();
  d.dragBox = draw::NewBoxFill(fill.r, fill.g, fill.b, fill.a);
  (void)d.ctx->DrawStack->Draw(d.dragBox, {2, 10});
  d.hud = std::make_unique<hud::HUD>(d.ctx, world, race);
  d.hud->SetLocalPlayer(viewer);
  d.help = std::make_unique<hud::HelpOverlay>(race, d.ctx->DrawStack);
  d.menu = std::make_unique<hud::GameMenu>(race, d.ctx->DrawStack);
  d.score = std::make_unique<hud::ScoreScreen>(race, d.ctx->DrawStack);
}

// Parts go in the reverse order of their making, while the context, the draw stack and the world
// they were given still exist.
Driver::~Driver() {
  impl& d = *p_;
  // The scene ends: its context is cancelled, so the ground's painters stop, and nothing started
  // for it runs on once the driver is gone.
  d.score.reset();
  d.menu.reset();
  d.help.reset();
  d.hud.reset();
  d.cursorR.reset();
  d.ghostR.reset();
  d.waypoints.reset();
  d.deaths.reset();
  d.fxr.reset();
  d.fog.reset();
  d.guts.reset();
  d.canopies.reset();
  d.nodes.reset();
  d.buildings.reset();
  d.units.reset();
  // Cancelling comes before the wait, so that painters stop early instead of finishing the ground.
  // The terrain is released only once none of its tasks is running.
  d.cancel();
  d.terrain->waitUntil([&] { return d.terrain->tasksRunning() == 0; });
  d.terrain.reset();
  d.ctx->DrawStack->Clear();
}

world::World& Driver::World() { return *p_->w; }
int Driver::Viewer() const { return p_->viewer; }
player::Player& Driver::Player() { return *p_->player; }
int Driver::ScreenW() const { return p_->sw; }
int Driver::ScreenH() const { return p_->sh; }
double Driver::Clock() const { return p_->clock; }

// Each call is 0.05 s of game time. The renderers do not get the payload directly: it goes to the
// client, and FrameOnly asks the client for interpolated units and combat events.
void Driver::Step() {
  impl& d = *p_;
  state::StatePayload payload = d.w->Tick(kStep);
  if (d.w->AbilityCasts) d.casts.insert(d.casts.end(), d.w->AbilityCasts->begin(), d.w->AbilityCasts->end());
  d.client.IngestPayload(payload);
}

// The counter is tested before FrameOnly raises it: from a new driver, calls 1, 4 and 7 tick the
// world, so the first frame already has a state to show.
FrameTimes Driver::Frame() {
  if (p_->frames % 3 == 0) Step();
  return FrameOnly();
}

// Without a Step the world stands still, but the clock, the interpolation and the effects move on
// by 1/60 s. The returned time covers only the part that reads the world, not the cursor work
// before it or the overlays and effects after it.
FrameTimes Driver::FrameOnly() {
  impl& d = *p_;
  ++d.frames;
  d.clock += kFrame;
  const double dt = kFrame;

  // Outside the world read: the ability ring, the ghost and the drag box on the screen stack, then
  // the client's unit states and combat events.
  if (ring) {
    d.cursorR->Show(camX, camY, ring->x, ring->y, ring->r);
  } else {
    d.cursorR->Hide();
  }
  if (ghost) {
    d.ghostR->Update(ghost->type, camX, camY, ghost->valid, ghost->x, ghost->y);
  } else {
    d.ghostR->Hide();
  }
  if (drag) {
    // A drag may run in any direction, so the box starts at the smaller coordinates: from (300,
    // 200) to (100, 250) gives a box at (100, 200), 200 wide and 50 high.
    const double x0 = std::min(drag->x0, drag->x1), y0 = std::min(drag->y0, drag->y1);
    d.dragBox->SetPos(x0, y0);
    const int bw = static_cast<int>(std::abs(drag->x1 - drag->x0));
    const int bh = static_cast<int>(std::abs(drag->y1 - drag->y0));
    d.dragBox->SetDims(bw, bh);
  } else {
    d.dragBox->SetDims(0, 0);
  }
  const std::vector<network::InterpolatedUnit> states = d.client.GetInterpolatedState(dt);
  // Fetched once and used twice, so the glancing flags and the effects below are worked out from
  // the same list.
  const std::vector<state::CombatEvent> events = d.client.GetCombatEvents();

  // Inside the world read.
  const double t0 = seconds();
  const world::World& w = *d.w;
  const std::vector<uint64_t> selected = d.player->SelectedIDs();
  renderer::Selection sel;
  for (uint64_t id : selected) sel[id] = true;
  const auto hover = ToWorld(cursorX, cursorY);
  d.units->SetCloakView(renderer::UnitRenderer::BuildCloakView(&w, d.viewer));
  d.units->SetHover(hover[0], hover[1]);
  d.units->SyncInterpolated(states, sel, w.Units);
  d.units->SyncBraces(w.Units);
  d.units->SyncStatus(&w, sel);
  d.guts->Sync(w.Units);
  static const std::vector<world::Canopy> noCanopies;
  d.canopies->Sync(w.Canopies ? *w.Canopies : noCanopies, d.viewer);
  d.nodes->Sync(w.Nodes);
  d.buildings->Sync(w.Buildings, sel);
  d.terrain->SyncCreep(w.Creep(), w.PowerFields());
  d.fog->Sync(camX, camY, d.sw, d.sh);
  d.waypoints->Sync(&w, selected, d.viewer);
  d.hud->SetControlGroups(*d.player);
  d.hud->SetRail(rail, selected);
  d.hud->SetArmed(armed);
  d.hud->SetCursor(cursorX, cursorY);
  static const resource::PlayerResources none;
  // A viewer with no entry among the players gets default resources, so the HUD can still be
  // updated.
  const auto res = w.Players.find(d.viewer);
  d.hud->Update(w, res == w.Players.end() ? none : res->second, selected, camX, camY, d.sw, d.sh, dt);
  d.hud->SetIdleWorkers(static_cast<int>(w.IdleWorkerIDs(d.viewer).size()));
  d.deaths->Sync(&w, d.fxr.get());
  // Worked out here because it needs the world, but handed over only after the read.
  std::vector<bool> glancing = d.units->GlancingShots(&w, events);
  const std::vector<building::BuildingType> built = w.GetActiveBuildings(d.viewer);
  FrameTimes times;
  times.read = seconds() - t0;

  // After the read: the overlays, the ground's view, then the combat effects.
  if (d.help->Open()) d.help->Update(built, d.sw, d.sh);
  if (d.menu->Open()) d.menu->Update(d.sw, d.sh, 1.0, d.menuView);
  d.terrain->Cull(camX, camY, d.sw, d.sh);
  d.fxr->Update(dt);
  // The flags must be in place before HandleEvents goes through the events they belong to.
  d.fxr->SetGlancing(std::move(glancing));
  d.fxr->HandleEvents(events, d.units->GetEntities(), d.buildings->GetEntities(), d.units->UnitTypes());
  // A small or zero radius is raised to 30 so that the cast still shows: 12 becomes 30, while 80
  // stays 80.
  for (const world::AbilityCast& c : d.casts)
    d.fxr->Blast(gr::Premultiply(renderer::PlayerColor(c.OwnerID)), c.X, c.Y, std::max(c.Radius, 30.0));
  d.casts.clear();
  // Each entry is shown once; the list is emptied afterwards, and the caller fills it again for a
  // later frame.
  for (const Feedback& f : feedback) d.fxr->ShowCommand(f.type, f.rejected, f.x, f.y);
  feedback.clear();
  return times;
}

// Waits until each map chunk under the view has a piece and no piece is being painted. With chunks
// of 256, a 2048 × 1280 map and a 1920 × 1080 view at (0, 0), that is 8 × 5 = 40 pieces. Move the
// camera before calling, since the view is read once at the start.
void Driver::Settle() {
  impl& d = *p_;
  const int vx = camX, vy = camY, vw = d.sw, vh = d.sh;
  const int mapW = d.w->WorldW, mapH = d.w->WorldH;
  d.terrain->waitUntil([&] {
    int need = 0, have = 0;
    // Edges that only touch do not overlap: with the view's left edge at 256, the chunk from 0 to
    // 256 is not needed.
    const auto under = [&](int x, int y) {
      return x < vx + vw && vx < x + renderer::kChunk && y < vy + vh && vy < y + renderer::kChunk;
    };
    for (int y = 0; y < mapH; y += renderer::kChunk)
      for (int x = 0; x < mapW; x += renderer::kChunk) need += under(x, y);
    for (const auto& piece : d.terrain->pieces) {
      // A busy piece outside the view also keeps the wait going.
      if (piece->busy.load()) return false;
      have += under(piece->x, piece->y);
    }
    return have >= need;
  });
}

// Unlike Settle, this ignores the view and waits until no ground task runs, so no background
// painting overlaps a measurement that follows.
void Driver::SettleAll() {
  impl& d = *p_;
  d.terrain->waitUntil([&] { return d.terrain->tasksRunning() == 0; });
}

DrawTimes Driver::Draw(Image& dst) {
  impl& d = *p_;
  // The image is replaced only when its size differs, so a caller that passes the same one again
  // causes no new allocation here.
  if (dst.width != d.sw || dst.height != d.sh) dst = Image(d.sw, d.sh);
  dst.Fill({0, 0, 0, 255});
  timedWorld& ws = *d.worldStack;
  ws.ground = ws.air = ws.light = ws.mist = 0;
  DrawTimes t;
  const double start = seconds();
  double* per[3] = {&t.terrain, &t.world, &t.screen};
  // All three stacks are prepared before the first is drawn. Both phases add to the same three
  // sums, so a stack's time is its preparation plus its drawing.
  for (size_t i = 0; i < 3; ++i) {
    const double t0 = seconds();
    d.stacks[i]->PreDraw();
    *per[i] += seconds() - t0;
  }
  for (size_t i = 0; i < 3; ++i) {
    const double t0 = seconds();
    d.stacks[i]->DrawToScreen(dst, {camX, camY}, d.sw, d.sh);
    *per[i] += seconds() - t0;
  }
  // Taken before the settling below, so the bookkeeping is not counted; clearing the image is
  // outside it too.
  t.total = seconds() - start;
  // Must follow the drawing and precede the copies below, or the passes would lack their share of
  // the bands. The four pass times are parts of the world stack's work, not additions to the
  // total.
  ws.settle(draw::planRows(d.sh, grevel::task::Processors()).workers);
  t.ground = ws.ground;
  t.air = ws.air;
  t.light = ws.light;
  t.mist = ws.mist;
  return t;
}

void Driver::Notify(const std::string& text) { p_->hud->PushNotification(text); }
void Driver::Ping(double x, double y) { p_->hud->Ping(x, y); }
void Driver::Victory(const std::string& text, const std::string& detail) {
  p_->hud->SetVictoryText(text);
  p_->hud->SetVictoryDetail(detail);
}
void Driver::ToggleHelp() { p_->help->Toggle(); }
// The view is kept because FrameOnly passes it to the menu on each frame while the menu is open.
void Driver::ShowMenu(const hud::MenuView& view) {
  p_->menuView = view;
  p_->menu->Show();
}
void Driver::HideMenu() { p_->menu->Hide(); }
void Driver::ShowScore(const hud::ScoreView& view) { p_->score->Show(p_->sw, p_->sh, 1.0, view); }

// Slots fill row by row. With 5 columns, cells of 40, gaps of 4 and the corner at (100, 900), slot
// 7 is column 2, row 1, and its centre is (100 + 2 × 44 + 20, 900 + 44 + 20) = (208, 964).
std::array<double, 2> Driver::SlotCentre(int slot) const {
  const input::RailRegion r = p_->hud->RailRegion();
  const int col = slot % r.Cols, row = slot / r.Cols;
  return {r.Left + col * (r.Cell + r.Gap) + r.Cell / 2, r.Top + row * (r.Cell + r.Gap) + r.Cell / 2};
}

const hud::hudLayout& Driver::HudLayout() const { return p_->hud->Layout(); }

// The view has no zoom, so the camera's corner is simply added: screen (10, 20) with the camera at
// (500, 300) is world (510, 320).
std::array<double, 2> Driver::ToWorld(double sx, double sy) const { return {camX + sx, camY + sy}; }

}  // namespace corv::framedriver
