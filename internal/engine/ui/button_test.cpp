/*
 * Checks how buttons look and react by drawing them on the fixture's context and then sending
 * presses, pointer positions and frames to the handlers bound by BindClicks. Expected plates,
 * label positions and image sizes are worked out from the plate, font and metric functions instead
 * of being written as fixed pixels. The menu theme is shared state that outlives a test, so the
 * fixture sets it before and after each one. The last test runs presses, frames, screen drawing
 * and redraws at the same time.
 */
#include "internal/engine/ui/button.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/engine/hudart/plate.h"
#include "internal/engine/ui/widget_fixture.h"

namespace corv::ui {
namespace {

namespace gr = grevel::render;

std::shared_ptr<Button> makeButton(double x, double y, double w, double h, std::string label) {
  auto b = std::make_shared<Button>();
  b->X = x, b->Y = y, b->W = w, b->H = h;
  b->Label = std::move(label);
  return b;
}

// SetUp gives each test a known theme whatever ran before it; TearDown undoes a theme that a test
// switched to, so tests outside this fixture do not inherit it.
class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTheme(unit::Race::Vavuzoviv); }
  void TearDown() override { SetTheme(unit::Race::Vavuzoviv); }
  testing::Widgets w;
};

// Reads the size the font was generated with, which shows the size the button chose without
// measuring any glyphs.
double fontSize(const std::shared_ptr<gr::Text>& t) { return t->GetFont()->Generator().Size; }

TEST_F(ButtonTest, LabelAndHintSizes) {
  // Sizes 0 and -5 fall back to 22. At 22 and 44 the hint is 15/22 of the label size; that ratio
  // would give 7.5 for a label of 11, but the expected hint is 10.
  struct Case {
    double textSize;
    double label;  // the size the label draws at
    double hint;   // and the hint
  } cases[] = {{0, 22, 15}, {-5, 22, 15}, {22, 22, 15}, {11, 11, 10}, {44, 44, 30}};
  for (const auto& c : cases) {
    // The button is wide enough for the hint to fit at every size in the table. With Y = 10, H =
    // 80 and a label size of 22, the label's expected y is 10 + (80 + 15.4)/2 - 22 = 35.7.
    auto b = makeButton(10, 10, 420, 80, "Play");
    b->TextSize = c.textSize;
    b->Hint = "F1";
    DrawButton(&w.ctx, b);
    EXPECT_DOUBLE_EQ(b->textSize(), c.label);
    EXPECT_DOUBLE_EQ(fontSize(b->LabelText()), c.label) << c.textSize;
    ASSERT_NE(b->HintText(), nullptr) << c.textSize;
    EXPECT_DOUBLE_EQ(fontSize(b->HintText()), c.hint) << c.textSize;
    // One renderable each for the plate, the label and the hint.
    EXPECT_EQ(b->DrawnRenderables().size(), 3u);
    // The label's cap height is centred: y = Y + (H + 0.7·s)/2 - s.
    EXPECT_DOUBLE_EQ(b->LabelText()->Y(), 10 + (80 + 0.7 * c.label) / 2 - c.label);
    b->Undraw();
  }
}

TEST_F(ButtonTest, NoRoomForAHintLeavesTwoRenderables) {
  // A label about 60 pixels wide at size 22 in a 100 × 40 button.
  auto f = Font(true, gr::Color{255, 255, 255, 255}, 22);
  std::string label;
  for (const char* s : {"Play", "Load", "Maps", "Quit", "Start", "Lobby"}) {
    // MeasureString counts in 1/64 pixel; adding 32 before the shift rounds to the nearest pixel,
    // so 3232 (50.5 pixels) becomes 51 and 3231 becomes 50.
    int64_t tw = (int64_t{f->MeasureString(s)} + 32) >> 6;
    if (tw >= 50 && tw <= 70) label = s;
  }
  // If no candidate measures 50 to 70 pixels, the test stops here instead of passing with an empty
  // label that leaves plenty of room for the hint.
  ASSERT_FALSE(label.empty());
  auto b = makeButton(0, 0, 100, 40, label);
  b->Hint = "1";
  DrawButton(&w.ctx, b);
  EXPECT_EQ(b->HintText(), nullptr);
  EXPECT_EQ(b->DrawnRenderables().size(), 2u);
  // The label is centred on the rounded width.
  int64_t tw = (int64_t{f->MeasureString(label)} + 32) >> 6;
  // A label 60 pixels wide would start at (100 - 60)/2 = 20.
  EXPECT_DOUBLE_EQ(b->LabelText()->X(), (100 - static_cast<double>(tw)) / 2);
}

