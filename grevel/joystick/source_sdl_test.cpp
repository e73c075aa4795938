/*
 * Drives the SDL pad source from end to end without hardware: a virtual controller is attached to
 * SDL, found through FindJoysticks and listened to, and its inputs are changed by hand. The events
 * arrive at a recorder, which stores them under a lock and wakes the waiting test. Each step notes
 * the number of events recorded so far, changes an input, and then waits for an event after that
 * mark.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "grevel/joystick/joystick.h"

namespace grevel::joystick {
namespace {

class SdlRecorder : public Triggerer {
 public:
  task::Signal Trigger(event::UnsafeEventID ev, std::any payload) override {
    std::scoped_lock lock(mu_);
    // The payload must hold a State by value; any_cast throws for another type.
    events_.emplace_back(ev, std::any_cast<State>(payload));
    cv_.notify_all();
    return task::Signal::MakeClosed();
  }
  // Waits for an event of that number after the first `from` events; its state.
  std::optional<State> WaitFor(event::UnsafeEventID ev, size_t from) {
    std::unique_lock lock(mu_);
    std::optional<State> got;
    // The predicate runs under the lock, before waiting and after each wake-up, so an event
    // recorded before the call is found too. After 20 seconds without a match, got is still empty.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (size_t i = from; i < events_.size(); i++) {
        if (events_[i].first == ev) {
          got = events_[i].second;
          return true;
        }
      }
      return false;
    });
    return got;
  }
  size_t Count() {
    std::scoped_lock lock(mu_);
    return events_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<event::UnsafeEventID, State>> events_;
};

// SDL's virtual game controller stands in for a pad: a press, a release and a stick move
// arrive as the pad's events.
TEST(SDLPads, VirtualControllerPressReleaseAndStick) {
  // The hint has to be set before Init, because SDL reads it when its joystick drivers start.
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
  auto src = PlatformSource();
  ASSERT_TRUE(src->Init().ok());
  // Virtual devices can be attached only once the joystick subsystem runs, hence after Init.
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                               SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* joy = SDL_JoystickOpen(device);
  ASSERT_NE(joy, nullptr) << SDL_GetError();

  auto found = FindJoysticks(src);
  // The virtual pad must be the sole controller present; another one attached to the machine fails
  // this check.
  ASSERT_EQ(found.size(), 1u);
  Joystick pad = found[0];
  auto rec = std::make_shared<SdlRecorder>();
  pad.Handler = rec;
  auto cancel =
      pad.Listen(ListenOptions{.ButtonPresses = true, .StickChanges = true, .StickDeadzoneLX = 1000});

  size_t mark = rec->Count();
  // SDL applies a virtual input at its next update, which happens when the source's Get is called.
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
  auto down = rec->WaitFor(Down("A").UnsafeEventID, mark);
  ASSERT_TRUE(down.has_value());
  EXPECT_TRUE(down->Buttons.at("A"));

  mark = rec->Count();
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
  ASSERT_TRUE(rec->WaitFor(Up("A").UnsafeEventID, mark).has_value());

  mark = rec->Count();
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  // X is set before Y, so a poll falling between the two calls already sees 20000 on X, well
  // beyond the dead zone of 1000.
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTY, -20000);  // pushed up
  auto moved = rec->WaitFor(LeftStickMoved.UnsafeEventID, mark);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->StickLX, 20000);

  cancel();
  SDL_JoystickClose(joy);
  SDL_JoystickDetachVirtual(device);
}

}  // namespace
}  // namespace grevel::joystick
