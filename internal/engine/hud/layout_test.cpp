/*
 * Pins the HUD layout to hand-worked numbers and probes its edges. Two tables fix the fields at s
 * = 1 and s = 2/3, and further tests cover default sizes, scale limits, windows too narrow for the
 * pods, huge windows and the hit tests. Many expected values at 1920×1080 are literal pixels taken
 * from the first table, such as slot 0 at (1562, 860), so a change to a base size in
 * computeHUDLayoutAt has to be carried through the tables and these literals together.
 */
#include "internal/engine/hud/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corv::hud {
namespace {

using hudart::MakeRect;

// The worked values at the two reference sizes, every field.
struct worked {
  // The tables below fill these members by position, so a new or moved member must be matched in
  // both rows. bezel is no field of hudLayout; it is compared with px(13).
  int w, h;
  double s;
  int bezel, minimapSize, cell, gap, margin;
  int consoleH, consoleY;
  int minimapX, minimapY;
  Rect cardScreen;
  int cardX, cardY;
  Rect sel;
  Rect pods[4];
  int tabX, tabW, tabH;
  Rect res;
  Rect helpBtn, menuBtn;
  int idleX, idleY, idleSize;
  int line, notifyX, notifyY;
};

// In the second row every length is rounded by itself: 13 gives 8.67 and so 9, 64 gives 43, 5
// gives 3, 34 gives 23. The console height follows from those: max(139, 3 · 43 + 2 · 3 + 2 · 3) +
// 2 · 9 = 159, plus 23 is 182, which puts consoleY at 720 - 182 = 538.
const worked kWorked[] = {
    {1920,
     1080,
     1,
     13,
     208,
     64,
     5,
     34,
     272,
     808,
     13,
     855,
     MakeRect(1557, 855, 1907, 1067),
     1562,
     860,
     MakeRect(472, 903, 1306, 1067),
     {MakeRect(-80, 34, 234, 352), MakeRect(449, 82, 1329, 352), MakeRect(1544, 34, 2000, 352),
      MakeRect(-80, 232, 2000, 352)},
     1202,
     718,
     46,
     MakeRect(1233, 7, 1907, 38),
     MakeRect(1166, 4, 1212, 42),
     MakeRect(1064, 4, 1160, 42),
     180,
     803,
     50,
     28,
     472,
     852},
    {1280,
     720,
     2.0 / 3,
     9,
     139,
     43,
     3,
     23,
     182,
     538,
     9,
     570,
     MakeRect(1038, 570, 1271, 711),
     1041,
     573,
     MakeRect(315, 602, 870, 711),
     {MakeRect(-80, 23, 157, 262), MakeRect(299, 55, 886, 262), MakeRect(1029, 23, 1360, 262),
      MakeRect(-80, 155, 1360, 262)},
     801,
     479,
     31,
     MakeRect(822, 5, 1271, 26),
     MakeRect(777, 3, 808, 28),
     MakeRect(709, 3, 773, 28),
     121,
     536,
     33,
     19,
     315,
     568},
};

TEST(HudLayout, WorkedTablesReproduceEveryField) {
  for (const worked& c : kWorked) {
    // Adds the window size to any failure below, as both rows run through the same checks.
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const hudLayout l = computeHUDLayoutAt(c.w, c.h, 1);
    EXPECT_EQ(l.screenW, c.w);
    EXPECT_EQ(l.screenH, c.h);
    // The scale comes from a division and gets a tolerance; the pixel fields are integers and must
    // match exactly.
    EXPECT_NEAR(l.s, c.s, 1e-12);
    EXPECT_EQ(l.px(13), c.bezel);
    EXPECT_EQ(l.minimapSize, c.minimapSize);
    EXPECT_EQ(l.cell, c.cell);
    EXPECT_EQ(l.gap, c.gap);
    EXPECT_EQ(l.margin, c.margin);
    EXPECT_EQ(l.consoleH, c.consoleH);
    EXPECT_EQ(l.consoleY, c.consoleY);
    EXPECT_EQ(l.minimapX, c.minimapX);
    EXPECT_EQ(l.minimapY, c.minimapY);
    EXPECT_EQ(l.cardScreen, c.cardScreen);
    EXPECT_EQ(l.cardX, c.cardX);
    EXPECT_EQ(l.cardY, c.cardY);
    EXPECT_EQ(l.sel, c.sel);
    // An assertion, not an expectation: the loop after it would index past the end of a shorter
    // list.
    ASSERT_EQ(l.pods.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l.pods[i], c.pods[i]) << "pod " << i;
    EXPECT_EQ(l.tabX, c.tabX);
    EXPECT_EQ(l.tabW, c.tabW);
    EXPECT_EQ(l.tabH, c.tabH);
    EXPECT_EQ(l.res, c.res);
    EXPECT_EQ(l.helpBtn, c.helpBtn);
    EXPECT_EQ(l.menuBtn, c.menuBtn);
    EXPECT_EQ(l.idleX, c.idleX);
    EXPECT_EQ(l.idleY, c.idleY);
    EXPECT_EQ(l.idleSize, c.idleSize);
    EXPECT_EQ(l.line, c.line);
    EXPECT_EQ(l.notifyX, c.notifyX);
    EXPECT_EQ(l.notifyY, c.notifyY);

    // The screens and the tab in their own coordinates agree with the on-screen fields.
    ASSERT_EQ(l.screens.size(), 3u);
    EXPECT_EQ(l.screens[0], MakeRect(l.minimapX, l.minimapY - l.consoleY, l.minimapX + l.minimapSize,
                                     l.minimapY - l.consoleY + l.minimapSize));
    EXPECT_EQ(l.screens[1],
              MakeRect(l.sel.Min.X, l.sel.Min.Y - l.consoleY, l.sel.Max.X, l.sel.Max.Y - l.consoleY));
    EXPECT_EQ(l.screens[2], MakeRect(l.cardScreen.Min.X, l.cardScreen.Min.Y - l.consoleY, l.cardScreen.Max.X,
                                     l.cardScreen.Max.Y - l.consoleY));
    ASSERT_EQ(l.tabPods.size(), 1u);
    ASSERT_EQ(l.tabScreens.size(), 1u);
    EXPECT_EQ(l.tabPods[0], MakeRect(l.px(18), -80, l.tabW + 80, l.tabH));
    EXPECT_EQ(l.tabScreens[0],
              MakeRect(l.res.Min.X - l.tabX, l.res.Min.Y, l.res.Max.X - l.tabX, l.res.Max.Y));
  }
}

TEST(HudLayout, WindowAndScaleDefaults) {
  // Whole layouts are compared, including screenW and screenH, so a 0×0 window must also report
  // 1920×1080 as its size.
  const hudLayout ref = computeHUDLayoutAt(1920, 1080, 1);
  EXPECT_EQ(computeHUDLayoutAt(0, 0, 1), ref);
  EXPECT_EQ(computeHUDLayoutAt(-5, -7, 1), ref);
  EXPECT_EQ(computeHUDLayoutAt(1920, 1080, 0), ref);
  EXPECT_EQ(computeHUDLayoutAt(1920, 1080, -2), ref);
  EXPECT_EQ(computeHUDLayoutAt(1920, 1080, std::numeric_limits<double>::quiet_NaN()), ref);
  // A 0×0 window keeps the given scale.
  EXPECT_EQ(computeHUDLayoutAt(0, 0, 1.2), computeHUDLayoutAt(1920, 1080, 1.2));
}

TEST(HudLayout, ScaleFactor) {
  // The rows hit each limit: 1.5 is cut to 1.3 times a fit of 1, 3840×2160 has a fit of 2, 800×600
  // at 0.7 gives 0.29 and rises to 0.55, and 20000×20000 has a fit of 10.4 and stops at 2.6.
  struct {
    int w, h;
    double u, s;
  } cases[] = {
      {1920, 1080, 1.5, 1.3}, {1920, 1080, 1.3, 1.3}, {1920, 1080, 0.7, 0.7},   {3840, 2160, 1, 2},
      {800, 600, 0.7, 0.55},  {100, 100, 1, 0.55},    {20000, 20000, 1.5, 2.6},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(computeHUDLayoutAt(c.w, c.h, c.u).s, c.s, 1e-12) << c.w << "x" << c.h << " at " << c.u;
  }
  EXPECT_EQ(computeHUDLayoutAt(1920, 1080, 1.5), computeHUDLayoutAt(1920, 1080, 1.3));
}

TEST(HudLayout, NarrowWindowGivesTheSelectionPodTheRoom) {
  // At 700 wide and s = 0.55 the room between the side pods is below round(880 s) = 484.
  const hudLayout l = computeHUDLayoutAt(700, 600, 1);
  // Repeats the layout's own arithmetic: leftLimit = 14 + 114 - 15 = 113, cardLeft = 493, room =
  // 493 + 15 - 113 = 395.
  const int leftLimit = 2 * l.px(13) + l.minimapSize - l.px(28);
  const int cardLeft = l.pods[2].Min.X;
  const int room = cardLeft + l.px(28) - leftLimit;
  ASSERT_LT(room, l.px(880));
  // With podW equal to room nothing is left to centre, so the pod starts right at the limit.
  EXPECT_EQ(l.pods[1].Min.X, leftLimit);
  EXPECT_EQ(l.pods[1].Max.X - l.pods[1].Min.X, room);

  // So narrow that the room is negative: the pod's corners swap, the screen too, and nothing fails.
  const hudLayout n = computeHUDLayoutAt(300, 600, 1);
  for (const Rect& r : n.pods) {
    EXPECT_LE(r.Min.X, r.Max.X);
    EXPECT_LE(r.Min.Y, r.Max.Y);
  }
  for (const Rect& r : n.screens) {
    EXPECT_LE(r.Min.X, r.Max.X);
    EXPECT_LE(r.Min.Y, r.Max.Y);
  }
  // Here cardLeft = 93 and the room is 93 + 15 - 113 = -5, which is also podW. The pod would run
  // from 113 to 108 and is stored as 108 to 113.
  const int nLimit = 2 * n.px(13) + n.minimapSize - n.px(28);
  const int nRoom = n.pods[2].Min.X + n.px(28) - nLimit;
  ASSERT_LT(nRoom, 0);
  EXPECT_EQ(n.pods[1].Min.X, nLimit + nRoom);
  EXPECT_EQ(n.pods[1].Max.X, nLimit);
  // The insets of the selection screen cross as well, at 126 and 95; swapped they leave it 31 px
  // wide and each group (31 - 18) / 10 = 1 px.
  for (int g = 0; g < 10; ++g) {
    const Rect r = n.groupRect(g);
    EXPECT_LE(r.Min.X, r.Max.X) << g;
  }
  (void)n.consumes(150, 500);
}

TEST(HudLayout, PodHeightFollowsTheTallerScreen) {
  const hudLayout one = computeHUDLayoutAt(1920, 1080, 1);
  // Three cells and two gaps make 202, and the padding of 5 above and below makes 212; two bezels
  // of 13 bring the pod to 238.
  EXPECT_EQ(one.cardScreen.Max.Y - one.cardScreen.Min.Y, 212);
  EXPECT_EQ(one.minimapSize, 208);
  EXPECT_EQ(one.consoleH - one.margin, 238);

  // s = 0.695: the minimap (145) is taller than the card screen (144).
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 0.695);
  // Rounding reverses the order: 208 · 0.695 = 144.56 gives 145, while the card adds up to 3 · 44
  // + 2 · 3 + 2 · 3 = 144.
  ASSERT_NEAR(l.s, 0.695, 1e-12);
  EXPECT_EQ(l.minimapSize, 145);
  EXPECT_EQ(l.cardScreen.Max.Y - l.cardScreen.Min.Y, 144);
  EXPECT_EQ(l.consoleH - l.margin, 145 + 2 * l.px(13));
}

