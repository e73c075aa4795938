/*
 * Builds entities from lists of options and keeps an entity's rectangle, renderable, collision
 * space and children in step as it moves. New folds the options into a Generator, then builds the
 * children, the rectangle, the renderable, the caller ID and the space in that order, since later
 * steps read what earlier ones set. Moves go down the whole tree of children.
 */
#include "grevel/entities/entity.h"

#include <cmath>

#include "grevel/dlog/dlog.h"
#include "grevel/render/sprite.h"

namespace grevel::entities {

EntityPtr New(std::shared_ptr<scene::Context> ctx, const std::vector<Option>& opts) {
  Generator g;
  // Options run in list order, so for a plain setter the last one wins, and an offset counts only
  // if it comes after the option that sets the position.
  for (const auto& o : opts) g = o(std::move(g));

  auto e = std::make_shared<Entity>();
  // Children first, placed relative to the parent's final position.
  for (auto childOpts : g.Children) {
    // Appended last so that it adds to whatever position the child's own options chose: a child at
    // (5, 5) under a parent at (100, 50) ends at (105, 55).
    childOpts.push_back(WithOffset(g.Position));
    e->Children.push_back(New(ctx, childOpts));
  }
  for (const auto& c : g.ExplicitChildren) {
    c->Shift(g.Position);
    e->Children.push_back(c);
  }

  for (int axis = 0; axis < 2; ++axis) {
    double d = g.Dimensions[axis];
    // A negative dimension extends back from the position: position 10 with dimension -4 gives Min
    // 6 and Max 10.
    double mn = d < 0 ? g.Position[axis] + d : g.Position[axis];
    e->Rect.Min[axis] = mn;
    e->Rect.Max[axis] = mn + std::fabs(d);
  }
  e->ctx_ = ctx;
  e->Renderable = g.Renderable;
  e->Speed = g.Speed;

  // The colour matters only without a renderable. The box size drops fractions, so a width of 10.7
  // makes a box 10 wide.
  if (!e->Renderable && g.Color) {
    e->Renderable =
        render::NewColorBox(static_cast<int>(e->Rect.W()), static_cast<int>(e->Rect.H()), *g.Color);
  }
  if (g.Mod && e->Renderable) {
    if (auto m = std::dynamic_pointer_cast<render::Modifiable>(e->Renderable)) {
      m->Modify({*g.Mod});
    }
  }
  if (e->Renderable) e->Renderable->SetPos(e->Rect.Min.X(), e->Rect.Min.Y());

  // With a parent, the entity takes over its caller ID instead of registering its own. An ID of 0
  // is logged, but the entity is still built.
  if (g.Parent) {
    e->CallerID = g.Parent->CID();
    if (e->CallerID == 0) dlog::Error("entity created with uninitialized parent caller ID");
  } else {
    e->CallerID = ctx->CallerMap->Register(e.get());
  }

  // Without collision, Tree and Space stay unset, which is what updateSpace and Destroy test for.
  if (!g.WithoutCollision) {
    e->Tree = g.UseMouseTree ? ctx->MouseTree : ctx->CollisionTree;
    e->Space = collision::NewSpace(e->Rect.Min.X(), e->Rect.Min.Y(), e->Rect.W(), e->Rect.H(), e->CallerID);
    e->Space->Label = g.Label;
    e->Tree->Add(e->Space);
  }

  // A renderable without layers is not put on the draw stack here. A failed draw is logged and the
  // entity is returned all the same.
  if (e->Renderable && g.DrawLayers && !g.DrawLayers->empty()) {
    if (auto r = ctx->DrawStack->Draw(e->Renderable, std::span<const int64_t>(*g.DrawLayers)); !r) {
      dlog::Error(r.error());
    }
  }
  return e;
}

void Entity::updateSpace() {
  if (Tree && Space) (void)Tree->UpdateSpace(Space, Rect.Min.X(), Rect.Min.Y(), Rect.W(), Rect.H());
}

void Entity::shiftAxis(int axis, double d) {
  if (Renderable) {
    if (axis == 0) {
      Renderable->ShiftX(d);
    } else {
      Renderable->ShiftY(d);
    }
  }
  Rect.Min[axis] += d;
  Rect.Max[axis] += d;
  updateSpace();
  for (const auto& c : Children) c->shiftAxis(axis, d);
}

// Moves both axes with one tree update per entity, where ShiftX followed by ShiftY would make two.
void Entity::Shift(floatgeom::Point2 delta) {
  if (Renderable) {
    Renderable->ShiftX(delta.X());
    Renderable->ShiftY(delta.Y());
  }
  Rect = Rect.Shift(delta);
  updateSpace();
  for (const auto& c : Children) c->Shift(delta);
}

void Entity::ShiftX(double dx) { shiftAxis(0, dx); }
void Entity::ShiftY(double dy) { shiftAxis(1, dy); }

void Entity::Destroy() {
  if (Renderable) Renderable->Undraw();
  if (Tree && Space) Tree->Remove(Space);
  ctx_->Handler->UnbindAllFrom(CallerID);
}

// The value is captured by copy, so an option can be used for several entities; where it is a
// shared pointer, they all share its target.
#define GREVEL_SETTER(Name, Type, Field) \
  Option Name(Type v) {                  \
    return [v](Generator g) {            \
      g.Field = v;                       \
      return g;                          \
    };                                   \
  }

GREVEL_SETTER(WithRenderable, render::RenderablePtr, Renderable)
GREVEL_SETTER(WithDrawLayers, std::shared_ptr<std::vector<int64_t>>, DrawLayers)
GREVEL_SETTER(WithPosition, floatgeom::Point2, Position)
GREVEL_SETTER(WithDimensions, floatgeom::Point2, Dimensions)
GREVEL_SETTER(WithSpeed, floatgeom::Point2, Speed)
GREVEL_SETTER(WithParent, std::shared_ptr<event::Caller>, Parent)
GREVEL_SETTER(WithLabel, collision::Label, Label)
GREVEL_SETTER(WithUseMouseTree, bool, UseMouseTree)
GREVEL_SETTER(WithoutCollision, bool, WithoutCollision)
GREVEL_SETTER(WithChildren, std::vector<std::vector<Option>>, Children)
GREVEL_SETTER(WithExplicitChildren, std::vector<EntityPtr>, ExplicitChildren)
#undef GREVEL_SETTER

Option WithColor(render::Color c) {
  return [c](Generator g) {
    g.Color = c;
    return g;
  };
}

Option WithMod(render::mod::Mod m) {
  return [m](Generator g) {
    g.Mod = m;
    return g;
  };
}

Option WithDrawLayers(std::vector<int64_t> layers) {
  return WithDrawLayers(std::make_shared<std::vector<int64_t>>(std::move(layers)));
}

Option WithRect(floatgeom::Rect2 r) {
  return [r](Generator g) {
    g.Position = r.Min;
    g.Dimensions = r.Max.Sub(r.Min);
    return g;
  };
}

Option WithOffset(floatgeom::Point2 p) {
  return [p](Generator g) {
    g.Position = g.Position.Add(p);
    return g;
  };
}

// Appends to the list, whereas WithChildren replaces it, so a WithChild placed before WithChildren
// is lost.
Option WithChild(std::vector<Option> opts) {
  return [opts](Generator g) {
    g.Children.push_back(opts);
    return g;
  };
}

}  // namespace grevel::entities
