// sfxgen: synthesises the game's sound effects and music at build time.
//
//   sfxgen ROOT
//
// Writes ROOT/assets/audio/sfx/*.wav and ROOT/assets/audio/music/*.wav, the same bytes on every
// run; the asset embedder takes ROOT as one of its roots.
#include <iostream>

#include "tools/sfxgen/sounds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sfxgen ROOT\n";
    return 2;
  }
  return sfxgen::WriteAll(argv[1]) ? 0 : 1;
}
