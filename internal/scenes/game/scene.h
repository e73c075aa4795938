// The match scene, "game": its start builds the match, the camera, the world renderers and effects,
// the input handler, the HUD and the end-of-match score screen, applies the player's settings and
// binds the scene's handlers; from then on the frame handler does the per-frame work (scene.cpp
// builds, frame.cpp is the frame loop as a list of steps, layers.h what it draws, mode.h what
// differs between a local and an online match).
//
// The per-start state is one record, shared by every handler that the start binds. A handler that
// still runs after the scene ended finds it alive; once `ended` is set, handlers return at once.
//
// Locking. Every key, mouse and frame handler body runs inside the input handler's WithLock; the
// world is read only through the match's read, inside that lock; orders leave after the read; the
// camera's own lock comes after the handler's. Leaving goes through the window without waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "grevel/render/font.h"
#include "grevel/scene/scene.h"
#include "grevel/task/signal.h"
#include "grevel/task/ticker.h"
#include "internal/domain/world/types.h"
#include "internal/engine/camera/camera.h"
#include "internal/engine/hud/help.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/menu.h"
#include "internal/engine/hud/score.h"
#include "internal/engine/input/handler.h"
#include "internal/settings/settings.h"
#include "internal/scenes/game/layers.h"
#include "internal/scenes/game/match.h"
#include "internal/scenes/game/mode.h"
#include "internal/scenes/game/notices.h"
#include "internal/scenes/game/online.h"
#include "internal/scenes/game/pausemenu.h"
#include "internal/scenes/game/tutorial.h"

namespace corv::game {

// What the scene takes from outside; the program uses the defaults, tests give fakes.
struct sceneHooks {
  const grevel::task::TimeSource* Clock =
      nullptr;  // the end's timings and the handler's; null: the machine's
  std::function<std::shared_ptr<match>()> LocalMatch;  // null: newLocalMatch()
  std::string ReplayDir;                               // an online match's replay folder; empty: the default
  // This frame's combat events; null: those the match's client releases.
  std::function<std::vector<state::CombatEvent>(network::GameClient&)> CombatEvents;
  // The environment; null: the process's.
  std::function<const char*(const char*)> Getenv;
  // Makes the HUD inside a world read; null: hud::NewHUD.
  std::function<std::shared_ptr<hud::HUD>(std::shared_ptr<grevel::scene::Context>, const world::World&,
                                          unit::Race)>
      MakeHUD;
  // The Unix time in seconds that names an exported replay; null: the wall clock.
  std::function<int64_t()> UnixSeconds;
};

// The attack alerts' pacing and the rivals already announced as exposed.
struct alertState {
  double cooldown = 0;             // seconds until an attack may be announced again
  std::set<int> announcedExposed;  // never announced twice
};

// The opening objectives of a tutorial match.
struct tutorialState {
  bool active = false;  // a local tutorial match that is not a loaded save
  opening op;
};

// What the frame's world read finds, for the steps after it.
struct frameNews {
  std::string alert;  // empty, "Base under attack" or "Units under attack"
  std::optional<std::pair<double, double>> alertAt;
  openingState opening;
  std::vector<building::BuildingType> built;  // the complete own buildings, while the help is open
  ownedNews owned;
  int winner = -1;
  bool exposed = false;  // a rival was found exposed for the first time
};

// The per-start state of the scene and everything it built.
struct sceneState : std::enable_shared_from_this<sceneState> {
  std::shared_ptr<grevel::scene::Context> ctx;
  sceneHooks hooks;
  std::shared_ptr<match> m;
  std::unique_ptr<matchMode> mode;  // local or online, and how the match stands at its end
  int me = 0;                       // the local player's ID

  // Set once the scene is left (or has ended): handlers still running return at once.
  std::atomic<bool> ended{false};

  // ---- what the match shows ----
  std::shared_ptr<camera::Camera> cam;
  double firstViewX = 0, firstViewY = 0;  // where the camera started
  frameLayers layers;                     // the cursor's overlays and the world's renderers, in frame order
  std::unique_ptr<effectsLayer> effects;  // the combat effects
  renderer::TerrainRenderer* terrain = nullptr;  // the terrain layer's renderer
  std::shared_ptr<input::Handler> handler;
  std::shared_ptr<hud::HUD> hud;
  std::unique_ptr<hud::HelpOverlay> help;
  std::unique_ptr<hud::ScoreScreen> score;
  std::unique_ptr<hud::GameMenu> gameMenu;
  std::shared_ptr<grevel::render::DrawFPS> fps;  // only with CORV_DEBUG_FPS=1

  // ---- shared by the handlers, under the input handler's lock ----
  bool helpSeen = false;
  bool appliedFullscreen = false;
  pauseMenu currentMenu;                          // made afresh at every opening of the menu
  grevel::task::TimePoint quickloadArmedUntil{};  // the end of F9's confirmation window
  std::string recorderRef;  // the recorded replay the export copies; empty when there is none
  // Ends when the last export's copy has finished (or at once when none ran); for tests.
  grevel::task::Signal exportDone = grevel::task::Signal::MakeClosed();
  alertState alerts;
  tutorialState tutorial;
  ownedWatch watch;
  std::chrono::nanoseconds lastRead{0};     // how long the last frame's main world read took
  std::chrono::nanoseconds lastReadCPU{0};  // and the processor time this thread spent in it

