// Game pads: finding them, polling the ones listened to, and raising engine events when a
// pad's state changes. The pads come from a pad source: XInput on Windows, SDL's game
// controllers elsewhere, a fake in tests. The engine's input tracking is the only user, and
// only when the configuration's TrackInputChanges is on.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/result.h"
#include "grevel/chan.h"
#include "grevel/event/bus.h"
#include "grevel/event/events.h"
#include "grevel/task/signal.h"
#include "grevel/task/ticker.h"

namespace grevel::joystick {

// A pad as its source reports it: XInput's state record.
struct RawState {
  uint32_t Packet = 0;   // changes whenever anything on the pad changes
  uint16_t Buttons = 0;  // the button bits of the table in joystick.cpp
  uint8_t TriggerL = 0, TriggerR = 0;
  int16_t StickLX = 0, StickLY = 0, StickRX = 0, StickRY = 0;
};

// Where pads come from. Init is called once per process; Get answers 0 and fills the record
// when the pad at that user index (0 to 3) is connected, else a system error code.
class PadSource {
 public:
  virtual ~PadSource() = default;
  virtual base::Result<void> Init() = 0;
  virtual uint32_t Get(uint32_t index, RawState& out) = 0;
  virtual base::Result<void> Enable() = 0;
  // The text of an error code of Get.
  virtual std::string ErrorText(uint32_t code) = 0;
};

// The platform's source: XInput on Windows, SDL game controllers elsewhere.
std::shared_ptr<PadSource> PlatformSource();
// Replaces the source every later call uses (tests).
void SetSource(std::shared_ptr<PadSource> source);

struct State {
  uint32_t Frame = 0;
  uint32_t ID = 0;
  std::map<std::string, bool> Buttons;
  uint8_t TriggerL = 0, TriggerR = 0;
  int16_t StickLX = 0, StickLY = 0, StickRX = 0, StickRY = 0;
};

// The receiver of a pad's events.
class Triggerer {
 public:
  virtual ~Triggerer() = default;
  virtual task::Signal Trigger(event::UnsafeEventID ev, std::any payload) = 0;
};

// The shared event bus as a receiver.
std::shared_ptr<Triggerer> SharedBusTriggerer();

inline const event::EventID<State> StateChanged = event::RegisterEvent<State>();
inline const event::EventID<State> AnyButtonPressed = event::RegisterEvent<State>();
inline const event::EventID<State> AnyButtonReleased = event::RegisterEvent<State>();
inline const event::EventID<State> RightTriggerMoved = event::RegisterEvent<State>();
inline const event::EventID<State> LeftTriggerMoved = event::RegisterEvent<State>();
inline const event::EventID<State> RightStickMoved = event::RegisterEvent<State>();
inline const event::EventID<State> LeftStickMoved = event::RegisterEvent<State>();
inline const event::EventID<uint32_t> Lost = event::RegisterEvent<uint32_t>();

// The events of one button going down or up; a name takes its number when first used.
event::EventID<State> Down(const std::string& name);
event::EventID<State> Up(const std::string& name);

struct ListenOptions {
  bool JoystickChanges = false;
  bool GenericButtonPresses = false;
  bool ButtonPresses = false;
  bool TriggerChanges = false;
  bool StickChanges = false;
  int16_t StickDeadzoneLX = 0, StickDeadzoneLY = 0, StickDeadzoneRX = 0, StickDeadzoneRY = 0;
};

// Raises the events of one changed poll, kind by kind in the order of ListenOptions'
// sender: changes, generic presses, per-button presses, sticks, triggers.
void Send(const ListenOptions& o, const State& now, const State& last, Triggerer& to);

// The State of a raw record.
State FromRaw(uint32_t id, const RawState& raw);

using CancelFunc = std::function<void()>;

class Joystick {
 public:
  Joystick(uint32_t id, std::shared_ptr<PadSource> source);

  std::shared_ptr<Triggerer> Handler;
  std::chrono::nanoseconds PollRate{16'666'666};

  uint32_t ID() const { return id_; }
  base::Result<State> GetState();
  base::Result<void> Prepare();
  // Starts polling on a task of its own; the returned function stops it. No options means
  // JoystickChanges alone. The clock is the machine's unless a test gives one.
  CancelFunc Listen(std::optional<ListenOptions> options = std::nullopt,
                    const task::TimeSource& clock = task::SystemTime());

 private:
  uint32_t id_;
  std::shared_ptr<PadSource> source_;
};

// Loads the platform's pad library once; later calls give the first call's result.
base::Result<void> Init();

// The connected pads, in index order.
std::vector<Joystick> FindJoysticks(const std::shared_ptr<PadSource>& source);

// Sends every pad found at once, then every newly connected one, checking every period,
// until cancelled. The channel is closed when the search ends.
std::pair<Chan<Joystick>, CancelFunc> WaitForJoysticks(std::chrono::nanoseconds period,
                                                       const task::TimeSource& clock = task::SystemTime());

// The pads of the latest finding that were not in the previous one.
std::vector<uint32_t> NewPads(const std::vector<uint32_t>& previous, const std::vector<uint32_t>& now);

}  // namespace grevel::joystick
