// Entities: what one thing on screen needs from the engine, in one value. An entity holds a
// caller ID on the bus, a rectangle in world pixels, a renderable on the draw stack and a
// space in one of the shared trees, plus child entities that move with it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grevel/alg/floatgeom/floatgeom.h"
#include "grevel/collision/space.h"
#include "grevel/collision/tree.h"
#include "grevel/event/events.h"
#include "grevel/render/image.h"
#include "grevel/render/mod/mod.h"
#include "grevel/render/renderable.h"
#include "grevel/scene/scene.h"

namespace grevel::entities {

class Entity;
using EntityPtr = std::shared_ptr<Entity>;

// The recipe New works from; every New starts from these defaults.
struct Generator;
using Option = std::function<Generator(Generator)>;

struct Generator {
  floatgeom::Point2 Position{0, 0};
  // Width and height; a negative value extends left or up from Position.
  floatgeom::Point2 Dimensions{1, 1};
  floatgeom::Point2 Speed{0, 0};
  // When set, the entity shares the parent's caller ID instead of registering its own.
  std::shared_ptr<event::Caller> Parent;
  std::optional<render::Color> Color;
  render::RenderablePtr Renderable;
  std::optional<render::mod::Mod> Mod;
  collision::Label Label = 0;
  std::shared_ptr<std::vector<int64_t>> DrawLayers = std::make_shared<std::vector<int64_t>>(1, 0);
  bool UseMouseTree = false;
  bool WithoutCollision = false;
  std::vector<std::vector<Option>> Children;  // each list makes one child
  std::vector<EntityPtr> ExplicitChildren;    // existing entities to adopt
};

class Entity : public event::Caller {
 public:
  event::CallerID CallerID = 0;
  floatgeom::Rect2 Rect;  // Min <= Max on both axes
  floatgeom::Point2 Speed;
  floatgeom::Point2 Delta;
  render::RenderablePtr Renderable;
  std::shared_ptr<collision::Space> Space;
  collision::Tree* Tree = nullptr;
  std::vector<EntityPtr> Children;

  event::CallerID CID() const override { return CallerID; }
  double X() const { return Rect.Min.X(); }
  double Y() const { return Rect.Min.Y(); }
  double W() const { return Rect.W(); }
  double H() const { return Rect.H(); }

  // Moves the renderable, the rectangle, the space and every child together.
  void Shift(floatgeom::Point2 delta);
  void ShiftX(double dx);
  void ShiftY(double dy);
  void ShiftPos(double x, double y) { Shift({x, y}); }
  void SetPos(floatgeom::Point2 p) { Shift(p.Sub(Rect.Min)); }

  // Takes the entity off the screen, out of its tree and off the bus. Children stay, and the
  // caller ID stays registered until the scene ends.
  void Destroy();

  const std::map<std::string, std::string>& Metadata() const { return metadata_; }

 private:
  friend EntityPtr New(std::shared_ptr<scene::Context> ctx, const std::vector<Option>& opts);
  void shiftAxis(int axis, double d);
  void updateSpace();

  std::shared_ptr<scene::Context> ctx_;
  std::map<std::string, std::string> metadata_;
};

EntityPtr New(std::shared_ptr<scene::Context> ctx, const std::vector<Option>& opts = {});

Option WithColor(render::Color c);
Option WithRenderable(render::RenderablePtr r);
// The list is shared, not copied.
Option WithDrawLayers(std::shared_ptr<std::vector<int64_t>> layers);
Option WithDrawLayers(std::vector<int64_t> layers);
Option WithRect(floatgeom::Rect2 r);
Option WithOffset(floatgeom::Point2 p);
Option WithPosition(floatgeom::Point2 p);
Option WithDimensions(floatgeom::Point2 d);
Option WithSpeed(floatgeom::Point2 s);
Option WithParent(std::shared_ptr<event::Caller> parent);
Option WithMod(render::mod::Mod m);
Option WithLabel(collision::Label l);
Option WithUseMouseTree(bool on);
Option WithoutCollision(bool on);
Option WithChild(std::vector<Option> opts);
Option WithChildren(std::vector<std::vector<Option>> children);
Option WithExplicitChildren(std::vector<EntityPtr> children);

}  // namespace grevel::entities
