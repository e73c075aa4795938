// The minimap panel in the console's left pod, with the camera's box and the rings of an attack
// ping over it, and the click test that turns a point on it into a world point.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "internal/domain/world/world.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/hud/hud_shared.h"
#include "internal/engine/hud/minimap.h"
#include "internal/engine/terrainart/map.h"

namespace corv::hud {

// The camera box of at least 4 × 4: a dark outline around a two-pixel ring in c.
Image cameraBox(int w, int h, hudart::RGBA c);
// The twelve pictures of the ping's growing, fading ring, each size × size.
std::vector<ImagePtr> pingRings(int size, hudart::RGBA c);

class minimapPanel {
 public:
  // Inside a world read: the world's size and terrain are taken once.
  minimapPanel(hudShared& sh, const world::World& w);

  // Where the terrain picture for a new size is made: inside the sync that needs it (null, the
  // default, so that what a frame shows follows from the calls alone), or aside, on a task handed to
  // post, the map showing without its terrain until a later sync finds the picture done. The picture
  // takes about a second on two processors and many on a busy machine: a frame that made it would
  // hold up everything the frame does, and the world read around it, for as long.
  void makeTerrainAside(std::function<void(std::function<void()>)> post) { post_ = std::move(post); }

  // Rings at world point (x, y) for 2.4 s.
  void ping(double x, double y);
  // Once per frame: the map (repainted every sixth frame of the HUD's count), the camera's box for
  // the view at (camX, camY) of screenW × screenH, and the ping's rings dt seconds on.
  void sync(const world::World& w, int localID, int frame, int camX, int camY, int screenW, int screenH,
            double dt);
  // Forgets the pictures made for the old layout.
  void invalidate();

  // Both edges of the minimap count; a point beside a non-square map clamps to its edge.
  bool worldAt(double x, double y, double& worldX, double& worldY) const;

  double pingLeft() const { return pingLeft_; }
  std::pair<double, double> pingPoint() const { return {pingX_, pingY_}; }
  const draw::panel& panel() const { return *panel_; }
  const draw::swapSprite& camBox() const { return *camBox_; }
  const draw::swapSprite& pingSprite() const { return *ping_; }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
  std::shared_ptr<draw::swapSprite> camBox_;
  std::shared_ptr<draw::swapSprite> ping_;
  int worldW_ = 0;
  int worldH_ = 0;
  // A terrain picture being made aside; the task fills art and sets done under mu.
  struct terrainJob {
    std::mutex mu;
    bool done = false;
    minimapArt art;
  };

  std::shared_ptr<const terrainart::Map> terrain_;
  std::function<void(std::function<void()>)> post_;
  minimapArt art_;
  int artSize_ = 0;
  std::shared_ptr<terrainJob> job_;  // the picture for artSize_ while it is being made aside
  int camW_ = 0;
  int camH_ = 0;
  std::vector<ImagePtr> pingFrames_;  // empty until needed
  double pingX_ = 0;
  double pingY_ = 0;
  double pingLeft_ = 0;
};

}  // namespace corv::hud
