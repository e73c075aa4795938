// The generated asset tree: every file under assets/ is in it, byte for byte, under a
// valid path, in the sorted order the engine's tree relies on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "embedded_assets.h"
#include "grevel/fileutil/fs.h"

namespace {

namespace fs = std::filesystem;

TEST(EmbeddedAssetsTest, MatchesTheAssetFolderByteForByte) {
  // The repository's assets/ and the build's generated asset folders ("|" between two).
  std::vector<fs::path> roots = {fs::path(CORV_SOURCE_DIR)};
  std::string generated = CORV_GENERATED_ASSET_ROOTS;
  for (size_t start = 0;;) {
    const size_t bar = generated.find('|', start);
    roots.emplace_back(generated.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  size_t onDisk = 0;
  for (const auto& root : roots) {
    if (!fs::is_directory(root / "assets")) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / "assets")) {
      if (e.is_regular_file()) ++onDisk;
    }
  }
  auto files = corv::assets::Files();
  EXPECT_EQ(files.size(), onDisk);
  grevel::fileutil::EmbeddedFS tree(files);
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(files[i - 1].path, files[i].path) << "index not sorted at " << files[i].path;
    }
    EXPECT_TRUE(grevel::fileutil::ValidPath(files[i].path)) << files[i].path;
    fs::path root = roots[0];
    for (const auto& r : roots) {
      if (fs::exists(r / std::string(files[i].path))) root = r;
    }
    std::ifstream in(root / std::string(files[i].path), std::ios::binary);
    std::string want((std::istreambuf_iterator<char>(in)), {});
    auto got = tree.ReadFile(files[i].path);
    ASSERT_TRUE(got.ok()) << files[i].path;
    EXPECT_EQ(*got, want) << files[i].path;
  }
  auto listing = tree.ReadDir("assets");
  ASSERT_TRUE(listing.ok());
  EXPECT_FALSE(listing->empty());
}

// The source names each file's size and a hash of its bytes: the assembler copies the bytes in
// from the file, so a file edited in place (same size) must still change the source, or the build
// (and a compiler cache) would keep the old bytes.
TEST(EmbeddedAssetsTest, TheSourceFollowsEveryByteOfEveryFile) {
  const fs::path dir = fs::temp_directory_path() / ("corv-embed-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "root" / "assets" / "a");
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  auto embed = [&]() -> std::string {
    std::ostringstream cmd;
    cmd << CORV_EMBED_ASSETS << " '" << (dir / "out").string() << "' '" << (dir / "root").string()
        << "' 2>/dev/null";
    if (std::system(cmd.str().c_str()) != 0) return "failed";
    std::ifstream in(dir / "out" / "embedded_assets.cpp", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  write(dir / "root" / "assets" / "a" / "x.bin", "abcd");
  const std::string first = embed();
  ASSERT_NE(first, "failed");
  EXPECT_EQ(embed(), first) << "the same files write the same source";
  write(dir / "root" / "assets" / "a" / "x.bin", "abce");
  const std::string edited = embed();
  ASSERT_NE(edited, "failed");
  EXPECT_NE(edited, first) << "a changed byte must change the source";
  // A file the assembler could not be told the name of fails the build instead of embedding
  // something else.
  write(dir / "root" / "assets" / "a" / "quote\"d", "x");
  EXPECT_EQ(embed(), "failed");
  fs::remove_all(dir);
}

}  // namespace