// The table fixes which state wins. Active keeps its lit plate even under the pointer, while
// Primary gives its plate up to the hover picture. The label colour ignores hover: Active or
// Primary takes the theme's Value colour, anything else its Text colour.
TEST_F(ButtonTest, PlateAndLabelColourFollowTheState) {
  const hudart::Theme t = Theme();
  struct Case {
    bool active, primary, hover;
    hudart::CellState plate;
    bool valueColour;
  } cases[] = {
      {false, false, false, hudart::CellNormal, false}, {false, false, true, hudart::CellHover, false},
      {true, false, false, hudart::CellActive, true},   {true, false, true, hudart::CellActive, true},
      {false, true, false, hudart::CellActive, true},   {false, true, true, hudart::CellHover, true},
  };
  for (const auto& c : cases) {
    auto b = makeButton(0, 0, 160, 44, "Go");
    b->Active = c.active;
    b->Primary = c.primary;
    // Set before drawing, so it only stores the flag; DrawButton then has to pick the hover plate
    // by itself.
    b->SetHover(c.hover);
    DrawButton(&w.ctx, b);
    EXPECT_EQ(b->PlateSprite()->GetRGBA(), hudart::Plate(160, 44, c.plate, t));
    hudart::RGBA want = c.valueColour ? t.Value : t.Text;
    // The font's colour is read back as a premultiplied pixel, so the straight theme colour is
    // premultiplied before the two are compared.
    EXPECT_EQ(b->LabelText()->GetFont()->Generator().Color->UniformPixel(),
              gr::Premultiply(gr::Color{want.R, want.G, want.B, want.A}));
    b->Undraw();
  }
}

TEST_F(ButtonTest, ClicksRunTheFirstDrawnButtonWithAnOnClick) {
  std::atomic<int> first{0}, second{0}, hidden{0};
  auto a = makeButton(0, 0, 100, 40, "A");  // no OnClick
  auto b = makeButton(50, 20, 100, 40, "B");
  b->OnClick = [&] { ++second; };
  auto c = makeButton(0, 0, 200, 200, "C");  // never drawn
  // It is listed first and covers both a and b, so it would take their clicks if the handler did
  // not pass over undrawn buttons.
  c->OnClick = [&] { ++hidden; };
  auto d = makeButton(300, 0, 50, 50, "D");
  d->OnClick = [&] { ++first; };
  for (auto& x : {a, b, d}) DrawButton(&w.ctx, x);
  // The order of this list, not the order of drawing, decides which button is asked first.
  w.Bound(BindClicks(w.ctx, {c, a, b, d}));

  // The point lies inside c, a and b. c is undrawn and a has no OnClick, so the press goes on to
  // b.
  w.Press(60, 30);  // in the overlap of a and b
  EXPECT_EQ(second.load(), 1);
  w.Press(60, 30, grevel::mouse::ButtonRight);
  w.Press(60, 30, grevel::mouse::ButtonMiddle);
  EXPECT_EQ(second.load(), 1);
  w.Press(10, 10);   // only a, which has no OnClick
  w.Press(350, 50);  // d's bottom-right corner counts
  EXPECT_EQ(first.load(), 1);
  EXPECT_EQ(hidden.load(), 0);
  EXPECT_EQ(second.load(), 1);
  // Undrawn buttons take no clicks; drawn again they do.
  d->Undraw();
  w.Press(320, 20);
  EXPECT_EQ(first.load(), 1);
  // No second BindClicks is needed: the handlers keep the list and look at whether each button is
  // drawn at the time of the press.
  DrawButton(&w.ctx, d);
  w.Press(320, 20);
  EXPECT_EQ(first.load(), 2);
}

TEST_F(ButtonTest, AClickHandlerMayRedrawItsOwnButton) {
  auto b = makeButton(0, 0, 120, 40, "Once");
  std::atomic<int> runs{0};
  // The handler calls operations that take the button's lock, which relies on OnClick being run
  // outside that lock. SetLabel also stores the text in Label, so the redraw shows it again.
  b->OnClick = [&] {
    ++runs;
    b->SetLabel("Twice");
    b->Undraw();
    DrawButton(&w.ctx, b);
  };
  DrawButton(&w.ctx, b);
  w.Bound(BindClicks(w.ctx, {b}));
  w.Press(10, 10);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(b->LabelText()->StringLiteral(), "Twice");
  b->OnClick = nullptr;  // break the cycle
}

