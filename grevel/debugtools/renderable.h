// Renderables a program names for the debug console ("fade" finds them here).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "grevel/render/drawstack.h"

namespace grevel::debugtools {

// Enters r under name, replacing what was there.
void RegisterDebugRenderable(const std::string& name, render::RenderablePtr r);
// The renderable under name and whether there was one.
std::pair<render::RenderablePtr, bool> GetDebugRenderable(const std::string& name);
// Every name, in the registry's order.
std::vector<std::string> EnumerateDebugRenderableKeys();
// Forgets every name (tests only: each starts from an empty registry).
void forgetDebugRenderables();

}  // namespace grevel::debugtools
