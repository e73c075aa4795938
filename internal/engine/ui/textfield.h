// One-line text fields and the focus groups that route clicks, Tab and typed keys to one field
// at a time: the forms of the online lobby (player name, join code, chat).
//
// A field is a bordered box on the main draw stack (stack 2: border at layer 10, fill at 11,
// placeholder and value texts at 12) showing the value with a blinking caret "_" while it has
// the keyboard, and a grey placeholder while it is empty and unfocused. Typing only changes the
// texts shown; the border picture is replaced whole when the focus moves.
//
// Threads: the key, press and frame handlers of a group may run at once. A group's fields share
// the group's lock, taken by every handler and every operation below (a field in no group has
// a lock of its own). OnChange and OnSubmit run outside the lock. Change the public fields only
// while the field is undrawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "grevel/event/bus.h"
#include "grevel/render/font.h"
#include "grevel/render/sprite.h"
#include "grevel/scene/scene.h"
#include "grevel/timing/timing.h"
#include "internal/engine/ui/widget_lock.h"

namespace corv::ui {

// Modifier bits of a key event.
inline constexpr uint32_t ModShift = 1, ModControl = 2, ModAlt = 4, ModMeta = 8;

// The edited value and its key filter.
struct TextInput {
  std::string Value;                    // UTF-8
  int Max = 0;                          // most code points allowed; 0 or less: no limit
  std::function<bool(char32_t)> Allow;  // absent: every printable character

  struct KeyResult {
    bool changed = false;
    bool submitted = false;
  };
  // Applies one key press (HID usage code, modifier bits, the character the key gives) to the
  // value: Return and keypad Enter submit, Backspace removes the last character, character keys
  // without Control, Alt or Meta append a printable, allowed character while under Max.
  KeyResult Key(int32_t r, uint32_t code, uint32_t modifiers);
};

class FocusGroup;

class TextField {
 public:
  double X = 0, Y = 0, W = 0, H = 0;                 // box in screen pixels
  std::string Placeholder;                           // shown while the value is empty and unfocused
  std::shared_ptr<TextInput> Input;                  // created by DrawTextField when absent
  std::function<void(const std::string&)> OnSubmit;  // run on Enter; may be empty
  std::function<void(const std::string&)> OnChange;  // run after every edit; may be empty

  TextField();

  bool Contains(double x, double y) const;
  bool Focused() const;
  // Input->Value = s, then the texts follow. Input must be present.
  void SetValue(std::string s);
  // Withdraws the border, fill and texts; value, flags and callbacks stay.
  void Undraw();

  // What is shown, for scenes and tests that look.
  bool CaretOn() const;
  std::string ShownText() const;         // the value text as drawn ("" when undrawn)
  std::string ShownPlaceholder() const;  // the placeholder text as drawn ("" when undrawn)
  std::shared_ptr<grevel::render::Sprite> BorderSprite() const;
  std::vector<grevel::render::RenderablePtr> DrawnRenderables() const;

 private:
  friend class FocusGroup;
  friend std::shared_ptr<TextField> DrawTextField(std::shared_ptr<TextField> f);
  WidgetLock::Held lock() const { return mu_.Lock(); }
  void setFocus(bool on);
  void refresh();
  void undrawLocked();

  WidgetLock mu_;
  bool focused_ = false;
  bool caretOn_ = false;
  std::vector<grevel::render::RenderablePtr> drawn_;
  std::shared_ptr<grevel::render::Sprite> border_;
  std::shared_ptr<grevel::render::Text> text_;
  std::shared_ptr<grevel::render::Text> hint_;
};

// Draws f on the main draw stack and returns it. An earlier drawing is not withdrawn.
std::shared_ptr<TextField> DrawTextField(std::shared_ptr<TextField> f);

// The longest ending of s, cut only at character boundaries, whose measure is at most max (a
// byte that starts no valid UTF-8 sequence counts as one character).
std::string visibleTail(std::string_view s, int max, const std::function<int(std::string_view)>& measure);

// The width of s in the field font, (26.6 width + 32) >> 6.
int MeasureLabel(std::string_view s);

class FocusGroup {
 public:
  explicit FocusGroup(std::vector<std::shared_ptr<TextField>> fields = {});

  // Moves the keyboard focus to f (may be absent).
  void Focus(const std::shared_ptr<TextField>& f);
  // Focuses the first field containing the point and returns true; otherwise clears the focus.
  bool Click(double x, double y);
  // Routes a key press: Tab moves to the next field (wrapping), anything else goes to the
  // focused field's input. False when no field is focused. direction is not used, so an
  // auto-repeated key types again.
  bool Key(int32_t r, uint32_t code, uint32_t modifiers, uint8_t direction);
  // Replaces the fields. A focused field left out loses the focus without being restyled.
  void Set(std::vector<std::shared_ptr<TextField>> fields);
  std::shared_ptr<TextField> Focused() const;

  // Binds the press, key (down and held) and frame (caret blink, every half second on clock)
  // handlers for caller 0 on ctx's event handler; returns the bindings.
  std::vector<grevel::event::Binding> Bind(grevel::scene::Context& ctx,
                                           grevel::timing::Clock clock = grevel::timing::Now);

 private:
  struct State;
  void adopt(const std::vector<std::shared_ptr<TextField>>& fields);
  void focusLocked(const std::shared_ptr<TextField>& f);
  std::shared_ptr<State> st_;
};

}  // namespace corv::ui
