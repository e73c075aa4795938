// Corvalinth: the program's entry. Until the window shell and the game's scenes stand it
// only announces itself and exits cleanly.
#include <cstdio>

int main() {
  std::puts("Corvalinth: there is no window shell and no scene to show yet.");
  return 0;
}
