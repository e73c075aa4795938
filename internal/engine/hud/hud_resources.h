// The resource tab at the top right: the match clock, energy and biomass with their income per
// minute, and supply with its warning colours; the income meter behind the incomes.
#pragma once

#include <string>
#include <vector>

#include "internal/domain/resource/resource.h"
#include "internal/engine/draw/panel.h"
#include "internal/engine/hud/hud_shared.h"

namespace corv::hud {

// One sample of the income meter: the HUD's clock and the cumulative gains at that time.
struct incomeSample {
  double t = 0;
  int gainE = 0;
  int gainB = 0;
  friend bool operator==(const incomeSample&, const incomeSample&) = default;
};

// Income per minute measured over the last minute of frames (the HUD's clock, not game time).
struct incomeMeter {
  bool started = false;
  int lastE = 0;
  int lastB = 0;
  int gainE = 0;
  int gainB = 0;
  std::vector<incomeSample> hist;  // oldest first; never empty once started

  void sample(int energy, int biomass, double t);
};

// What the resource tab shows; key() is its repaint key and names all eight values.
struct resourceView {
  int energy = 0;
  int biomass = 0;
  int incomeE = 0;  // per minute
  int incomeB = 0;
  int supply = 0;
  int limit = 0;  // at most 200
  bool blocked = false;
  int clock = 0;  // whole seconds of game time

  std::string key() const;
  friend bool operator==(const resourceView&, const resourceView&) = default;
};

// Every field of the view but clock, which the caller sets.
resourceView readResources(const resource::PlayerResources& res, const incomeMeter& meter);

class resourceTab {
 public:
  explicit resourceTab(hudShared& sh);

  // Once per frame: the bank into the meter at the HUD's clock, then the tab with the game clock
  // in whole seconds. True when supply has just become blocked.
  bool sync(const resource::PlayerResources& res, double clock, int gameSeconds);
  // The tab's picture of v, the size of the layout's res rectangle.
  void paint(Image& dst, const resourceView& v) const;

  const draw::panel& panel() const { return *panel_; }
  void invalidate() { panel_->invalidate(); }

 private:
  hudShared& sh_;
  std::unique_ptr<draw::panel> panel_;
  incomeMeter income_;
  bool blocked_ = false;
};

}  // namespace corv::hud