TEST(HudLayout, SlotAt) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  // Slots repeat every 69 px, cell 64 plus gap 5. A miss also reports slot 0, so callers have to
  // look at the flag before using the number.
  struct {
    double x, y;
    int slot;
    bool found;
  } cases[] = {
      {1562, 860, 0, true},                     // slot 0's top-left pixel
      {1562 + 64 + 2, 870, 0, false},           // in the gap between slots 0 and 1
      {1562 + 4 * 69, 860 + 2 * 69, 14, true},  // slot 14's top-left pixel
      {1562 + 4 * 69 + 63.9, 860 + 2 * 69 + 63.9, 14, true},
      {1562 + 4 * 69 + 64, 870, 0, false},  // one pixel right of slot 4's square
      {1561.99, 860, 0, false},
      {1600, 859, 0, false},
      {std::numeric_limits<double>::quiet_NaN(), 870, 0, false},
  };
  for (const auto& c : cases) {
    const auto [slot, found] = l.slotAt(c.x, c.y);
    EXPECT_EQ(found, c.found) << c.x << "," << c.y;
    EXPECT_EQ(slot, c.slot) << c.x << "," << c.y;
  }
  // Every slot answers at its own centre.
  for (int i = 0; i < 15; ++i) {
    const auto [slot, found] = l.slotAt(1562 + (i % 5) * 69 + 32, 860 + (i / 5) * 69 + 32);
    EXPECT_TRUE(found);
    EXPECT_EQ(slot, i);
  }
}

