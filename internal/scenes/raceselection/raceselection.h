// Match set-up, "race_selection": between the main menu and a local match. The player picks a
// faction from three painted cards, a map and, unless it is a sandbox, the opponents' level;
// "Start match" writes the choice into the hand-over values and goes to "game", "Back" returns
// to "menu". Every start builds the model afresh from the hand-over values.
//
// Threads: the mouse, key, frame and button handlers run on tasks of their own. The model, the
// hovered card, the cards' shown pictures and the pickers' labels and blurbs belong to one run
// and sit behind one lock of that run, held for the whole of every handler that touches them.
// Pictures reach the draw loop by atomic swaps.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/sprite.h"
#include "grevel/scene/scene.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/engine/ui/button.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/raceselection/cards.h"

namespace corv::raceselection {

enum mode : int {
  modeSkirmish = 0,
  modeTutorial = 1,
  modeSandbox = 2,
};

// ((v mod n) + n) mod n: stepping left from 0 reaches n - 1.
int wrap(int v, int n);

// The opponent picker's line for each level, in ai::DifficultyOrder.
extern const std::array<const char*, 3> difficultyBlurbs;

// The set-up model of one start.
struct setup {
  mode m = modeSkirmish;
  int faction = 0;                 // into factions
  std::vector<mapgen::Info> maps;  // the maps offered, in catalogue order
  int mapIdx = 0;
  int diff = 0;  // into ai::DifficultyOrder

  const factionInfo& chosen() const;
  const mapgen::Info& chosenMap() const;
  ai::Difficulty difficulty() const;
  bool hasOpponent() const { return m != modeSandbox; }
  // The mode line under the title.
  std::string heading() const;
  std::string mapLabel() const;
  std::string mapBlurb() const;
  // "Easy bot" and the level's blurb.
  std::string opponentLabel() const;
  std::string opponentBlurb() const;
  void stepFaction(int d);
  void stepMap(int d);
  // Also writes the new level to the hand-over values at once.
  void stepDifficulty(int d);
  // Writes the choice to the hand-over values (Start match).
  void commit() const;
};

// The model from the hand-over values; a tutorial writes the easy level back at once.
setup newSetup();

// The key line at the bottom, with "D   opponent" only when there is an opponent.
std::string keyLine(bool hasOpponent);

// The 1920 × 1080 layout on a W × H screen, centred.
struct layout {
  int64_t W = 1920, H = 1080;
  double scale = 1;
  double offX = 0, offY = 0;
  // v × scale rounded, halves away from zero.
  double px(double v) const;
  // A text size: px(v), but never below min(v, 11), so small windows keep readable text.
  double font(double v) const;
  // The layout point (x, y) on the screen.
  std::pair<double, double> at(double x, double y) const;
};
layout layoutFor(int64_t w, int64_t h);

// One run of the scene.
class run {
 public:
  // A mouse press: a left press on a card selects its faction.
  void press(double x, double y, int button);
  // The frame: the hovered card follows the pointer at (x, y).
  void frame(double x, double y);
  // A pressed key (engine key code).
  void key(uint32_t code);
  void selectFaction(int i);
  // The picker buttons and the two big buttons.
  void mapStep(int d);
  void difficultyStep(int d);
  void startMatch();
  void back();

  setup model() const;
  int hovered() const;
  // The picture index each card shows (0 normal, 1 hovered, 2 selected).
  std::array<int, 3> shownStates() const;
  std::shared_ptr<const grevel::render::Image> cardImage(int card) const;
  std::shared_ptr<const grevel::render::Image> cardPicture(int card, int state) const;
  std::string mapValue() const;
  std::string opponentValue() const;
  bool hasOpponentPicker() const { return oppValue_ != nullptr; }
  const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
  void waitBound() const;

 private:
  struct card {
    std::shared_ptr<grevel::render::Sprite> sp;
    double x = 0, y = 0;
    std::array<std::shared_ptr<const grevel::render::Image>, 3> imgs;
    int shownState = -1;
  };
  friend std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx);
  void refreshCardsLocked();
  void selectLocked(int i);
  void mapStepLocked(int d);
  void difficultyStepLocked(int d);
  void leave(const std::string& scene);
  int cardAt(double x, double y) const;
  std::shared_ptr<const grevel::render::Image> blurbImage(const std::string& s) const;

  std::shared_ptr<grevel::scene::Context> ctx_;
  layout lay_;
  hudart::Theme theme_;
  mutable std::mutex mu_;
  setup model_;
  int hovered_ = -1;
  std::array<card, 3> cards_;
  std::shared_ptr<ui::Button> mapValue_, oppValue_, start_, back_;
  std::shared_ptr<grevel::render::Sprite> mapBlurb_, oppBlurb_;
  std::vector<std::shared_ptr<ui::Button>> buttons_;
  std::vector<grevel::event::Binding> bindings_;
};

// The nine card pictures (three factions × normal, hovered, selected) at scale s.
std::array<std::array<std::shared_ptr<const grevel::render::Image>, 3>, 3> paintCards(double s);

std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx);
grevel::scene::Scene SceneDef();

}  // namespace corv::raceselection
