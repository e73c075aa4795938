// Review sheets of the HUD's small art, written as PNGs into the test's working folder (the build
// folder) for a person to look at: the glyph set in each faction's glyph colour, the cells and
// plates in their four states, the emblems, dimmed and swept cells, and shadowed and outlined
// text. The tests check only what a glance at a sheet would.
#include <gtest/gtest.h>

#include <string>

#include "base/png_write.h"
#include "internal/engine/hudart/cell.h"
#include "internal/engine/hudart/glyph.h"
#include "internal/engine/hudart/plate.h"
#include "internal/engine/hudart/text.h"

namespace corv::hudart {
namespace {

const char* const kNames[] = {"rivuziva", "rirudi", "vavuzoviv"};

void writeSheet(const Image& sheet, const std::string& path) {
  auto r = base::WritePNG(path, sheet.width, sheet.height, sheet.pix.data(), sheet.stride);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().Message());
}

// A faction's backdrop: its screen colour, as the glyphs sit on screens in the HUD.
grevel::render::Pixel backdrop(const Theme& t) {
  RGBA s = t.ScreenRGBA();
  return {s.R, s.G, s.B, 255};
}

TEST(HudArtReview, GlyphSheet) {
  const int sizes[] = {18, 36, 64};
  const int pitch = 72, rowGap = 10, band = 18 + 36 + 64 + 4 * rowGap + 24;
  Image sheet(28 * pitch + 20, 3 * band + 10);
  sheet.Fill({40, 44, 52, 255});
  for (int r = 0; r < 3; ++r) {
    Theme t = ThemeFor(static_cast<unit::Race>(r));
    const int top = 10 + r * band;
    grevel::render::FillOver(sheet, 6, top, 28 * pitch + 8, band - 10, backdrop(t));
    Text(sheet, Face(WeightBold, 14), 12, top + 18, kNames[r], t.Text);
    int y = top + 26;
    for (int size : sizes) {
      for (int g = 0; g < GlyphCount; ++g) {
        auto img = GlyphImage(static_cast<Glyph>(g), size, t.Glyph);
        Blit(sheet, img.get(), 10 + g * pitch + (pitch - size) / 2, y);
      }
      y += size + rowGap;
    }
  }
  writeSheet(sheet, "hudart_glyphs_review.png");
}

TEST(HudArtReview, CellsPlatesEmblemsAndText) {
  const CellState states[] = {CellNormal, CellHover, CellDisabled, CellActive};
  const int band = 250;
  Image sheet(1640, 3 * band + 20);
  sheet.Fill({58, 66, 74, 255});
  for (int r = 0; r < 3; ++r) {
    Theme t = ThemeFor(static_cast<unit::Race>(r));
    const int top = 10 + r * band;
    int x = 10;
    // Cells at 64 and 40 pixels, each state.
    for (CellState s : states) {
      auto c = Cell(64, s, t);
      Blit(sheet, c.get(), x, top);
      auto g = GlyphImage(GlyphSword, 64 - 2 * CellWell(64) - 8, t.Glyph);
      if (s == CellDisabled) {
        Image dim = Dim(*g);
        Blit(sheet, &dim, x + CellWell(64) + 4, top + CellWell(64) + 4);
      } else {
        Blit(sheet, g.get(), x + CellWell(64) + 4, top + CellWell(64) + 4);
      }
      Blit(sheet, Cell(40, s, t).get(), x + 12, top + 74);
      x += 74;
    }
    // A cell under a cooldown sweep, and a dimmed cell.
    auto cd = Cell(64, CellNormal, t);
    Blit(sheet, cd.get(), x, top);
    Blit(sheet, GlyphImage(GlyphFlame, 40, t.Glyph).get(), x + 12, top + 12);
    Sweep(sheet, x, top, 64, 0.3);
    Image dimmed = Dim(*Cell(64, CellNormal, t));
    Blit(sheet, &dimmed, x, top + 74);
    x += 84;
    // Plates in the four states, with a label.
    for (int i = 0; i < 4; ++i) {
      auto p = Plate(190, 56, states[i], t);
      Blit(sheet, p.get(), x + (i % 2) * 200, top + (i / 2) * 66);
      TextCentre(sheet, Face(WeightBold, 20), x + (i % 2) * 200 + 95, top + (i / 2) * 66 + 35,
                 i == 2 ? "Disabled" : "Play", i == 3 ? t.Value : t.Text);
    }
    x += 410;
    // A big plate for cards, and the emblem on it.
    auto card = PlateSeeded(180, 230, CellNormal, 3, t);
    Blit(sheet, card.get(), x, top);
    Image em = Emblem(150, t);
    Blit(sheet, &em, x + 15, top + 30);
    x += 200;
    // The emblem on its own, large, over the slate.
    Image big = Emblem(200, t);
    Blit(sheet, &big, x, top);
    x += 220;
    // Text: shadowed in each colour, outlined, fitted and wrapped.
    const RGBA colours[] = {t.Text, t.Value, t.Muted, t.Warn, t.Good, t.Accent};
    int ty = top + 18;
    for (int i = 0; i < 6; ++i) {
      Text(sheet, Face(i % 2 == 0 ? WeightMedium : WeightBold, 18), x, ty, "Shadowed 1234 \u2026",
           colours[i]);
      ty += 22;
    }
    Outlined(sheet, Face(WeightBold, 26), x, ty + 10, "Outlined text", t.Accent);
    Text(sheet, Face(WeightMedium, 16), x, ty + 40,
         Fit(Face(WeightMedium, 16), "A line too long for its box", 150), t.Text);
    int wy = ty + 62;
    for (const auto& line :
         Wrap(Face(WeightMedium, 14), "Wrapped words fill lines of at most two hundred pixels each", 200)) {
      Text(sheet, Face(WeightMedium, 14), x, wy, line, t.Muted);
      wy += 17;
    }
  }
  writeSheet(sheet, "hudart_cells_review.png");
}

}  // namespace
}  // namespace corv::hudart
