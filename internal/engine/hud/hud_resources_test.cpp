// The income meter, the resource view and the tab's own painting (its columns are the readout
// painters, tested with them), and which column the resource tooltip is for.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "internal/engine/hud/console_test.h"
#include "internal/engine/hud/hud.h"
#include "internal/engine/hud/hud_readouts.h"
#include "internal/engine/hud/selection_test.h"

namespace corv::hud {
namespace {

// One frame of the meter: the HUD's clock and the stock at that moment.
struct tick {
  double t;
  int energy;
  int biomass = 0;
};

TEST(IncomeMeter, IncomePerMinuteOverTheKeptWindow) {
  struct {
    const char* name;
    std::vector<tick> ticks;
    int incomeE, incomeB;
    size_t samples;
  } cases[] = {
      {"nothing before the first frame", {}, 0, 0, 0},
      {"the first frame only starts the meter", {{0, 500, 300}}, 0, 0, 1},
      {"under 3 s of samples reads 0",
       {{0, 0}, {0.5, 10}, {1, 20}, {1.5, 30}, {2, 40}, {2.5, 50, 5}},
       0,
       0,
       6},
      {"3 s: the gain scaled to a minute",
       {{0, 0}, {0.5, 10}, {1, 20}, {1.5, 30}, {2, 40}, {2.5, 50, 5}, {3, 60, 5}},
       1200,
       100,
       7},
      {"half a unit per minute rounds up: 1 over 8 s is 7.5", {{0, 0}, {8, 1}}, 8, 0, 2},
      {"just under a half rounds down: 1 over 8.01 s", {{0, 0}, {8.01, 1}}, 7, 0, 2},
      {"a rise of exactly 120 in one frame counts", {{0, 0}, {4, 120}}, 1800, 0, 2},
      {"a rise of 121 in one frame is a refund, not income", {{0, 0}, {4, 121}}, 0, 0, 2},
      {"spending is no income and the next gain counts from the lower stock",
       {{0, 400}, {1, 100}, {2, 110}, {4, 110}},
       150,
       0,
       4},
      {"frames less than 0.5 s after the last sample only add up",
       // Kept: t = 0, 0.5 (gain 15) and 3.5 (gain 20, the 0.9 frame's included): 20 over 3.5 s.
       {{0, 0}, {0.3, 5}, {0.49, 10}, {0.5, 15}, {0.9, 20}, {3.5, 20}},
       343,
       0,
       3},
      {"samples older than a minute drop out",
       {{0, 0}, {30, 100}, {61, 100}, {62, 160}},
       // Kept: t = 30 (gain 100), 61, 62 (gain 160): 60 over 32 s.
       113,
       0,
       3},
      {"a long pause leaves one sample and no income", {{0, 0}, {4, 100}, {100, 100}}, 0, 0, 1},
  };
  for (const auto& c : cases) {
    incomeMeter m;
    for (const tick& k : c.ticks) m.sample(k.energy, k.biomass, k.t);
    const resourceView v = readResources(resource::PlayerResources{}, m);
    EXPECT_EQ(v.incomeE, c.incomeE) << c.name;
    EXPECT_EQ(v.incomeB, c.incomeB) << c.name;
    EXPECT_EQ(m.hist.size(), c.samples) << c.name;
  }
}

TEST(ResourceView, SupplyLimitAndBlocked) {
  struct {
    int supply, maxSupply, limit;
    bool blocked;
  } cases[] = {
      {199, 200, 200, false}, {18, 20, 20, false},
      {20, 20, 20, true},     {22, 20, 20, true},  // over the limit after a structure fell
      {200, 200, 200, false},                      // the hard cap: never blocked
      {200, 230, 200, false},                      // the limit stops at the cap
  };
  for (const auto& c : cases) {
    const resourceView v =
        readResources(resource::PlayerResources{350, 75, c.supply, c.maxSupply}, incomeMeter{});
    EXPECT_EQ(v.limit, c.limit) << c.supply << "/" << c.maxSupply;
    EXPECT_EQ(v.blocked, c.blocked) << c.supply << "/" << c.maxSupply;
    EXPECT_EQ(v.energy, 350);
    EXPECT_EQ(v.biomass, 75);
    EXPECT_EQ(v.supply, c.supply);
  }
  // The key names all eight values, so a change of any of them repaints the tab.
  resourceView v{1, 2, 3, 4, 5, 6, true, 7};
  EXPECT_EQ(v.key(), "{1 2 3 4 5 6 true 7}");
}

TEST(ResourceTab, ClockAndRules) {
  contest::bench b(unit::Race::RirudiViruzezo);
  const hudLayout& l = b.hud->Layout();
  const hudart::Theme& t = b.hud->th();
  for (const auto& [clock, text] :
       std::vector<std::pair<int, std::string>>{{4503, "75:03"}, {59, "0:59"}, {0, "0:00"}}) {
    resourceView v;
    v.clock = clock;
    v.limit = 10;
    const Image img = b.hud->tab(v);
    Image ref(img.width, img.height);
    hudart::Text(ref, hudart::Face(hudart::WeightBold, l.font(19)), l.px(32), img.height / 2 + l.px(7), text,
                 t.Text);
    // The clock's text stands between its glyph and the first rule.
    EXPECT_TRUE(seltest::sameIn(img, ref, hudart::MakeRect(l.px(30), 0, l.px(92), img.height))) << text;
  }

  // The three rules: the trim at a quarter, from px(6) down to px(6) short of the bottom.
  const Image img = b.hud->tab(resourceView{});
  const int cw = (img.width - l.px(96)) / 3;
  const std::string rule = contest::overClear(t.TrimRGBA(), 0.25);
  for (int i = 0; i < 3; ++i) {
    const int x = l.px(96) + i * cw - l.px(4);
    EXPECT_EQ(contest::px(img, x, l.px(6)), rule) << i;
    EXPECT_EQ(contest::px(img, x, img.height - l.px(6) - 1), rule) << i;
    EXPECT_EQ(img.At(x, l.px(6) - 1).a, 0) << i;
    EXPECT_EQ(img.At(x, img.height - l.px(6)).a, 0) << i;
  }
}

TEST(ResourceTab, ColumnUnderTheCursor) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  const int x0 = l.res.Min.X + l.px(96);
  const int cw = (l.res.Max.X - l.res.Min.X - l.px(96)) / 3;
  const double midY = (l.res.Min.Y + l.res.Max.Y) / 2.0;
  struct {
    const char* name;
    double x, y;
    int column;
    bool ok;
  } cases[] = {
      {"the clock", x0 - 1.0, midY, 0, false},
      {"energy's first pixel", double(x0), midY, 0, true},
      {"biomass", x0 + cw + 0.9, midY, 1, true},
      {"supply", x0 + 2.0 * cw, midY, 2, true},
      {"the rest of the last column counts as supply", l.res.Max.X - 0.5, midY, 2, true},
      {"the right edge is off the tab", double(l.res.Max.X), midY, 0, false},
      {"the top row", x0 + 1.0, double(l.res.Min.Y), 0, true},
      {"below the display", x0 + 1.0, double(l.res.Max.Y), 0, false},
      {"not a number", std::nan(""), midY, 0, false},
  };
  for (const auto& c : cases) {
    const auto [col, ok] = l.resourceColumnAt(c.x, c.y);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(col, c.column) << c.name;
    }
  }

  // A display too narrow for three columns of a pixel has none.
  hudLayout narrow = l;
  narrow.res.Max.X = narrow.res.Min.X + l.px(96) + 2;
  EXPECT_FALSE(narrow.resourceColumnAt(narrow.res.Min.X + l.px(96) + 1, midY).second);
  narrow.res.Max.X += 1;
  EXPECT_EQ(narrow.resourceColumnAt(narrow.res.Min.X + l.px(96) + 2, midY), std::make_pair(2, true));
}

}  // namespace
}  // namespace corv::hud
