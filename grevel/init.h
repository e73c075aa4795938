// Where the program enters the engine: it registers its scenes with AddScene and hands the
// main thread to Init, which returns when the window has closed.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "grevel/config.h"
#include "grevel/key/events.h"
#include "grevel/scene/scene.h"
#include "grevel/window.h"

namespace grevel {

// The one engine window the functions below act on; made on first need.
Window& DefaultWindow();

// Points the default window at the main draw stack and the shared bus, then runs its Init.
base::Result<void> Init(const std::string& firstScene, ConfigSetter option = nullptr);
base::Result<void> AddScene(const std::string& name, scene::Scene s);
bool IsDown(key::Code code);
void SetViewportBounds(intgeom::Rect2 r);
void ShiftViewport(intgeom::Point2 delta);

}  // namespace grevel
