// Corvalinth: the program's entry. Until the engine and the scenes stand it only
// announces itself and exits cleanly.
#include <cstdio>

int main() {
  std::puts("Corvalinth: the engine and its scenes are not built yet; nothing to show.");
  return 0;
}
