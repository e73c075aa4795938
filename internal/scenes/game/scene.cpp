#include "internal/scenes/game/scene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "grevel/event/bus.h"
#include "grevel/key/events.h"
#include "grevel/render/drawstack.h"
#include "internal/domain/building/building.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/fx/effects.h"
#include "internal/engine/fx/layer.h"
#include "internal/engine/renderer/teamcolour.h"
#include "internal/scenes/handover/handover.h"

namespace corv::game {

namespace {

// Key codes (USB HID usage numbers) of the scene's own bindings.
constexpr uint32_t kKeyEsc = 41;

std::mutex nextMu;
std::string next = "menu";
// The run of the scene now under way, for its end routine.
std::weak_ptr<sceneState> current;

void setNext(std::string s) {
  std::scoped_lock l(nextMu);
  next = std::move(s);
}

void logLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

bool isHeadquarters(building::BuildingType t) {
  return t == building::BuildingType::EggSac || t == building::BuildingType::BoneMarrow ||
         t == building::BuildingType::Foundry;
}

class realOnlineSession final : public onlineSession {
 public:
  explicit realOnlineSession(std::shared_ptr<network::Session> s) : s_(std::move(s)) {}
  network::Lobby Lobby() const override { return s_->Lobby(); }
  std::shared_ptr<network::GameClient> Client() const override { return s_->Client; }
  void Leave() override { s_->Leave(); }
  void Close() override { s_->Close(); }

 private:
  std::shared_ptr<network::Session> s_;
};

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
  return grevel::event::GlobalBind<grevel::key::Event>(
      *s->ctx->Handler, grevel::key::Down(code), [s, fn = std::move(fn)](grevel::key::Event) {
        if (s->ended.load()) return grevel::event::ResponseKeep;
        s->handler->WithLock([&] {
          if (!s->ended.load()) fn(*s);
        });
        return grevel::event::ResponseKeep;
      });
}

}  // namespace

std::shared_ptr<onlineSession> onlineSessionFor(std::shared_ptr<network::Session> s) {
  if (!s) return nullptr;
  return std::make_shared<realOnlineSession>(std::move(s));
}

std::string nextScene() {
  std::scoped_lock l(nextMu);
  return next;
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
  if (!m->online()) {
    if (m->server) m->server->SetPace(st.Pace());
    if (m->client) m->client->SetPace(st.Pace());
  }
  audio::UpdateVolume();
  fx::SetReduceFlashing(st.ReduceFlashing);
  if (st.Fullscreen != appliedFullscreen) {
    appliedFullscreen = st.Fullscreen;
    if (ctx->Window) (void)ctx->Window->SetFullScreen(st.Fullscreen);
  }
  hud->SetUIScale(st.UIScaleFactor());
}

void sceneState::escape() {
  if (help && help->Open()) {
    help->Close();
    handler->SetSuspended(false);
    return;
  }
  if (handler->CancelPending()) return;
  if (handler->CancelProduction()) return;
  if (matchOver) {
    if (m->online()) {
      leaveOnline(false);
    } else {
      leaveToMenu();
    }
    return;
  }
  openMenu();
}

void sceneState::openMenu() {
  // Until the pause menu stands, the chain's last step leaves the match.
  if (m->online()) {
    leaveOnline(true);
  } else {
    leaveToMenu();
  }
}

void sceneState::leaveTo(const std::string& scene) {
  ended.store(true);
  setNext(scene);
  m->close();
  if (ctx->Window) ctx->Window->NextScene();
}

void sceneState::leaveToMenu() { leaveTo("menu"); }

void sceneState::leaveOnline(bool conceded) {
  if (leaving) return;
  leaving = true;
  const network::Lobby lobby = session ? session->Lobby() : network::Lobby{};
  OnlineResult r;
  r.Won = matchWon && !conceded;
  r.Conceded = conceded;
  r.Draw = lobby.Draw;
  r.Rated = lastRating;
  handover::SetLastOnlineResult(r);
  if (session) {
    if (conceded) {
      session->Leave();
    } else {
      session->Close();
    }
  }
  leaveTo("online");
}

// ---- start ----

