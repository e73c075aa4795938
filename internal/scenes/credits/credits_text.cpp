/*
 * Defines the credits as one raw string, which page cuts into rows at the line breaks, with "# "
 * opening a heading. It ends on the Licences heading, so the licence notices follow directly
 * beneath it.
 */
#include "internal/scenes/credits/credits.h"

namespace corv::credits {

const std::string_view creditsText = R"(# Corvalinth
Real-time strategy inside a living body

# Design and programming
The Corvalinth developers

# Built with
Our own engine, software-rendered, in C++20
SDL2 for the window, input and sound devices
FreeType for the letters
libpng, libjpeg-turbo and stb_image for the pictures
zlib for compressed saves and network frames
{fmt} for formatted text and JSON for Modern C++ for files

# Type faces
Lato, for the menus and the HUD
DejaVu Sans, the engine's own face

# Art and sound
Every picture, sprite and sound is made by the game's own generators at build time

# Licences
)";

}  // namespace corv::credits
