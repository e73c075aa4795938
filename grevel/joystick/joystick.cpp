/*
 * Polls game pads through a pad source and turns the difference between two polled states into
 * events. GetState reads a raw record and FromRaw spreads it into a State; the task started by
 * Listen does this on every tick and hands a changed state, together with the one before it, to
 * Send, which chooses the events and passes them to the Handler. Apart from that, WaitForJoysticks
 * repeats FindJoysticks on its own task and sends newly seen pads down a channel. The current
 * source and the per-button event ids are shared between threads, so each is kept behind a mutex.
 */
#include "grevel/joystick/joystick.h"

#include <array>
#include <mutex>

#include "grevel/dlog/dlog.h"
#include "grevel/event/default.h"
#include "grevel/task/pool.h"

namespace grevel::joystick {
namespace {

struct ButtonBit {
  const char* name;
  uint16_t bit;
};
// The names become the keys of State.Buttons and the names Send passes to Down and Up, so renaming
// one changes which event its listeners must ask for. Bits outside the table, such as 0x0400, are
// ignored.
constexpr std::array<ButtonBit, 14> kButtons = {{{"Up", 0x0001},
                                                 {"Down", 0x0002},
                                                 {"Left", 0x0004},
                                                 {"Right", 0x0008},
                                                 {"Start", 0x0010},
                                                 {"Back", 0x0020},
                                                 {"LeftStick", 0x0040},
                                                 {"RightStick", 0x0080},
                                                 {"LeftShoulder", 0x0100},
                                                 {"RightShoulder", 0x0200},
                                                 {"A", 0x1000},
                                                 {"B", 0x2000},
                                                 {"X", 0x4000},
                                                 {"Y", 0x8000}}};

class BusTriggerer : public Triggerer {
 public:
  task::Signal Trigger(event::UnsafeEventID ev, std::any payload) override {
    return event::SharedBus().Trigger(ev, std::move(payload));
  }
};

std::mutex gSourceMu;
std::shared_ptr<PadSource> gSource;

// Hands out a shared pointer, so a caller keeps its source alive even when SetSource replaces it
// meanwhile. The platform's source is made only if none is set by the first call.
std::shared_ptr<PadSource> Source() {
  std::scoped_lock lock(gSourceMu);
  if (gSource == nullptr) gSource = PlatformSource();
  return gSource;
}

// A family of per-button events, each name numbered when first used.
struct Family {
  std::mutex mu;
  std::map<std::string, event::EventID<State>> ids;
  // Lookup and registration happen under one lock, so two threads asking for a new name at the
  // same time get the same id.
  event::EventID<State> Get(const std::string& name) {
    std::scoped_lock lock(mu);
    auto it = ids.find(name);
    if (it != ids.end()) return it->second;
    auto id = event::RegisterEvent<State>();
    ids.emplace(name, id);
    return id;
  }
};
// Two separate families, so Down("A") and Up("A") have different ids.
Family gDown, gUp;

int16_t Abs16(int16_t v) { return static_cast<int16_t>(v < 0 ? -v : v); }

bool Pressed(const State& s, const std::string& name) {
  auto it = s.Buttons.find(name);
  return it != s.Buttons.end() && it->second;
}

// |a - b| in 16-bit arithmetic, as a magnitude.
int32_t Moved(int16_t a, int16_t b) {
  // The unsigned subtraction wraps instead of overflowing: 32767 - (-32768) gives 0xFFFF, read
  // back as -1, a move of 1.
  auto d = static_cast<int16_t>(static_cast<uint16_t>(a) - static_cast<uint16_t>(b));
  // Widened before negating, because 32768, the magnitude of -32768, does not fit in 16 bits.
  return d < 0 ? -int32_t{d} : int32_t{d};
}

}  // namespace

void SetSource(std::shared_ptr<PadSource> source) {
  std::scoped_lock lock(gSourceMu);
  // Setting null makes the next Source call pick the platform's source again. Joysticks already
  // made keep the source they were given.
  gSource = std::move(source);
}

std::shared_ptr<Triggerer> SharedBusTriggerer() {
  static auto t = std::make_shared<BusTriggerer>();
  return t;
}

event::EventID<State> Down(const std::string& name) { return gDown.Get(name); }
event::EventID<State> Up(const std::string& name) { return gUp.Get(name); }

State FromRaw(uint32_t id, const RawState& raw) {
  State s;
  s.Frame = raw.Packet;
  s.ID = id;
  for (const auto& b : kButtons) s.Buttons[b.name] = (raw.Buttons & b.bit) != 0;
  s.TriggerL = raw.TriggerL;
  s.TriggerR = raw.TriggerR;
  s.StickLX = raw.StickLX;
  s.StickLY = raw.StickLY;
  s.StickRX = raw.StickRX;
  s.StickRY = raw.StickRY;
  return s;
}

// Does not wait on the signals Trigger returns. Buttons are visited in the map's name order, not
// bit order: with A and Up both newly pressed, A is raised first.
void Send(const ListenOptions& o, const State& now, const State& last, Triggerer& to) {
  if (o.JoystickChanges) to.Trigger(StateChanged.UnsafeEventID, now);
  if (o.GenericButtonPresses) {
    bool pressed = false, released = false;
    for (const auto& [name, down] : now.Buttons) {
      if (down == Pressed(last, name)) continue;
      if (down && !pressed) {
        to.Trigger(AnyButtonPressed.UnsafeEventID, now);
        pressed = true;
      } else if (!down && !released) {
        to.Trigger(AnyButtonReleased.UnsafeEventID, now);
        released = true;
      }
      if (pressed && released) break;
    }
  }
  if (o.ButtonPresses) {
    for (const auto& [name, down] : now.Buttons) {
      if (down == Pressed(last, name)) continue;
      to.Trigger(down ? Down(name).UnsafeEventID : Up(name).UnsafeEventID, now);
    }
  }
  if (o.StickChanges) {
    // Each axis is compared with the last changed poll, not with the centre, and must move by more
    // than its dead zone. One axis is enough, and both moving still raise one event.
    if (Moved(now.StickLX, last.StickLX) > o.StickDeadzoneLX ||
        Moved(now.StickLY, last.StickLY) > o.StickDeadzoneLY) {
      to.Trigger(LeftStickMoved.UnsafeEventID, now);
    }
    if (Moved(now.StickRX, last.StickRX) > o.StickDeadzoneRX ||
        Moved(now.StickRY, last.StickRY) > o.StickDeadzoneRY) {
      to.Trigger(RightStickMoved.UnsafeEventID, now);
    }
  }
  if (o.TriggerChanges) {
    if (now.TriggerL != last.TriggerL) to.Trigger(LeftTriggerMoved.UnsafeEventID, now);
    if (now.TriggerR != last.TriggerR) to.Trigger(RightTriggerMoved.UnsafeEventID, now);
  }
}

Joystick::Joystick(uint32_t id, std::shared_ptr<PadSource> source)
    : Handler(SharedBusTriggerer()), id_(id), source_(std::move(source)) {}

base::Result<State> Joystick::GetState() {
  RawState raw;
  if (uint32_t code = source_->Get(id_, raw); code != 0) {
    return base::Error(source_->ErrorText(code));
  }
  return FromRaw(id_, raw);
}

base::Result<void> Joystick::Prepare() { return source_->Enable(); }

CancelFunc Joystick::Listen(std::optional<ListenOptions> options, const task::TimeSource& clock) {
  ListenOptions o = options.value_or(ListenOptions{.JoystickChanges = true});
  o.StickDeadzoneLX = Abs16(o.StickDeadzoneLX);
  o.StickDeadzoneLY = Abs16(o.StickDeadzoneLY);
  o.StickDeadzoneRX = Abs16(o.StickDeadzoneRX);
  o.StickDeadzoneRY = Abs16(o.StickDeadzoneRY);
  task::Signal stop;
  // The task works on a copy, so Handler and PollRate must be set before Listen; later changes to
  // the original do not reach it. The clock is held by reference and must outlive the task, which
  // the returned function stops but does not wait for.
  Joystick self = *this;
  task::Go([self, o, stop, &clock]() mutable {
    // A failed Prepare is only logged; polling goes on.
    if (auto r = self.Prepare(); !r.ok()) dlog::Error(r.error());
    task::Ticker ticker(self.PollRate, clock);
    State last = FromRaw(self.id_, RawState{});
    // A fresh record has packet 0, which a real pad may report too. This value keeps such a first
    // poll from looking unchanged, and buttons already held then are raised as presses.
    last.Frame = 0xFFFFFFFFu;
    while (ticker.Next(stop)) {
      auto now = self.GetState();
      if (!now) {
        // Lost carries the bare id, not a State. The task ends here, so a pad that comes back
        // needs a new Listen.
        self.Handler->Trigger(Lost.UnsafeEventID, self.id_);
        dlog::Error(now.error());
        return;
      }
      if (now->Frame != last.Frame) {
        Send(o, *now, last, *self.Handler);
        last = std::move(*now);
      }
    }
  });
  return [stop] { stop.Close(); };
}

base::Result<void> Init() {
  static std::once_flag once;
  static base::Result<void> result = base::Ok();
  // Initializes whichever source is current at the first call; one set later is not initialized
  // here.
  std::call_once(once, [] { result = Source()->Init(); });
  return result;
}

std::vector<Joystick> FindJoysticks(const std::shared_ptr<PadSource>& source) {
  std::vector<Joystick> out;
  for (uint32_t i = 0; i < 4; i++) {
    RawState raw;
    if (source->Get(i, raw) == 0) out.emplace_back(i, source);
  }
  return out;
}

std::vector<uint32_t> NewPads(const std::vector<uint32_t>& previous, const std::vector<uint32_t>& now) {
  std::vector<uint32_t> out;
  for (uint32_t id : now) {
    if (std::find(previous.begin(), previous.end(), id) == previous.end()) out.push_back(id);
  }
  return out;
}

std::pair<Chan<Joystick>, CancelFunc> WaitForJoysticks(std::chrono::nanoseconds period,
                                                       const task::TimeSource& clock) {
  Chan<Joystick> pads;
  task::Signal stop, ended;
  auto source = Source();
  task::Go([pads, stop, ended, source, period, &clock] {
    std::vector<uint32_t> previous;
    auto announce = [&](const std::vector<uint32_t>& only) {
      std::vector<uint32_t> now;
      for (auto& j : FindJoysticks(source)) {
        now.push_back(j.ID());
        if (std::find(only.begin(), only.end(), j.ID()) != only.end() || only.empty()) {
          if (!previous.empty() && std::find(previous.begin(), previous.end(), j.ID()) != previous.end())
            continue;
          if (!pads.Send(j)) break;
        }
      }
      previous = now;
    };
    announce({});
    while (!stop.IsClosed()) {
      // The period runs from the end of the last search, so time spent waiting for a receiver
      // delays the next one. A pad unplugged and back between two searches is not announced again.
      if (!clock.SleepUntil(clock.Now() + period, stop)) break;
      announce({});
    }
    pads.Close();
    ended.Close();
  });
  // A cancel also ends a send that waits for its receiver, and returns once the search has.
  CancelFunc cancel = [stop, ended, pads] {
    stop.Close();
    pads.Close();
    // Once this returns the task no longer uses the clock, so the caller may destroy it.
    ended.Wait();
  };
  return {pads, cancel};
}

}  // namespace grevel::joystick
