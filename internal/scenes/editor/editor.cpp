/*
 * Runs the map editor. start binds the handlers, takes the handed-over world or makes a blank one,
 * and builds the camera, the renderers and the panel. From then on keys choose the brush, a left
 * press turns its screen point into a world point for paint, and each frame syncs the renderers
 * with the world, which is how an edit becomes visible. Methods ending in Locked expect the caller
 * to hold mu_; ctrlHeld and leave take no lock themselves.
 */
#include "internal/scenes/editor/editor.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <utility>

#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "grevel/render/sprite.h"
#include "internal/domain/save/save.h"
#include "internal/scenes/editormaps/editormaps.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/listscene/listscene.h"

namespace corv::editorscene {

namespace gr = grevel::render;

namespace {

// The renderers' selection: the editor never selects.
const renderer::Selection& noSelection() {
  // Made on first use and then shared by the unit and the building sync of each frame.
  static const renderer::Selection none;
  return none;
}

int64_t systemUnixNow() { return static_cast<int64_t>(std::time(nullptr)); }

// The squared distance from (x, y) to (ax, ay) when it is within the erase reach.
bool nearAnchor(double ax, double ay, double x, double y, double& d2) {
  const double dx = ax - x, dy = ay - y;
  d2 = dx * dx + dy * dy;
  // Squares are compared, which saves the root and keeps the edge inside: 20 units off gives 400
  // <= 400. d2 is written even when the answer is false, so look at the result first.
  return d2 <= kEraseReach * kEraseReach;
}

// The ID of the entity of m nearest (x, y) within the erase reach, its anchor given by anchor;
// 0 for none. The map runs in ascending ID order, so a tie keeps the lowest ID.
template <typename Map, typename Anchor>
uint64_t nearest(const Map& m, double x, double y, Anchor anchor) {
  uint64_t best = 0;
  double bestD2 = 0;
  for (const auto& [id, e] : m) {
    double d2 = 0;
    const auto [ax, ay] = anchor(e);
    // best == 0 lets the first entity in reach through; bestD2 still holds 0 then, and no distance
    // is smaller than that.
    if (nearAnchor(ax, ay, x, y, d2) && (best == 0 || d2 < bestD2)) {
      best = id;
      bestD2 = d2;
    }
  }
  return best;
}

}  // namespace

const std::array<std::string, kBrushCount> brushNames = {
    "None", "Energy Node", "Biomass Node", "Player Worker", "Player HQ", "Enemy Worker", "Enemy HQ", "Erase",
};

std::string mapsDir() { return editormaps::mapsDir(); }

std::string mapName(int64_t unixSeconds) { return fmt::format("map-{}.json", unixSeconds); }

// Relies on the key codes 30 to 35 and the brushes 1 to 6 running in the same order: code 33 gives
// 33 - 30 + 1 = 4, the player's headquarters. Reordering the enum changes what the keys do.
int brushForKey(uint32_t code) {
  if (code >= kKey1 && code <= kKey6) return static_cast<int>(code - kKey1) + 1;
  if (code == kKeyX) return BrushErase;
  return -1;
}

bool paint(world::World& w, int b, double x, double y) {
  switch (b) {
    case BrushEnergyNode:
      w.SpawnNode(resource::ResourceType::Energy, x, y, kNodeAmount);
      return true;
    case BrushBiomassNode:
      w.SpawnNode(resource::ResourceType::Biomass, x, y, kNodeAmount);
      return true;
    case BrushPlayerWorker:
      w.SpawnUnit(unit::UnitType::Wrenchling, 0, x, y);
      return true;
    case BrushPlayerHQ:
      // Finished at once, because no simulation runs here that could build it up.
      w.CompleteBuilding(w.SpawnBuilding(building::BuildingType::Foundry, 0, x, y));
      return true;
    case BrushEnemyWorker:
      w.SpawnUnit(unit::UnitType::Mite, 1, x, y);
      return true;
    case BrushEnemyHQ:
      w.CompleteBuilding(w.SpawnBuilding(building::BuildingType::EggSac, 1, x, y));
      return true;
    case BrushErase:
      return eraseAt(w, x, y);
    default:
      // BrushNone ends here, as does a number outside the enum: the world stays as it was.
      return false;
  }
}

// Each step returns as soon as it has removed something, so entities lying on one another take one
// click each. A nearer node doesn't win over a unit that is in reach.
bool eraseAt(world::World& w, double x, double y) {
  if (uint64_t id = nearest(w.Units, x, y,
                            [](const unit::Unit& u) {
                              return std::pair{u.X, u.Y};
                            });
      id != 0) {
    w.RemoveUnit(id);
    return true;
  }
  if (uint64_t id = nearest(w.Buildings, x, y,
                            [](const building::Building& b) {
                              return std::pair{b.X, b.Y};
                            });
      id != 0) {
    w.Buildings.erase(id);
    // Producers is keyed by the building's ID, so the same id drops its production entry.
    w.Producers.erase(id);
    return true;
  }
  if (uint64_t id = nearest(w.Nodes, x, y,
                            [](const resource::Node& n) {
                              return std::pair{n.X, n.Y};
                            });
      id != 0) {
    w.Nodes.erase(id);
    return true;
  }
  return false;
}

// The ID counter is not reset, so what is placed afterwards continues the numbering.
void clearEntities(world::World& w) {
  w.Units.clear();
  w.Buildings.clear();
  w.Nodes.clear();
}

// ---- the run ----------------------------------------------------------------------------------

bool run::ctrlHeld() const {
  // Without a key state neither Ctrl key counts as held, which turns off saving and clearing.
  if (ctx_ == nullptr || ctx_->State == nullptr) return false;
  return ctx_->State->IsDown(kLeftCtrl) || ctx_->State->IsDown(kRightCtrl);
}

void run::setBrushLocked(int b) {
  // Keeps brush_ a valid index into brushNames, which brushLine uses without a check of its own.
  if (b < 0 || b >= kBrushCount) return;
  brush_ = b;
  if (brushText_ != nullptr) brushText_->SetString("Brush: " + brushNames[static_cast<size_t>(b)]);
}

void run::setStatusLocked(std::string s) {
  status_ = std::move(s);
  // The text is null when its font could not be had; status_ then still answers status().
  if (statusText_ != nullptr) statusText_->SetString(status_);
}

void run::saveLocked() {
  const int64_t now = opts_.unixNow ? opts_.unixNow() : systemUnixNow();
  const std::string name = mapName(now);
  save::Snapshot s;
  s.Label = std::string(save::kCustomMapLabel);
  // The record holds the edited world only while it is written; it comes back whatever happens.
  s.World = std::move(world_);
  // world_ is null during this call, so nothing may read it before the next line puts it back. The
  // lock held by the caller keeps the other handlers out meanwhile.
  auto r = save::SaveSnapshot(s, save::JoinPath(mapsDir(), name));
  world_ = std::move(s.World);
  setStatusLocked(r.ok() ? "Saved: " + name : "save failed: " + r.error().Message());
}

void run::leave() {
  if (ctx_ != nullptr && ctx_->Window != nullptr) ctx_->Window->GoToScene("editor_map_list");
}

void run::press(double x, double y, int button) {
  if (button != grevel::mouse::ButtonLeft) return;
  std::scoped_lock l(mu_);
  // Tested on the screen point, before the view's offset is added, and both coordinates must lie
  // inside: (300, 400) is below the panel and places.
  if (x < kPanelReach && y < kPanelReach) return;
  double wx = x, wy = y;
  if (ctx_ != nullptr && ctx_->Window != nullptr) {
    // The view's corner is added to get world units: a press at (960, 540) with the view at (200,
    // 100) lands on (1160, 640).
    const auto vp = ctx_->Window->Viewport();
    wx += static_cast<double>(vp.X());
    wy += static_cast<double>(vp.Y());
  }
  paint(*world_, brush_, wx, wy);
}

void run::key(uint32_t code) {
  // Handled before the lock, so Esc leaves even while start or a save holds it. leave needs only
  // ctx_, which start sets before it binds the keys.
  if (code == kKeyEsc) {
    leave();
    return;
  }
  std::scoped_lock l(mu_);
  // Brush keys come first and ignore Ctrl, so Ctrl+X picks the eraser as well. S and N without
  // Ctrl match no branch.
  if (int b = brushForKey(code); b >= 0) {
    setBrushLocked(b);
  } else if (code == kKeyS && ctrlHeld()) {
    saveLocked();
  } else if (code == kKeyN && ctrlHeld()) {
    clearEntities(*world_);
    setStatusLocked("New map");
  }
}

void run::frame(double dt) {
  std::scoped_lock l(mu_);
  // The view used when there is no window: 1920 × 1080 at the world's origin.
  int64_t vx = 0, vy = 0, sw = 1920, sh = 1080;
  if (ctx_ != nullptr) {
    // The camera steps before the viewport is read, so the ground is culled for the view as it
    // stands after that step.
    if (cam_ != nullptr) cam_->Update(*ctx_, dt);
    if (ctx_->Window != nullptr) {
      const auto vp = ctx_->Window->Viewport();
      const auto b = ctx_->Window->Bounds();
      vx = vp.X();
      vy = vp.Y();
      sw = b.X();
      sh = b.Y();
    }
  }
  if (terrain_ != nullptr) {
    terrain_->Cull(static_cast<int>(vx), static_cast<int>(vy), static_cast<int>(sw), static_cast<int>(sh));
  }
  // The renderers and the world are used without a null check: start holds mu_ until all of them
  // are made, and a frame delivered earlier waits for it.
  nodes_->Sync(world_->Nodes);
  units_->Sync(world_->Units, noSelection());
  buildings_->Sync(world_->Buildings, noSelection());
}

int run::brush() const {
  std::scoped_lock l(mu_);
  return brush_;
}

std::string run::brushLine() const {
  std::scoped_lock l(mu_);
  return brushText_ != nullptr ? brushText_->StringLiteral()
                               : "Brush: " + brushNames[static_cast<size_t>(brush_)];
}

std::string run::status() const {
  std::scoped_lock l(mu_);
  return statusText_ != nullptr ? statusText_->StringLiteral() : status_;
}

// f runs under mu_, which is not recursive: calling brush, brushLine, status or inspect from
// inside it would block for good. The references are not protected once f has returned.
void run::inspect(
    const std::function<void(const world::World&, const renderer::NodeRenderer&,
                             const renderer::UnitRenderer&, const renderer::BuildingRenderer&)>& f) const {
  std::scoped_lock l(mu_);
  f(*world_, *nodes_, *units_, *buildings_);
}

void run::waitBound() const {
  // Takes no lock, on purpose: a handler waiting for mu_ could hold up the binding waited for
  // here. start fills bindings_ before its first call, and nothing changes it later.
  for (const auto& b : bindings_) b.Bound.Wait();
}

std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, Options opts) {
  auto r = std::make_shared<run>();
  r->ctx_ = ctx;
  r->opts_ = std::move(opts);
  // The handlers are bound first, so that no key pressed while the scene is built is lost; each
  // waits for this lock, held until everything stands.
  std::unique_lock building(r->mu_);
  if (ctx->Handler != nullptr) {
    auto& h = *ctx->Handler;
    namespace ev = grevel::event;
    // The handlers hold the run: it lives as long as they stay bound.
    for (uint32_t code : {30u, 31u, 32u, 33u, 34u, 35u, kKeyX, kKeyEsc, kKeyN, kKeyS}) {
      // 30 to 35 are kKey1 to kKey6. A code missing from this list never reaches key, so a new
      // shortcut has to be added in both places.
      r->bindings_.push_back(
          ev::GlobalBind<grevel::key::Event>(h, grevel::key::Down(code), [r, code](grevel::key::Event) {
            r->key(code);
            return ev::ResponseKeep;
          }));
    }
    r->bindings_.push_back(
        ev::GlobalBind<grevel::mouse::EventPtr>(h, grevel::mouse::Press, [r](grevel::mouse::EventPtr e) {
          if (e != nullptr) r->press(e->X(), e->Y(), e->Button);
          return ev::ResponseKeep;
        }));
    r->bindings_.push_back(ev::GlobalBind<ev::EnterPayload>(h, ev::Enter, [r](ev::EnterPayload p) {
      r->frame(std::chrono::duration<double>(p.SinceLastFrame).count());
      return ev::ResponseKeep;
    }));
  }

  // The map handed over by the list, or a blank one. A record without a world opens blank.
  if (auto snap = handover::TakeEditorMap(); snap != nullptr && snap->World != nullptr) {
    // Only the world is taken over; the record's other fields go with snap. A later save makes a
    // new record, under a name drawn from the clock.
    r->world_ = std::move(snap->World);
  } else {
    r->world_ = world::New();
  }
  world::World& w = *r->world_;
  // The view may roam the whole edited world, whatever its size.
  r->cam_ = camera::New(w.WorldW, w.WorldH);
  r->cam_->Init(ctx);
  r->terrain_ = renderer::DrawTerrain(ctx, w, 0, 0, r->opts_.terrain);
  r->nodes_ = renderer::NewNodeRenderer(ctx);
  r->units_ = renderer::NewUnitRenderer(ctx);
  r->buildings_ = renderer::NewBuildingRenderer(ctx);

  // The panel, on the screen stack: never moved by the camera.
  std::vector<std::pair<gr::RenderablePtr, int64_t>> pending;
  auto box = gr::NewColorBoxM(320, 320, gr::Color{0, 0, 0, 200});
  // 20 + 320 = 340, the value of kPanelReach: a panel of another size or place needs that constant
  // changed too.
  box->SetPos(20, 20);
  pending.emplace_back(box, 0);
  auto title = listscene::defaultFont(20, {255, 255, 255, 255});
  auto accent = listscene::defaultFont(16, {255, 214, 140, 255});
  auto help = listscene::defaultFont(15, {200, 206, 214, 255});
  auto note = listscene::defaultFont(16, {170, 236, 190, 255});
  if (title != nullptr) pending.emplace_back(title->NewText("MAP EDITOR", 40, 48), 10);
  if (accent != nullptr) {
    r->brushText_ = accent->NewText("", 40, 78);
    pending.emplace_back(r->brushText_, 10);
  }
  static const std::array<const char*, 5> helpLines = {
      "1 Energy Node   2 Biomass Node", "3 Player Worker 4 Player HQ", "5 Enemy Worker  6 Enemy HQ",
      "X Erase          Click to place", "Ctrl+S Save  Ctrl+N New  Esc Maps"};
  if (help != nullptr) {
    for (size_t i = 0; i < helpLines.size(); i++) {
      pending.emplace_back(help->NewText(helpLines[i], 40, 112 + 22 * static_cast<double>(i)), 10);
    }
  }
  if (note != nullptr) {
    r->statusText_ = note->NewText("", 40, 242);
    pending.emplace_back(r->statusText_, 10);
  }
  // Has to follow the making of brushText_, which starts empty; this call writes the first brush
  // line into it.
  r->setBrushLocked(BrushEnergyNode);

  // Released before waiting for the bindings: a delivery whose handler waits for this lock
  // would hold up the binding.
  building.unlock();
  r->waitBound();
  for (auto& [rp, layer] : pending) (void)ctx->DrawStack->Draw(std::move(rp), {2, layer});
  return r;
}

grevel::scene::Scene SceneDef() {
  grevel::scene::Scene s;
  // The returned run may be dropped here, because the bound handlers share its ownership.
  s.Start = [](std::shared_ptr<grevel::scene::Context> ctx) { (void)start(std::move(ctx)); };
  s.End = grevel::scene::GoTo("editor_map_list");
  return s;
}

}  // namespace corv::editorscene
