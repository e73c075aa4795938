/*
 * Edits, draws and focuses one-line text fields. Events bound by FocusGroup::Bind reach Click or
 * Key, which move the focus or pass the key to the focused field's TextInput; setFocus and refresh
 * then bring the border and texts in line with the new state. A group and its fields share one
 * mutex, which public operations take, while adopt, focusLocked, setFocus, refresh and
 * undrawLocked expect the caller to hold it already. The mutex is not recursive, so code that
 * holds it must not call a locking method such as SetValue or Focused.
 */
#include "internal/engine/ui/textfield.h"

#include <algorithm>
#include <chrono>

#include "base/lasting.h"
#include "base/utf8.h"
#include "grevel/key/events.h"
#include "grevel/mouse/event.h"
#include "grevel/render/drawstack.h"
#include "internal/engine/ui/button.h"

namespace corv::ui {

namespace gr = grevel::render;

namespace {

constexpr gr::Color kBorder{90, 104, 150, 255};
constexpr gr::Color kBorderFocused{0, 220, 230, 255};
constexpr gr::Color kFill{14, 16, 34, 240};

// The field and placeholder fonts, made on first use and kept for the run.
const std::shared_ptr<gr::Font>& fieldFont() {
  static const auto& f =
      base::Lasting<std::shared_ptr<gr::Font>>(Font(true, gr::Color{255, 255, 255, 255}, 22));
  return f;
}
// Unlike fieldFont, this keeps the typeface of the default generator and sets just size and
// colour.
const std::shared_ptr<gr::Font>& hintFont() {
  static const auto& f = base::Lasting<std::shared_ptr<gr::Font>>([] {
    gr::FontGenerator g = gr::DefaultFontGenerator;
    static_cast<gr::FontOptions&>(g) = gr::FontOptions{};
    g.Size = 22;
    g.Color = gr::UniformColor(gr::Color{120, 130, 165, 255});
    auto made = g.Generate();
    return made.ok() ? *made : gr::DefaultFont();
  }());
  return f;
}

// Printable as a lobby form takes it: letters, marks, numbers, punctuation and symbols, and the
// ASCII space. Without the character database at hand, this keeps out the controls, the other
// spaces, format characters, surrogates, private use and non-characters.
bool printable(char32_t r) {
  if (r == 0x20) return true;
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r < 0xA1) return false;  // C1 controls and the no-break space
  if (r == 0xAD) return false;
  // The gap between the two ranges, 0x2010 to 0x2027, stays allowed because it holds dashes, curly
  // quotes and the ellipsis.
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) return false;
  // appendUTF8 would write a surrogate as three bytes that are not valid UTF-8, so it has to be
  // refused here.
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  // The mask ignores the plane and so catches the last two code points of each one: 0x1FFFE &
  // 0xFFFE is 0xFFFE. The second range is the block of non-characters inside plane 0.
  if ((r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF)) return false;
  if (r >= 0xF0000 || r > 0x10FFFF) return false;
  return true;
}

// HID usage codes: 4 to 39 are letters and digits, 44 to 56 space and punctuation, 84 to 87 the
// keypad operators, 89 to 99 the keypad digits and point. The gaps leave out Return, Escape,
// Backspace and Tab (40 to 43) and keypad Enter (88).
bool characterKey(uint32_t code) {
  return (code >= 4 && code <= 39) || (code >= 44 && code <= 56) || (code >= 84 && code <= 87) ||
         (code >= 89 && code <= 99);
}

// Does no checking of its own; Key passes r through printable first. For example 0xE9 gives 0xC3
// (0xC0 | 3) and 0xA9 (0x80 | 0x29).
void appendUTF8(std::string& s, char32_t r) {
  if (r < 0x80) {
    s += static_cast<char>(r);
  } else if (r < 0x800) {
    s += static_cast<char>(0xC0 | (r >> 6));
    s += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    s += static_cast<char>(0xE0 | (r >> 12));
    s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (r >> 18));
    s += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Code points of s, each byte of an invalid sequence counting as one.
size_t characterCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t len = 1;
    base::DecodeRune(s, i, len);
    i += len;
  }
  return n;
}

std::shared_ptr<gr::Sprite> box(int w, int h, gr::Color c, double x, double y) {
  auto s = gr::NewColorBox(w, h, c);
  s->SetPos(x, y);
  return s;
}

}  // namespace

