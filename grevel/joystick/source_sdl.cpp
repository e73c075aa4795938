// Game pads on Linux: SDL's game controllers, answered in XInput's terms. Pads take the user
// indexes 0 to 3 in SDL's device order; the fourteen buttons are mapped by name, triggers are
// scaled to 0-255, the sticks' y axes turned to grow upwards, and the packet number is
// bumped on every change the source sees.
#include <SDL.h>

#include <mutex>

#include <fmt/format.h>

#include "grevel/joystick/joystick.h"

namespace grevel::joystick {
namespace {

// Get returns this code for an index above 3, before a successful Init and for an empty slot, and
// ErrorText turns it back into words.
constexpr uint32_t kNotConnected = 1167;  // the system's "device is not connected"

struct Mapping {
  SDL_GameControllerButton button;
  uint16_t bit;
};
// The bits are XInput's button masks, so held buttons are combined with OR: A and Start together
// give 0x1000 | 0x0010 = 0x1010.
constexpr Mapping kMap[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},
    {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},
    {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},
    {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// Negation turns SDL's downward axis round, so -20000 becomes 20000. The lowest value, -32768, has
// no positive twin in 16 bits, so it is clamped to 32767.
int16_t Up(int16_t sdlY) { return sdlY == -32768 ? int16_t{32767} : static_cast<int16_t>(-sdlY); }

// The product is taken in 32 bits because 32767 * 255 overflows 16. A full pull gives 255, 16384
// gives 127 with the fraction dropped, and zero or less counts as released.
uint8_t Trigger(int16_t v) { return v <= 0 ? uint8_t{0} : static_cast<uint8_t>(int32_t{v} * 255 / 32767); }

// Packet is left out of the comparison: Get calls this before it fills r.Packet, so the number
// itself must not count as a change.
bool Same(const RawState& a, const RawState& b) {
  return a.Buttons == b.Buttons && a.TriggerL == b.TriggerL && a.TriggerR == b.TriggerR &&
         a.StickLX == b.StickLX && a.StickLY == b.StickLY && a.StickRX == b.StickRX && a.StickRY == b.StickRY;
}

class SDLSource : public PadSource {
 public:
  base::Result<void> Init() override {
    std::scoped_lock lock(mu_);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      return base::Error(fmt::format("cannot start game controllers: {}", SDL_GetError()));
    }
    // Set only after SDL has started; until then Get answers kNotConnected without touching SDL.
    started_ = true;
    return base::Ok();
  }

  uint32_t Get(uint32_t index, RawState& out) override {
    std::scoped_lock lock(mu_);
    if (!started_ || index > 3) return kNotConnected;
    // Refreshes SDL's view of the pads first, so that the attachment check in Open and the reads
    // below see current values.
    SDL_GameControllerUpdate();
    Pad& pad = pads_[index];
    SDL_GameController* c = Open(index);
    if (c == nullptr) return kNotConnected;
    RawState r;
    for (const auto& m : kMap) {
      if (SDL_GameControllerGetButton(c, m.button) != 0) r.Buttons |= m.bit;
    }
    r.TriggerL = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    r.TriggerR = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    r.StickLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    r.StickLY = Up(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    r.StickRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    r.StickRY = Up(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    // The first read of a newly opened pad counts as a change, so its packet number is 1; an
    // identical second read keeps 1, and a pressed button makes it 2.
    if (!pad.seen || !Same(r, pad.last)) pad.packet++;
    pad.seen = true;
    r.Packet = pad.packet;
    pad.last = r;
    out = r;
    return 0;
  }

  base::Result<void> Enable() override { return base::Ok(); }

  std::string ErrorText(uint32_t code) override {
    if (code == kNotConnected) return "The device is not connected.";
    return fmt::format("game controller error {}", code);
  }

 private:
  struct Pad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
    uint32_t packet = 0;
    bool seen = false;
    RawState last;
  };

  // The controller at user index i: the i-th game controller among SDL's devices, kept open
  // while it stays attached.
  SDL_GameController* Open(uint32_t i) {
    Pad& pad = pads_[i];
    if (pad.controller != nullptr && SDL_GameControllerGetAttached(pad.controller) == SDL_TRUE) {
      return pad.controller;
    }
    // A pad that was unplugged is closed and its slot reset, which clears seen and last, so the
    // next pad here is not compared with the old one's state.
    if (pad.controller != nullptr) {
      SDL_GameControllerClose(pad.controller);
      pad = Pad{};
    }
    uint32_t n = 0;
    for (int d = 0; d < SDL_NumJoysticks(); d++) {
      if (SDL_IsGameController(d) != SDL_TRUE) continue;
      // n counts game controllers only. With a plain joystick at device 0 and controllers at 1 and
      // 2, index 1 skips device 0, passes device 1 as n goes from 0 to 1, and opens device 2.
      if (n++ != i) continue;
      pad.controller = SDL_GameControllerOpen(d);
      if (pad.controller != nullptr) {
        pad.instance = SDL_JoystickGetDeviceInstanceID(d);
      }
      // A failed open leaves the slot empty and returns null, so the next Get tries again.
      return pad.controller;
    }
    return nullptr;
  }

  std::mutex mu_;
  bool started_ = false;
  Pad pads_[4];
};

}  // namespace

std::shared_ptr<PadSource> PlatformSource() {
  static auto s = std::make_shared<SDLSource>();
  return s;
}

}  // namespace grevel::joystick
