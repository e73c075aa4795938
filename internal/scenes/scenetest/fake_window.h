// A window for scene tests: a fixed logical size, and counts of the scene changes, quits and
// icons asked of it, with the scene last asked for by name.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "grevel/event/bus.h"
#include "grevel/window/window.h"

namespace corv::scenetest {

class FakeWindow : public grevel::window::Window {
 public:
  explicit FakeWindow(int64_t w = 1920, int64_t h = 1080) : w_(w), h_(h) {}

  grevel::intgeom::Point2 Bounds() const override { return {w_, h_}; }
  grevel::event::Handler& EventHandler() override { return *bus_; }
  void GoToScene(std::string_view name) override {
    std::scoped_lock l(mu);
    lastAsked = name;
    nextScenes++;
  }
  base::Result<void> HideCursor() override { return base::Ok(); }
  bool InFocus() const override { return true; }
  base::Result<void> MoveWindow(int64_t, int64_t, int64_t, int64_t) override { return base::Ok(); }
  void NextScene() override { GoToScene(""); }
  void Quit() override { quits++; }
  base::Result<void> SetBorderless(bool) override { return base::Ok(); }
  base::Result<void> SetFullScreen(bool) override { return base::Ok(); }
  base::Result<void> SetIcon(const grevel::render::Image& icon) override {
    std::scoped_lock l(mu);
    iconW = icon.width;
    iconH = icon.height;
    icons++;
    return base::Ok();
  }
  base::Result<void> SetTitle(std::string_view) override { return base::Ok(); }
  base::Result<void> SetTopMost(bool) override { return base::Ok(); }
  void SetViewport(grevel::intgeom::Point2) override {}
  void SetViewportBounds(grevel::intgeom::Rect2) override {}
  void ShiftViewport(grevel::intgeom::Point2) override {}
  grevel::intgeom::Point2 Viewport() const override { return {0, 0}; }

  // The scene the last GoToScene named; empty for none or after NextScene.
  std::string asked() {
    std::scoped_lock l(mu);
    return lastAsked;
  }

  std::atomic<int> nextScenes{0};
  std::atomic<int> quits{0};
  std::mutex mu;
  int icons = 0, iconW = 0, iconH = 0;
  std::string lastAsked;

 private:
  int64_t w_, h_;
  std::unique_ptr<grevel::event::CallerMap> callers_ = grevel::event::NewCallerMap();
  std::unique_ptr<grevel::event::Bus> bus_ = grevel::event::NewBus(callers_.get());
};

}  // namespace corv::scenetest
