// Names of audio back ends. The engine plays through one back end per system (SDL2 on Linux,
// DirectSound on Windows); no operation consults a Driver value.
#pragma once

#include <cstdint>
#include <string_view>

namespace grevel::audio {

enum class Driver : int64_t {
  Default = 0,
  PulseAudio = 1,
  DirectSound = 2,
  ALSA = 3,
};

// "default", "pulseaudio", "directsound", "alsa"; the empty text for any other value.
constexpr std::string_view String(Driver d) {
  switch (d) {
    case Driver::Default:
      return "default";
    case Driver::PulseAudio:
      return "pulseaudio";
    case Driver::DirectSound:
      return "directsound";
    case Driver::ALSA:
      return "alsa";
  }
  return "";
}

}  // namespace grevel::audio
