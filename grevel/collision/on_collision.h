// Collision phases and the two collision events.
#pragma once

#include <map>
#include <memory>

#include "grevel/collision/space.h"
#include "grevel/event/bus.h"
#include "grevel/event/events.h"

namespace grevel::collision {

class Tree;

// What an entity keeps about its space's contacts: the space, the tree and bus it lives with,
// and which labels it is touching. Every entity holds one; the engine itself never fills it.
struct Phase {
  std::shared_ptr<Space> OnCollisionS;
  Tree* tree = nullptr;
  event::Handler* bus = nullptr;
  std::map<Label, bool> Touching;

  // The caller ID of the space; 0 while there is none.
  CallerID CID() const { return OnCollisionS ? OnCollisionS->CID : 0; }
};

// A space started, or stopped, touching a label (the payload). Registered at start-up; the
// engine itself neither raises nor binds them.
extern const event::EventID<Label> Start;
extern const event::EventID<Label> Stop;

}  // namespace grevel::collision
