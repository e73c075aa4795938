#include "grevel/joystick_watch.h"

#include "grevel/dlog/dlog.h"
#include "grevel/events.h"
#include "grevel/joystick/joystick.h"
#include "grevel/task/pool.h"

namespace grevel {
namespace {

// Answers every event of one pad, whatever its kind and payload, with JoystickActivity.
class Adapter : public joystick::Triggerer {
 public:
  explicit Adapter(event::Handler& bus) : bus_(bus) {}
  task::Signal Trigger(event::UnsafeEventID, std::any) override {
    return bus_.Trigger(JoystickActivity.UnsafeEventID, Empty{});
  }

 private:
  event::Handler& bus_;
};

}  // namespace

void trackJoystickChanges(event::Handler& bus) {
  if (auto r = joystick::Init(); !r.ok()) dlog::Error(r.error());
  task::Go([&bus] {
    auto [pads, cancel] = joystick::WaitForJoysticks(std::chrono::seconds(3));
    while (auto pad = pads.Receive()) {
      pad->Handler = std::make_shared<Adapter>(bus);
      pad->Listen();  // polled until the pad is lost
    }
  });
}

}  // namespace grevel
