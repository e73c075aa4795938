// The map editor, "editor": the player places energy and biomass nodes, workers and headquarters
// for two sides on a world, erases them, scrolls over it and saves it with Ctrl+S as a map file
// (a save file labelled "Custom map") in the maps folder. It opens the map the editor map list
// handed over, or a new blank 2000 × 2000 world, and returns to the list with Esc; unsaved
// changes are lost then. The edited world is only drawn and changed by clicks, never simulated.
//
// Threads: the mouse, key and frame handlers run on tasks of their own. The edited world, the
// brush, the status line and the renderers belong to one run and sit behind one lock of that
// run, held for the whole of every handler, so placing, erasing, clearing, saving and the
// renderers' per-frame sync never overlap. The camera is called with that lock held (it takes
// only its own lock beneath it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/font.h"
#include "grevel/scene/scene.h"
#include "internal/domain/world/world.h"
#include "internal/engine/camera/camera.h"
#include "internal/engine/renderer/buildings.h"
#include "internal/engine/renderer/nodes.h"
#include "internal/engine/renderer/terrain.h"
#include "internal/engine/renderer/units.h"

namespace corv::editorscene {

// What a left click places (or erases), and the keys that choose it.
enum Brush : int {
  BrushNone = 0,
  BrushEnergyNode = 1,    // key 1
  BrushBiomassNode = 2,   // key 2
  BrushPlayerWorker = 3,  // key 3: a Wrenchling for player 0
  BrushPlayerHQ = 4,      // key 4: a finished Foundry for player 0
  BrushEnemyWorker = 5,   // key 5: a Mite for player 1
  BrushEnemyHQ = 6,       // key 6: a finished Egg Sac for player 1
  BrushErase = 7,         // key X
};
inline constexpr int kBrushCount = 8;

// The brushes' names, as the brush line shows them.
extern const std::array<std::string, kBrushCount> brushNames;

// What a placed node holds.
inline constexpr int kNodeAmount = 1500;
// Presses inside this square of the screen (the panel and its margin) place nothing.
inline constexpr double kPanelReach = 340;
// How near an entity's anchor an erase click must be, in world units.
inline constexpr double kEraseReach = 20;

// Engine key codes the scene binds.
inline constexpr uint32_t kKey1 = 30, kKey6 = 35, kKeyX = 27, kKeyEsc = 41, kKeyN = 17, kKeyS = 22;
inline constexpr uint32_t kLeftCtrl = 224, kRightCtrl = 228;

// The maps folder the editor saves into (the one the map list lists).
std::string mapsDir();
// "map-<t>.json" for a save at Unix second t.
std::string mapName(int64_t unixSeconds);
// The brush a key chooses; -1 for any other key.
int brushForKey(uint32_t code);

// What a left click with brush b does at world point (x, y): nodes centred there, units and
// structures with their top-left corner there, headquarters finished at once. No placement rule
// is checked. Returns whether the world changed.
bool paint(world::World& w, int b, double x, double y);
// Removes at most one entity whose anchor (a unit's or structure's top-left corner, a node's
// centre) lies within kEraseReach of (x, y): a unit before a structure before a node, and of
// several the nearest (the lowest ID on a tie). Returns whether one was removed.
bool eraseAt(world::World& w, double x, double y);
// Empties the world's units, structures and nodes; everything else stays as it was.
void clearEntities(world::World& w);

// Seams for tests and benchmarks; empty members take the game's own.
struct Options {
  std::function<int64_t()> unixNow;  // the clock that names saved maps
  renderer::TerrainOptions terrain;  // the ground's painters
};

// One run of the scene.
class run {
 public:
  // A mouse press at screen point (x, y): a left press outside the panel applies the brush.
  void press(double x, double y, int button);
  // A pressed key (engine key code).
  void key(uint32_t code);
  // One frame of dt seconds: the camera, the ground's view and the renderers' sync.
  void frame(double dt);

  // ---- read-outs, each under the run's lock ----
  int brush() const;
  std::string brushLine() const;  // as drawn now
  std::string status() const;     // as drawn now; empty at start
  // Calls f with the edited world and the three renderers.
  void inspect(
      const std::function<void(const world::World&, const renderer::NodeRenderer&,
                               const renderer::UnitRenderer&, const renderer::BuildingRenderer&)>& f) const;
  std::shared_ptr<camera::Camera> cameraOf() const { return cam_; }
  std::shared_ptr<renderer::TerrainRenderer> terrain() const { return terrain_; }
  void waitBound() const;

 private:
  friend std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, Options opts);
  bool ctrlHeld() const;
  void setBrushLocked(int b);
  void setStatusLocked(std::string s);
  void saveLocked();
  void leave();

  std::shared_ptr<grevel::scene::Context> ctx_;
  Options opts_;
  mutable std::mutex mu_;
  std::unique_ptr<world::World> world_;
  int brush_ = BrushEnergyNode;
  std::string status_;
  std::shared_ptr<camera::Camera> cam_;
  std::shared_ptr<renderer::TerrainRenderer> terrain_;
  std::unique_ptr<renderer::NodeRenderer> nodes_;
  std::unique_ptr<renderer::UnitRenderer> units_;
  std::unique_ptr<renderer::BuildingRenderer> buildings_;
  std::shared_ptr<grevel::render::Text> brushText_, statusText_;
  std::vector<grevel::event::Binding> bindings_;
};

// The start routine: takes the map handed over (or makes a blank one), draws it with the panel,
// binds the keys, the mouse press and the frame, and returns the run.
std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, Options opts = {});
// The scene: Esc asks the window for the map list, and every end goes there.
grevel::scene::Scene SceneDef();

}  // namespace corv::editorscene
