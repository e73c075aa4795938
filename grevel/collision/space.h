// Collision spaces: boxes in three dimensions that stand for something on screen.
//
// A space carries the caller ID of the entity it belongs to, so that an event can be delivered to
// whatever lies under a point, and a label for the user's own grouping. Spaces are shared by
// reference (the tree, the entity and the caller hold the same one) and trees find them by
// identity. While a space is held by a tree its fields are written only through that tree's
// operations, under the tree's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "grevel/alg/floatgeom/floatgeom.h"
#include "grevel/event/events.h"

namespace grevel::collision {

using event::CallerID;

// The user's tag of a space; -1 for a space made without one.
using Label = int64_t;
inline constexpr Label kNoLabel = -1;

struct Space {
  floatgeom::Rect3 Location;
  collision::Label Label = kNoLabel;
  CallerID CID = 0;  // the entity the space belongs to; 0 for none
  int64_t Type = 0;  // 0 for labeled spaces, 1 for full spaces; nothing reads it

  double X() const { return Location.Min.X(); }
  double Y() const { return Location.Min.Y(); }
  const floatgeom::Rect3& Bounds() const { return Location; }
};

// The box of a space at (x, y) with size (w, h): a size of exactly 0 becomes 1, a negative size
// extends left or up from (x, y), and z runs from 0 to 1.
floatgeom::Rect3 NewRect(double x, double y, double w, double h);

std::shared_ptr<Space> NewLabeledSpace(double x, double y, double w, double h, collision::Label label);
std::shared_ptr<Space> NewUnassignedSpace(double x, double y, double w, double h);
std::shared_ptr<Space> NewFullSpace(double x, double y, double w, double h, collision::Label label,
                                    CallerID cid);
std::shared_ptr<Space> NewSpace(double x, double y, double w, double h, CallerID cid);

}  // namespace grevel::collision
