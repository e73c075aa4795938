/*
 * Checks the art loaders and picture helpers on small painted pictures whose results can be worked
 * out by hand. The unitArtFor tests write files into an asset tree under the type's stem and load
 * them through the process-wide cache, so the order of writing, loading and clearing matters
 * there. The sheet and portrait tests call loadSheetArt and portraitArt directly, past that cache.
 * Several checks compare shared pointers instead of pixels, because whether cells or callers share
 * one picture is part of what is tested.
 */
#include "internal/engine/renderer/unitart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "internal/engine/draw/resample.h"
#include "internal/engine/renderer/fixture_test.h"

namespace corv::renderer {
namespace {

namespace gr = grevel::render;
using gr::Pixel;
using unit::UnitType;

// The edge wanted of portrait art is the drawn size rounded to the nearest pixel, with halves
// going up.
int portraitSize(UnitType t) { return static_cast<int>(std::round(unitDrawn(t))); }

// Writes the files of the type's stem into the tree: a 7 × 8 sheet of 16-pixel cells (unless
// sheet is false), the description (unless empty) and a 40 × 40 portrait.
void writeUnitFiles(const fixture::AssetTree& tree, UnitType t, const std::string& json, bool sheet = true) {
  // The portrait is written in every case, so a sheet that gets refused still yields art and the
  // caller can tell the fallback from having no art at all.
  const std::string stem = unitSpriteName(t);
  if (!json.empty()) fixture::writeText(tree.path("assets/sprites/units/" + stem + ".json"), json);
  if (sheet)
    fixture::writePic(tree.path("assets/sprites/units/" + stem + ".png"), fixture::paintSheet(16, 7, 8));
  Image portrait(40, 40);
  fixture::paintCell(portrait, 40, 0, 0);
  fixture::writePic(tree.path("assets/images/units/" + stem + ".png"), portrait);
}

// Compares pointers, not pixels: portrait art shares one picture between standing and the first
// walk frame, while a sheet gives each cell its own picture even when the pixels match.
bool fromPortrait(const unitArt& a) { return a.frames[0][0] == a.frames[0][1]; }

TEST(UnitArt, DescriptionsTable) {
  fixture::AssetTree tree;
  const UnitType ground = UnitType::Mite, flyer = UnitType::Buzzer;
  // The wanted flying flags and lifts below hold only if the unit table agrees about these two
  // types, so this is checked first.
  ASSERT_FALSE(unit::StatsFor(ground).Flying);
  ASSERT_TRUE(unit::StatsFor(flyer).Flying);
  struct Case {
    const char* name;
    UnitType type;
    std::string json;
    bool sheet;
    bool wantSheet;
    int wantSize;
    bool wantFlying;
    double wantLift;
  };
  // The tail of keys that the good descriptions share, without the opening brace, so that a case
  // can put its own keys in front.
  const std::string full = R"("cols": 7, "rows": 8, "groundX": 8, "groundY": 9.5)";
  // The wanted size is cell × scale: 16 × 1.5 gives 24, and a scale of 0 or none counts as one
  // half and gives 8. A cell of 2000000000 at 1e-8 comes to 20 and is accepted, while 2000 at
  // scale 1 and 16 at scale 65 end at the portrait.
  const Case cases[] = {
      {"plain sheet", ground, R"({"cell": 16, "scale": 1, )" + full + "}", true, true, 16, false, 0},
      {"scale 0 halves the cell", ground, R"({"cell": 16, "scale": 0, )" + full + "}", true, true, 8, false,
       0},
      {"scale missing halves the cell", ground, R"({"cell": 16, )" + full + "}", true, true, 8, false, 0},
      {"scale 1.5", ground, R"({"cell": 16, "scale": 1.5, )" + full + "}", true, true, 24, false, 0},
      {"unknown keys ignored", ground, R"({"cell": 16, "scale": 1, "painter": "x", )" + full + "}", true,
       true, 16, false, 0},
      {"sheet flying flag", ground, R"({"cell": 16, "scale": 1, "flying": true, "lift": 11, )" + full + "}",
       true, true, 16, true, 11},
      {"flying type, sheet says not", flyer,
       R"({"cell": 16, "scale": 1, "flying": false, "lift": 7.5, )" + full + "}", true, true, 16, true, 7.5},
      {"flying type, no lift", flyer, R"({"cell": 16, "scale": 1, )" + full + "}", true, true, 16, true, 0},
      {"cell 0 falls back though the sheet exists", ground, R"({"cell": 0, "scale": 1})", true, false,
       portraitSize(ground), false, 0},
      {"negative cell", ground, R"({"cell": -16})", true, false, portraitSize(ground), false, 0},
      {"no description", ground, "", true, false, portraitSize(ground), false, 0},
      {"no sheet picture", ground, R"({"cell": 16, "scale": 1})", false, false, portraitSize(ground), false,
       0},
      {"flying portrait lifts 18", flyer, "", false, false, portraitSize(flyer), true, 18},
      // descriptions that would cost more than missing art
      {"cell too large", ground, R"({"cell": 2000, "scale": 1})", true, false, portraitSize(ground), false,
       0},
      {"scale too large", ground, R"({"cell": 16, "scale": 65})", true, false, portraitSize(ground), false,
       0},
      {"huge cell, tiny scale", ground, R"({"cell": 2000000000, "scale": 1e-8})", true, true, 20, false, 0},
      {"cell beyond int", ground, R"({"cell": 99999999999, "scale": 1})", true, false, portraitSize(ground),
       false, 0},
      {"infinite scale", ground, R"({"cell": 16, "scale": 1e999})", true, false, portraitSize(ground), false,
       0},
      // garbage
      {"fraction in cell", ground, R"({"cell": 16.5, "scale": 1})", true, false, portraitSize(ground), false,
       0},
      {"integral float in cols", ground, R"({"cell": 16, "cols": 7.0})", true, false, portraitSize(ground),
       false, 0},
      {"cell as text", ground, R"({"cell": "16"})", true, false, portraitSize(ground), false, 0},
      {"flying as number", ground, R"({"cell": 16, "flying": 1})", true, false, portraitSize(ground), false,
       0},
      {"not an object", ground, R"([16, 7, 8])", true, false, portraitSize(ground), false, 0},
      {"not JSON", ground, "cell = 16", true, false, portraitSize(ground), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same two types come back with different files, so each case relies on this to forget the
    // record cached by the one before as well as its files.
    tree.clear();
    writeUnitFiles(tree, c.type, c.json, c.sheet);
    UnitArtPtr a = unitArtFor(c.type);
    ASSERT_TRUE(a);
    EXPECT_EQ(!fromPortrait(*a), c.wantSheet);
    // Facing 3, frame 2 is mirrored and squashed when it comes from a portrait, so this also shows
    // that neither step changes the picture's size.
    EXPECT_EQ(a->frames[3][2]->width, c.wantSize);
    EXPECT_EQ(a->frames[3][2]->height, c.wantSize);
    EXPECT_EQ(a->flying, c.wantFlying);
    EXPECT_EQ(a->lift, c.wantLift);
    for (const auto& row : a->shadows)
      for (const AlphaPtr& s : row) ASSERT_TRUE(s);
    // The same pointer must come back, not merely equal art.
    EXPECT_EQ(unitArtFor(c.type), a) << "cached";
  }
}

TEST(UnitArt, SheetCellsAndGroundPoint) {
  fixture::AssetTree tree;
  const Image sheet = fixture::paintSheet(16, 7, 8);
  fixture::writePic(tree.path("s.png"), sheet);
  // The glow sheet is painted with cells half as large as the main sheet's, so its cells have to
  // be cut by its own measure.
  fixture::writePic(tree.path("s_glow.png"), fixture::paintGlowSheet(8, 7, 8));
  Image team(16 * 7, 16 * 8);
  team.Fill({90, 0, 0, 255});
  fixture::writePic(tree.path("s_team.png"), team);
  fixture::writeText(tree.path("s.json"),
                     R"({"cell": 16, "cols": 7, "rows": 8, "scale": 2, "groundX": 8, "groundY": 10.25})");
  UnitArtPtr a = loadSheetArt(tree.path("s").string(), false);
  ASSERT_TRUE(a);
  // The ground point scales with the cell and is not rounded: 8 × 2 = 16 and 10.25 × 2 = 20.5. The
  // stride is 0.42 of the made cell of 32, which is 13.44 world pixels.
  EXPECT_EQ(a->gx, 16);
  EXPECT_EQ(a->gy, 20.5);
  EXPECT_DOUBLE_EQ(a->stride, 0.42 * 32);
  // The wanted pixels come from the file read back, so both sides of the comparison have been
  // through the same PNG encoding.
  auto read = draw::readPNG(tree.path("s.png").string());
  ASSERT_TRUE(read.ok());
  // Takes the first, a middle and the last row and column. Facings are rows and frames are
  // columns, so facing 5, frame 3 is the box from (48, 80) to (64, 96).
  for (int f : {0, 5, 7})
    for (int j : {0, 3, 6}) {
      const Image want =
          draw::resample(draw::crop(*read, {16 * j, 16 * f, 16 * (j + 1), 16 * (f + 1)}), 32, 32);
      EXPECT_EQ(*a->frame(f, j), want) << f << "," << j;
      ASSERT_TRUE(a->glow[f][j]) << f << "," << j;
      EXPECT_EQ(a->glow[f][j]->width, 8);
      ASSERT_TRUE(a->team[f][j]);
      // The mask takes its strength from the team sheet's red channel; the sheet is one flat
      // colour, so scaling leaves it at 90.
      EXPECT_EQ(a->team[f][j]->Row(5)[5], 90);
    }
  EXPECT_EQ(a->body, opaqueBounds(*a->frames[1][0], 64));
}

// Cells the sheet does not have show its only cell, yet each of the 8 × 7 = 56 entries still owns
// a separate picture. Code that tells pictures apart by pointer depends on this.
TEST(UnitArt, OneCellSheetGives56SeparatePictures) {
  fixture::AssetTree tree;
  fixture::writePic(tree.path("s.png"), fixture::paintSheet(16, 1, 1));
  fixture::writeText(tree.path("s.json"), R"({"cell": 16, "cols": 1, "rows": 1, "scale": 1})");
  UnitArtPtr a = loadSheetArt(tree.path("s").string(), false);
  ASSERT_TRUE(a);
  std::set<const Image*> seen;
  for (int f = 0; f < Facings; ++f)
    for (int j = 0; j < Frames; ++j) {
      seen.insert(a->frame(f, j).get());
      EXPECT_EQ(*a->frame(f, j), *a->frame(0, 0));
    }
  EXPECT_EQ(seen.size(), 56u);
}

TEST(UnitArt, PortraitFallback) {
  Image pic(30, 30);
  fixture::paintCell(pic, 30, 0, 0);
  // Without it the painted cell could equal its own mirror image, and the check that facing 4
  // differs from facing 0 would prove nothing.
  pic.Set(3, 20, {255, 255, 255, 255});  // an asymmetric mark
  UnitArtPtr a = portraitArt(pic, 24, false);
  ASSERT_TRUE(a);
  // The portrait is scaled to its final size first and squashed or mirrored afterwards; the other
  // order would pick different pixels.
  const Image base = draw::resample(pic, 24, 24);
  EXPECT_EQ(*a->frame(0, 0), base);
  EXPECT_EQ(*a->frame(4, 0), mirrorFrame(*a->frame(0, 0)));
  EXPECT_NE(*a->frame(4, 0), *a->frame(0, 0));
  // Frame 2 is wider and lower than the standing picture, frame 4 narrower and taller, which makes
  // the body bounce as it walks.
  EXPECT_EQ(*a->frame(0, 2), squashFrame(base, 1.06, 0.92));
  EXPECT_EQ(*a->frame(0, 4), squashFrame(base, 0.96, 1.05));
  EXPECT_EQ(*a->frame(3, 2), mirrorFrame(squashFrame(base, 1.06, 0.92)));
  // Cells showing one picture share it.
  EXPECT_EQ(a->frame(0, 0), a->frame(7, 6));
  // Facings 3 and 5 both look left and frames 0 and 1 both show the standing pose, so one mirrored
  // picture serves all of them.
  EXPECT_EQ(a->frame(3, 0), a->frame(5, 1));
  EXPECT_EQ(a->gx, 12);
  EXPECT_EQ(a->stride, 12);
  EXPECT_EQ(a->lift, 0);
  EXPECT_EQ(portraitArt(pic, 24, true)->lift, 18);
  for (const auto& row : a->glow)
    for (const ImagePtr& g : row) EXPECT_FALSE(g);
}

TEST(UnitArt, NoFilesMeansNoArt) {
  fixture::AssetTree tree;
  // This first call stores the answer "none". The files written next come too late, because
  // nothing clears the cache in between.
  EXPECT_FALSE(unitArtFor(UnitType::Mite));
  writeUnitFiles(tree, UnitType::Mite, R"({"cell": 16, "scale": 1})");
  EXPECT_FALSE(unitArtFor(UnitType::Mite)) << "a type without art is remembered as none";
  EXPECT_FALSE(unitArtFor(static_cast<UnitType>(99)));
}

// A type whose files are still being read holds up no other type: the sheets decoded ahead on a pool
// task at a match's start must not stop the frame that wants a type already built, or one of its own.
// Callers for the type being read wait for it and get the one picture built. The spiderling's
// description is a pipe, which gives nothing until the test writes to it.
TEST(UnitArt, ATypeStillBeingReadHoldsUpNoOtherType) {
  using namespace std::chrono_literals;
  fixture::AssetTree tree;
  const std::string json = R"({"cell": 16, "scale": 1})";
  writeUnitFiles(tree, UnitType::Mite, json);
  // An empty text leaves the description unwritten: mkfifo fails when its path already exists.
  writeUnitFiles(tree, UnitType::Spiderling, "");
  const std::filesystem::path pipe =
      tree.path("assets/sprites/units/" + unitSpriteName(UnitType::Spiderling) + ".json");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  // Built before the pipe is read, so the later request for this type asks for a finished record.
  const UnitArtPtr mite = unitArtFor(UnitType::Mite);
  ASSERT_TRUE(mite);

  auto first = std::async(std::launch::async, [] { return unitArtFor(UnitType::Spiderling); });
  // The pipe opens for writing once a reader has it open: then the first caller is reading it.
  int writer = -1;
  // Opening a pipe for writing without blocking fails until someone has it open for reading, so
  // success shows that the loader has got there. It tries for about 10 seconds, 1000 times 10 ms.
  for (int i = 0; i < 1000 && writer < 0; ++i) {
    writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(writer, 0) << "the spiderling's description was never opened";
  // Started only once the first caller is known to be reading, so this one meets a build already
  // under way.
  auto second = std::async(std::launch::async, [] { return unitArtFor(UnitType::Spiderling); });

  auto built = std::async(std::launch::async, [] { return unitArtFor(UnitType::Mite); });
  auto other = std::async(std::launch::async, [] { return unitArtFor(UnitType::Platelet); });
  // Both answers are taken while the pipe is still silent. Asked after the write, they would be
  // ready even if they had waited for the spiderling.
  const bool builtCame = built.wait_for(10s) == std::future_status::ready;
  const bool otherCame = other.wait_for(10s) == std::future_status::ready;
  // Neither spiderling call may have finished yet, or the two answers above would not show that
  // the other types overtook it.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

  // The reader meets the end of the file only when the writing end is closed, so the close after
  // this write is what lets both spiderling calls finish.
  EXPECT_EQ(::write(writer, json.data(), json.size()), static_cast<ssize_t>(json.size()));
  ::close(writer);
  EXPECT_TRUE(builtCame) << "a built type waited for another type's files";
  EXPECT_TRUE(otherCame) << "a type without art waited for another type's files";
  EXPECT_EQ(built.get(), mite);
  EXPECT_FALSE(other.get());
  const UnitArtPtr spiderling = first.get();
  ASSERT_TRUE(spiderling);
  EXPECT_FALSE(fromPortrait(*spiderling));
  EXPECT_EQ(second.get(), spiderling) << "the type was built twice";
}

// Each facing covers 45° centred on its direction: (5, 2) lies at about 21.8°, just under the
// 22.5° border, and stays 0. (-5, -0.1) lies just across the ±180° seam and must still give 4. NaN
// counts as facing right, and two infinities as the diagonal.
TEST(FacingFor, Directions) {
  struct Case {
    double dx, dy;
    int want;
  } cases[] = {{1, 0, 0},
               {0, 1, 2},
               {-1, 0, 4},
               {0, -1, 6},
               {1, 1, 1},
               {-1, -1, 5},
               {-1, 1, 3},
               {1, -1, 7},
               {0, 0, 0},
               {5, 2, 0},
               {-5, -0.1, 4},
               {NAN, 1, 0},
               {INFINITY, INFINITY, 1}};
  for (const Case& c : cases) EXPECT_EQ(facingFor(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
}

TEST(CastShadow, FallsDownRightAndBlurs) {
  Image faint(10, 10);
  // 23 is the highest alpha that still casts nothing.
  faint.Fill({0, 0, 0, 23});
  EXPECT_TRUE(castShadow(faint, 5, 8, 0).Empty()) << "alpha under 24 casts nothing";
  EXPECT_TRUE(castShadow(faint, 5, 8, 12).Empty());

  // One opaque pixel 4 rows above the ground: h = 4 lands at (x + 2, 8 + 1.28 -> 9).
  Image dot(10, 10);
  dot.Set(3, 4, {0, 0, 0, 255});
  const Alpha m = castShadow(dot, 5, 8, 0);
  // Each of the two blurs spreads the single landing pixel by 1, so it grows by 2 on every side
  // into 5 × 5. The mask covers rows 7 to 11 and so reaches below the picture's last row, 9.
  EXPECT_EQ(m.minX, 5 - 2);
  EXPECT_EQ(m.minY, 9 - 2);
  EXPECT_EQ(m.width, 5);
  EXPECT_EQ(m.height, 5);
  // Two rows of 255 blurred twice with radius 1 then scaled by 0.52.
  int peak = 0;
  for (uint8_t v : m.pix) peak = std::max<int>(peak, v);
  EXPECT_GT(peak, 0);
  EXPECT_LE(peak, static_cast<int>(255 * 0.52));

  // Below the ground point a lifted body casts as if at its lift; unlifted, onto itself.
  Image low(10, 10);
  // Row 9 is below ground row 5, where the height above ground would come out negative; the shadow
  // must not slide up and left for it.
  low.Set(3, 9, {0, 0, 0, 255});
  EXPECT_EQ(castShadow(low, 5, 5, 0).minX, 3 - 2);
  EXPECT_EQ(castShadow(low, 5, 5, 0).minY, 9 - 2);
  // Lift also softens the shadow: the margin around the landing pixel grows from 2 to 4.
  const Alpha lifted = castShadow(low, 5, 5, 4);  // base 9, h 0 -> (3, 9), blur 3
  EXPECT_EQ(lifted.minX, 3 - 4);
  EXPECT_EQ(lifted.minY, 9 - 4);
  // A ground point far out of range places nothing rather than overflowing.
  EXPECT_TRUE(castShadow(dot, 0, 1e300, 0).Empty());
}

TEST(BoxBlurAlpha, RunningAverageWithZeroOutside) {
  Alpha m(5, 1);
  m.pix = {0, 0, 90, 0, 0};
  boxBlurAlpha(m, 1);
  EXPECT_EQ(m.pix, (std::vector<uint8_t>{0, 10, 10, 10, 0}));  // 30 across, then /3 down the one row
  Alpha same(3, 3);
  // An untouched result is proof here, since a radius of 1 would darken the corners to 88 by
  // averaging in the zeros outside.
  same.pix.assign(9, 200);
  boxBlurAlpha(same, 0);
  EXPECT_EQ(same.pix, std::vector<uint8_t>(9, 200));
}

TEST(GlowStamp, AlphaIsTheBrightestChannel) {
  Image cell(8, 8);
  cell.Fill({40, 20, 0, 255});
  cell.Set(0, 0, {9, 9, 9, 255});
  // size 8 -> 2 × 2 stamp; the corner dims its quarter only slightly, so test the pixel rule on a
  // same-size stamp (size 32 -> 8 × 8, no filtering).
  ImagePtr g = glowStamp(cell, 32);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 8);
  EXPECT_EQ(g->At(3, 3), (Pixel{40, 20, 0, 40}));
  // The brightest channel is 9, under the limit of 10, so the colour goes black while the alpha
  // keeps the 9.
  EXPECT_EQ(g->At(0, 0), (Pixel{0, 0, 0, 9}));
  Image black(8, 8);
  black.Fill({0, 0, 0, 255});
  EXPECT_FALSE(glowStamp(black, 32));
  EXPECT_EQ(glowStamp(cell, 3)->width, 1) << "at least one pixel";
}

TEST(OpaqueBounds, SmallestRectOrWholePicture) {
  Image img(12, 9);
  EXPECT_EQ(opaqueBounds(img, 64), (Box{0, 0, 12, 9}));
  img.Set(4, 2, {0, 0, 0, 64});
  img.Set(7, 6, {0, 0, 0, 200});
  // One below the threshold, so this pixel must not stretch the box. The far edges are exclusive:
  // the last counted pixel (7, 6) gives 8 and 7.
  img.Set(10, 8, {0, 0, 0, 63});
  EXPECT_EQ(opaqueBounds(img, 64), (Box{4, 2, 8, 7}));
}

TEST(SquashFrame, StandsOnTheBottomEdge) {
  Image img(10, 10);
  img.Fill({0, 0, 200, 255});
  // The 5 × 5 result stands on the bottom row and is centred, filling columns 2 to 6 and rows 5 to
  // 9. The pixels tested are two of its corners and neighbours just outside.
  const Image s = squashFrame(img, 0.5, 0.5);
  EXPECT_EQ(s.At(4, 2), Pixel{});
  EXPECT_EQ(s.At(2, 5), (Pixel{0, 0, 200, 255}));
  EXPECT_EQ(s.At(6, 9), (Pixel{0, 0, 200, 255}));
  EXPECT_EQ(s.At(7, 9), Pixel{});
  EXPECT_EQ(s.At(1, 9), Pixel{});
  const Image wide = squashFrame(img, 1.5, 1.5);  // widening cuts the sides and the top
  EXPECT_EQ(wide, img);
  EXPECT_TRUE(squashFrame(Image(0, 4), 1, 1).Empty());
}

}  // namespace
}  // namespace corv::renderer
