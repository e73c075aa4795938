#include "internal/engine/hudart/theme.h"

namespace corv::hudart {

namespace {

constexpr RGBA op(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

// The Rivuziva: a violet-black body with bone trim and an orange accent.
Theme rivuziva() {
  Theme t;
  t.Race = unit::Race::Rivuziva;
  t.dark = c8(12, 9, 16);
  t.mid = c8(36, 26, 48);
  t.light = c8(58, 42, 74);
  t.trim = c8(201, 187, 156);
  t.accent = c8(255, 122, 26);
  t.specular = c8(154, 108, 216);
  t.shine = 0.85;
  t.gloss = 22;
  t.screen = c8(9, 6, 13);
  t.Text = op(226, 214, 196);
  t.Value = op(255, 236, 210);
  t.Muted = op(132, 112, 140);
  t.Warn = op(255, 92, 60);
  t.Good = op(255, 179, 71);
  t.Accent = op(255, 140, 40);
  t.Glyph = op(255, 214, 168);
  return t;
}

// The Rirudi Viruzezo: a crimson body with pink trim and a gold accent.
Theme rirudi() {
  Theme t;
  t.Race = unit::Race::RirudiViruzezo;
  t.dark = c8(58, 6, 16);
  t.mid = c8(122, 10, 20);
  t.light = c8(184, 32, 46);
  t.trim = c8(232, 138, 150);
  t.accent = c8(240, 216, 80);
  t.specular = c8(255, 240, 240);
  t.shine = 0.9;
  t.gloss = 70;
  t.screen = c8(18, 3, 6);
  t.Text = op(255, 222, 222);
  t.Value = op(255, 244, 240);
  t.Muted = op(170, 110, 120);
  t.Warn = op(255, 214, 64);
  t.Good = op(240, 224, 112);
  t.Accent = op(240, 216, 80);
  t.Glyph = op(255, 234, 170);
  return t;
}

// The Vavuzoviv: a steel-grey body with brass trim and a cyan accent.
Theme vavuzoviv() {
  Theme t;
  t.Race = unit::Race::Vavuzoviv;
  t.dark = c8(58, 67, 76);
  t.mid = c8(110, 122, 134);
  t.light = c8(154, 166, 178);
  t.trim = c8(212, 166, 64);
  t.accent = c8(95, 242, 255);
  t.specular = c8(255, 255, 255);
  t.shine = 0.75;
  t.gloss = 36;
  t.screen = c8(6, 16, 24);
  t.Text = op(206, 240, 246);
  t.Value = op(240, 255, 255);
  t.Muted = op(112, 138, 150);
  t.Warn = op(255, 96, 80);
  t.Good = op(95, 242, 255);
  t.Accent = op(95, 242, 255);
  t.Glyph = op(206, 250, 255);
  return t;
}

}  // namespace

Theme ThemeFor(unit::Race race) {
  switch (race) {
    case unit::Race::Rivuziva:
      return rivuziva();
    case unit::Race::RirudiViruzezo:
      return rirudi();
    default:
      return vavuzoviv();
  }
}

}  // namespace corv::hudart
