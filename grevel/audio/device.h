// What the engine's sound device shows of itself, for diagnostics and tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grevel::audio {

// How many writers the device is mixing right now (0 without a device); on Windows, the
// DirectSound buffers alive. Opens the device when it was not opened yet.
size_t DeviceVoices();
// Samples the device's mixer has handed to the system so far (0 without a device). Always 0 on
// Windows, where the system mixes.
uint64_t DeviceSamplesMixed();

}  // namespace grevel::audio
