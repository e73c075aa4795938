// The engine window's own events, numbered at start in this order.
#pragma once

#include <cstdint>

#include "grevel/alg/intgeom/intgeom.h"
#include "grevel/event/events.h"
#include "grevel/key/events.h"
#include "grevel/mouse/event.h"

namespace grevel {

// The payload of events that carry nothing.
struct Empty {};

// The input device used last.
enum InputType : int32_t {
  InputKeyboard = 1,
  InputMouse = 2,
  InputJoystick = 3,
};

// The viewport moved; the payload is the new viewport.
inline const event::EventID<intgeom::Point2> ViewportUpdate = event::RegisterEvent<intgeom::Point2>();
// The window is closing; its handlers run before the window's loops end.
inline const event::EventID<Empty> OnStop = event::RegisterEvent<Empty>();
inline const event::EventID<Empty> FocusGain = event::RegisterEvent<Empty>();
inline const event::EventID<Empty> FocusLoss = event::RegisterEvent<Empty>();
inline const event::EventID<InputType> InputChange = event::RegisterEvent<InputType>();
inline const event::EventID<Empty> JoystickActivity = event::RegisterEvent<Empty>();

}  // namespace grevel
