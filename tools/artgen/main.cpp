// artgen: paints every picture the game reads from files.
//
//   artgen OUT_DIR [THREADS]
//
// Writes OUT_DIR/assets/... (sprite sheets, strips, fallback pictures, HUD buttons, key art
// and the window icon). The same program writes the same bytes on every run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/artgen/kit/generate.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: artgen OUT_DIR [THREADS]\n");
    return 2;
  }
  int threads = argc > 2 ? std::atoi(argv[2]) : 2;
  auto r = corv::artgen::Generate(argv[1], threads < 1 ? 1 : threads);
  if (!r) {
    std::fprintf(stderr, "artgen: %s\n", r.error().Message().c_str());
    return 1;
  }
  return 0;
}
