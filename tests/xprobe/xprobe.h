// What display tests read back from the X server and send to it: window pictures, titles,
// icons, geometry, the window manager's close message, and xdotool runs. Test code only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "grevel/render/image.h"

namespace corv::xprobe {

// The window's contents as the X server has them (opaque RGBA), none when unreadable.
std::optional<grevel::render::Image> Grab(uint64_t window);
// The window's _NET_WM_NAME (UTF-8), else its WM_NAME.
std::string Title(uint64_t window);
// The size of the first picture in _NET_WM_ICON, (0, 0) for none.
std::pair<int64_t, int64_t> IconSize(uint64_t window);
struct Geometry {
  int64_t x = 0, y = 0, w = 0, h = 0;
};
// The window's position on the screen and its size.
Geometry WindowGeometry(uint64_t window);
// Asks the window to close as a window manager does: WM_PROTOCOLS with WM_DELETE_WINDOW.
bool SendDeleteWindow(uint64_t window);
// Runs xdotool with the arguments; true on exit status 0.
bool Xdotool(const std::string& args);
// The first window whose name is exactly name, 0 for none.
uint64_t FindWindow(const std::string& name);
// Polls cond every few milliseconds until it holds or the timeout (seconds) runs out.
bool Eventually(const std::function<bool()>& cond, double seconds = 20);

}  // namespace corv::xprobe
