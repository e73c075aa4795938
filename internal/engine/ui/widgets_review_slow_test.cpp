// A review sheet of the menu widgets, written as a PNG into the test's working folder (the
// build folder): for each faction a column of buttons (normal, hover, active, primary, with
// hints) drawn through the main draw stack, and two text fields, one of them focused.
#include <gtest/gtest.h>

#include "base/png_write.h"
#include "internal/engine/ui/button.h"
#include "internal/engine/ui/textfield.h"
#include "internal/engine/ui/widget_fixture.h"

namespace corv::ui {
namespace {

TEST(WidgetsReview, ButtonsAndFieldsPerFaction) {
  testing::Widgets w;
  std::vector<std::shared_ptr<Button>> all;
  for (int r = 0; r < 3; ++r) {
    SetTheme(static_cast<unit::Race>(r));
    const double x = 30 + r * 330;
    struct Look {
      const char* label;
      bool hover, active, primary;
      const char* hint;
    } looks[] = {{"Single player", false, false, false, ""}, {"Online", true, false, false, ""},
                 {"Rivuziva", false, true, false, ""},       {"Start match", false, false, true, "Enter"},
                 {"Options", false, false, false, "F10"},    {"Quit", true, false, false, "Esc"}};
    double y = 30;
    for (const auto& s : looks) {
      auto b = std::make_shared<Button>();
      b->X = x, b->Y = y, b->W = 280, b->H = 56;
      b->Label = s.label;
      b->Active = s.active;
      b->Primary = s.primary;
      b->Hint = s.hint;
      b->SetHover(s.hover);
      all.push_back(DrawButton(&w.ctx, b));
      y += 66;
    }
    auto small = std::make_shared<Button>();
    small->X = x, small->Y = y, small->W = 130, small->H = 40, small->TextSize = 16, small->Label = "Back";
    all.push_back(DrawButton(&w.ctx, small));
  }
  SetTheme(unit::Race::Vavuzoviv);

  auto name = std::make_shared<TextField>();
  name->X = 30, name->Y = 520, name->W = 300, name->H = 44, name->Placeholder = "Player name";
  auto code = std::make_shared<TextField>();
  code->X = 360, code->Y = 520, code->W = 300, code->H = 44, code->Placeholder = "Join code";
  DrawTextField(name);
  DrawTextField(code);
  FocusGroup g({name, code});
  g.Focus(code);
  g.Key('A', 4, ModShift, 1);
  g.Key('7', 36, 0, 1);
  g.Key('x', 27, 0, 1);

  grevel::render::Image screen = w.Screen(1020, 600);
  auto r =
      base::WritePNG("ui_widgets_review.png", screen.width, screen.height, screen.pix.data(), screen.stride);
  EXPECT_TRUE(r.ok());
  // A glance: the plates cover their boxes, the focused border is cyan.
  EXPECT_NE(screen.At(170, 58), screen.At(1010, 590));
  EXPECT_EQ(screen.At(361, 521), (grevel::render::Pixel{0, 220, 230, 255}));
  EXPECT_EQ(screen.At(31, 521), (grevel::render::Pixel{90, 104, 150, 255}));
}

}  // namespace
}  // namespace corv::ui
