// The list screens of the front end: load game, the replay library and the editor's map list.
// Each is a plain coloured screen with a title, one button per entry of its list (newest or
// first entries only, up to a row limit, without scrolling), a message where the list failed
// or is empty, and "Back to Menu" at the bottom; Esc does what "Back to Menu" does. A scene
// gives its own colours, texts, list and what choosing an entry does in a Config.
//
// Threads: the button clicks and Esc run on tasks of their own. The next scene and the note line
// under the list belong to one run and sit behind its lock; the note's text is replaced whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/font.h"
#include "grevel/render/image.h"
#include "grevel/scene/scene.h"
#include "internal/domain/save/save.h"
#include "internal/engine/ui/button.h"

namespace corv::listscene {

class run;

// One button of the list.
struct Entry {
  std::string Label;
  // What a left click on it does; runs on the click's task, outside the run's lock.
  std::function<void(run&)> Choose;
};

// What the scene's list gave.
struct Listing {
  std::vector<Entry> Entries;  // in list order
  std::string Message;         // shown when not empty: why the list failed, or that it is empty
};

struct Config {
  std::string Name;  // the scene's own name, where nextScene starts
  grevel::render::Color Background{8, 10, 28, 255};
  std::string Title;
  int64_t TitleX = 880, TitleY = 100;
  int64_t MessageX = 860, MessageY = 300;
  // Buttons above the list, always there (the map list's blank map).
  std::vector<Entry> Leading;
  // Rows of the list shown at most; entries past it are neither shown nor reachable.
  size_t MaxRows = 12;
  // Button i (leading buttons first) stands at X 660, Y FirstRowY + RowStep × i, 600 × 50.
  int64_t FirstRowY = 180, RowStep = 60;
  // Asked once per start, before anything is drawn.
  std::function<Listing()> List;
};

// Where the buttons and the note line go.
inline constexpr int64_t kButtonX = 660, kButtonW = 600, kButtonH = 50;
inline constexpr int64_t kBackY = 960;
// The note line stands under the last row, never lower than this.
inline constexpr int64_t kNoteY = 906;

// One run of a list scene.
class run {
 public:
  // Sets the next scene and asks the window for it.
  void leave(std::string scene);
  // Shows text on one line under the list, in place of an earlier note.
  void note(std::string text);

  std::string nextScene() const;
  // The note line as it is drawn now; empty when none.
  std::string noteText() const;
  // The buttons in the order made: leading, rows, then "Back to Menu".
  const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
  // The message shown instead of rows; empty when none.
  const std::string& message() const { return message_; }
  void waitBound() const;

 private:
  friend std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, const Config& c,
                                    std::shared_ptr<std::string> next, std::shared_ptr<std::mutex> nextMu);

  grevel::window::Window* window_ = nullptr;
  std::shared_ptr<std::string> next_;
  std::shared_ptr<std::mutex> nextMu_;
  mutable std::mutex mu_;
  std::string note_;
  std::shared_ptr<grevel::render::Text> noteLine_;
  std::string message_;
  std::vector<std::shared_ptr<ui::Button>> buttons_;
  std::vector<grevel::event::Binding> bindings_;
};

// The start routine of a list scene: draws it, binds the clicks and Esc, and returns the run.
// next holds the scene's nextScene (guarded by nextMu), set to c.Name first.
std::shared_ptr<run> start(std::shared_ptr<grevel::scene::Context> ctx, const Config& c,
                           std::shared_ptr<std::string> next, std::shared_ptr<std::mutex> nextMu);

// A scene of c: its start routine as above, its end routine returns the next scene.
grevel::scene::Scene SceneDef(Config c);

// How much of the time of day a list's time label shows.
enum class Precision { Minutes, Seconds };

// "Jan 2 15:04", or "Jan 2 15:04:05" to the second: the wall clock of the machine that wrote the
// file (the offset stored with the time), not this machine's.
std::string timeLabel(const save::Timestamp& t, Precision p);

// The engine's default font at size pixels in colour c; none when it cannot be made.
std::shared_ptr<grevel::render::Font> defaultFont(double size, grevel::render::Color c);

}  // namespace corv::listscene
