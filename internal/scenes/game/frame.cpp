// The match scene's frame loop: once a frame, inside the input handler's lock, it moves the camera,
// refreshes the placement ghost, the ability ring and the drag box, syncs every world renderer and
// the HUD inside one world read, turns what the input handler and the world report into effects,
// sounds and notices, runs the tutorial and ends the match once it is decided. It changes nothing in
// the world: orders leave through the input handler.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "internal/domain/unit/unit.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/renderer/teamcolour.h"
#include "internal/scenes/game/scene.h"
#include "internal/scenes/game/score.h"

namespace corv::game {

namespace {

constexpr double kAlertCooldown = 4;     // seconds between two attack alerts
constexpr double kBannerSeconds = 3;     // a local result shows this long before the score
constexpr double kOnlineLeaveAfter = 20;  // an ended online match leaves by itself after this

double secondsBetween(grevel::task::TimePoint a, grevel::task::TimePoint b) {
  return std::chrono::duration<double>(b - a).count();
}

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
  match& mt = *m;
  const double dt = frameStep(frameSeconds);
  if (alertCooldown > 0) alertCooldown -= dt;

  // The camera stands still while the menu is open.
  cam->Freeze(menuOpen());
  if (!menuOpen()) cam->Update(*ctx, dt);

  handler->PruneAfterDeaths();

  const auto [curWX, curWY] = handler->CursorWorld();
  grevel::intgeom::Point2 view{0, 0}, screen{1920, 1080};
  if (ctx->Window) {
    view = ctx->Window->Viewport();
    screen = ctx->Window->Bounds();
  }
  const int vx = static_cast<int>(view.X()), vy = static_cast<int>(view.Y());
  const int sw = static_cast<int>(screen.X()), sh = static_cast<int>(screen.Y());

  // The ability ring.
  if (auto a = handler->PendingAbility()) {
    abilityCursor->Show(vx, vy, curWX, curWY, std::max(a->Ability.Radius, 24.0));
    abilityShown = true;
  } else if (abilityShown) {
    abilityCursor->Hide();
    abilityShown = false;
  }

  // The placement ghost.
  if (const auto [typ, armed] = handler->PendingBuildType(); armed) {
    const auto stats = building::StatsFor(typ);
    bool valid = false;
    mt.read([&](const world::World& w) {
      valid = !w.CanPlaceFor(me, typ, curWX - stats.Width / 2.0, curWY - stats.Height / 2.0).has_value();
    });
    ghost->Update(typ, vx, vy, valid, curWX, curWY);
  } else {
    ghost->Hide();
  }

  // The drag box.
  const input::Handler::DragRect drag = handler->GetDragRect();
  if (drag.ok) {
    const int w = static_cast<int>(std::trunc(drag.maxX - drag.minX));
    const int h = static_cast<int>(std::trunc(drag.maxY - drag.minY));
    if (w > 0 && h > 0) {
      if (!dragBoxShown) {
        (void)(ctx->DrawStack ? ctx->DrawStack : grevel::render::MainDrawStack())->Draw(dragBox, {2, 10});
        dragBoxShown = true;
      }
      dragBox->SetPos(drag.minX - vx, drag.minY - vy);
      dragBox->SetDims(w, h);
    }
  } else if (dragBoxShown) {
    dragBox->SetLayer(grevel::render::UndrawLayer);
    dragBoxShown = false;
  }

  // The selection as the renderers want it.
  renderer::Selection selected;
  for (uint64_t id : mt.player->SelectedIDs()) selected[id] = true;

  // Unit positions and attacks from the client.
  std::vector<network::InterpolatedUnit> interp;
  std::vector<state::CombatEvent> events;
  if (mt.client) {
    interp = mt.client->GetInterpolatedState(dt);
    events = hooks.CombatEvents ? hooks.CombatEvents(*mt.client) : mt.client->GetCombatEvents();
  }
  castBuffer.clear();