  grevel::task::TimePoint now() const;
  bool menuOpen() const { return gameMenu && gameMenu->Open(); }

  // ---- the scene's operations; each runs inside the input handler's lock ----

  // Copies the HUD's overscroll pads and command-card grid into the camera and the input handler.
  void relayout();
  // The pace (local only), the volumes, reduce-flashing, full screen and the interface scale.
  void applySettings(const settings::Settings& st);
  // The Esc chain: the menu steps back, the help closes, the armed state ends, a queued unit is
  // cancelled, a decided match is left; else the menu opens.
  void escape();
  // F1 and the help button: toggles the help overlay; the input is suspended while it is open.
  void toggleHelp();
  // Opens the menu afresh on its main page and suspends the input; a local match pauses.
  void openMenu();
  // Hides the menu; the input stays suspended only while the help is open; a local match resumes.
  void closeMenu();
  // Runs a menu operation on a copy of the settings: a change is stored, saved, applied and
  // clicked; any other action goes to runMenuAction.
  void runMenuOp(const std::function<menuAction(settings::Settings&)>& op);
  void runMenuAction(menuAction a);
  // The scene's left press at a screen point: help tabs, then menu rows, then the top buttons.
  void leftPress(double x, double y);
  // The pointer moved: the menu row under it takes the focus.
  void hover(double x, double y);
  // F9: arms for 3 s, and a second press inside that window loads.
  void quickloadKey();
  void quicksave();
  void quickload();
  void exportReplay();
  void restart();
  void leaveToMenu();
  // The window is closing: the match is closed (its replay flushed) and an online session left.
  void windowClosed();
  // Ends the scene's run and goes to the named scene.
  void leaveTo(const std::string& scene);

  // One frame of frameSeconds (the event's time since the last frame): the steps below, in order.
  void frame(double frameSeconds);

  // ---- the frame's steps (frame.cpp) ----

  void countDownAlerts(double dt);
  // The camera stands still while the menu is open.
  void advanceCamera(double dt);
  void pruneControlGroups();
  // The screen, the cursor and what the input handler has armed or is dragging.
  void readCursor(frameInput& in);
  // The ability ring, the placement ghost and the drag box.
  void refreshCursorOverlays(const frameInput& in);
  // The selection, and the client's units and combat events for this frame.
  void pullClientState(frameInput& in);
  // The command card, the armed slot and the mouse, for the HUD.
  void readCommandCard(frameInput& in);
  // The frame's one world read: every layer and the HUD sync, and the news is gathered.
  frameNews readWorld(const frameInput& in);
  void updateHUD(const world::World& w, const frameInput& in);
  bool noteExposedRivals(const world::World& w);
  openingState observeOpeningState(const world::World& w);
  std::vector<building::BuildingType> completeBuildings(const world::World& w);
  void findAttack(const world::World& w, const frameInput& in, frameNews& news);
  void updateHelp(const frameNews& news, const frameInput& in);
  void updatePauseMenu(const frameInput& in);
  // After the read: culling, then the effects.
  void settleLayers(const frameInput& in);
  void raiseAttackAlert(const frameNews& news);
  void playCommandFeedback();
  void pushHandlerNotices();
  void reportOwnedNews(const ownedNews& owned);
  void runTutorial(const openingState& opening);
  void announceExposure(bool exposed);
  // The mode's end of the match: the banner, the score, the way back.
  void endMatch(const frameInput& in, const frameNews& news);
};

// Whether a location of the owner was attacked by one of the events, and the target's centre: a
// living building of the owner first, else a living unit of the owner.
std::optional<std::pair<double, double>> playerAttackLocation(const world::World& w, int owner,
                                                              const std::vector<state::CombatEvent>& events);

// The frame's time in seconds: 1/60 when the event's time is 0 or less, above 0.25 s, or not a
// number.
double frameStep(double seconds);

// The processor time the calling thread has used.
std::chrono::nanoseconds threadCPU();

// Whether the environment value asks for the frame counter: exactly "1".
bool wantsFrameCounter(const char* value);

// The quicksave's file text: the world, the local player's resources and the opponents' difficulty,
// labelled "Quicksave" and stamped now. Run inside the world's read.
base::Result<std::string> encodeQuicksave(const world::World& w, const resource::PlayerResources& mine,
                                          int difficulty);
// Replaces the "quicksave" slot with text, atomically: a failure leaves the previous file as it was.
base::Result<void> writeQuicksave(std::string_view text);
// Copies the replay at src, streamed in pieces, to "export-<unix>.jsonl" in its folder, or the first
// free of "export-<unix>-2.jsonl", "-3", ...; never over a file that is there. The name taken. A
// copy that fails is removed; the error says so when even that fails.
base::Result<std::string> exportCopy(const std::string& src, int64_t unixSeconds);

// Starts the scene on ctx. Returns the state (none when an online match could not start: the
// scene then already left for "online").
std::shared_ptr<sceneState> start(std::shared_ptr<grevel::scene::Context> ctx, sceneHooks hooks = {});

// Ends the scene's run: handlers return at once from now on. The scene's end routine calls it.
void finish(const std::shared_ptr<sceneState>& s);

// The scene: every way out asks the window for its scene by name; an end asked from outside goes
// to the menu.
grevel::scene::Scene SceneDef();

}  // namespace corv::game
