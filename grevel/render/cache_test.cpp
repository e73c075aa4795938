/*
 * Checks the picture, sheet and font cache against real files written on the fly. The fixture
 * makes a temporary folder the working directory, so the relative paths its helpers write are the
 * ones the loaders read. Some tests build their own Cache; the two batch tests read back through
 * SharedCache() and use different file names. The rest need no files: they pin the path helpers,
 * the cutting of sheets and the reading of cell sizes out of paths.
 */
#include "grevel/render/cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/png_write.h"

namespace grevel::render {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a fresh temporary folder, which is also what the engine's file
// access reads by default (the working directory) and where the disk sizes are looked up.
class CacheFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // mkdtemp overwrites the six X's in place, so it gets the string's own writable buffer and
    // tmpl holds the real name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "render-cache-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Step out before deleting, or the process would be left in a working directory that no longer
    // exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // Writes a w × h PNG whose every pixel is the straight colour c.
  static void Png(const std::string& path, int w, int h, Color c) {
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
    Write(path, w, h, px);
  }
  // A PNG whose left half is red and right half blue (to tell sheet cells apart).
  static void Halves(const std::string& path, int w, int h) {
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        px.insert(px.end(), {static_cast<uint8_t>(x < w / 2 ? 255 : 0), 0,
                             static_cast<uint8_t>(x < w / 2 ? 0 : 255), 255});
    Write(path, w, h, px);
  }
  // Noise, which does not compress: the file is larger than its header by far.
  static void Noise(const std::string& path, int w, int h) {
    std::vector<uint8_t> px;
    // A fixed start value gives the same bytes on each run. The top byte of s is taken because the
    // low bits of such a generator repeat after short cycles.
    uint32_t s = 12345;
    for (int i = 0; i < w * h * 4; ++i) {
      s = s * 1103515245u + 12345u;
      px.push_back(static_cast<uint8_t>(s >> 24));
    }
    // Full alpha tells a decoded picture from a blank-loaded one, whose alpha reads 0.
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    Write(path, w, h, px);
  }
  static void Text(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // ASSERT_TRUE returns only from this helper: a failed write marks the test as failed, but the
  // caller runs on.
  static void Write(const std::string& path, int w, int h, const std::vector<uint8_t>& px) {
    auto parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    ASSERT_TRUE(base::WritePNG(path, w, h, px.data()).ok());
  }

  fs::path old_, dir_;
};

// Both kinds of slash split the path, and only a dot after the last one starts an extension:
// dir.v2/README has none. The extension is lowered and keeps its dot; the base name keeps its
// case.
TEST(CachePathTest, BaseNamesAndExtensions) {
  struct Case {
    std::string path, base, ext;
  };
  const Case cases[] = {
      {"units.PNG", "units.PNG", ".png"},
      {"assets/images/hero.png", "hero.png", ".png"},
      {"assets\\images\\Key.Jpg", "Key.Jpg", ".jpg"},
      {"dir.v2/README", "README", ""},
      {"dir.v2\\README", "README", ""},
      {"notes.txt", "notes.txt", ".txt"},
      {"archive.tar.GZ", "archive.tar.GZ", ".gz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(Extension(c.path), c.ext) << c.path;
  }
}

TEST_F(CacheFileTest, LoadSpriteStoresUnderBothNamesAndSharesThePicture) {
  Png("pics/units.PNG", 3, 2, Color{255, 0, 0, 128});
  Cache cache;
  auto s = cache.LoadSprite("pics/units.PNG");
  ASSERT_TRUE(s.ok()) << s.error().Message();
  EXPECT_EQ((*s)->GetDims(), (intgeom::Point2{3, 2}));
  EXPECT_EQ((*s)->At(2, 1), (Pixel{128, 0, 0, 128})) << "premultiplied on the way in";
  EXPECT_EQ((*s)->X(), 0);
  EXPECT_EQ((*s)->GetLayer(), 0);
  for (const char* name : {"pics/units.PNG", "units.PNG"}) {
    auto got = cache.GetSprite(name);
    ASSERT_TRUE(got.ok()) << name;
    EXPECT_EQ((*got)->GetRGBA(), (*s)->GetRGBA()) << "the same picture, not a copy";
  }
  auto missing = cache.GetSprite("units.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(), "units.png was not found");

  // Loading again always reads the file afresh.
  Png("pics/units.PNG", 1, 1, Color{0, 0, 255, 255});
  ASSERT_TRUE(cache.LoadSprite("pics/units.PNG").ok());
  EXPECT_EQ((*cache.GetSprite("units.PNG"))->GetDims(), (intgeom::Point2{1, 1}));
}

TEST_F(CacheFileTest, LoadFailuresReturnTheirErrorAndStoreNothing) {
  Text("notes.txt", "hello");
  Text("README", "hello");
  Text("broken.png", "not a picture");
  struct Case {
    std::string file;
    std::string want;  // exact message, or a prefix when it ends in '*'
  };
  const Case cases[] = {
      {"notes.txt", "No decoder available for file type: .txt"},
      {"README", "No decoder available for file type: "},
      {"broken.png", "png: invalid format: not a png file"},
      {"absent.png", "*"},
  };
  Cache cache;
  for (const Case& c : cases) {
    auto r = cache.LoadSprite(c.file);
    ASSERT_FALSE(r.ok()) << c.file;
    if (c.want != "*") {
      EXPECT_EQ(r.error().Message(), c.want);
    }
    EXPECT_FALSE(cache.GetSprite(c.file).ok()) << c.file;
    EXPECT_FALSE(cache.GetSprite(BaseName(c.file)).ok()) << c.file;
  }
  EXPECT_FALSE(cache.LoadSheet("notes.txt", {1, 1}).ok());
  EXPECT_FALSE(cache.GetSheet("notes.txt").ok());
}

// Where both axes are wrong, X is the one named: 100 × 50 by 32 leaves 4 and 18 over. An empty
// picture divides evenly, 0 being a multiple of 32, and gets the message without an axis.
TEST(MakeSheetTest, CellSizeErrorsInOrderAndCutting) {
  struct Case {
    int w, h;
    intgeom::Point2 cell;
    std::string want;
  };
  const Case cases[] = {
      {64, 64, {0, 16}, "invalid input: cellSize.X"},  {64, 64, {-4, 0}, "invalid input: cellSize.X"},
      {64, 64, {16, 0}, "invalid input: cellSize.Y"},  {100, 64, {32, 32}, "invalid input: cellSize.X"},
      {64, 50, {32, 32}, "invalid input: cellSize.Y"}, {100, 50, {32, 32}, "invalid input: cellSize.X"},
      {0, 0, {32, 32}, "invalid input: cellSize"},
  };
  for (const Case& c : cases) {
    auto r = MakeSheet(Image(c.w, c.h), c.cell);
    ASSERT_FALSE(r.ok()) << c.w << "x" << c.h;
    EXPECT_EQ(r.error().Message(), c.want) << c.w << "x" << c.h;
  }

  // Each pixel stores its own position, so a cell shows where it was cut: cell (1, 1) of 2 × 3
  // cells starts at column 2, row 3, and its last pixel (1, 2) is picture pixel (3, 5).
  Image img(4, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x)
      img.Set(x, y, Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
  auto sheet = MakeSheet(img, {2, 3});
  ASSERT_TRUE(sheet.ok());
  ASSERT_EQ(sheet->size(), 2u);         // columns
  ASSERT_EQ((*sheet)[0].size(), 2u);    // rows
  const Image& cell = *(*sheet)[1][1];  // column 1, row 1
  EXPECT_EQ(cell.width, 2);
  EXPECT_EQ(cell.height, 3);
  EXPECT_EQ(cell.At(0, 0), (Pixel{2, 3, 0, 255}));
  EXPECT_EQ(cell.At(1, 2), (Pixel{3, 5, 0, 255}));
}

// The whole path is tried first, as non-digits, width, x, height and a dot; failing that, the part
// before the last slash must end in the size. In sheets/64x64/hero.png a slash follows the size,
// so only the folder matches. In level2/tiles32x16.png the first digit is the 2, no x follows it,
// and neither try succeeds.
TEST(SheetNameTest, FileAndFolderPatterns) {
  struct Case {
    std::string path;
    bool cut;
    intgeom::Point2 cell;
  };
  const Case cases[] = {
      {"tiles32x16.png", true, {32, 16}},
      {"assets/images/tiles32x16.png", true, {32, 16}},
      {"sheets/64x64/hero.png", true, {64, 64}},
      {"level2/tiles32x16.png", false, {}},
      {"sheets/64x64x/hero.png", false, {}},
      {"tiles32x16", false, {}},
      {"plain/hero.png", false, {}},
      {"big99999999999999999999x2.png", true, {0, 0}},  // too large: the cut then fails
      {"0032x0016.png", true, {32, 16}},
      {"tiles32x16.a.b", true, {32, 16}},           // the rest after the dot is free
      {"tiles32x16.dir/hero.png", true, {32, 16}},  // ...even across folders
      {"tiles32x16.png\n", false, {}},              // but holds no line break
      {"tiles32x16png", false, {}},
      {"tiles32X16.png", false, {}},
      {"tiles32x.png", false, {}},
      {"tilesx16.png", false, {}},
      {"tiles 32 x16.png", false, {}},
      {"32x16.png", true, {32, 16}},
      {"sheets/8x4\\hero.png", true, {8, 4}},  // a backslash also ends the folder
      {"a/sheets16x8/hero.png", true, {16, 8}},
      {"a1/sheets16x8/hero.png", false, {}},  // a digit before the size, in the folder path
      {"sheets/16x8/", true, {16, 8}},
      {"16x8/", true, {16, 8}},
      {"", false, {}},
      {"/", false, {}},
  };
  for (const Case& c : cases) {
    intgeom::Point2 got{-1, -1};
    EXPECT_EQ(SheetCellSize(c.path, got), c.cut) << c.path;
    if (c.cut) {
      EXPECT_EQ(got, c.cell) << c.path;
    }
  }
}

// The cell names used to be read with two regular expressions; the parser that replaced them
// must agree with them on every name, odd characters included.
TEST(SheetNameTest, AgreesWithThePatternsItReplaced) {
  // Only non-digits may precede the width, and slashes count as such, so a digit anywhere earlier
  // in the path spoils the match.
  const std::regex file(R"(^[^\d]*(\d+)x(\d+)\..*$)");
  const std::regex folder(R"(^[^\d]*(\d+)x(\d+)$)");
  auto byPatterns = [&](const std::string& path, intgeom::Point2& cell) {
    std::smatch m;
    std::string dir;  // outlives m, which points into it
    if (!std::regex_match(path, m, file)) {
      size_t cut = path.find_last_of("/\\");
      if (cut == std::string::npos) return false;
      dir = path.substr(0, cut);
      if (!std::regex_match(dir, m, folder)) return false;
    }
    int64_t w = 0, h = 0;
    const std::string a = m[1].str(), b = m[2].str();
    if (std::from_chars(a.data(), a.data() + a.size(), w).ec != std::errc() ||
        std::from_chars(b.data(), b.data() + b.size(), h).ec != std::errc()) {
      // Both sides go to zero when either overflows: in 32x99999999999999999999 the width alone
      // would parse and leave {32, 0}.
      w = h = 0;
    }
    cell = intgeom::Point2(w, h);
    return true;
  };
  // Every name of up to five characters over an alphabet that touches each rule, then longer
  // names from a fixed generator.
  const std::string alphabet = std::string("1x./\\\n\ra") + '\0';
  std::vector<std::string> names = {""};
  for (size_t len = 0, from = 0; len < 5; ++len) {
    // The end is fixed before the pushes because names grows during the loop; each round extends
    // just the names of the previous length. Nine characters and five rounds give 1 + 9 + 81 + 729
    // + 6561 + 59049 = 66430 names.
    const size_t to = names.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) names.push_back(names[i] + c);
    }
    from = to;
  }
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  const std::string pieces[] = {
      "tiles", "32", "x", "16", ".", "png", "/", "\\", "0", "\n", "99999999999999999999"};
  for (int n = 0; n < 20000; ++n) {
    std::string name;
    for (int k = 0; k < 6; ++k) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      // The high bits pick the piece, as the low ones cycle quickly. The 20-digit piece reaches
      // the overflow rule, which names of five characters cannot.
      name += pieces[(seed >> 33) % std::size(pieces)];
    }
    names.push_back(name);
  }
  for (const std::string& name : names) {
    intgeom::Point2 want{-1, -1}, got{-1, -1};
    const bool hitWant = byPatterns(name, want);
    // ASSERT stops at the first disagreement instead of reporting thousands, and PrintToString
    // shows line breaks and zero bytes as escapes.
    ASSERT_EQ(SheetCellSize(name, got), hitWant) << testing::PrintToString(name);
    if (hitWant) {
      ASSERT_EQ(got, want) << testing::PrintToString(name);
    }
  }
}

TEST_F(CacheFileTest, BatchLoadWalksTheTreeLoadsCutsAndBlanks) {
  Halves("images/tiles32x16.png", 64, 32);
  Halves("images/sheets/64x64/hero.png", 128, 64);
  Png("images/level2/grass32x16.png", 64, 32, Color{0, 255, 0, 255});
  Png("images/units.PNG", 2, 2, Color{0, 255, 0, 255});
  Text("images/notes.txt", "hello");
  Text("images/broken.png", "not a picture");
  Noise("images/deep/big.png", 64, 48);
  // Guards the setup: were the noise under the limit, the picture would be decoded and the blank
  // check below would fail for a misleading reason.
  ASSERT_GT(fs::file_size("images/deep/big.png"), 1000u);

  // Success is expected although broken.png cannot be decoded: a bad file is left out and the walk
  // goes on. The colour checks below also need tiles32x16.png to be small enough to be decoded
  // under this limit.
  ASSERT_TRUE(BlankBatchLoad("images", 1000).ok());
  Cache& cache = SharedCache();

  auto tiles = cache.GetSprite("tiles32x16.png");
  ASSERT_TRUE(tiles.ok());
  EXPECT_EQ((*tiles)->GetDims(), (intgeom::Point2{64, 32}));
  auto tilesSheet = cache.GetSheet("images/tiles32x16.png");
  ASSERT_TRUE(tilesSheet.ok());
  ASSERT_EQ((*tilesSheet)->size(), 2u);
  ASSERT_EQ((**tilesSheet)[0].size(), 2u);
  // Cells are indexed column first. Both counts are 2, so only the colours can show a swap: [0][1]
  // is the lower left cell, red, and [1][0] the upper right one, blue up to its last pixel (31,
  // 15).
  EXPECT_EQ((**tilesSheet)[0][1]->At(0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ((**tilesSheet)[1][0]->At(31, 15), (Pixel{0, 0, 255, 255}));

  // The file name holds no size, but the folder 64x64 does: 128 × 64 gives two columns and one
  // row.
  auto hero = cache.GetSheet("hero.png");
  ASSERT_TRUE(hero.ok()) << "cut by the folder pattern";
  EXPECT_EQ((*hero)->size(), 2u);
  EXPECT_EQ((**hero)[0].size(), 1u);
  EXPECT_EQ((**hero)[0][0]->width, 64);

  EXPECT_TRUE(cache.GetSprite("images/level2/grass32x16.png").ok());
  EXPECT_FALSE(cache.GetSheet("grass32x16.png").ok()) << "a digit comes first in the path";
  EXPECT_FALSE(cache.GetSprite("units.PNG").ok()) << "upper-case extensions are not batch-loaded";
  EXPECT_FALSE(cache.GetSprite("notes.txt").ok());
  EXPECT_FALSE(cache.GetSprite("broken.png").ok());

  auto big = cache.GetSprite("big.png");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ((*big)->GetDims(), (intgeom::Point2{64, 48}));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ((*big)->At(x, y), Pixel{}) << "blank-loaded";

  auto none = BlankBatchLoad("no-such-folder", 0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Message(), "invalid input: baseFolder");
}

TEST_F(CacheFileTest, BatchLoadWithoutLimitDecodesLargeFiles) {
  Noise("pics/big2.png", 16, 16);
  ASSERT_TRUE(BlankBatchLoad("pics", 0).ok());
  auto big = SharedCache().GetSprite("pics/big2.png");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ((*big)->At(3, 3).a, 255);
  ASSERT_TRUE(LoadSprite("pics/big2.png").ok());
  EXPECT_TRUE(GetSprite("big2.png").ok());

  // The single-file loader on its own: any limit but 0 is compared with the disk size, and a
  // blank load still reads the header, whose error comes back unchanged.
  struct Case {
    std::string file;
    int64_t limit;
    bool ok;
    uint8_t alpha;
  };
  Text("pics/bad.png", std::string(2000, 'x'));
  // Limit 0 means none and 1 << 20 is above the file size, so both decode. At 100 the file is too
  // large, and -1 is below any size, so both give blank pixels with the true dimensions.
  const Case cases[] = {
      {"pics/big2.png", 0, true, 255}, {"pics/big2.png", 1 << 20, true, 255}, {"pics/big2.png", 100, true, 0},
      {"pics/big2.png", -1, true, 0},  {"pics/bad.png", 100, false, 0},
  };
  for (const Case& c : cases) {
    auto img = LoadImageNoCache(c.file, c.limit);
    ASSERT_EQ(img.ok(), c.ok) << c.file << " " << c.limit;
    if (!c.ok) {
      EXPECT_EQ(img.error().Message(), "png: invalid format: not a png file");
      continue;
    }
    EXPECT_EQ(img->width, 16);
    EXPECT_EQ(img->At(3, 3).a, c.alpha) << c.limit;
  }
}

TEST_F(CacheFileTest, LoadFontParsesOrFails) {
  Text("fonts/bad.ttf", "definitely not a font");
  Cache cache;
  auto bad = cache.LoadFont("fonts/bad.ttf");
  ASSERT_FALSE(bad.ok());
  // rfind from position 0 can match only at the start, which makes this a starts-with test.
  EXPECT_EQ(bad.error().Message().rfind("parse font: ", 0), 0u) << bad.error().Message();

  const std::string system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // GTEST_SKIP returns from the test, so it stands after the broken-font checks, which need no
  // installed font.
  if (!fs::exists(system)) GTEST_SKIP() << "no TrueType font on this machine to parse";
  fs::create_directories("fonts");
  fs::copy_file(system, "fonts/Sans.ttf");
  auto font = cache.LoadFont("fonts/Sans.ttf");
  ASSERT_TRUE(font.ok()) << font.error().Message();
  EXPECT_EQ((*font)->family, "DejaVu Sans");
  EXPECT_GT((*font)->glyphs, 100);
}

}  // namespace
}  // namespace grevel::render
