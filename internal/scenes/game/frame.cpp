// The match scene's frame loop: once a frame, inside the input handler's lock, it moves the camera,
// refreshes the placement ghost, the ability ring and the drag box, syncs every world renderer and
// the HUD inside one world read (what can be painted after it is copied there and painted right
// after, in the same frame), turns what the input handler and the world report into effects,
// sounds and notices, runs the tutorial and ends the match once it is decided. It changes nothing in
// the world: orders leave through the input handler.
//
// sceneState::frame is the list of steps; each step is one function below, in the same order.
#include <time.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "grevel/mouse/event.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/audio/audio.h"
#include "internal/scenes/game/scene.h"

namespace corv::game {

namespace {

constexpr double kAlertCooldown = 4;  // seconds between two attack alerts

// The centres of the owner's living buildings and units that the events aim at, by wire ID (the
// events carry the low 16 bits of an entity's ID). An ID that two living entities share names the
// one with the lower ID.
struct ownedTargets {
  std::unordered_map<uint16_t, std::pair<double, double>> buildings;
  std::unordered_map<uint16_t, std::pair<double, double>> units;
};

ownedTargets targetsOf(const world::World& w, int owner, const std::vector<state::CombatEvent>& events) {
  ownedTargets t;
  if (events.empty()) return t;
  std::unordered_set<uint16_t> aimed;
  for (const auto& e : events) aimed.insert(e.TargetID);
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive || b.OwnerID != owner || !aimed.count(static_cast<uint16_t>(id))) continue;
    t.buildings.try_emplace(static_cast<uint16_t>(id), b.X + b.Width / 2.0, b.Y + b.Height / 2.0);
  }
  for (const auto& [id, u] : w.Units) {
    if (!u.Alive || u.OwnerID != owner || !aimed.count(static_cast<uint16_t>(id))) continue;
    t.units.try_emplace(static_cast<uint16_t>(id), u.X + u.Width / 2.0, u.Y + u.Height / 2.0);
  }
  return t;
}

