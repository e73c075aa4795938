// The "Play Online" screen, the scene "online": a fixed frame (title, five page tabs, "Back to Menu",
// a dark panel and the identity and server lines at the top right) around the panel of the page on
// show, drawn from the controller's State every frame with the scene's own fonts, buttons and the
// three text fields. Clicks, Enter in a field and Escape become controller calls. A started match
// leaves its session in the hand-over's OnlineSession and switches to "game"; leaving for the menu
// closes the controller's session first.
//
// Threads: the engine runs the press, Escape, frame and key handlers on tasks of their own. Every one
// of them, the focus group's included, holds the visit's lock for its whole run, so the panel view,
// its buttons, the fields and the focus group are only ever touched under it. The visit's lock is
// always taken before the controller's; the controller's tasks never take it.
//
// The player key goes from the settings into the controller and nowhere else: it is never drawn,
// logged or put into a message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/font.h"
#include "grevel/scene/scene.h"
#include "grevel/timing/timing.h"
#include "internal/engine/ui/button.h"
#include "internal/engine/ui/textfield.h"
#include "internal/scenes/online/controller.h"
#include "internal/scenes/online/panels.h"

namespace corv::online {

// How a panel style is drawn.
struct styleSpec {
  double FontSize = 24;
  grevel::render::Color Colour;
  double RowHeight = 40;
};
// The seven styles by Style; a value outside 0-6 is drawn as StyleBody.
const styleSpec& styleOf(Style s);

// The x offset of cell j in a table row of n cells: 4 cells 0, 110, 600, 860; 5 cells 0, 120, 540,
// 820, 980; 0 for any other row or cell.
double columnOffset(size_t n, size_t j);

// The y at which a text of that size sits centred in a row starting at rowTop (the engine draws a
// text's baseline one font size below its y).
double textTop(double fontSize, double rowHeight, double rowTop);

// The engine's default face at this size in one plain colour; the default font when that fails.
std::shared_ptr<grevel::render::Font> makeFont(grevel::render::Color colour, double size);
// The font of each style, made on first use and kept for the whole process.
const std::array<std::shared_ptr<grevel::render::Font>, 7>& fonts();

// Shows text in t so that it ends at x 1820 on y; nothing when t already shows it.
void setRightText(grevel::render::Text& t, grevel::render::Font& f, const std::string& text, double y);

// The characters the name field takes: letters and decimal digits of any script, space, - _ and .
bool nameChar(char32_t c);
// The characters the room-code field takes: ASCII letters and digits.
bool codeChar(char32_t c);

// The panel area's widgets: the rows drawn last, their texts and buttons, and the three fields.
// Used under the visit's lock only.
class panelView {
 public:
  panelView(grevel::scene::Context* ctx, std::array<std::shared_ptr<ui::TextField>, 3> fields,
            ui::FocusGroup focus, std::function<void(const Button&)> onClick);

  // Draws the rows from y 240 down, unless they equal the rows drawn last. Rows that would start
  // below y 1020 are left out.
  void show(const std::vector<Item>& items);
  // Withdraws every text, button and field; the fields keep their values, last stays.
  void clear();

  // What is on screen, for the scene and its tests.
  const std::vector<std::shared_ptr<grevel::render::Text>>& drawn() const { return drawn_; }
  const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
  const std::vector<std::shared_ptr<ui::TextField>>& shownFields() const { return shown_; }
  std::shared_ptr<ui::TextField> field(Field f) const;
  // How many times the panel was drawn afresh.
  int64_t redraws() const { return redraws_; }

 private:
  grevel::scene::Context* ctx_;
  std::optional<std::vector<Item>> last_;
  std::vector<std::shared_ptr<grevel::render::Text>> drawn_;
  std::vector<std::shared_ptr<ui::Button>> buttons_;
  std::vector<std::shared_ptr<ui::TextField>> shown_;
  std::array<std::shared_ptr<ui::TextField>, 3> fields_;  // FieldName, FieldServer, FieldCode
  ui::FocusGroup focus_;
  std::function<void(const Button&)> onClick_;
  int64_t redraws_ = 0;
};

// What a visit is built with; the program's own when left empty (tests give fakes).
struct sceneDeps {
  std::shared_ptr<API> api;     // none: HTTPAPI
  std::optional<Dials> dials;   // none: networkDials
  grevel::timing::Clock clock;  // the status timer's clock; none: the steady clock
  grevel::timing::Clock blink;  // the caret's clock; none: the steady clock
};

// One visit of the scene, from its start until the engine ends it.
class visit : public std::enable_shared_from_this<visit> {
 public:
  // The handlers, each under the visit's lock.
  void frame();
  // A mouse press; only the left button counts.
  void press(double x, double y, int button);
  void escape();

  // For tests: the bindings are installed.
  void waitBound() const;
  std::shared_ptr<Controller> controller() const { return ctl_; }
  // Reads under the visit's lock.
  int markedTab() const;
  int64_t redraws() const;
  std::vector<std::string> panelTexts() const;
  std::vector<std::shared_ptr<ui::Button>> panelButtons() const;
  std::vector<std::shared_ptr<ui::Button>> tabs() const { return tabs_; }
  std::shared_ptr<ui::Button> backButton() const { return back_; }
  std::shared_ptr<ui::TextField> field(Field f) const;
  std::shared_ptr<ui::TextField> focused() const { return focus_.Focused(); }
  std::shared_ptr<grevel::render::Text> headerText() const { return header_; }
  std::shared_ptr<grevel::render::Text> statusText() const { return status_; }

 private:
  friend std::shared_ptr<visit> start(std::shared_ptr<grevel::scene::Context> ctx, sceneDeps deps);

  void frameLocked();
  void pressLocked(double x, double y);
  void saveIdentityLocked();
  void switchTo(const std::string& scene);
  void syncTabs(Page page);
  void clickPanel(const Button& b);
  // Puts the screen's own failure on the controller's error line.
  void fail(std::string text);

  // The visit's lock, shared with the focus group's handlers.
  std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
  std::shared_ptr<grevel::scene::Context> ctx_;
  std::shared_ptr<Controller> ctl_;
  std::array<std::shared_ptr<ui::TextField>, 3> fields_;
  ui::FocusGroup focus_;
  std::unique_ptr<panelView> panel_;
  std::vector<std::shared_ptr<ui::Button>> tabs_;
  std::shared_ptr<ui::Button> back_;
  int marked_ = -1;
  std::shared_ptr<grevel::render::Font> headerFont_, statusFont_;
  std::shared_ptr<grevel::render::Text> header_, status_;
  struct {
    bool searching = false;
    std::string room;
  } presence_;
  grevel::timing::Clock clock_;
  grevel::timing::TimePoint statusTimer_;
  std::vector<grevel::event::Binding> bindings_;
};

// Starts a visit on ctx: everything drawn, the controller made, the handlers bound.
std::shared_ptr<visit> start(std::shared_ptr<grevel::scene::Context> ctx, sceneDeps deps = {});
grevel::scene::Scene SceneDef();

// The scene the end routine goes to: "online" while the visit lasts, then "menu" or "game".
std::string nextScene();
// The page and faction the next visit opens on.
Page lastPage();
int lastRace();
// Back to the values at program start (tests).
void resetVisits();

}  // namespace corv::online
