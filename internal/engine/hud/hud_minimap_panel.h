// The minimap panel in the console's left pod, with the camera's box and the rings of an attack
// ping over it, and the click test that turns a point on it into a world point.
#pragma once

#include <memory>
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
  terrainart::Map terrain_;
  minimapArt art_;
  int artSize_ = 0;
  int camW_ = 0;
  int camH_ = 0;
  std::vector<ImagePtr> pingFrames_;  // empty until needed
  double pingX_ = 0;
  double pingY_ = 0;
  double pingLeft_ = 0;
};

}  // namespace corv::hud