TEST(HudLayout, GroupStrip) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  // Selection 834 wide, o = 4, w = min((834 - 36) / 10, 60) = 60; centred: 472 + (834 - 36 - 600) / 2.
  EXPECT_EQ(l.groupRect(1), MakeRect(571, 860, 631, 890));
  EXPECT_EQ(l.groupRect(2), MakeRect(635, 860, 695, 890));
  // Group 0 is the tenth tile, nine steps of 60 + 4 to the right of group 1.
  EXPECT_EQ(l.groupRect(0), MakeRect(571 + 9 * 64, 860, 631 + 9 * 64, 890));
  // At s = 0.55 px(4) = 2, which is below 3: the gap is 2 anyway; at 1280×720 px(4) = 3 stays.
  const hudLayout small = computeHUDLayoutAt(800, 600, 0.7);
  EXPECT_EQ(small.groupRect(2).Min.X - small.groupRect(1).Max.X, 2);
  const hudLayout mid = computeHUDLayoutAt(1280, 720, 1);
  EXPECT_EQ(mid.groupRect(2).Min.X - mid.groupRect(1).Max.X, 3);
}

TEST(HudLayout, Consumes) {
  const hudLayout l = computeHUDLayoutAt(1920, 1080, 1);
  // Points are chosen so that one test in consumes decides where possible. The strip covers y 860
  // to 890 and the selection pod starts at 890; the idle button covers 803 to 853 and the left pod
  // starts at 842; x = 340 lies between the left pod, which ends at 234, and the selection pod,
  // which starts at 449.
  struct {
    double x, y;
    bool want;
    const char* what;
  } cases[] = {
      {0, 1079, true, "bottom-left corner: left pod and base strip"},
      {340, 808 + 10, false, "margin band between the pods"},
      {340, 808 + 40, false, "above the selection pod, below the margin"},
      {600, 808 + 90, true, "selection pod"},
      {1700, 808 + 40, true, "card pod"},
      {1919, 1079, true, "bottom-right corner"},
      {580, 870, true, "group strip, group 1"},
      {633, 870, true, "strip, gap between groups 1 and 2"},
      {1500, 20, true, "tab pod"},
      {1215, 20, false, "between the help button and the tab pod"},
      {1190, 20, true, "help button"},
      {1100, 20, true, "Menu button"},
      {1162, 20, false, "between Menu and help"},
      {200, 820, true, "idle-worker button"},
      {960, 540, false, "middle of the screen"},
      {std::numeric_limits<double>::quiet_NaN(), 1000, false, "not a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(l.consumes(c.x, c.y), c.want) << c.what;
}

TEST(HudLayout, Font) {
  EXPECT_DOUBLE_EQ(computeHUDLayoutAt(1920, 1080, 1).font(14), 14);
  // The scale here is 0.55, so 14 would shrink to 7.7 and stops at 11.5; the 10 below is already
  // under that floor and keeps its own size.
  EXPECT_DOUBLE_EQ(computeHUDLayoutAt(800, 600, 0.7).font(14), 11.5);
  EXPECT_DOUBLE_EQ(computeHUDLayoutAt(3840, 2160, 1).font(14), 28);
  EXPECT_DOUBLE_EQ(computeHUDLayoutAt(800, 600, 0.7).font(16), 11.5);
  EXPECT_DOUBLE_EQ(computeHUDLayoutAt(800, 600, 0.7).font(10), 10);
}

TEST(HudLayout, PxRoundsHalfAwayFromZero) {
  hudLayout l;
  // Set directly, as computeHUDLayoutAt yields no scale below 0.55; one half is exact in binary,
  // so 5 · 0.5 is a true tie at 2.5.
  l.s = 0.5;
  EXPECT_EQ(l.px(5), 3);
  EXPECT_EQ(l.px(-5), -3);
  EXPECT_EQ(l.px(4), 2);
  EXPECT_EQ(roundPx(std::numeric_limits<double>::infinity()), std::numeric_limits<int>::max());
  EXPECT_EQ(roundPx(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(HudLayout, HugeWindowStaysInRange) {
  // Both sides are cut to 2^24 = 16777216 before any arithmetic, and the fit of about 8738 is held
  // at 2.6.
  const hudLayout l = computeHUDLayoutAt(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1);
  EXPECT_NEAR(l.s, 2.6, 1e-12);
  // The base strip runs from -80 to W + 80, the sum that would overflow an int without the cap.
  EXPECT_GT(l.pods[3].Max.X, l.pods[3].Min.X);
  EXPECT_GT(l.consoleY, 0);
}

}  // namespace
}  // namespace corv::hud
