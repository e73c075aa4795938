// A headless match frame: a world stepped as the local server steps it, a game client fed by its
// payloads, and every renderer, the effects, the feedback, the HUD and the overlays driven once per
// frame in the match's order, drawn into a picture the way the draw loop draws the three stacks.
// Test and benchmark support only: the match scene runs the real frame loop.
//
// Every clock is injected: one frame is 1/60 s, the world steps 0.05 s at a time, and the effects,
// the renderers, the mist, the blast rings and the terrain all read the driver's clock. With
// Settle before each picture, two runs of one script draw the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grevel/render/image.h"
#include "internal/domain/building/building.h"
#include "internal/domain/command/command.h"
#include "internal/domain/player/player.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hud/menu.h"
#include "internal/engine/hud/score.h"
#include "internal/engine/ui/rail.h"

namespace corv::framedriver {

using Image = grevel::render::Image;

// Where one frame's time went, in seconds of wall time (only the benchmark reads them).
struct FrameTimes {
  double read = 0;  // everything inside the world read
};
struct DrawTimes {
  double total = 0;
  double terrain = 0, world = 0, screen = 0;  // the three stacks
  // Passes inside the world stack: the effects' ground, air and light passes and the mist, each
  // its prepare and its share of the row bands it is drawn in; the rest of the world stack is
  // its sprites, marks and bars.
  double ground = 0, air = 0, light = 0, mist = 0;
  double sprites() const { return world - ground - air - light - mist; }
};

struct Ghost {
  building::BuildingType type = building::BuildingType::EggSac;
  double x = 0, y = 0;  // world point under the cursor
  bool valid = true;
};
struct AbilityRing {
  double x = 0, y = 0, r = 0;  // world centre and radius
};
struct DragBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // screen corners
};

class Driver {
 public:
  // The match on w seen from the viewer's seat, the HUD in race's art, at screenW × screenH.
  Driver(std::unique_ptr<world::World> w, int viewer, unit::Race race, int screenW, int screenH);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // The world, for the script to act through the model's own calls between frames.
  world::World& World();
  int Viewer() const;
  player::Player& Player();
  int ScreenW() const;
  int ScreenH() const;

  // One step of 0.05 s, its payload handed to the client and its casts kept for the next frame.
  void Step();
  // One frame of 1/60 s: the steps due at 20 Hz first, then the frame.
  FrameTimes Frame();
  // The frame alone, without stepping the world (the benchmark steps outside its spans).
  FrameTimes FrameOnly();
  // Waits until every terrain chunk under the view is painted and no creep repaint runs.
  void Settle();
  // Waits until the whole map is painted and no painting or repaint task runs.
  void SettleAll();
  // The three stacks drawn into dst (resized to the screen), over a black ground.
  DrawTimes Draw(Image& dst);
  // Seconds of game time the driver's clock has run.
  double Clock() const;

  // ---- what the viewer does; read by every frame ----
  int camX = 0, camY = 0;           // the view's top-left in world pixels
  double cursorX = 0, cursorY = 0;  // the pointer on the screen
  std::optional<Ghost> ghost;
  std::optional<AbilityRing> ring;
  std::optional<DragBox> drag;
  std::vector<ui::RailAction> rail;
  int armed = -1;
  // Order feedback to show next frame: command type, rejected, world point.
  struct Feedback {
    command::CommandType type = command::CommandType::Move;
    bool rejected = false;
    double x = 0, y = 0;
  };
  std::vector<Feedback> feedback;

  // The HUD and the overlays.
  void Notify(const std::string& text);
  void Ping(double x, double y);
  void Victory(const std::string& text, const std::string& detail);
  void ToggleHelp();
  void ShowMenu(const hud::MenuView& view);
  void HideMenu();
  void ShowScore(const hud::ScoreView& view);
  // The card slot's centre on the screen.
  std::array<double, 2> SlotCentre(int slot) const;
  // The HUD's layout on the screen.
  const hud::hudLayout& HudLayout() const;
  // The world point under the screen point.
  std::array<double, 2> ToWorld(double sx, double sy) const;

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

}  // namespace corv::framedriver
