// Fading a sound out: the volume falls linearly to silence and stays silent.
#pragma once

#include <chrono>
#include <memory>

#include "grevel/audio/pcm/interface.h"

namespace grevel::audio {

// A reader that fades source out over duration, counted in whole milliseconds of the source's
// bytes per second (itself in whole bytes per millisecond). 8-, 16- and 32-bit samples fade;
// other widths, and a fade of no bytes, pass through unchanged. A duration of zero or less
// fades nothing. Bytes a read delivers together with an error fade like the rest.
std::unique_ptr<pcm::Reader> FadeOut(std::chrono::nanoseconds duration, std::unique_ptr<pcm::Reader> source);

}  // namespace grevel::audio