TEST_F(ButtonTest, HoverReplatesOnceAndOnlyWhenDrawn) {
  const hudart::Theme vav = Theme();
  auto b = makeButton(0, 0, 140, 40, "Hover");
  // Undrawn: only the flag.
  b->SetHover(true);
  EXPECT_TRUE(b->Hovered());
  EXPECT_EQ(b->PlateSprite(), nullptr);
  DrawButton(&w.ctx, b);
  EXPECT_EQ(b->PlateSprite()->GetRGBA(), hudart::Plate(140, 40, hudart::CellHover, vav));
  b->SetHover(false);
  EXPECT_EQ(b->PlateSprite()->GetRGBA(), hudart::Plate(140, 40, hudart::CellNormal, vav));
  b->SetHover(true);
  // A theme change reaches the button only at its next re-plate: a second SetHover(true) is
  // no change, so the plate stays the Vavuzoviv one.
  SetTheme(unit::Race::Rivuziva);
  b->SetHover(true);
  EXPECT_EQ(b->PlateSprite()->GetRGBA(), hudart::Plate(140, 40, hudart::CellHover, vav));
  b->SetHover(false);
  EXPECT_EQ(b->PlateSprite()->GetRGBA(), hudart::Plate(140, 40, hudart::CellNormal, Theme()));
  EXPECT_EQ(Theme().Race, unit::Race::Rivuziva);
  // A button drawn after the change uses the new theme at once.
  auto fresh = DrawButton(&w.ctx, makeButton(0, 50, 140, 40, "New"));
  EXPECT_EQ(fresh->PlateSprite()->GetRGBA(), hudart::Plate(140, 40, hudart::CellNormal, Theme()));
  // Undraw withdraws everything and keeps the hover flag.
  b->SetHover(true);
  // Copied before Undraw, so the loop below checks exactly the renderables that were on the stack.
  auto drawn = b->DrawnRenderables();
  b->Undraw();
  for (const auto& r : drawn) EXPECT_EQ(r->GetLayer(), gr::UndrawLayer);
  EXPECT_FALSE(b->Drawn());
  EXPECT_TRUE(b->Hovered());
}

TEST_F(ButtonTest, FramesMakeHoverFollowThePointer) {
  auto a = makeButton(0, 0, 100, 40, "A");
  auto b = makeButton(0, 50, 100, 40, "B");  // stays undrawn
  DrawButton(&w.ctx, a);
  // Sets the flag by hand, so that the first frame has something to clear on the undrawn button.
  b->SetHover(true);
  w.Bound(BindClicks(w.ctx, {a, b}));
  w.PointerAt(100, 40);  // a's bottom-right corner
  w.Frame();
  EXPECT_TRUE(a->Hovered());
  EXPECT_FALSE(b->Hovered());  // undrawn buttons are set to not hovered
  // Inside b's rectangle, yet b stays not hovered because it is undrawn.
  w.PointerAt(50, 60);
  w.Frame();
  EXPECT_FALSE(a->Hovered());
  EXPECT_FALSE(b->Hovered());
}