std::optional<std::pair<double, double>> locationIn(const ownedTargets& t,
                                                    const std::vector<state::CombatEvent>& events) {
  for (const auto& e : events) {
    if (auto it = t.buildings.find(e.TargetID); it != t.buildings.end()) return it->second;
  }
  for (const auto& e : events) {
    if (auto it = t.units.find(e.TargetID); it != t.units.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace

std::chrono::nanoseconds threadCPU() {
  timespec ts{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return std::chrono::nanoseconds{0};
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

double frameStep(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 0.25) return 1.0 / 60;
  return seconds;
}

std::optional<std::pair<double, double>> playerAttackLocation(const world::World& w, int owner,
                                                              const std::vector<state::CombatEvent>& events) {
  return locationIn(targetsOf(w, owner, events), events);
}

void sceneState::frame(double frameSeconds) {
  frameInput in;
  in.mt = m.get();
  in.me = me;
  in.dt = frameStep(frameSeconds);
  countDownAlerts(in.dt);
  advanceCamera(in.dt);
  pruneControlGroups();
  readCursor(in);
  refreshCursorOverlays(in);
  pullClientState(in);
  readCommandCard(in);
  const frameNews news = readWorld(in);
  relayout();
  updateHelp(news, in);
  updatePauseMenu(in);
  settleLayers(in);
  raiseAttackAlert(news);
  playCommandFeedback();
  pushHandlerNotices();
  reportOwnedNews(news.owned);
  runTutorial(news.opening);
  announceExposure(news.exposed);
  endMatch(in, news);
}

void sceneState::countDownAlerts(double dt) {
  if (alerts.cooldown > 0) alerts.cooldown -= dt;
}

void sceneState::advanceCamera(double dt) {
  cam->Freeze(menuOpen());
  if (!menuOpen()) cam->Update(*ctx, dt);
}

void sceneState::pruneControlGroups() { handler->PruneAfterDeaths(); }

void sceneState::readCursor(frameInput& in) {
  std::tie(in.cursorX, in.cursorY) = handler->CursorWorld();
  grevel::intgeom::Point2 view{0, 0}, screen{1920, 1080};
  if (ctx->Window) {
    view = ctx->Window->Viewport();
    screen = ctx->Window->Bounds();
  }
  in.vx = static_cast<int>(view.X());
  in.vy = static_cast<int>(view.Y());
  in.sw = static_cast<int>(screen.X());
  in.sh = static_cast<int>(screen.Y());
  in.ability = handler->PendingAbility();
  std::tie(in.buildType, in.buildArmed) = handler->PendingBuildType();
  in.drag = handler->GetDragRect();
}

void sceneState::refreshCursorOverlays(const frameInput& in) {
  for (const auto& l : layers) l->follow(in);
}

void sceneState::pullClientState(frameInput& in) {
  for (uint64_t id : m->player->SelectedIDs()) in.selected[id] = true;
  if (m->client) {
    in.interp = m->client->GetInterpolatedState(in.dt);
    in.events = hooks.CombatEvents ? hooks.CombatEvents(*m->client) : m->client->GetCombatEvents();
  }
  effects->follow(in);
}

void sceneState::readCommandCard(frameInput& in) {
  in.selIDs = m->player->SelectedIDs();
  in.rail = handler->RailActions();
  in.armedSlot = handler->ArmedSlot(in.rail);
  const grevel::mouse::Event mouse = grevel::mouse::LatestEvent();
  in.mouseX = mouse.X();
  in.mouseY = mouse.Y();
}

frameNews sceneState::readWorld(const frameInput& in) {
  frameNews news;
  const auto readStart = std::chrono::steady_clock::now();
  const auto readCPUStart = threadCPU();
  std::optional<int> idleWorkers;
  m->read([&](const world::World& w) {
    mode->beforeSync(*m, w);
    for (const auto& l : layers) l->sync(w, in);
    updateHUD(w, in);
    news.exposed = noteExposedRivals(w);
    news.opening = observeOpeningState(w);
    if (help->Open()) news.built = completeBuildings(w);
    news.owned = watch.sync(w, me, in.dt);
    news.winner = w.WinnerID;
    findAttack(w, in, news);
    idleWorkers = static_cast<int>(w.IdleWorkerIDs(me).size());
    effects->sync(w, in);
    m->recordMirror(w);
  });
  lastRead = std::chrono::steady_clock::now() - readStart;
  lastReadCPU = threadCPU() - readCPUStart;
  // The HUD's pieces that need no world paint after the read, in the order Update keeps.
  hud->Settle();
  if (idleWorkers) hud->SetIdleWorkers(*idleWorkers);
  return news;
}

void sceneState::updateHUD(const world::World& w, const frameInput& in) {
  hud->SetControlGroups(*m->player);
  hud->SetRail(in.rail, in.selIDs);
  hud->SetArmed(in.armedSlot);
  hud->SetCursor(in.mouseX, in.mouseY);
  static const resource::PlayerResources none{};
  auto res = w.Players.find(me);
  hud->ReadWorld(w, res == w.Players.end() ? none : res->second, m->player->SelectedIDs(), in.vx, in.vy,
                 in.sw, in.sh, in.dt);
}

// Whether a rival has lost its last headquarters since the last frame; each is announced once.
bool sceneState::noteExposedRivals(const world::World& w) {
  bool exposed = false;
  for (const auto& [pid, r] : w.Players) {
    if (pid == me || !w.IsExposed(pid)) continue;
    if (alerts.announcedExposed.insert(pid).second) exposed = true;
  }
  return exposed;
}

// Every frame, whether or not the tutorial runs.
openingState sceneState::observeOpeningState(const world::World& w) {
  openingState st = observeOpening(w, me, m->race);
  st.grouped = m->player->GroupSize(1) > 0;
  st.helpSeen = helpSeen;
  return st;
}

std::vector<building::BuildingType> sceneState::completeBuildings(const world::World& w) {
  std::vector<building::BuildingType> built;
  for (const auto& [id, b] : w.Buildings) {
    if (b.Alive && b.OwnerID == me && b.IsComplete()) built.push_back(b.Type);
  }
  return built;
}

// The alert's text (a hit building outranks hit units) and where it happened.
void sceneState::findAttack(const world::World& w, const frameInput& in, frameNews& news) {
  const ownedTargets hit = targetsOf(w, me, in.events);
  bool unitHit = false;
  for (const auto& e : in.events) {
    if (hit.buildings.count(e.TargetID)) {
      news.alert = "Base under attack";
      break;
    }
    if (hit.units.count(e.TargetID)) unitHit = true;
  }
  if (news.alert.empty() && unitHit) news.alert = "Units under attack";
  news.alertAt = locationIn(hit, in.events);
}

void sceneState::updateHelp(const frameNews& news, const frameInput& in) {
  help->Update(news.built, in.sw, in.sh);
}

// The panel paints only while the menu is open.
void sceneState::updatePauseMenu(const frameInput& in) {
  if (!menuOpen()) return;
  const settings::Settings st = settings::Get();
  gameMenu->Update(in.sw, in.sh, st.UIScaleFactor(), currentMenu.View(st));
}

void sceneState::settleLayers(const frameInput& in) {
  for (const auto& l : layers) l->settle(in);
  effects->settle(in);
}

// Space jumps to the latest attack whatever the cooldown; the notice, ping and sound are paced.
void sceneState::raiseAttackAlert(const frameNews& news) {
  if (news.alertAt) handler->SetAlertLocation(news.alertAt->first, news.alertAt->second);
  if (news.alert.empty() || alerts.cooldown > 0) return;
  hud->PushNotification(news.alert + "  [Space]");
  if (news.alertAt) hud->Ping(news.alertAt->first, news.alertAt->second);
  audio::PlaySFX(audio::SFXUnderAttack);
  alerts.cooldown = kAlertCooldown;
}

void sceneState::playCommandFeedback() {
  for (const input::CommandFeedback& f : handler->TakeFeedback()) {
    const auto typ = static_cast<command::CommandType>(f.Type);
    effects->fxr->ShowCommand(typ, f.Rejected, f.X, f.Y);
    if (f.Rejected) {
      audio::PlaySFX(audio::SFXError);
      hud->PushNotification(f.Reason.empty() ? "Select a worker first" : f.Reason);
    } else {
      audio::PlaySFX(audio::OrderSFX(typ));
    }
  }
}

void sceneState::pushHandlerNotices() {
  for (const std::string& n : handler->TakeNotices()) hud->PushNotification(n);
}

// The lines, then at most one sound.
void sceneState::reportOwnedNews(const ownedNews& owned) {
  for (const std::string& line : owned.lines) hud->PushNotification(line);
  if (owned.destroyed || owned.unitLost) {
    audio::PlaySFX(audio::SFXDeath);
  } else if (owned.unitReady) {
    audio::PlaySFX(audio::SFXSpawnUnit);
  } else if (owned.placed) {
    audio::PlaySFX(audio::SFXSpawnBuilding);
  }
}

void sceneState::runTutorial(const openingState& opening) {
  if (!tutorial.active || tutorial.op.finished()) {
    hud->SetObjective("");
    return;
  }
  const auto [prompt, done] = tutorial.op.update(opening);
  hud->SetObjective(prompt);
  if (done > 0) hud->PushNotification("Objective complete");
}

// Once a frame at most, however many rivals became exposed in it.
void sceneState::announceExposure(bool exposed) {
  if (exposed) hud->PushNotification("Enemy HQ destroyed — their remaining structures are on the minimap");
}

void sceneState::endMatch(const frameInput& in, const frameNews& news) { mode->end(*this, in, news.winner); }

}  // namespace corv::game
