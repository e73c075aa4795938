// The game's fourteen sounds, synthesised: twelve effects under "assets/audio/sfx/" and two
// music loops under "assets/audio/music/", each a 16-bit mono WAV at 44,100 Hz.
#pragma once

#include <string>
#include <vector>

#include "tools/sfxgen/synth.h"

namespace sfxgen {

struct Sound {
  std::string path;   // below the asset root, e.g. "assets/audio/sfx/sfx_click.wav"
  Buffer samples;     // full scale is 1
  bool loop = false;  // music: the end runs straight on into the start
};

// Every sound, the same on every run.
std::vector<Sound> MakeAll();

// Writes every sound as a WAV file below root (making folders); false with a message on
// stderr when a file cannot be written.
bool WriteAll(const std::string& root);

}  // namespace sfxgen
