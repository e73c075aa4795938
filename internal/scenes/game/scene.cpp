#include "internal/scenes/game/scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "grevel/event/bus.h"
#include "grevel/events.h"
#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/task/pool.h"
#include "grevel/render/drawstack.h"
#include "internal/domain/building/building.h"
#include "internal/domain/save/save.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/renderer/teamcolour.h"
#include "internal/scenes/handover/handover.h"
#include "internal/storage/storage.h"

namespace corv::game {

namespace {

// Key codes (USB HID usage numbers) of the scene's own bindings.
constexpr uint32_t kKeyEnter = 40;
constexpr uint32_t kKeyEsc = 41;
constexpr uint32_t kKeyTab = 43;
constexpr uint32_t kKeySpace = 44;
constexpr uint32_t kKeyF1 = 58;
constexpr uint32_t kKeyF5 = 62;
constexpr uint32_t kKeyF9 = 66;
constexpr uint32_t kKeyF10 = 67;
constexpr uint32_t kKeyPause = 72;
constexpr uint32_t kKeyRight = 79;
constexpr uint32_t kKeyLeft = 80;
constexpr uint32_t kKeyDown = 81;
constexpr uint32_t kKeyUp = 82;

// How long a first F9 waits for the second.
constexpr auto kQuickloadWindow = std::chrono::seconds(3);
// The piece of a replay that an export copies at a time.
constexpr size_t kExportChunk = size_t{1} << 20;

std::mutex currentMu;
// The run of the scene now under way, for its end routine.
std::weak_ptr<sceneState> current;

void logLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// The session the online scene handed over, if any: the program's own, or one that a test made.
std::shared_ptr<onlineSession> takeSession(bool& handed) {
  std::any a = handover::TakeOnlineSession();
  handed = a.has_value();
  if (!handed) return nullptr;
  if (auto* s = std::any_cast<std::shared_ptr<network::Session>>(&a)) return onlineSessionFor(*s);
  if (auto* s = std::any_cast<std::shared_ptr<onlineSession>>(&a)) return *s;
  return nullptr;
}

std::shared_ptr<grevel::render::DrawStack> stackOf(const grevel::scene::Context& ctx) {
  return ctx.DrawStack ? ctx.DrawStack : grevel::render::MainDrawStack();
}

// Binds a handler of key code's pressed event that runs fn inside the input handler's lock,
// unless the scene has ended.
grevel::event::Binding bindKey(const std::shared_ptr<sceneState>& s, uint32_t code,
                               std::function<void(sceneState&)> fn) {
  return grevel::event::GlobalBind<grevel::key::Event>(*s->ctx->Handler, grevel::key::Down(code),
                                                       [s, fn = std::move(fn)](grevel::key::Event) {
                                                         if (s->ended.load())
                                                           return grevel::event::ResponseKeep;
                                                         s->handler->WithLock([&] {
                                                           if (!s->ended.load()) fn(*s);
                                                         });
                                                         return grevel::event::ResponseKeep;
                                                       });
}

// Binds a menu key: it acts only while the game menu is open.
grevel::event::Binding bindMenuKey(const std::shared_ptr<sceneState>& s, uint32_t code,
                                   std::function<void(sceneState&)> fn) {
  return bindKey(s, code, [fn = std::move(fn)](sceneState& ss) {
    if (ss.menuOpen()) fn(ss);
  });
}

// Binds a mouse event's handler that runs fn with the point inside the input handler's lock.
grevel::event::Binding bindMouse(const std::shared_ptr<sceneState>& s,
                                 grevel::event::EventID<grevel::mouse::EventPtr> id,
                                 std::function<void(sceneState&, const grevel::mouse::Event&)> fn) {
  return grevel::event::GlobalBind<grevel::mouse::EventPtr>(
      *s->ctx->Handler, id, [s, fn = std::move(fn)](grevel::mouse::EventPtr e) {
        if (!e || s->ended.load()) return grevel::event::ResponseKeep;
        s->handler->WithLock([&] {
          if (!s->ended.load()) fn(*s, *e);
        });
        return grevel::event::ResponseKeep;
      });
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

base::Result<std::string> encodeQuicksave(const world::World& w, const resource::PlayerResources& mine,
                                          int difficulty) {
  save::Snapshot snap;
  snap.Version = save::kVersion;
  snap.SavedAt = save::Now();
  snap.Label = std::string(save::kQuicksaveLabel);
  snap.Resources = mine;
  snap.Difficulty = difficulty;
  // The snapshot borrows the world for the encoding only: it must never own or free it.
  snap.World.reset(const_cast<world::World*>(&w));
  struct giveBack {
    save::Snapshot& s;
    ~giveBack() { (void)s.World.release(); }
  } back{snap};
  return save::Encode(snap);
}

base::Result<void> writeQuicksave(std::string_view text) {
  auto path = save::SlotPath(save::kQuicksaveSlot);
  if (!path.ok()) return path.error();
  return storage::WriteFile(*path, text);
}

base::Result<std::string> exportCopy(const std::string& src, int64_t unixSeconds) {
  auto in = storage::Open(src);
  if (!in.ok()) return in.error();
  const std::string dir = folderOf(src);
  std::string name;
  std::unique_ptr<storage::Writer> out;
  // Never over another file: the first free of "export-<unix>.jsonl", "export-<unix>-2.jsonl", ...
  for (int n = 1;; ++n) {
    name = n == 1 ? fmt::format("export-{}.jsonl", unixSeconds)
                  : fmt::format("export-{}-{}.jsonl", unixSeconds, n);
    auto w = storage::CreateExclusive(save::JoinPath(dir, name));
    if (w.ok()) {
      out = std::move(*w);
      break;
    }
    if (!storage::IsExist(w.error()) || n >= 1000) return w.error();
  }
  // From here the name is ours: a copy that fails is removed again, or the replay library would
  // list the half file as a damaged replay.
  const auto fail = [&](const base::Error& err) -> base::Result<std::string> {
    out.reset();
    if (auto r = storage::Remove(save::JoinPath(dir, name)); !r.ok()) {
      return base::Wrapf(err, "{} (the partial copy {} is left behind: {})", err.Message(), name,
                         r.error().Message());
    }
    return err;
  };
  std::string buf(kExportChunk, '\0');
  for (;;) {
    auto got = (*in)->Read(buf.data(), buf.size());
    if (!got.ok()) return fail(got.error());
    if (*got == 0) break;
    if (auto r = out->Write(std::string_view(buf.data(), *got)); !r.ok()) return fail(r.error());
  }
  if (auto r = out->Close(); !r.ok()) return fail(r.error());
  (void)(*in)->Close();
  return name;
}

bool wantsFrameCounter(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

grevel::task::TimePoint sceneState::now() const {
  return (hooks.Clock ? *hooks.Clock : grevel::task::SystemTime()).Now();
}

// ---- the scene's operations ----

void sceneState::relayout() {
  const hud::HUD::Pads p = hud->Overscroll();
  cam->SetOverscroll(p.left, p.top, p.right, p.bottom);
  handler->SetOverscroll(p.left, p.top, p.right, p.bottom);
  handler->SetRailRegion(hud->RailRegion());
}

void sceneState::applySettings(const settings::Settings& st) {
  mode->applyPace(*m, st.Pace());
  audio::UpdateVolume();
  fx::SetReduceFlashing(st.ReduceFlashing);
  if (st.Fullscreen != appliedFullscreen) {
    appliedFullscreen = st.Fullscreen;
    if (ctx->Window) (void)ctx->Window->SetFullScreen(st.Fullscreen);
  }
  hud->SetUIScale(st.UIScaleFactor());
}

void sceneState::escape() {
  if (menuOpen()) {
    runMenuAction(currentMenu.Back());
    return;
  }
  if (help && help->Open()) {
    help->Close();
    handler->SetSuspended(false);
    return;
  }
  if (handler->CancelPending()) return;
  if (handler->CancelProduction()) return;
  if (mode->over) {
    mode->leave(*this, false);
    return;
  }
  openMenu();
}

void sceneState::toggleHelp() {
  helpSeen = true;
  help->Toggle();
  // The open menu keeps the input suspended too: clicks on it must never reach the world.
  handler->SetSuspended(help->Open() || menuOpen());
}

void sceneState::openMenu() {
  currentMenu = pauseMenu{};
  currentMenu.online = mode->online();
  gameMenu->Show();
  handler->SetSuspended(true);
  mode->menuShown(*m, true);
}

void sceneState::closeMenu() {
  gameMenu->Hide();
  handler->SetSuspended(help && help->Open());
  mode->menuShown(*m, false);
}

void sceneState::runMenuOp(const std::function<menuAction(settings::Settings&)>& op) {
  settings::Settings st = settings::Get();
  const menuAction a = op(st);
  if (a != actChanged) {
    runMenuAction(a);
    return;
  }
  settings::Set(st);
  (void)settings::Save();  // the change applies all the same
  applySettings(st);
  audio::PlaySFX(audio::SFXClick);
}

void sceneState::runMenuAction(menuAction a) {
  switch (a) {
    case actResume:
      closeMenu();
      return;
    case actHelp:
      closeMenu();
      helpSeen = true;
      if (!help->Open()) help->Toggle();
      handler->SetSuspended(true);
      return;
    case actQuicksave:
      closeMenu();
      quicksave();
      return;
    case actQuickload:
      closeMenu();
      quickload();
      return;
    case actRestart:
      closeMenu();
      restart();
      return;
    case actExportReplay:
      closeMenu();
      exportReplay();
      return;
    case actLeave:
      closeMenu();
      mode->leave(*this, true);
      return;
    default:
      return;  // the menu stays open
  }
}

void sceneState::leftPress(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  const int px = static_cast<int>(x), py = static_cast<int>(y);
  if (help->Open()) {
    if (const hud::HelpOverlay::Tab t = help->TabAt(px, py); t.ok) {
      help->SetPage(t.page);
      return;
    }
  }
  if (menuOpen()) {
    const hud::GameMenu::Hit hit = gameMenu->HitTest(px, py);
    if (hit.ok) runMenuOp([&](settings::Settings& st) { return currentMenu.Click(hit.row, hit.arrow, st); });
    return;
  }
  const auto [button, ok] = hud->TopButtonAt(x, y);
  if (!ok) return;
  if (button == hud::TopMenu) {
    if (!mode->over) openMenu();
  } else {
    toggleHelp();
  }
}

void sceneState::hover(double x, double y) {
  if (!menuOpen() || !std::isfinite(x) || !std::isfinite(y)) return;
  const hud::GameMenu::Hit hit = gameMenu->HitTest(static_cast<int>(x), static_cast<int>(y));
  if (hit.ok && hit.row != currentMenu.focus) {
    currentMenu.focus = hit.row;
    currentMenu.confirm = -1;
  }
}

void sceneState::quickloadKey() {
  if (mode->noLoading().empty()) {
    const grevel::task::TimePoint t = now();
    if (t > quickloadArmedUntil) {
      quickloadArmedUntil = t + kQuickloadWindow;
      hud->PushNotification("Press F9 again to load the quicksave");
      return;
    }
  }
  quickload();
}

void sceneState::quicksave() {
  if (const std::string no = mode->noSaving(); !no.empty()) {
    hud->PushNotification(no);
    return;
  }
  // The world is encoded inside the read, so no step changes it half way; the file is written after
  // the read, so the server is not held up by the disk.
  base::Result<std::string> text = base::Error("the match world is not available");
  const int difficulty = static_cast<int>(handover::BotDifficulty());
  m->read([&](const world::World& w) { text = encodeQuicksave(w, resourcesOf(w, me), difficulty); });
  base::Result<void> written = base::Ok();
  if (!text.ok()) {
    written = text.error();
  } else {
    written = writeQuicksave(*text);
  }
  if (!written.ok()) {
    logLine(fmt::format("quicksave failed: {}\n", written.error().Message()));
    hud->PushNotification(fmt::format("Quicksave failed: {}", written.error().Message()));
    return;
  }
  hud->PushNotification("Quicksave");
}

void sceneState::quickload() {
  if (const std::string no = mode->noLoading(); !no.empty()) {
    hud->PushNotification(no);
    return;
  }
  base::Result<save::Snapshot> snap = base::Error("no quicksave");
  if (auto path = save::SlotPath(save::kQuicksaveSlot); path.ok()) {
    snap = save::LoadSnapshot(*path);
  } else {
    snap = path.error();
  }
  // A file without a world would start a new match instead of the saved one.
  if (snap.ok() && !snap->World) snap = base::Error("the quicksave holds no world");
  if (!snap.ok()) {
    logLine(fmt::format("quickload failed: {}\n", snap.error().Message()));
    hud->PushNotification("No quicksave to load");
    return;
  }
  handover::SetPendingSnapshot(std::make_unique<save::Snapshot>(std::move(*snap)));
  leaveTo("game");
}

void sceneState::exportReplay() {
  if (recorderRef.empty()) {
    hud->PushNotification("This match is not being recorded");
    return;
  }
  const std::string src = recorderRef;
  recorderRef.clear();
  // Recording ends here: the copy must hold every line, and the last one whole.
  if (auto r = m->stopRecording(); !r.ok()) {
    logLine(fmt::format("export failed: {}\n", r.error().Message()));
    hud->PushNotification("Replay export failed");
    recorderRef = src;
    return;
  }
  const int64_t unix = hooks.UnixSeconds ? hooks.UnixSeconds() : static_cast<int64_t>(std::time(nullptr));
  const grevel::task::Signal done;
  exportDone = done;
  // A long match's replay is large: the copy runs on a task of its own so the match goes on.
  grevel::task::Go([self = shared_from_this(), src, unix, done] {
    const base::Result<std::string> name = exportCopy(src, unix);
    if (!name.ok()) logLine(fmt::format("export failed: {}\n", name.error().Message()));
    self->handler->WithLock([&] {
      if (name.ok()) {
        self->hud->PushNotification("Replay saved as " + *name);
      } else {
        self->hud->PushNotification("Replay export failed");
        self->recorderRef = src;
      }
    });
    done.Close();
  });
}

void sceneState::restart() {
  // A restart is a fresh match from the same choices, also after a loaded save.
  (void)handover::TakePendingSnapshot();
  leaveTo("game");
}

void sceneState::windowClosed() {
  if (ended.exchange(true)) return;
  // The engine ends without the scene's end routine: close the match now so the replay is flushed
  // whole, and let an online server know the player has gone.
  m->close();
  mode->windowClosed();
}

void sceneState::leaveTo(const std::string& scene) {
  ended.store(true);
  m->close();
  if (ctx->Window) ctx->Window->GoToScene(scene);
}

void sceneState::leaveToMenu() { leaveTo("menu"); }

// ---- start, in its parts ----

namespace {

// The local headquarters' centre, else the middle of the world.
std::pair<double, double> firstView(const world::World& w, int me) {
  for (const auto& [id, b] : w.Buildings) {
    if (b.Alive && b.OwnerID == me && building::IsHQ(b.Type))
      return {b.X + b.Width / 2.0, b.Y + b.Height / 2.0};
  }
  return {w.WorldW / 2.0, w.WorldH / 2.0};
}

// The layers that show the world, made in the order the match has always made them.
struct worldLayers {
  std::unique_ptr<terrainLayer> terrain;
  std::unique_ptr<nodeLayer> nodes;
  std::unique_ptr<unitLayer> units;
  std::unique_ptr<gutLayer> gut;
  std::unique_ptr<canopyLayer> canopy;
  std::unique_ptr<buildingLayer> buildings;
  std::unique_ptr<fogLayer> fog;
};

// The camera on the first view and the terrain around it, then the world's renderers and the
// effects.
worldLayers showWorld(sceneState& s, const settings::Settings& st) {
  const auto& ctx = s.ctx;
  worldLayers l;
  int worldW = 0, worldH = 0;
  s.m->read([&](const world::World& w) {
    worldW = w.WorldW;
    worldH = w.WorldH;
    std::tie(s.firstViewX, s.firstViewY) = firstView(w, s.me);
    l.terrain = std::make_unique<terrainLayer>(renderer::DrawTerrain(ctx, w, s.firstViewX, s.firstViewY));
  });
  s.terrain = l.terrain->renderer();
  s.cam = camera::New(worldW, worldH);
  s.cam->Init(ctx);

  renderer::SetColourSafe(st.ColourSafe);

  l.nodes = std::make_unique<nodeLayer>(renderer::NewNodeRenderer(ctx));
  l.units = std::make_unique<unitLayer>(renderer::NewUnitRenderer(ctx));
  l.gut = std::make_unique<gutLayer>(std::make_unique<renderer::GutRenderer>(ctx, l.units->renderer()));
  l.canopy = std::make_unique<canopyLayer>(std::make_unique<renderer::CanopyRenderer>(ctx));
  l.buildings = std::make_unique<buildingLayer>(renderer::NewBuildingRenderer(ctx));
  std::shared_ptr<fx::Effects> store = fx::EffectsFor(ctx);
  std::unique_ptr<renderer::FXRenderer> fxr = renderer::NewFXRenderer(ctx);
  std::unique_ptr<renderer::DeathWatcher> deaths = renderer::NewDeathWatcher(ctx);
  deaths->SetViewer(s.me);
  deaths->SetMirror(s.mode->online());
  s.effects = std::make_unique<effectsLayer>(std::move(store), std::move(fxr), std::move(deaths),
                                             l.units->renderer(), l.buildings->renderer());
  // The fog manager is the world's: the layer hands it over inside each read.
  l.fog = std::make_unique<fogLayer>(std::make_unique<renderer::FogRenderer>(ctx, nullptr, s.me));
  return l;
}

// The input handler: it reads the world only through the match, and keeps nothing of it.
void takeInput(sceneState& s) {
  const grevel::task::TimeSource& clock = s.hooks.Clock ? *s.hooks.Clock : grevel::task::SystemTime();
  s.handler = input::NewHandler(s.ctx, s.m->player, s.m->sender, clock);
  std::weak_ptr<match> weakMatch = s.m;
  s.handler->SetWorldGuard([weakMatch](const std::function<void(const world::World&)>& fn) {
    if (auto mm = weakMatch.lock()) mm->read(fn);
  });
  s.handler->Bind();
  s.handler->BindKeyboard();
}

// The HUD centred on the first view, the help, the score screen and the menu, with the player's
// settings applied.
void showScreens(sceneState& s, const settings::Settings& st) {
  match& m = *s.m;
  m.read([&](const world::World& w) {
    s.hud = s.hooks.MakeHUD ? s.hooks.MakeHUD(s.ctx, w, m.race) : hud::NewHUD(s.ctx, w, m.race);
  });
  const auto stack = stackOf(*s.ctx);
  s.help = std::make_unique<hud::HelpOverlay>(m.race, stack);
  s.handler->WithLock([&] {
    s.hud->SetLocalPlayer(s.me);
    s.handler->SetHUD(s.hud);
    s.hud->PushNotification("F1  Tech tree and controls");
    s.relayout();
    s.handler->CenterOn(s.firstViewX, s.firstViewY);
  });

  s.score = std::make_unique<hud::ScoreScreen>(m.race, stack);
  s.gameMenu = std::make_unique<hud::GameMenu>(m.race, stack);

  s.appliedFullscreen = st.Fullscreen;
  s.handler->WithLock([&] { s.applySettings(st); });

  s.currentMenu.online = s.mode->online();
  s.recorderRef = m.replayPath();
}

// The scene's keys and mouse handlers, and the window's close; none without an event handler.
std::vector<grevel::event::Binding> bindInput(const std::shared_ptr<sceneState>& s) {
  std::vector<grevel::event::Binding> bindings;
  if (!s->ctx->Handler) return bindings;
  bindings.push_back(bindKey(s, kKeyF1, [](sceneState& ss) { ss.toggleHelp(); }));
  bindings.push_back(bindKey(s, kKeyTab, [](sceneState& ss) { ss.help->NextPage(); }));
  const auto move = [](int d) { return [d](sceneState& ss) { ss.currentMenu.Move(d, settings::Get()); }; };
  const auto step = [](int d) {
    return [d](sceneState& ss) {
      ss.runMenuOp([&](settings::Settings& st) { return ss.currentMenu.Step(d, st); });
    };
  };
  const auto activate = [](sceneState& ss) {
    ss.runMenuOp([&](settings::Settings& st) { return ss.currentMenu.Activate(st); });
  };
  bindings.push_back(bindMenuKey(s, kKeyUp, move(-1)));
  bindings.push_back(bindMenuKey(s, kKeyDown, move(+1)));
  bindings.push_back(bindMenuKey(s, kKeyLeft, step(-1)));
  bindings.push_back(bindMenuKey(s, kKeyRight, step(+1)));
  bindings.push_back(bindMenuKey(s, kKeyEnter, activate));
  bindings.push_back(bindMenuKey(s, kKeySpace, activate));
  bindings.push_back(bindMouse(s, grevel::mouse::Press, [](sceneState& ss, const grevel::mouse::Event& e) {
    if (e.Button == grevel::mouse::ButtonLeft) ss.leftPress(e.X(), e.Y());
  }));
  bindings.push_back(bindMouse(
      s, grevel::mouse::Drag, [](sceneState& ss, const grevel::mouse::Event& e) { ss.hover(e.X(), e.Y()); }));
  bindings.push_back(bindKey(s, kKeyEsc, [](sceneState& ss) { ss.escape(); }));
  for (uint32_t code : {kKeyPause, kKeyF10}) {
    bindings.push_back(bindKey(s, code, [](sceneState& ss) {
      if (!ss.menuOpen() && !ss.mode->over) ss.openMenu();
    }));
  }
  bindings.push_back(bindKey(s, kKeyF5, [](sceneState& ss) {
    if (!ss.menuOpen()) ss.quicksave();
  }));
  bindings.push_back(bindKey(s, kKeyF9, [](sceneState& ss) {
    if (!ss.menuOpen()) ss.quickloadKey();
  }));
  // Closing the window ends the engine without the scene's end: the match is closed here.
  bindings.push_back(
      grevel::event::GlobalBind<grevel::Empty>(*s->ctx->Handler, grevel::OnStop, [s](grevel::Empty) {
        s->handler->WithLock([&] { s->windowClosed(); });
        return grevel::event::ResponseKeep;
      }));
  return bindings;
}

// The frame handler; none without an event handler.
std::optional<grevel::event::Binding> bindFrame(const std::shared_ptr<sceneState>& s) {
  if (!s->ctx->Handler) return std::nullopt;
  return grevel::event::GlobalBind<grevel::event::EnterPayload>(
      *s->ctx->Handler, grevel::event::Enter, [s](grevel::event::EnterPayload p) {
        if (s->ended.load()) return grevel::event::ResponseKeep;
        const double since = std::chrono::duration<double>(p.SinceLastFrame).count();
        s->handler->WithLock([&] {
          if (!s->ended.load()) s->frame(since);
        });
        return grevel::event::ResponseKeep;
      });
}

// The frame counter, with CORV_DEBUG_FPS=1 only.
void showFrameCounter(sceneState& s) {
  const char* fpsEnv = s.hooks.Getenv ? s.hooks.Getenv("CORV_DEBUG_FPS") : std::getenv("CORV_DEBUG_FPS");
  if (!wantsFrameCounter(fpsEnv)) return;
  const int64_t screenW = s.ctx->Window ? s.ctx->Window->Bounds().X() : 1920;
  s.fps =
      grevel::render::NewDrawFPS(0.03, grevel::render::DefaultFont(), static_cast<double>(screenW - 80), 18);
  (void)stackOf(*s.ctx)->Draw(s.fps, {2, 10});
}

// Everything the frame draws, in frame order: the cursor's overlays, then the world from the
// ground up. The overlays are made here, after the screens, as they always were.
void arrangeLayers(sceneState& s, worldLayers world) {
  auto ghost = std::make_unique<placementGhostLayer>(s.ctx);
  auto waypoints = std::make_unique<waypointLayer>(s.ctx);
  auto ring = std::make_unique<abilityRingLayer>(s.ctx);
  showFrameCounter(s);
  auto drag = std::make_unique<dragBoxLayer>(stackOf(*s.ctx));

  s.layers.push_back(std::move(ring));
  s.layers.push_back(std::move(ghost));
  s.layers.push_back(std::move(drag));
  s.layers.push_back(std::move(world.units));
  s.layers.push_back(std::move(world.gut));
  s.layers.push_back(std::move(world.canopy));
  s.layers.push_back(std::move(world.nodes));
  s.layers.push_back(std::move(world.buildings));
  s.layers.push_back(std::move(world.terrain));
  s.layers.push_back(std::move(world.fog));
  s.layers.push_back(std::move(waypoints));
}

// The opening objectives, active in a local tutorial match that is not a loaded save.
void setUpTutorial(sceneState& s) {
  s.tutorial.op.steps = openingObjectives(s.m->race, s.tutorial.op);
  s.tutorial.active = handover::TutorialMode() && !s.mode->online() && !s.m->loaded;
}

}  // namespace

std::shared_ptr<sceneState> start(std::shared_ptr<grevel::scene::Context> ctx, sceneHooks hooks) {
  audio::PlayMusic(audio::MusicGame);

  auto s = std::make_shared<sceneState>();
  s->ctx = ctx;
  s->hooks = std::move(hooks);

  bool handed = false;
  std::shared_ptr<onlineSession> session = takeSession(handed);
  if (handed) {
    base::Result<std::shared_ptr<match>> m = session ? newOnlineMatch(session, s->hooks.ReplayDir)
                                                     : base::Error("the online match has not started");
    if (!m.ok()) {
      logLine(fmt::format("online match: {}\n", m.error().Message()));
      // The server would keep the player seated in a match that never shows: leave it.
      if (session) session->Leave();
      s->ended.store(true);
      if (ctx->Window) ctx->Window->GoToScene("online");
      return nullptr;
    }
    s->m = std::move(*m);
    s->mode = onlineMode(std::move(session));
  } else {
    s->m = s->hooks.LocalMatch ? s->hooks.LocalMatch() : newLocalMatch();
    s->mode = localMode();
  }
  s->me = s->m->player->ID;
  {
    std::scoped_lock l(currentMu);
    current = s;
  }

  const settings::Settings st = settings::Get();
  worldLayers world = showWorld(*s, st);
  takeInput(*s);
  showScreens(*s, st);
  std::vector<grevel::event::Binding> bindings = bindInput(s);
  arrangeLayers(*s, std::move(world));
  setUpTutorial(*s);
  if (auto b = bindFrame(s)) bindings.push_back(std::move(*b));
  for (const auto& b : bindings) b.Bound.Wait();
  return s;
}

void finish(const std::shared_ptr<sceneState>& s) {
  if (!s) return;
  s->ended.store(true);
  // Every way out closes the match first; one that did not (a scene switched from outside) still
  // stops the server and flushes the replay here.
  if (s->m) s->m->close();
}

grevel::scene::Scene SceneDef() {
  grevel::scene::Scene sc;
  sc.Start = [](std::shared_ptr<grevel::scene::Context> ctx) { (void)start(std::move(ctx)); };
  sc.End = []() -> std::pair<std::string, std::optional<grevel::scene::Result>> {
    std::shared_ptr<sceneState> s;
    {
      std::scoped_lock l(currentMu);
      s = current.lock();
      current.reset();
    }
    finish(s);
    return {"menu", std::nullopt};
  };
  return sc;
}

}  // namespace corv::game
