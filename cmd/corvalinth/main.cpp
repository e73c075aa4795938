// Corvalinth: the program's entry. Everything it does is the start-up's (internal/scenes/startup).
//
// Exit status: 0 after an ordinary close; 1 when the window could not be opened or the engine
// stopped on an error (the reason is in corvalinth.log).
#include "internal/scenes/startup/startup.h"

int main() { return corv::startup::Main(); }
