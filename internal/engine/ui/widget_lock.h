// The lock of one widget. A widget starts with a lock of its own; a button list or a focus
// group moves its widgets onto one shared lock, so that its handlers and the widgets'
// operations exclude one another.
#pragma once

#include <memory>
#include <mutex>

#include "grevel/render/atomic_shared.h"

namespace corv::ui {

class WidgetLock {
 public:
  WidgetLock() : mu_(std::make_shared<std::mutex>()) {}

  // The widget's current lock, held, and kept alive for as long as it is held.
  struct Held {
    std::shared_ptr<std::mutex> mu;
    std::unique_lock<std::mutex> lock;  // released before mu lets go of the mutex
  };
  Held Lock() const {
    for (;;) {
      std::shared_ptr<std::mutex> m = mu_.load();
      std::unique_lock<std::mutex> l(*m);
      if (mu_.load() == m) return Held{std::move(m), std::move(l)};
      // Moved onto another lock meanwhile: take that one instead.
    }
  }
  // Moves the widget onto m, once its current lock is free.
  void MoveTo(std::shared_ptr<std::mutex> m) {
    Held h = Lock();
    mu_.store(std::move(m));
  }
  bool Uses(const std::shared_ptr<std::mutex>& m) const { return mu_.load() == m; }

 private:
  grevel::render::AtomicShared<std::mutex> mu_;
};

}  // namespace corv::ui
