/*
 * Checks the package's reads from path conversion through the tree to the disk fall-back, then the
 * path rules and both kinds of tree on their own. The fixture installs a small embedded tree and a
 * scratch folder before each test and puts the process-wide settings back afterwards, so a test
 * may flip the switches freely. The later tests build their own trees and leave those settings
 * alone.
 */
#include "grevel/fileutil/open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "grevel/fileutil/fs.h"

namespace grevel::fileutil {
namespace {

using namespace std::string_view_literals;

// A small tree, sorted by path as the embedder writes it. The names are picked so that
// path order and name order differ ("b-c.txt" < "b.txt" < "b/x.png" by path).
const EmbeddedFile kFiles[] = {
    {"assets/a.txt", "alpha"}, {"assets/audio/sfx/sfx_click.wav", "RIFF\0\0\0\0WAVE"sv},
    {"assets/b-c.txt", "bc"},  {"assets/b.txt", "b"},
    {"assets/b/x.png", "x"},   {"assets/b/y.png", "y"},
    {"readme", "top"},
};

// Reads straight from the stream's buffer, so whitespace and NUL bytes are kept and reaching the
// end leaves the stream's own state flags unchanged.
std::string Slurp(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

// Points the package at the tree above for one test, with the switches at their defaults.
class OpenTest : public testing::Test {
 protected:
  void SetUp() override {
    SetAssetFS(&tree_);
    // The process number keeps test runs going on at the same time out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("fileutil_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "only_on_disk");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(dir_ / "disk.txt") << "from disk";
  }
  void TearDown() override {
    // The tree is a member of the fixture and is destroyed after this, so the package must drop
    // its pointer first.
    SetAssetFS(nullptr);
    ConvertBackslashes = true;
    FallBackToOS = true;
    std::filesystem::remove_all(dir_);
  }
  EmbeddedFS tree_{kFiles};
  std::filesystem::path dir_;
};

TEST_F(OpenTest, BackslashesReachTheSameEmbeddedFile) {
  for (const char* path : {"assets/audio/sfx/sfx_click.wav", "assets\\audio\\sfx\\sfx_click.wav",
                           "assets\\audio/sfx\\sfx_click.wav"}) {
    auto data = ReadFile(path);
    ASSERT_TRUE(data.ok()) << path;
    EXPECT_EQ(*data, "RIFF\0\0\0\0WAVE"sv) << path;  // embedded NULs survive
    auto in = Open(path);
    ASSERT_TRUE(in.ok()) << path;
    EXPECT_EQ(Slurp(**in), "RIFF\0\0\0\0WAVE"sv);
  }
  // Unconverted, "assets\a.txt" is a valid path of a single element that the tree does not hold.
  // The fall-back is off as well, so that the disk cannot answer in the tree's place.
  ConvertBackslashes = false;
  FallBackToOS = false;
  EXPECT_FALSE(ReadFile("assets\\a.txt").ok());
  EXPECT_TRUE(ReadFile("assets/a.txt").ok());
}

TEST_F(OpenTest, DiskFallBackForOpenAndReadFileButNotReadDir) {
  // The path is absolute, so its leading slash makes it invalid in the tree, and only the disk can
  // supply the contents.
  std::string onDisk = (dir_ / "disk.txt").string();
  auto data = ReadFile(onDisk);
  ASSERT_TRUE(data.ok()) << data.error().Message();
  EXPECT_EQ(*data, "from disk");
  auto in = Open(onDisk);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(Slurp(**in), "from disk");
  // Folders are read from the tree only.
  auto dir = ReadDir((dir_ / "only_on_disk").string());
  EXPECT_FALSE(dir.ok());

  // Without the fall-back the tree's answer stands.
  FallBackToOS = false;
  auto refused = ReadFile(onDisk);
  ASSERT_FALSE(refused.ok());
  // The wording shows that the path rules refused it, not that a lookup came up empty.
  EXPECT_EQ(refused.error().Message(), "open " + onDisk + ": invalid argument");
}

TEST_F(OpenTest, MissingPathsReportTheLastAttempt) {
  // A trailing slash names nothing in the tree; the disk gets the same text and fails too.
  // (Which answer the disk gives depends on the working directory; it is not the tree's.)
  auto in = Open("assets/audio/");
  ASSERT_FALSE(in.ok());
  EXPECT_NE(in.error().Message(), "open assets/audio/: invalid argument");
  // A result of 0 from rfind means that the message begins with this text, whatever reason
  // follows.
  EXPECT_EQ(in.error().Message().rfind("open assets/audio/: ", 0), 0u);
  auto missing = ReadFile("assets/none.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrNotExist()));
  EXPECT_EQ(missing.error().Message(), "open assets/none.png: file does not exist");
  FallBackToOS = false;
  // With the disk out of the way, the same path now gets the tree's own refusal.
  EXPECT_EQ(Open("assets/audio/").error().Message(), "open assets/audio/: invalid argument");
  auto fromTree = ReadFile("assets/none.png");
  ASSERT_FALSE(fromTree.ok());
  EXPECT_TRUE(fromTree.error().Is(ErrNotExist()));
}

TEST_F(OpenTest, ListingsAreInNameOrder) {
  struct Case {
    const char* path;
    std::vector<DirEntry> want;
  };
  // The "assets" row is the telling one: by path "b-c.txt" and "b.txt" precede the files of "b/",
  // but by name the folder "b" leads them. Its two files must also fold into one entry.
  const Case cases[] = {
      {".", {{"assets", true}, {"readme", false}}},
      {"assets", {{"a.txt", false}, {"audio", true}, {"b", true}, {"b-c.txt", false}, {"b.txt", false}}},
      {"assets\\b", {{"x.png", false}, {"y.png", false}}},
      {"assets/audio", {{"sfx", true}}},
  };
  for (const Case& c : cases) {
    auto got = ReadDir(c.path);
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.path;
  }
  // The first six break the path rules; "assets/a.txt" is a file and "assets/nothing" matches no
  // path, so those two pass the rules and fail in the listing.
  for (const char* bad : {"assets/", "/assets", "assets/../assets", "assets/./b", "", "assets//b",
                          "assets/a.txt", "assets/nothing"}) {
    EXPECT_FALSE(ReadDir(bad).ok()) << bad;
  }
  EXPECT_TRUE(ReadDir("assets/nothing").error().Is(ErrNotExist()));
}

TEST(TreeTest, PathRules) {
  struct Case {
    const char* path;
    bool valid;
  };
  // Only an element that is exactly "." or ".." is refused, so "a/.hidden" passes, and "." is
  // accepted only as the whole path.
  for (Case c : {Case{".", true}, Case{"a", true}, Case{"a/b.png", true}, Case{"a/.hidden", true},
                 Case{"", false}, Case{"/a", false}, Case{"a/", false}, Case{"a//b", false},
                 Case{"./a", false}, Case{"a/..", false}, Case{"..", false}, Case{"a/./b", false}}) {
    EXPECT_EQ(ValidPath(c.path), c.valid) << c.path;
  }
}

TEST(TreeTest, EmbeddedStreamsSeekAndNeverCopy) {
  static const EmbeddedFile files[] = {{"f", "0123456789"}};
  EmbeddedFS fs(files);
  auto in = fs.Open("f");
  ASSERT_TRUE(in.ok());
  std::istream& s = **in;
  s.seekg(4);
  char c;
  s.get(c);
  EXPECT_EQ(c, '4');
  // Two back from the end of 10 bytes is position 8, leaving "89" to read.
  s.seekg(-2, std::ios::end);
  EXPECT_EQ(Slurp(s), "89");
  s.clear();
  s.seekg(0, std::ios::end);
  // Seeking to the end itself is allowed and gives the size; the next seek, one byte further, must
  // fail.
  EXPECT_EQ(s.tellg(), 10);
  s.seekg(11);
  EXPECT_TRUE(s.fail());
  EXPECT_FALSE(fs.Open("f/").ok());
  // A tree without files still lists its root, as an empty folder and not as an error.
  EmbeddedFS empty({});
  auto root = empty.ReadDir(".");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(root->empty());
}

TEST(TreeTest, DirFSListsInNameOrderAndStaysInsideItsRoot) {
  auto dir = std::filesystem::temp_directory_path() / ("dirfs_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "root" / "b");
  // "secret.txt" sits beside the root folder, not in it, to give the ".." read below a real file
  // to miss. Each file holds its own name as listed here, hence "root/c.txt" as the contents of
  // "c.txt".
  for (const char* name : {"root/c.txt", "root/a.txt", "root/b-c.txt", "secret.txt"})
    std::ofstream(dir / name) << name;
  DirFS fs((dir / "root").string());
  auto got = fs.ReadDir(".");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got,
            (std::vector<DirEntry>{{"a.txt", false}, {"b", true}, {"b-c.txt", false}, {"c.txt", false}}));
  EXPECT_EQ(*fs.ReadFile("c.txt"), "root/c.txt");
  // The file exists on disk, so this failure comes from the path rules and not from a missing
  // file.
  EXPECT_FALSE(fs.ReadFile("../secret.txt").ok());
  // "b" is a folder, which can be listed but not opened as a stream.
  EXPECT_FALSE(fs.Open("b").ok());
  EXPECT_TRUE(fs.ReadFile("none").error().Is(ErrNotExist()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace grevel::fileutil