// The order of the tests matters: submit and Backspace return before the modifiers are looked at,
// so Control with Backspace still deletes one character.
TextInput::KeyResult TextInput::Key(int32_t r, uint32_t code, uint32_t modifiers) {
  if (code == 40 || code == 88) return {false, true};
  if (code == 42) {
    if (Value.empty()) return {};
    // UTF-8 is decoded from the front to find where the last character starts. In "a" followed by
    // a two-byte letter the starts are 0 and 1, so erase(1) removes both bytes of the letter.
    size_t last = 0;
    for (size_t i = 0; i < Value.size();) {
      size_t len = 1;
      base::DecodeRune(Value, i, len);
      last = i;
      i += len;
    }
    Value.erase(last);
    return {true, false};
  }
  if (!characterKey(code)) return {};
  // Keeps shortcuts from typing their letter. Shift is not in the mask, since r already carries
  // the shifted character.
  if ((modifiers & (ModControl | ModAlt | ModMeta)) != 0) return {};
  if (r <= 0 || !printable(static_cast<char32_t>(r))) return {};
  if (Allow && !Allow(static_cast<char32_t>(r))) return {};
  // Tested before appending, so a value of exactly Max characters takes no more. Only typing is
  // limited: SetValue can store a longer value.
  if (Max > 0 && characterCount(Value) >= static_cast<size_t>(Max)) return {};
  appendUTF8(Value, static_cast<char32_t>(r));
  return {true, false};
}

// Drops one character at a time from the front and measures what is left again. With byte length
// as the measure and max 4, two two-byte letters and "x" (5 bytes) lose one letter and fit at 3.
std::string visibleTail(std::string_view s, int max, const std::function<int(std::string_view)>& measure) {
  while (!s.empty() && measure(s) > max) {
    size_t len = 1;
    base::DecodeRune(s, 0, len);
    s.remove_prefix(len);
  }
  return std::string(s);
}

// Rounds 1/64 pixels to the nearest whole pixel, halves up: 96 gives 2, 95 gives 1. The sum is
// done in 64 bits so that adding 32 cannot overflow. Without a font the width is 0, and
// visibleTail then cuts nothing from a field of normal width.
int MeasureLabel(std::string_view s) {
  if (fieldFont() == nullptr) return 0;
  return static_cast<int>((int64_t{fieldFont()->MeasureString(s)} + 32) >> 6);
}

// ---- TextField ------------------------------------------------------------------------------

TextField::TextField() = default;

// All four edges count as inside: a field at X 10 with W 200 contains x = 210.
bool TextField::Contains(double x, double y) const { return X <= x && x <= X + W && Y <= y && y <= Y + H; }

bool TextField::Focused() const {
  auto l = lock();
  return focused_;
}
bool TextField::CaretOn() const {
  auto l = lock();
  return caretOn_;
}
std::string TextField::ShownText() const {
  auto l = lock();
  return text_ == nullptr ? std::string() : text_->StringLiteral();
}
std::string TextField::ShownPlaceholder() const {
  auto l = lock();
  return hint_ == nullptr ? std::string() : hint_->StringLiteral();
}
std::shared_ptr<gr::Sprite> TextField::BorderSprite() const {
  auto l = lock();
  return border_;
}
std::vector<gr::RenderablePtr> TextField::DrawnRenderables() const {
  auto l = lock();
  return drawn_;
}

// Brings both texts in line with value, focus and caret, so it must follow any change to these.
// Does nothing while the field is undrawn.
void TextField::refresh() {
  if (text_ == nullptr || hint_ == nullptr) return;
  const std::string value = Input != nullptr ? Input->Value : std::string();
  // The caret joins the text before the cut, so it takes part in the width and stays in view at
  // the end of a long value.
  std::string shown = focused_ && caretOn_ ? value + "_" : value;
  // 24 is the 12 pixel inset of the text, once for each side: a field 200 wide shows at most 176
  // pixels of text.
  text_->SetString(visibleTail(shown, static_cast<int>(W - 24), MeasureLabel));
  hint_->SetString(value.empty() && !focused_ ? Placeholder : std::string());
}

// Turning the caret on together with the focus shows it at once, without waiting for a frame to
// flip it.
void TextField::setFocus(bool on) {
  focused_ = on;
  caretOn_ = on;
  if (border_ != nullptr) {
    auto img = std::make_shared<gr::Image>(static_cast<int>(W), static_cast<int>(H));
    const gr::Color c = on ? kBorderFocused : kBorder;
    img->Fill(gr::Pixel{c.r, c.g, c.b, c.a});
    border_->SetRGBA(std::move(img));
  }
  refresh();
}

