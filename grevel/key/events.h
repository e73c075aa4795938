// Keyboard events: the payload every key event carries and the events themselves.
//
// The three "any" events fire for every key; Down, Up and Held name one key's own event,
// raised right after the matching "any" event. A key's event number is taken the first time
// anyone asks for it (a binder or the window) and kept, so every later call for that key,
// from any task, gives the same number.
#pragma once

#include <cstdint>

#include "grevel/event/events.h"

namespace grevel::key {

// The physical key, as a USB HID keyboard usage ID (0x04 is A, 0x29 Escape, 0x2C Space,
// 0x3A-0x45 F1-F12, 0x4F-0x52 the arrows, 0xE0/0xE4 Control, 0xE1/0xE5 Shift). The shell
// reports 0 for a key without one.
using Code = uint32_t;

// Modifier bits as the shell fills them.
inline constexpr uint32_t ModShift = 1;
inline constexpr uint32_t ModControl = 2;
inline constexpr uint32_t ModAlt = 4;
inline constexpr uint32_t ModMeta = 8;

// Directions: a key going down, coming up, or auto-repeating while it stays down.
inline constexpr uint8_t DirHeld = 0;
inline constexpr uint8_t DirPress = 1;
inline constexpr uint8_t DirRelease = 2;

struct Event {
  int32_t Rune = -1;  // the character the key gives under the current layout; -1 for none
  key::Code Code = 0;
  uint32_t Modifiers = 0;
  uint8_t Direction = 0;

  friend bool operator==(const Event&, const Event&) = default;
};

inline const event::EventID<Event> AnyDown = event::RegisterEvent<Event>();
inline const event::EventID<Event> AnyUp = event::RegisterEvent<Event>();
inline const event::EventID<Event> AnyHeld = event::RegisterEvent<Event>();

// The event of one key going down, coming up, or repeating.
event::EventID<Event> Down(Code code);
event::EventID<Event> Up(Code code);
event::EventID<Event> Held(Code code);

}  // namespace grevel::key
