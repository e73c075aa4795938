// The window as scenes see it.
#pragma once

#include <string_view>

#include "base/result.h"
#include "grevel/alg/intgeom/intgeom.h"
#include "grevel/event/bus.h"
#include "grevel/render/image.h"

namespace grevel::window {

class Window {
 public:
  virtual ~Window() = default;

  // The logical screen size.
  virtual intgeom::Point2 Bounds() const = 0;
  virtual event::Handler& EventHandler() = 0;
  // Ends the current scene; a non-empty name overrides the scene that comes next. Never waits.
  virtual void GoToScene(std::string_view name) = 0;
  virtual base::Result<void> HideCursor() = 0;
  virtual bool InFocus() const = 0;
  virtual base::Result<void> MoveWindow(int64_t x, int64_t y, int64_t width, int64_t height) = 0;
  // Ends the current scene and goes where its end says.
  virtual void NextScene() = 0;
  // Closes the window.
  virtual void Quit() = 0;
  virtual base::Result<void> SetBorderless(bool on) = 0;
  virtual base::Result<void> SetFullScreen(bool on) = 0;
  virtual base::Result<void> SetIcon(const render::Image& icon) = 0;
  virtual base::Result<void> SetTitle(std::string_view title) = 0;
  virtual base::Result<void> SetTopMost(bool on) = 0;
  // The viewport: the world position of the screen's top-left corner.
  virtual void SetViewport(intgeom::Point2 p) = 0;
  virtual void SetViewportBounds(intgeom::Rect2 r) = 0;
  virtual void ShiftViewport(intgeom::Point2 delta) = 0;
  virtual intgeom::Point2 Viewport() const = 0;
};

}  // namespace grevel::window