// Creates Input when it is absent. Allow and Max are not applied and OnChange does not run, so an
// OnChange callback can call this without starting itself again.
void TextField::SetValue(std::string s) {
  auto l = lock();
  if (Input == nullptr) Input = std::make_shared<TextInput>();
  Input->Value = std::move(s);
  refresh();
}

// Clearing the pointers makes later refresh calls do nothing. focused_ is left alone, so a field
// drawn again comes back with the border of its current focus.
void TextField::undrawLocked() {
  for (const auto& r : drawn_) r->Undraw();
  drawn_.clear();
  border_ = nullptr;
  text_ = nullptr;
  hint_ = nullptr;
}

void TextField::Undraw() {
  auto l = lock();
  undrawLocked();
}

std::shared_ptr<TextField> DrawTextField(std::shared_ptr<TextField> f) {
  if (f == nullptr) return f;
  auto l = f->lock();
  if (f->Input == nullptr) f->Input = std::make_shared<TextInput>();
  const int w = static_cast<int>(f->W), h = static_cast<int>(f->H);
  f->border_ = box(w, h, f->focused_ ? kBorderFocused : kBorder, f->X, f->Y);
  // The fill sits 2 pixels inside the border box, which leaves a 2 pixel frame visible around it.
  auto fill = box(w - 4, h - 4, kFill, f->X + 2, f->Y + 2);
  // Centres the text by height: with Y 10 and H 40 this is 10 + 27.7 - 22 = 15.7.
  const double ty = f->Y + (f->H + 15.4) / 2 - 22;
  (void)gr::Draw(f->border_, {2, 10});
  (void)gr::Draw(fill, {2, 11});
  f->drawn_ = {f->border_, fill};
  // Without fonts the field is just a box; refresh then has no texts to set, but keys still edit
  // the value.
  if (fieldFont() != nullptr && hintFont() != nullptr) {
    f->text_ = fieldFont()->NewText("", f->X + 12, ty);
    f->hint_ = hintFont()->NewText("", f->X + 12, ty);
    (void)gr::Draw(f->hint_, {2, 12});
    (void)gr::Draw(f->text_, {2, 12});
    f->drawn_.push_back(f->text_);
    f->drawn_.push_back(f->hint_);
  }
  f->refresh();
  return f;
}

// ---- FocusGroup -----------------------------------------------------------------------------

struct FocusGroup::State {
  // adopt moves the fields onto this same mutex, so one lock covers the focus, the list and the
  // state of each field.
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::vector<std::shared_ptr<TextField>> fields;
  // May be absent, and may be a field that is not in fields, because Focus does not look there.
  std::shared_ptr<TextField> focus;
};

FocusGroup::FocusGroup(std::vector<std::shared_ptr<TextField>> fields) : st_(std::make_shared<State>()) {
  Set(std::move(fields));
}

// Moves every field onto the group's lock; the caller holds it.
void FocusGroup::adopt(const std::vector<std::shared_ptr<TextField>>& fields) {
  // Dereferences each entry, so callers must have removed null ones first.
  for (const auto& f : fields) {
    if (!f->mu_.Uses(st_->mu)) f->mu_.MoveTo(st_->mu);
  }
}

// Focusing the field that already has the focus returns early and leaves its border and blink
// phase as they are.
void FocusGroup::focusLocked(const std::shared_ptr<TextField>& f) {
  if (f == st_->focus) return;
  if (st_->focus != nullptr) st_->focus->setFocus(false);
  st_->focus = f;
  if (f != nullptr) f->setFocus(true);
}

// A field from outside the list is adopted but not added to it. Tab then finds no place to move on
// from and clears the focus.
void FocusGroup::Focus(const std::shared_ptr<TextField>& f) {
  std::scoped_lock lock(*st_->mu);
  if (f != nullptr) adopt({f});
  focusLocked(f);
}

bool FocusGroup::Click(double x, double y) {
  std::scoped_lock lock(*st_->mu);
  // Where fields overlap or share an edge, the earlier one in the list gets the click.
  for (const auto& f : st_->fields) {
    if (f->Contains(x, y)) {
      focusLocked(f);
      return true;
    }
  }
  focusLocked(nullptr);
  return false;
}

