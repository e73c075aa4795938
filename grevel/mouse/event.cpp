/*
 * Translates shell reports into mouse events and plain events into their targeted and relative
 * counterparts, and holds the latest event and the mouse tree for the whole program. The
 * translations pair two arrays by position; the latest event is copied in and out under one mutex.
 */
#include "grevel/mouse/event.h"

#include <mutex>

#include "base/lasting.h"
#include "grevel/key/events.h"

namespace grevel::mouse {

std::shared_ptr<collision::Space> Event::ToSpace() const { return collision::NewMouseProbe(X(), Y()); }

event::EventID<EventPtr> GetEvent(uint8_t direction, Button button) {
  // The direction is tested first, so the button matters only for the rest: direction 0 with
  // button -2 gives ScrollDown, with button 0 Drag. Click is not returned here.
  if (direction == key::DirPress) return Press;
  if (direction == key::DirRelease) return Release;
  if (button == WheelDown) return ScrollDown;
  if (button == WheelUp) return ScrollUp;
  return Drag;
}

namespace {
bool Lookup(event::EventID<EventPtr> from, const event::EventID<EventPtr> (&froms)[6],
            const event::EventID<EventPtr> (&tos)[6], event::EventID<EventPtr>& out) {
  for (int i = 0; i < 6; i++) {
    if (froms[i].UnsafeEventID == from.UnsafeEventID) {
      out = tos[i];
      return true;
    }
  }
  // Without a match, out is left untouched.
  return false;
}
}  // namespace

bool EventOn(event::EventID<EventPtr> plain, event::EventID<EventPtr>& targeted) {
  const event::EventID<EventPtr> froms[6] = {Press, Release, ScrollDown, ScrollUp, Click, Drag};
  // Both lists must keep the same order: ScrollUp is at index 3, and so is ScrollUpOn.
  const event::EventID<EventPtr> tos[6] = {PressOn, ReleaseOn, ScrollDownOn, ScrollUpOn, ClickOn, DragOn};
  return Lookup(plain, froms, tos, targeted);
}

// Takes the result of EventOn, not a plain event: Press becomes PressOn there and RelativePressOn
// here.
bool EventRelative(event::EventID<EventPtr> targeted, event::EventID<EventPtr>& relative) {
  const event::EventID<EventPtr> froms[6] = {PressOn, ReleaseOn, ScrollDownOn, ScrollUpOn, ClickOn, DragOn};
  const event::EventID<EventPtr> tos[6] = {RelativePressOn,    RelativeReleaseOn, RelativeScrollDownOn,
                                           RelativeScrollUpOn, RelativeClickOn,   RelativeDragOn};
  return Lookup(targeted, froms, tos, relative);
}

namespace {
std::mutex& LatestMu() {
  static auto& mu = base::Lasting<std::mutex>();
  return mu;
}
Event& Latest() {
  static auto& e = base::Lasting<Event>();
  return e;
}
}  // namespace

Event LatestEvent() {
  std::scoped_lock lock(LatestMu());
  // Copied while the lock is held, so position and button come from the same event.
  return Latest();
}

void SetLatestEvent(const Event& e) {
  std::scoped_lock lock(LatestMu());
  Latest() = e;
}

// Callers get a reference to the one tree; the mutex above does not cover it.
collision::Tree& SharedTree() {
  static auto& t = base::Lasting<collision::Tree>();
  return t;
}

}  // namespace grevel::mouse
