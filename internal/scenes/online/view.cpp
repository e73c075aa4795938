// The panel of the online screen: the style fonts, the row layout and the widgets of one visit.
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "grevel/render/drawstack.h"
#include "internal/scenes/online/scene.h"

namespace corv::online {

namespace gr = grevel::render;

namespace {

constexpr double kPanelX = 640;
constexpr double kPanelTop = 240;
constexpr double kLastRowTop = 1020;  // a row starting below this is not drawn
constexpr double kFieldStep = 70;
constexpr double kButtonStep = 76;
constexpr double kButtonHeight = 56;
constexpr double kButtonGap = 20;
constexpr double kTableRow = 38;
constexpr int64_t kPanelLayer = 12;

// The order must follow the Style enum, because styleIndex uses the enum value as the index here
// and in the array of fonts().
const std::array<styleSpec, 7> kStyles = {{
    {24, {214, 224, 255, 255}, 40},  // StyleBody
    {40, {0, 240, 250, 255}, 64},    // StyleTitle
    {20, {140, 150, 190, 255}, 36},  // StyleMuted
    {26, {120, 255, 190, 255}, 44},  // StyleHighlight
    {72, {235, 245, 255, 255}, 96},  // StyleBig
    {22, {255, 170, 90, 255}, 40},   // StyleError
    {20, {0, 200, 215, 255}, 38},    // StyleTableHeader
}};

// An out-of-range style becomes index 0, the body style, so neither kStyles nor fonts() is read
// past its end.
size_t styleIndex(Style s) {
  const int i = static_cast<int>(s);
  return i >= 0 && i < static_cast<int>(kStyles.size()) ? static_cast<size_t>(i) : 0;
}

}  // namespace

const styleSpec& styleOf(Style s) { return kStyles[styleIndex(s)]; }

// Offsets are measured from kPanelX and picked by the number of columns. Cells of a row with
// neither four nor five columns get offset 0.
double columnOffset(size_t n, size_t j) {
  static constexpr double four[] = {0, 110, 600, 860};
  static constexpr double five[] = {0, 120, 540, 820, 980};
  if (n == 4 && j < 4) return four[j];
  if (n == 5 && j < 5) return five[j];
  return 0;
}

// Centres a glyph height of 0.7 of the font size in the row, taking the baseline to be one font
// size below the returned top. For size 24 in a 40 high row at 240, the baseline is 240 + (16.8 +
// 40) / 2 = 268.4 and the result 244.4, which leaves 11.6 free above and below the glyphs.
double textTop(double fontSize, double rowHeight, double rowTop) {
  return rowTop + (0.7 * fontSize + rowHeight) / 2 - fontSize;
}

// Works on a copy of the default generator and resets its options, so only the size and colour
// given here are set. If generating fails, the default font is used in place of an error.
std::shared_ptr<gr::Font> makeFont(gr::Color colour, double size) {
  gr::FontGenerator g = gr::DefaultFontGenerator;
  static_cast<gr::FontOptions&>(g) = gr::FontOptions{};
  g.Size = size;
  g.Color = gr::UniformColor(colour);
  auto made = g.Generate();
  return made.ok() ? *made : gr::DefaultFont();
}

// Built once, on the first call; C++ makes that initialisation safe between threads. Entry i
// belongs to kStyles[i].
const std::array<std::shared_ptr<gr::Font>, 7>& fonts() {
  static const std::array<std::shared_ptr<gr::Font>, 7> made = [] {
    std::array<std::shared_ptr<gr::Font>, 7> f;
    for (size_t i = 0; i < kStyles.size(); ++i) f[i] = makeFont(kStyles[i].Colour, kStyles[i].FontSize);
    return f;
  }();
  return made;
}

// Keeps the right edge of the text at x = 1820. The measured width is in 64ths of a pixel, and
// adding 32 before the shift rounds it: 1000 becomes 1032 >> 6 = 16. The same text returns early,
// so y counts only when the text changes.
void setRightText(gr::Text& t, gr::Font& f, const std::string& text, double y) {
  if (t.StringLiteral() == text) return;
  const int64_t width = (int64_t{f.MeasureString(text)} + 32) >> 6;
  t.SetString(text);
  t.SetPos(1820 - static_cast<double>(width), y);
}

// Takes letters and decimal digits of any script, but no combining marks: U+00E9 passes, while
// U+0301 after a plain e does not.
bool nameChar(char32_t c) {
  if (c == ' ' || c == '-' || c == '_' || c == '.') return true;
  if (c > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
      return true;
    default:
      return false;
  }
}

bool codeChar(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ---- panelView ------------------------------------------------------------------------------

panelView::panelView(grevel::scene::Context* ctx, std::array<std::shared_ptr<ui::TextField>, 3> fields,
                     ui::FocusGroup focus, std::function<void(const Button&)> onClick)
    : ctx_(ctx), fields_(std::move(fields)), focus_(std::move(focus)), onClick_(std::move(onClick)) {}

// Null for FieldNone, and also when the slot itself is empty, so callers check the result.
std::shared_ptr<ui::TextField> panelView::field(Field f) const {
  switch (f) {
    case FieldName:
      return fields_[0];
    case FieldServer:
      return fields_[1];
    case FieldCode:
      return fields_[2];
    default:
      return nullptr;
  }
}

// Texts and buttons belong to one page and are dropped; the fields are only undrawn, since later
// pages show the same objects again.
void panelView::clear() {
  for (const auto& t : drawn_) t->Undraw();
  for (const auto& b : buttons_) b->Undraw();
  for (const auto& f : fields_) {
    if (f != nullptr) f->Undraw();
  }
  drawn_.clear();
  buttons_.clear();
  shown_.clear();
}

void panelView::show(const std::vector<Item>& items) {
  if (last_ && *last_ == items) return;
  clear();
  last_ = items;
  ++redraws_;
  const auto& styleFonts = fonts();
  auto place = [&](std::shared_ptr<gr::Text> t) {
    (void)gr::Draw(t, {2, kPanelLayer});
    drawn_.push_back(std::move(t));
  };
  double y = kPanelTop;
  for (const Item& item : items) {
    // The test is on the top of the row, so one starting exactly at 1020 is still drawn. With
    // field rows alone the tops are 240, 310 and so on to 1010: twelve fit, and the next, at 1080,
    // ends the page.
    if (y > kLastRowTop) break;
    if (item.Field != FieldNone) {
      if (auto f = field(item.Field)) {
        f->X = kPanelX;
        f->Y = y;
        ui::DrawTextField(f);
        shown_.push_back(f);
      }
      y += kFieldStep;
    } else if (!item.Buttons.empty()) {
      double x = kPanelX;
      for (const Button& pb : item.Buttons) {
        auto b = std::make_shared<ui::Button>();
        b->X = x;
        b->Y = y;
        // A label 100 wide gives 164 and is raised to 200, so the next button starts at 640 + 200
        // + 20 = 860.
        b->W = std::max(200.0, 64.0 + ui::MeasureLabel(pb.Label));
        b->H = kButtonHeight;
        b->Label = pb.Label;
        b->Active = pb.Active;
        // The handler owns copies of the callback and of the button's data, so it needs neither
        // this view nor the item list when the click comes.
        b->OnClick = [click = onClick_, pb] {
          if (click) click(pb);
        };
        ui::DrawButton(ctx_, b);
        buttons_.push_back(b);
        x += b->W + kButtonGap;
      }
      y += kButtonStep;
    } else if (!item.Cells.empty()) {
      // Cells have two looks, header or body. Both use size 24 for the vertical place, so each
      // cell starts 3.4 below the top of its row.
      const auto& font = styleFonts[item.Style == StyleTableHeader ? styleIndex(StyleTableHeader) : 0];
      const size_t n = item.Cells.size();
      for (size_t j = 0; j < n; ++j) {
        place(font->NewText(item.Cells[j], kPanelX + columnOffset(n, j), textTop(24, kTableRow, y)));
      }
      y += kTableRow;
    } else {
      const styleSpec& s = styleOf(item.Style);
      place(styleFonts[styleIndex(item.Style)]->NewText(item.Text, kPanelX,
                                                        textTop(s.FontSize, s.RowHeight, y)));
      y += s.RowHeight;
    }
  }
  // A field that had the keyboard and is gone from the page gives it up, so it does not come back
  // looking focused beside the field that has it then.
  if (auto had = focus_.Focused();
      had != nullptr && std::find(shown_.begin(), shown_.end(), had) == shown_.end()) {
    focus_.Focus(nullptr);
  }
  focus_.Set(shown_);
  // The first field in row order takes the keyboard if none has it, so the user can type without
  // clicking first.
  if (focus_.Focused() == nullptr && !shown_.empty()) focus_.Focus(shown_.front());
}

}  // namespace corv::online