bool FocusGroup::Key(int32_t r, uint32_t code, uint32_t modifiers, uint8_t) {
  std::function<void(const std::string&)> onChange, onSubmit;
  std::string value;
  {
    std::scoped_lock lock(*st_->mu);
    const auto& f = st_->focus;
    if (f == nullptr) return false;
    if (code == 43) {
      std::shared_ptr<TextField> next;
      auto it = std::find(st_->fields.begin(), st_->fields.end(), f);
      // After the last field Tab returns to the front: from the third of three, ++it reaches the
      // end. The modifiers are not consulted, so Shift with Tab also moves forward.
      if (it != st_->fields.end()) next = ++it == st_->fields.end() ? st_->fields.front() : *it;
      focusLocked(next);
      return true;
    }
    if (f->Input == nullptr) f->Input = std::make_shared<TextInput>();
    TextInput::KeyResult res = f->Input->Key(r, code, modifiers);
    if (res.changed) {
      f->caretOn_ = true;
      f->refresh();
      // The callbacks and the value are copied under the lock, so the calls below do not depend on
      // the field staying unchanged.
      onChange = f->OnChange;
    }
    if (res.submitted) onSubmit = f->OnSubmit;
    value = f->Input->Value;
  }
  // The callbacks run outside the lock, so they may use the field and the group.
  if (onChange) onChange(value);
  if (onSubmit) onSubmit(value);
  // Also true for a key that the input ignored, as long as a field had the focus.
  return true;
}

void FocusGroup::Set(std::vector<std::shared_ptr<TextField>> fields) {
  // Has to come before adopt, which dereferences each field.
  std::erase(fields, nullptr);
  std::scoped_lock lock(*st_->mu);
  adopt(fields);
  // Only the group's pointer is cleared; the field's own focused_ and caretOn_ keep their values.
  // It also stays on this group's lock.
  if (st_->focus != nullptr && std::find(fields.begin(), fields.end(), st_->focus) == fields.end()) {
    st_->focus = nullptr;  // left styled as focused, on purpose
  }
  st_->fields = std::move(fields);
}

std::shared_ptr<TextField> FocusGroup::Focused() const {
  std::scoped_lock lock(*st_->mu);
  return st_->focus;
}

std::vector<grevel::event::Binding> FocusGroup::Bind(grevel::scene::Context& ctx,
                                                     grevel::timing::Clock clock) {
  std::vector<grevel::event::Binding> out;
  if (ctx.Handler == nullptr) return out;
  namespace ev = grevel::event;
  // The handlers hold this copy, so the state lives as long as they do, even if the original group
  // is gone.
  FocusGroup self = *this;  // shares the state
  out.push_back(ev::GlobalBind<grevel::mouse::EventPtr>(
      *ctx.Handler, grevel::mouse::Press, [self](grevel::mouse::EventPtr e) mutable {
        if (e != nullptr && e->Button == grevel::mouse::ButtonLeft) {
          self.Click(e->X(), e->Y());
        }
        return ev::ResponseKeep;
      }));
  auto onKey = [self](grevel::key::Event k) mutable {
    self.Key(k.Rune, k.Code, k.Modifiers, k.Direction);
    return ev::ResponseKeep;
  };
  out.push_back(ev::GlobalBind<grevel::key::Event>(*ctx.Handler, grevel::key::AnyDown, onKey));
  out.push_back(ev::GlobalBind<grevel::key::Event>(*ctx.Handler, grevel::key::AnyHeld, onKey));
  // The blink clock starts at the zero time, so the first frame flips at once.
  auto last = std::make_shared<grevel::timing::TimePoint>();
  if (!clock) clock = grevel::timing::Now;
  out.push_back(
      ev::GlobalBind<ev::EnterPayload>(*ctx.Handler, ev::Enter, [st = st_, last, clock](ev::EnterPayload) {
        std::scoped_lock lock(*st->mu);
        if (st->focus == nullptr) return ev::ResponseKeep;
        const auto now = clock();
        // The time restarts from now, not from the missed flip, so a long pause causes one flip
        // and not a burst. Focus changes and typing do not reset last, so the first flip after
        // them can come sooner than half a second.
        if (now - *last >= std::chrono::nanoseconds(500000000)) {
          *last = now;
          st->focus->caretOn_ = !st->focus->caretOn_;
          st->focus->refresh();
        }
        return ev::ResponseKeep;
      }));
  return out;
}

}  // namespace corv::ui
