// Mouse events: the record every mouse event carries, the events, and the mouse tree through
// which they reach the entities under the pointer.
//
// Every input raises a plain event (Press, Release, ...) that any listener can bind. Entities
// with a space in the mouse tree also get the targeted counterpart (PressOn, ...) when their
// space lies under the pointer on screen, and the relative one (RelativePressOn, ...) when it
// lies under the pointer in the world (screen position plus the viewport).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "grevel/alg/floatgeom/floatgeom.h"
#include "grevel/collision/space.h"
#include "grevel/collision/tree.h"
#include "grevel/event/events.h"

namespace grevel::mouse {

// As the shell reports it: 0 none (motion), 1 left, 2 middle, 3 right, -1 the wheel turned
// away from the user, -2 towards the user.
using Button = int32_t;
inline constexpr Button ButtonNone = 0;
inline constexpr Button ButtonLeft = 1;
inline constexpr Button ButtonMiddle = 2;
inline constexpr Button ButtonRight = 3;
inline constexpr Button WheelUp = -1;
inline constexpr Button WheelDown = -2;

// A flag that handlers running at the same time may set without a race; a copy takes the
// value it had.
class StopFlag {
 public:
  StopFlag(bool v = false) : v_(v) {}  // reads and writes like the bool it stands for
  StopFlag(const StopFlag& o) : v_(o.v_.load()) {}
  StopFlag& operator=(const StopFlag& o) {
    v_.store(o.v_.load());
    return *this;
  }
  StopFlag& operator=(bool v) {
    v_.store(v);
    return *this;
  }
  operator bool() const { return v_.load(); }

 private:
  std::atomic<bool> v_;
};

struct Event;
// Every handler of one delivery shares one record.
using EventPtr = std::shared_ptr<Event>;

struct Event {
  // The pointer: logical screen pixels for the plain and targeted events, world pixels for the
  // relative ones.
  floatgeom::Point2 Point2;
  mouse::Button Button = ButtonNone;
  // The plain event this record was made for; the targeted and relative deliveries of the same
  // input keep it.
  event::EventID<EventPtr> EventType;
  // Set by a targeted handler to keep the event from entities further down; cleared by the
  // engine after each targeted pass.
  StopFlag StopPropagation = false;

  double X() const { return Point2.X(); }
  double Y() const { return Point2.Y(); }
  // The probe that finds spaces under the pointer: 0.1 by 0.1 at the position, reaching from
  // z 0 to 1000, so a mouse space needs some depth inside that range to be hit.
  std::shared_ptr<collision::Space> ToSpace() const;
};

inline Event NewEvent(double x, double y, Button button, event::EventID<EventPtr> type) {
  Event e;
  e.Point2 = floatgeom::Point2(x, y);
  e.Button = button;
  e.EventType = type;
  return e;
}

// Plain events, then targeted, then relative targeted, numbered in this order at start.
inline const event::EventID<EventPtr> Press = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> Release = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> ScrollDown = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> ScrollUp = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> Click = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> Drag = event::RegisterEvent<EventPtr>();

inline const event::EventID<EventPtr> PressOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> ReleaseOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> ScrollDownOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> ScrollUpOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> ClickOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> DragOn = event::RegisterEvent<EventPtr>();

inline const event::EventID<EventPtr> RelativePressOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> RelativeReleaseOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> RelativeScrollDownOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> RelativeScrollUpOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> RelativeClickOn = event::RegisterEvent<EventPtr>();
inline const event::EventID<EventPtr> RelativeDragOn = event::RegisterEvent<EventPtr>();

// The plain event for a shell report: direction 1 presses, 2 releases; otherwise the wheel
// scrolls (button -2 down, -1 up) and anything else is pointer motion.
event::EventID<EventPtr> GetEvent(uint8_t direction, Button button);

// The targeted counterpart of a plain event; ok is false for any other event.
bool EventOn(event::EventID<EventPtr> plain, event::EventID<EventPtr>& targeted);
// The relative counterpart of a targeted event; ok is false for any other event.
bool EventRelative(event::EventID<EventPtr> targeted, event::EventID<EventPtr>& relative);

// The last mouse event (screen position, button, type), replaced as a whole before each
// delivery; the game reads the pointer position from it.
Event LatestEvent();
void SetLatestEvent(const Event& e);

// The mouse tree: entities that want targeted mouse events keep a space here.
collision::Tree& SharedTree();

}  // namespace grevel::mouse
