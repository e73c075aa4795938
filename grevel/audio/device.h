// What the engine's sound device shows of itself, for diagnostics and tests.
#pragma once

#include <cstddef>

namespace grevel::audio {

// How many writers the device is mixing right now (0 without a device). Opens the device
// when it was not opened yet.
size_t DeviceVoices();

}  // namespace grevel::audio
