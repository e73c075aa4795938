// Review pictures of the HUD layout, written into the build folder (review/hud_layout_*.png): the
// console and tab art painted from the layout at three window sizes, one faction each, with every
// rectangle of the layout outlined on top. The checks are only what a glance would confirm.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "internal/engine/hud/hud_fixture_test.h"
#include "internal/engine/hud/layout.h"
#include "internal/engine/hudart/frame.h"
#include "internal/engine/hudart/text.h"
#include "internal/engine/hudart/theme.h"

namespace corv::hud {
namespace {

namespace gr = grevel::render;
using hudart::Image;
using hudart::RGBA;

// Draws a one-pixel frame just inside the half-open rectangle, hence Max - 1. Pods reach 80 px
// past the window, so SetColor is given coordinates off the picture here and has to tolerate them.
void outline(Image& img, const Rect& r, RGBA c) {
  const gr::Color col{c.R, c.G, c.B, c.A};
  for (int x = r.Min.X; x < r.Max.X; ++x) {
    img.SetColor(x, r.Min.Y, col);
    img.SetColor(x, r.Max.Y - 1, col);
  }
  for (int y = r.Min.Y; y < r.Max.Y; ++y) {
    img.SetColor(r.Min.X, y, col);
    img.SetColor(r.Max.X - 1, y, col);
  }
}

// Reads just the top-left corner of r, so callers may pass a rectangle of zero size.
void label(Image& img, const Rect& r, std::string_view text, RGBA c) {
  hudart::Text(img, hudart::Face(hudart::WeightMedium, 12), r.Min.X + 3, r.Min.Y + 13, text, c);
}

Rect at(int x, int y, int w, int h) { return hudart::MakeRect(x, y, x + w, y + h); }
Rect down(const Rect& r, int dx, int dy) {
  return hudart::MakeRect(r.Min.X + dx, r.Min.Y + dy, r.Max.X + dx, r.Max.Y + dy);
}

Image picture(const hudLayout& l, unit::Race race) {
  Image img(l.screenW, l.screenH);
  // The test compares a pixel in mid-screen with this same colour; change both together.
  img.Fill({46, 26, 32, 255});
  const hudart::Theme theme = hudart::ThemeFor(race);
  // The art is painted in console coordinates, as pods and screens are stored, and moved to its
  // place on screen by the draw at consoleY.
  const Image console = hudart::Paint({l.screenW, l.consoleH, l.pods, l.screens, l.s, 3}, theme);
  gr::DrawImage(img, console, 0, l.consoleY);
  // The image is px(18) taller than the tab, which leaves room below the pod's bottom edge at
  // tabH.
  const Image tab = hudart::Paint({l.tabW, l.tabH + l.px(18), l.tabPods, l.tabScreens, l.s, 5}, theme);
  gr::DrawImage(img, tab, l.tabX, 0);

  const RGBA pod{255, 80, 80, 255}, screen{255, 220, 60, 255}, slot{240, 240, 240, 255},
      btn{255, 90, 230, 255}, group{120, 190, 255, 255}, feed{160, 255, 160, 255}, mini{60, 230, 255, 255};
  // Outlines come after the art so that they stay visible, and need the shift from console to
  // screen coordinates that the art got from DrawImage.
  for (const Rect& p : l.pods) outline(img, down(p, 0, l.consoleY), pod);
  for (const Rect& p : l.tabPods) outline(img, down(p, l.tabX, 0), pod);
  outline(img, at(l.minimapX, l.minimapY, l.minimapSize, l.minimapSize), mini);
  label(img, at(l.minimapX, l.minimapY, 0, 0), "minimap", mini);
  outline(img, l.sel, screen);
  label(img, l.sel, "selection", screen);
  outline(img, l.cardScreen, screen);
  // Same slot arithmetic as slotAt, so the frames show the squares that answer a click.
  for (int i = 0; i < 15; ++i) {
    outline(img,
            at(l.cardX + (i % 5) * (l.cell + l.gap), l.cardY + (i / 5) * (l.cell + l.gap), l.cell, l.cell),
            slot);
  }
  outline(img, l.res, screen);
  label(img, l.res, "resources", screen);
  outline(img, l.menuBtn, btn);
  label(img, l.menuBtn, "Menu", btn);
  outline(img, l.helpBtn, btn);
  label(img, l.helpBtn, "?", btn);
  outline(img, at(l.idleX, l.idleY, l.idleSize, l.idleSize), mini);
  label(img, at(l.idleX, l.idleY, 0, 0), "idle", mini);
  for (int g = 0; g < 10; ++g) {
    const Rect r = l.groupRect(g);
    outline(img, r, group);
    label(img, r, std::to_string(g), group);
  }
  for (int k = 1; k <= 3; ++k) {
    const Rect r = at(l.notifyX, l.notifyY - k * l.line, l.sel.Max.X - l.sel.Min.X, l.line);
    outline(img, r, feed);
    label(img, r, "feed line " + std::to_string(k), feed);
  }
  return img;
}

TEST(HudLayoutReview, ThreeWindowSizes) {
  // The sizes cover s = 1, s = 2/3 and, at 800×600, a fit of 0.417 raised to the lower bound 0.55.
  const struct {
    int w, h;
    unit::Race race;
  } sizes[] = {
      {1920, 1080, unit::Race::Rivuziva},
      {1280, 720, unit::Race::RirudiViruzezo},
      {800, 600, unit::Race::Vavuzoviv},
  };
  for (const auto& c : sizes) {
    const hudLayout l = computeHUDLayoutAt(c.w, c.h, 1);
    const Image img = picture(l, c.race);
    hudtest::writeReview(img, "hud_layout_" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
    // The console is opaque at the bottom-left corner; the middle of the screen is untouched.
    EXPECT_EQ(img.At(2, c.h - 2).a, 255);
    // This point lies above the console and the feed and below the tab at all three sizes; at
    // 800×600 it is (400, 200) with the console starting at 450.
    EXPECT_EQ(img.At(c.w / 2, c.h / 3), (gr::Pixel{46, 26, 32, 255}));
  }
}

}  // namespace
}  // namespace corv::hud
