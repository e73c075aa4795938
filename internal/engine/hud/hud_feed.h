// The notification feed above the control-group strip: up to four notices, a repeated one counted
// up in place, each fading out over its last second.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_shared.h"

namespace corv::hud {

// One entry of the notification feed.
struct Notification {
  std::string Body;
  int Repeats = 1;      // how many times the text came
  double Duration = 0;  // seconds left
  double MaxDur = 0;    // its full time: 8 when urgent, else 5
  friend bool operator==(const Notification&, const Notification&) = default;
};

// Whether the text carries one of the words that make a notice urgent, in any case.
bool urgentNotice(std::string_view text);

class noticeFeed {
 public:
  explicit noticeFeed(hudShared& sh);

  // A notice; a text already shown counts up instead. A fifth drops the oldest that is not urgent.
  void push(const std::string& text);
  // Once per frame: dt seconds off every notice, the spent ones out, and the feed shown.
  void sync(double dt);
  // The colour of a notice: Warn when urgent, Good for good news, else Value.
  hudart::RGBA colour(std::string_view text) const;

  const std::vector<Notification>& notifications() const { return list_; }
  std::vector<Notification>& notifications() { return list_; }
  const draw::panel& panel() const { return *panel_; }
  void invalidate() { panel_->invalidate(); }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
  std::vector<Notification> list_;
};

}  // namespace corv::hud
