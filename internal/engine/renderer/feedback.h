// Order feedback: what an order will do or has done.
//
// Command markers (a diamond shrinking in four steps where an order was given, coloured by the
// order's type; the combat effects keep them), order lines from the selected units through
// their queued orders with a selected structure's rally line, pole and flag, the translucent
// placement ghost of a structure about to be built, and the targeting ring of an armed ability.
//
// Markers and order lines live on the world stack (layer 30); the ghost and the ability ring on
// the screen stack (layer 10), placed at their world point minus the viewport's corner. All run
// on the match scene's frame handler, one call at a time, with no lock of their own; the order
// lines inside the world read. The ghost pictures are cached for the process and touched only
// by that handler.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "grevel/render/drawstack.h"
#include "grevel/render/sprite.h"
#include "grevel/scene/scene.h"
#include "internal/domain/building/building.h"
#include "internal/domain/command/command.h"
#include "internal/domain/world/world.h"
#include "internal/engine/draw/sprites.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::renderer {

// ---- command markers -----------------------------------------------------------------------------

// The marker's colour (premultiplied): dim red for any rejected order, else by type.
Pixel markerColor(command::CommandType t, bool rejected);
// Half-sizes 22, 18, 13, 8 for steps 0..3.
int markerRadius(int step);
// The step of a marker elapsed seconds old: four steps over 0.45 s.
int markerStep(double elapsed);
// A diamond inscribed in a 2h square, four one-pixel-thick lines in the colour, at (0, 0).
std::shared_ptr<grevel::render::CompositeR> newMarkerRing(int h, Pixel c);

// ---- order lines ----------------------------------------------------------------------------------

// The colour of a queued order's line (premultiplied).
Pixel waypointColor(command::CommandType t);
// The rally line, pole and flag colour.
inline constexpr Pixel rallyColour{166, 140, 53, 170};
// The point an order leads to for a unit of half size (halfW, halfH); none for orders without
// one or whose target is gone.
std::optional<std::pair<double, double>> orderPoint(const world::World& w, const command::Command& c,
                                                    double halfW, double halfH);

class WaypointRenderer {
 public:
  explicit WaypointRenderer(std::shared_ptr<grevel::scene::Context> ctx);

  // Inside the world read: redraws the lines on every fourth call. selected is the local
  // selection in selection order; viewer the local player.
  void Sync(const world::World* w, std::span<const uint64_t> selected, int viewer);

  const std::vector<grevel::render::RenderablePtr>& lines() const { return lines_; }
  int frame() const { return frame_; }

 private:
  void drawRally(const world::World& w, const building::Building& b);
  void drawLine(double x0, double y0, double x1, double y1, Pixel c);
  void drawOn(const grevel::render::RenderablePtr& r);

  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::vector<grevel::render::RenderablePtr> lines_;
  int frame_ = 0;
};

// ---- placement ghost ------------------------------------------------------------------------------

// The footprint box colour: green when the site is valid, red when not (premultiplied).
Pixel translucent(bool valid);

struct ghostPicture {
  std::shared_ptr<const Image> img;  // none for a type without art
  double gx = 0, gy = 0;             // the ground point in the picture
};
// The building's first frame tinted green or red, cached for the process.
ghostPicture ghostImage(building::BuildingType t, bool valid);
// Makes the ghosts' cache, empty (the program's start-up calls it).
void prepareGhostImages();

struct ghostKey {
  building::BuildingType typ = building::BuildingType::EggSac;
  bool valid = false;
  auto operator<=>(const ghostKey&) const = default;
};

class GhostRenderer {
 public:
  explicit GhostRenderer(std::shared_ptr<grevel::scene::Context> ctx);

  // Shows the ghost of type t centred on the cursor's world point (wx, wy); (viewX, viewY) is
  // the viewport's top-left corner.
  void Update(building::BuildingType t, int viewX, int viewY, bool valid, double wx, double wy);
  void Hide();

  const std::shared_ptr<draw::depthSprite>& art() const { return art_; }
  const std::shared_ptr<grevel::render::ColorBoxR>& box() const { return box_; }
  std::optional<ghostKey> artKey() const { return artKey_; }

 private:
  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::shared_ptr<draw::depthSprite> art_;
  std::optional<ghostKey> artKey_;
  std::shared_ptr<grevel::render::ColorBoxR> box_;
  int curW_ = 0, curH_ = 0;
  Pixel curColor_;
};

// ---- ability ring ---------------------------------------------------------------------------------

inline constexpr Pixel abilityRingColour{111, 178, 190, 190};

class AbilityCursor {
 public:
  explicit AbilityCursor(std::shared_ptr<grevel::scene::Context> ctx);

  // The ring of radius max(8, int(r)) centred on the cursor's world point.
  void Show(int viewX, int viewY, double wx, double wy, double r);
  void Hide();

  const std::shared_ptr<grevel::render::Sprite>& ring() const { return ring_; }
  int radius() const { return radius_; }

 private:
  std::shared_ptr<grevel::render::DrawStack> stack_;
  std::shared_ptr<grevel::render::Sprite> ring_;
  int radius_ = 0;
};

}  // namespace corv::renderer
