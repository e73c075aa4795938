// A stand-in for a scene that is not built yet: its name on the menu background, Esc back to
// the main menu.
#pragma once

#include <string>

#include "grevel/scene/scene.h"

namespace corv::startup {

grevel::scene::Scene placeholder(const std::string& name);

}  // namespace corv::startup