TEST_F(ButtonTest, ContainsIncludesEveryEdge) {
  // The right edge is at 10 + 30 = 40 and the bottom edge at 20 + 40 = 60; both still count as
  // inside, and a hundredth of a pixel further does not.
  auto b = makeButton(10, 20, 30, 40, "");
  struct Case {
    double x, y;
    bool in;
  } cases[] = {{10, 20, true},     {40, 60, true},     {40, 20, true},    {10, 60, true},    {25, 40, true},
               {40.01, 40, false}, {25, 60.01, false}, {9.99, 40, false}, {25, 19.99, false}};
  for (const auto& c : cases) EXPECT_EQ(b->Contains(c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST_F(ButtonTest, SetLabelRecentresADrawnLabel) {
  auto b = makeButton(0, 0, 300, 50, "Short");
  b->SetLabel("Before drawing");
  EXPECT_EQ(b->Label, "Before drawing");
  DrawButton(&w.ctx, b);
  b->SetLabel("A much longer label");
  // Bold at size 22 matches the button's label font; white will do because the colour does not
  // affect the width.
  auto f = Font(true, gr::Color{255, 255, 255, 255}, 22);
  int64_t tw = (int64_t{f->MeasureString("A much longer label")} + 32) >> 6;
  EXPECT_EQ(b->LabelText()->StringLiteral(), "A much longer label");
  EXPECT_DOUBLE_EQ(b->LabelText()->X(), (300 - static_cast<double>(tw)) / 2);
}

TEST_F(ButtonTest, TextImageSizes) {
  auto face = hudart::Face(hudart::WeightBold, 20);
  auto m = face->Metrics();
  // Font metrics are in 1/64 pixel, and adding 63 rounds up: 1217 (just over 19) becomes 20, so no
  // part of a glyph's height is cut off.
  const int a = (m.Ascent + 63) >> 6, d = (m.Descent + 63) >> 6;
  hudart::Image empty = TextImage("", hudart::WeightBold, hudart::RGBA{255, 255, 255, 255}, 20);
  EXPECT_EQ(empty.width, 3);
  EXPECT_EQ(empty.height, a + d + 3);
  hudart::Image word = TextImage("Lobby", hudart::WeightBold, hudart::RGBA{255, 255, 255, 255}, 20);
  EXPECT_EQ(word.width, hudart::Measure(face, "Lobby") + 3);
  // A picture of the right size could still be blank, so at least one byte must differ from zero.
  bool ink = false;
  for (uint8_t v : word.pix) ink = ink || v != 0;
  EXPECT_TRUE(ink);
}

// Comparing the shared pointers shows whether the same font object came back. Changing the weight,
// or one colour channel by one, must give another object. The data pointers show that the font
// file's bytes are used in place and which weight was chosen.
TEST_F(ButtonTest, FontsAreCachedPerKey) {
  auto a = Font(true, gr::Color{1, 2, 3, 255}, 18);
  EXPECT_EQ(Font(true, gr::Color{1, 2, 3, 255}, 18), a);
  EXPECT_NE(Font(false, gr::Color{1, 2, 3, 255}, 18), a);
  EXPECT_NE(Font(true, gr::Color{1, 2, 4, 255}, 18), a);
  EXPECT_EQ(a->Generator().RawFile.data(), hudart::TTF(hudart::WeightBold).data());
  EXPECT_EQ(Font(false, gr::Color{1, 2, 3, 255}, 18)->Generator().RawFile.data(),
            hudart::TTF(hudart::WeightMedium).data());
}

TEST_F(ButtonTest, ClicksFramesAndRedrawsTogether) {
  std::vector<std::shared_ptr<Button>> list;
  std::atomic<int> clicks{0};
  for (int i = 0; i < 4; ++i) {
    auto b = makeButton(0, i * 50, 200, 40, "Button " + std::to_string(i));
    b->OnClick = [&] { ++clicks; };
    list.push_back(DrawButton(&w.ctx, b));
  }
  w.Bound(BindClicks(w.ctx, list));
  std::atomic<bool> stop{false};
  std::thread presser([&] {
    // The y values run through 10, 60, 110 and 160, one inside each button's place.
    for (int i = 0; i < 200; ++i) w.Press(100, (i % 4) * 50 + 10);
  });
  std::thread framer([&] {
    for (int i = 0; i < 200; ++i) {
      // The fifth position, y = 205, is below the last button, which ends at 190, so hover is also
      // cleared altogether in each round.
      w.PointerAt(100, (i % 5) * 50 + 5);
      w.Frame();
    }
  });
  std::thread drawer([&] {
    while (!stop) w.Screen(200, 200);
  });
  // Redraws the buttons while the other threads use them. A press may fall between Undraw and
  // DrawButton and hit nothing, so the exact number of clicks is not fixed and the test asks only
  // for more than zero.
  for (int i = 0; i < 100; ++i) {
    auto& b = list[static_cast<size_t>(i % 4)];
    b->SetLabel("Again " + std::to_string(i));
    b->SetHover(i % 2 == 0);
    b->Undraw();
    DrawButton(&w.ctx, b);
  }
  // The drawer is stopped last, so that it keeps drawing the screen for as long as presses and
  // frames still arrive.
  presser.join();
  framer.join();
  stop = true;
  drawer.join();
  EXPECT_GT(clicks.load(), 0);
}

}  // namespace
}  // namespace corv::ui