  const std::vector<uint64_t> selIDs = mt.player->SelectedIDs();
  const std::vector<ui::RailAction> rail = handler->RailActions();
  const int armedSlot = handler->ArmedSlot(rail);
  const grevel::mouse::Event mouse = grevel::mouse::LatestEvent();
  const double mouseX = mouse.X(), mouseY = mouse.Y();

  std::string alert;
  std::optional<std::pair<double, double>> alertAt;
  openingState openState;
  std::vector<building::BuildingType> built;
  ownedNews owned;
  int winner = -1;
  bool exposed = false;

  const auto readStart = std::chrono::steady_clock::now();
  const auto readCPUStart = threadCPU();
  mt.read([&](const world::World& w) {
    // Units the world no longer holds are not drawn from the client's buffer.
    if (!mt.online() && mt.client) mt.client->ForgetGoneUnits(w);

    units->SetCloakView(renderer::UnitRenderer::BuildCloakView(&w, me));
    units->SetHover(curWX, curWY);
    units->SyncInterpolated(interp, selected, w.Units);
    units->SyncBraces(w.Units);
    units->SyncStatus(&w, selected);
    gut->Sync(w.Units);
    canopy->Sync(w.Canopies ? std::span<const world::Canopy>(*w.Canopies) : std::span<const world::Canopy>(), me);
    nodes->Sync(w.Nodes);
    buildings->Sync(w.Buildings, selected);
    terrain->SyncCreep(w.Creep(), w.PowerFields());
    // The fog renderer sees the world's fog manager for this read only.
    fog->mgr = w.Fog.get();
    fog->Sync(vx, vy, sw, sh);
    fog->mgr = nullptr;
    const std::vector<uint64_t> selNow = mt.player->SelectedIDs();
    waypoints->Sync(&w, selNow, me);

    hud->SetControlGroups(*mt.player);
    hud->SetRail(rail, selIDs);
    hud->SetArmed(armedSlot);
    hud->SetCursor(mouseX, mouseY);
    static const resource::PlayerResources none{};
    auto res = w.Players.find(me);
    hud->Update(w, res == w.Players.end() ? none : res->second, mt.player->SelectedIDs(), vx, vy, sw, sh, dt);

    for (const auto& [pid, r] : w.Players) {
      if (pid == me || !w.IsExposed(pid)) continue;
      if (announcedExposed.insert(pid).second) exposed = true;
    }

    openState = observeOpening(w, me, mt.race);
    openState.grouped = mt.player->GroupSize(1) > 0;
    openState.helpSeen = helpSeen;

    if (help->Open()) {
      for (const auto& [id, b] : w.Buildings) {
        if (b.Alive && b.OwnerID == me && b.IsComplete()) built.push_back(b.Type);
      }
    }

    owned = watch.sync(w, me, dt);
    winner = w.WinnerID;

    const ownedTargets hit = targetsOf(w, me, events);
    bool unitHit = false;
    for (const auto& e : events) {
      if (hit.buildings.count(e.TargetID)) {
        alert = "Base under attack";
        break;
      }
      if (hit.units.count(e.TargetID)) unitHit = true;
    }
    if (alert.empty() && unitHit) alert = "Units under attack";

    if (w.AbilityCasts) castBuffer.assign(w.AbilityCasts->begin(), w.AbilityCasts->end());
    alertAt = locationIn(hit, events);
    hud->SetIdleWorkers(static_cast<int>(w.IdleWorkerIDs(me).size()));
    deaths->Sync(&w, fxr.get());
    glancingFlags = units->GlancingShots(&w, events, std::move(glancingFlags));
    mt.recordMirror(w);
  });
  lastRead = std::chrono::steady_clock::now() - readStart;
  lastReadCPU = threadCPU() - readCPUStart;

  relayout();
  help->Update(built, sw, sh);
  if (menuOpen()) {
    const settings::Settings st = settings::Get();
    gameMenu->Update(sw, sh, st.UIScaleFactor(), currentMenu.View(st));
  }
  terrain->Cull(vx, vy, sw, sh);

