// A fixture sheet painted here, team-painted for four owners in both colour sets, with each
// owner's ring and hit-point bars, compared pixel for pixel with the committed picture. To renew
// it, run with CORV_UPDATE_GOLDEN=1 and look at the new picture first.
#include <gtest/gtest.h>

#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/fixture_test.h"
#include "internal/engine/renderer/golden_test.h"
#include "internal/engine/renderer/teamcolour.h"

namespace corv::renderer {
namespace {

// Each row: one owner's frames 0, 2 and 5 of two facings, the owner's ring, and bars at 0.2, 0.5
// and 0.9.
Image teamSheet() {
  const Image sheet = fixture::paintSheet(24, 7, 2);
  draw::Alpha mask(sheet.width, sheet.height);
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x)
      if (y % 24 < 13) mask.Row(y)[x] = static_cast<uint8_t>(x % 24 < 12 ? 255 : 128);
  const int cell = 32, rowH = 40;
  Image out(2 * 3 * cell + 60 + 40, 2 * 4 * rowH);
  out.Fill({58, 30, 36, 255});
  int row = 0;
  for (bool safe : {false, true}) {
    SetColourSafe(safe);
    for (int owner = 0; owner < 4; ++owner, ++row) {
      const Color c = PlayerColor(owner);
      int x = 0;
      for (int facing = 0; facing < 2; ++facing)
        for (int frame : {0, 2, 5}) {
          const draw::Box box{frame * 24, facing * 24, frame * 24 + 24, facing * 24 + 24};
          const Image src = draw::crop(sheet, box);
          draw::Alpha m(24, 24);
          for (int y = 0; y < 24; ++y)
            for (int i = 0; i < 24; ++i) m.Row(y)[i] = mask.Row(box.y0 + y)[box.x0 + i];
          DrawImage(out, teamBody(teamPaint(src, m, c), c), x, row * rowH);
          x += cell;
        }
      DrawImage(out, teamRingImage(52, 30, c), x + 4, row * rowH + 4);
      int by = row * rowH + 6;
      for (double f : {0.2, 0.5, 0.9}) {
        Image bar(34, 5);
        paintHPBar(bar, c, f);
        DrawImage(out, bar, x + 62, by);
        by += 10;
      }
    }
  }
  SetColourSafe(false);
  return out;
}

TEST(TeamGolden, FourOwnersInBothSets) {
  golden::expectMatches(teamSheet(), "team_golden.png", "team_sheet.png");
}

}  // namespace
}  // namespace corv::renderer
