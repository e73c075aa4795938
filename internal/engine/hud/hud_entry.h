// The HUD's debug guard, for every file that defines a public HUD call: such a call starts with
// `entry in(*this);`.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "internal/engine/hud/hud.h"

namespace corv::hud {

// Debug builds stop the program when a second thread enters the HUD while another is inside:
// the match scene's handler lock is what keeps the HUD's state whole, and a caller that skips it
// must be found at once rather than by a torn picture weeks later.
class HUD::entry {
 public:
#ifndef NDEBUG
  explicit entry(const HUD& h) : h_(const_cast<HUD&>(h)) {
    const auto me = std::this_thread::get_id();
    auto none = std::thread::id{};
    if (h_.inside_.compare_exchange_strong(none, me)) {
      owner_ = true;
    } else if (none != me) {
      std::fprintf(stderr, "HUD: called from two threads at once; the match scene's handler lock is not held\n");
      std::abort();
    }
  }
  ~entry() {
    if (owner_) h_.inside_.store(std::thread::id{});
  }

 private:
  HUD& h_;
  bool owner_ = false;
#else
  explicit entry(const HUD&) {}
#endif
};

}  // namespace corv::hud