  fxr->Update(dt);
  fxr->SetGlancing(glancingFlags);
  fxr->HandleEvents(events, units->GetEntities(), buildings->GetEntities(), units->UnitTypes());
  for (const world::AbilityCast& c : castBuffer) {
    fxr->Blast(grevel::render::Premultiply(renderer::PlayerColor(c.OwnerID)), c.X, c.Y, std::max(c.Radius, 30.0));
  }

  if (alertAt) handler->SetAlertLocation(alertAt->first, alertAt->second);
  if (!alert.empty() && alertCooldown <= 0) {
    hud->PushNotification(alert + "  [Space]");
    if (alertAt) hud->Ping(alertAt->first, alertAt->second);
    audio::PlaySFX(audio::SFXUnderAttack);
    alertCooldown = kAlertCooldown;
  }

  for (const input::CommandFeedback& f : handler->TakeFeedback()) {
    const auto typ = static_cast<command::CommandType>(f.Type);
    fxr->ShowCommand(typ, f.Rejected, f.X, f.Y);
    if (f.Rejected) {
      audio::PlaySFX(audio::SFXError);
      hud->PushNotification(f.Reason.empty() ? "Select a worker first" : f.Reason);
    } else {
      audio::PlaySFX(audio::OrderSFX(typ));
    }
  }
  for (const std::string& n : handler->TakeNotices()) hud->PushNotification(n);

  for (const std::string& line : owned.lines) hud->PushNotification(line);
  if (owned.destroyed || owned.unitLost) {
    audio::PlaySFX(audio::SFXDeath);
  } else if (owned.unitReady) {
    audio::PlaySFX(audio::SFXSpawnUnit);
  } else if (owned.placed) {
    audio::PlaySFX(audio::SFXSpawnBuilding);
  }

  if (tutorialActive && !op.finished()) {
    const auto [prompt, done] = op.update(openState);
    hud->SetObjective(prompt);
    if (done > 0) hud->PushNotification("Objective complete");
  } else {
    hud->SetObjective("");
  }

  if (exposed) hud->PushNotification("Enemy HQ destroyed — their remaining structures are on the minimap");

  if (mt.online()) {
    const network::Lobby lobby = session ? session->Lobby() : network::Lobby{};
    const auto since = mt.client ? mt.client->SinceLastView() : std::chrono::steady_clock::duration{};
    for (const std::string& line : news.update(since, lobby)) hud->PushNotification(line);
    const auto [won, decided] = onlineOutcome(lobby, winner, me);
    if (decided) {
      if (!matchOver) {
        matchWon = won;
        endedAt = now();
        matchOver = true;
      }
      if (lobby.Rated) lastRating = lobby.Rated;
      hud->SetVictoryText(resultTitle(matchWon, lobby.Over && lobby.Draw));
      const std::string rating = RatingLine(lastRating);
      const std::string back = "Press Esc to return to the lobby";
      hud->SetVictoryDetail(rating.empty() ? back : rating + "   —   " + back);
      if (secondsBetween(endedAt, now()) > kOnlineLeaveAfter) leaveOnline(false);
    }
    return;
  }

  if (winner != -1) {
    if (!matchOver) {
      endedAt = now();
      matchOver = true;
    }
    const bool won = winner == me;
    const std::string title = won ? "Victory" : "Defeat";
    const std::string detail = won ? "Every enemy structure destroyed" : "Your last structure has fallen";
    if (secondsBetween(endedAt, now()) < kBannerSeconds) {
      hud->SetVictoryText(title);
      hud->SetVictoryDetail(detail + "   —   Esc to return to the menu");
    } else {
      hud->SetVictoryText("");
      hud->SetVictoryDetail("");
      hud::ScoreView v;
      mt.read([&](const world::World& w) { v = scoreView(w, me, title, detail); });
      score->Show(sw, sh, hud->UIScale(), v);
    }
  }
}

}  // namespace corv::game