std::shared_ptr<sceneState> start(std::shared_ptr<grevel::scene::Context> ctx, sceneHooks hooks) {
  setNext("menu");
  audio::PlayMusic(audio::MusicGame);

  auto s = std::make_shared<sceneState>();
  s->ctx = ctx;
  s->hooks = std::move(hooks);

  bool handed = false;
  std::shared_ptr<onlineSession> session = takeSession(handed);
  if (handed) {
    base::Result<std::shared_ptr<match>> m =
        session ? newOnlineMatch(session, s->hooks.ReplayDir) : base::Error("the online match has not started");
    if (!m.ok()) {
      logLine(fmt::format("online match: {}\n", m.error().Message()));
      // The server would keep the player seated in a match that never shows: leave it.
      if (session) session->Leave();
      setNext("online");
      s->ended.store(true);
      if (ctx->Window) ctx->Window->NextScene();
      return nullptr;
    }
    s->m = std::move(*m);
    s->session = std::move(session);
  } else {
    s->m = s->hooks.LocalMatch ? s->hooks.LocalMatch() : newLocalMatch();
  }
  match& m = *s->m;
  s->me = m.player->ID;
  {
    std::scoped_lock l(nextMu);
    current = s;
  }

  // The camera, the first view and the terrain around it.
  int worldW = 0, worldH = 0;
  const fog::Manager* fogMgr = nullptr;
  m.read([&](const world::World& w) {
    worldW = w.WorldW;
    worldH = w.WorldH;
    s->world = &w;
    fogMgr = w.Fog.get();
    s->firstViewX = w.WorldW / 2.0;
    s->firstViewY = w.WorldH / 2.0;
    for (const auto& [id, b] : w.Buildings) {
      if (b.Alive && b.OwnerID == s->me && isHeadquarters(b.Type)) {
        s->firstViewX = b.X + b.Width / 2.0;
        s->firstViewY = b.Y + b.Height / 2.0;
        break;
      }
    }
    s->terrain = renderer::DrawTerrain(ctx, w, s->firstViewX, s->firstViewY);
  });
  s->cam = camera::New(worldW, worldH);
  s->cam->Init(ctx);

  const settings::Settings st = settings::Get();
  renderer::SetColourSafe(st.ColourSafe);

  s->nodes = renderer::NewNodeRenderer(ctx);
  s->units = renderer::NewUnitRenderer(ctx);
  s->gut = std::make_unique<renderer::GutRenderer>(ctx, *s->units);
  s->canopy = std::make_unique<renderer::CanopyRenderer>(ctx);
  s->buildings = renderer::NewBuildingRenderer(ctx);
  s->effects = fx::EffectsFor(ctx);
  s->fxr = renderer::NewFXRenderer(ctx);
  s->deaths = renderer::NewDeathWatcher(ctx);
  s->deaths->SetViewer(s->me);
  s->deaths->SetMirror(m.online());
  s->fog = std::make_unique<renderer::FogRenderer>(ctx, fogMgr, s->me);

  // The input handler reads the world only through the match.
  s->handler = input::NewHandler(ctx, s->world, m.player, m.sender,
                                 s->hooks.Clock ? *s->hooks.Clock : grevel::task::SystemTime());
  std::weak_ptr<match> weakMatch = s->m;
  s->handler->SetWorldGuard([weakMatch](const std::function<void()>& fn) {
    if (auto mm = weakMatch.lock()) mm->read([&](const world::World&) { fn(); });
  });
  s->handler->Bind();
  s->handler->BindKeyboard();

  m.read([&](const world::World& w) {
    s->hud = s->hooks.MakeHUD ? s->hooks.MakeHUD(ctx, w, m.race) : hud::NewHUD(ctx, w, m.race);
  });
  const auto stack = stackOf(*ctx);
  s->help = std::make_unique<hud::HelpOverlay>(m.race, stack);
  s->handler->WithLock([&] {
    s->hud->SetLocalPlayer(s->me);
    s->handler->SetHUD(s->hud);
    s->hud->PushNotification("F1  Tech tree and controls");
    s->relayout();
    s->handler->CenterOn(s->firstViewX, s->firstViewY);
  });

  s->score = std::make_unique<hud::ScoreScreen>(m.race, stack);
  s->gameMenu = std::make_unique<hud::GameMenu>(m.race, stack);

  s->appliedFullscreen = st.Fullscreen;
  s->handler->WithLock([&] { s->applySettings(st); });

  std::vector<grevel::event::Binding> bindings;
  if (ctx->Handler) bindings.push_back(bindKey(s, kKeyEsc, [](sceneState& ss) { ss.escape(); }));

  s->ghost = std::make_unique<renderer::GhostRenderer>(ctx);
  s->waypoints = std::make_unique<renderer::WaypointRenderer>(ctx);
  s->abilityCursor = std::make_unique<renderer::AbilityCursor>(ctx);

  const char* fpsEnv = s->hooks.Getenv ? s->hooks.Getenv("CORV_DEBUG_FPS") : std::getenv("CORV_DEBUG_FPS");
  if (wantsFrameCounter(fpsEnv)) {
    const int64_t screenW = ctx->Window ? ctx->Window->Bounds().X() : 1920;
    s->fps = grevel::render::NewDrawFPS(0.03, grevel::render::DefaultFont(), static_cast<double>(screenW - 80), 18);
    (void)stack->Draw(s->fps, {2, 10});
  }

  const grevel::render::Pixel fill = renderer::SelectionBoxFill();
  s->dragBox = draw::NewBoxFill(fill.r, fill.g, fill.b, fill.a);

  s->op.steps = openingObjectives(m.race, s->op);
  s->tutorialActive = handover::TutorialMode() && !m.online() && !m.loaded;

  if (ctx->Handler) {
    bindings.push_back(grevel::event::GlobalBind<grevel::event::EnterPayload>(
        *ctx->Handler, grevel::event::Enter, [s](grevel::event::EnterPayload p) {
          if (s->ended.load()) return grevel::event::ResponseKeep;
          const double since = std::chrono::duration<double>(p.SinceLastFrame).count();
          s->handler->WithLock([&] {
            if (!s->ended.load()) s->frame(since);
          });
          return grevel::event::ResponseKeep;
        }));
  }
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
      std::scoped_lock l(nextMu);
      s = current.lock();
      current.reset();
    }
    finish(s);
    return {nextScene(), std::nullopt};
  };
  return sc;
}

}  // namespace corv::game
