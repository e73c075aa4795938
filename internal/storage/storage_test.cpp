/*
 * Runs the storage functions against the real disk through the default `fsys`. Each test works in
 * a fresh temporary folder under a fixed umask, and the fixture puts the umask back and deletes
 * the folder afterwards. Files are mostly prepared and checked with standard streams and
 * std::filesystem, so the code under test does not vouch for itself. Several tests look beyond the
 * returned result at what is left in the folder, since a failed call must leave old content in
 * place and no temporary file behind. The umask and the file size limit belong to the whole
 * process, so they must be restored after use.
 */
#include "internal/storage/storage.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corv::storage {
namespace {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "corv-storage-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer;
    // `dir_` is copied afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // A known umask makes the mode checks exact: 0666 with 022 removed is 0644.
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing.
    fs::remove_all(dir_, ec);
  }

  std::string P(const std::string& rel) const { return (fs::path(dir_) / rel).string(); }

  // A missing file reads as "", the same as an empty one, so tests that care about the difference
  // need another check.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Put(const std::string& path, const std::string& data) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement.
    std::ofstream(path, std::ios::binary) << data;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Strips the file type bits and keeps the permission bits along with setuid, setgid and
    // sticky.
    return st.st_mode & 07777;
  }
  // Every entry of a folder, hidden ones included.
  static std::vector<std::string> Entries(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string dir_;
  mode_t oldMask_ = 0;
};

TEST_F(StorageTest, WriteFileCreatesMissingFoldersAndTheFile) {
  const std::string path = P("saves/deep/quicksave.json");
  ASSERT_TRUE(WriteFile(path, "{}"));
  EXPECT_EQ(Slurp(path), "{}");
  EXPECT_EQ(Mode(P("saves")), 0755u);
  EXPECT_EQ(Mode(P("saves/deep")), 0755u);
  EXPECT_EQ(Mode(path), 0644u);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(Entries(P("saves/deep")), std::vector<std::string>{"quicksave.json"});
}

TEST_F(StorageTest, WriteFileReplacesAllBytesAndTakesTheGivenMode) {
  const std::string path = P("settings.json");
  Put(path, "a much longer old content than the new one");
  ::chmod(path.c_str(), 0644);

  // The new content arrives in a new file, so its mode comes from this argument and not from the
  // 0644 set above.
  ASSERT_TRUE(WriteFile(path, "new", 0600));
  EXPECT_EQ(Slurp(path), "new");
  // A file that held wider permissions is narrowed to the requested ones.
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"settings.json"});

  // Empty data skips the write loop but must still replace the old content.
  ASSERT_TRUE(WriteFile(path, ""));
  EXPECT_EQ(Slurp(path), "");
}

TEST_F(StorageTest, FailedWriteLeavesTheOldFileIntact) {
  const std::string path = P("saves/slot.json");
  ASSERT_TRUE(WriteFile(path, "old save"));

  // Make the write fail half way: the process may not grow any file past 4 KiB.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, write returns an error instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Just the soft limit drops; the hard limit stays, so the process may raise the soft one again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 64 KiB is sixteen times the limit, so the temporary file can take its first 4096 bytes before
  // a later write fails. This reaches both the partial write loop and the clean-up.
  const auto r = WriteFile(path, std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit and the handler are back before the assertions, because a failed ASSERT returns at
  // once and would leave them set for later tests.
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(r);
  // The message must name the file the caller asked for, not the temporary one.
  EXPECT_NE(r.error().Message().find(path), std::string::npos) << r.error().Message();
  EXPECT_EQ(Slurp(path), "old save");
  // The temporary file is gone too.
  EXPECT_EQ(Entries(P("saves")), std::vector<std::string>{"slot.json"});
}

TEST_F(StorageTest, WriteFailuresTouchNothing) {
  // The folder cannot be made because a file stands where it should be.
  Put(P("maps"), "not a folder");
  // MkdirAll finds a plain file at "maps" and stops before a temporary file is made.
  auto r = WriteFile(P("maps/map-1.json"), "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(Slurp(P("maps")), "not a folder");

  // The target is a folder: the rename fails and no temporary file is left beside it.
  fs::create_directory(P("taken.json"));
  r = WriteFile(P("taken.json"), "{}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(P("taken.json")));
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"maps", "taken.json"}));
}

TEST_F(StorageTest, ReadDirListsOnlyFilesInByteOrder) {
  for (const char* name : {"b.json", "a.json", "B.json", "a.jsonl", ".hidden"}) Put(P(name), "x");
  fs::create_directory(P("c"));
  fs::create_directory(P("c.json"));

  auto names = ReadDir(dir_);
  ASSERT_TRUE(names) << names.error().Message();
  // Upper case sorts before lower case in byte order, and '.' before both. "a.json" precedes
  // "a.jsonl" because it is a prefix of it. "c.json" is missing because it is a folder, whatever
  // its name ends in.
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "B.json", "a.json", "a.jsonl", "b.json"}));

  ASSERT_TRUE(ReadDir(P("c")));
  // An empty folder succeeds with no names, unlike a missing one.
  EXPECT_TRUE(ReadDir(P("c"))->empty());
}

TEST_F(StorageTest, MissingPathsAreNotFoundErrors) {
  const std::string missing = P("replays/none.jsonl");
  auto names = ReadDir(P("replays"));
  ASSERT_FALSE(names);
  EXPECT_TRUE(IsNotExist(names.error()));
  EXPECT_EQ(names.error().Message(), "open " + P("replays") + ": no such file or directory");

  auto data = ReadFile(missing);
  ASSERT_FALSE(data);
  EXPECT_TRUE(IsNotExist(data.error()));
  // Wrapping adds context to the message but must keep the identity.
  EXPECT_TRUE(IsNotExist(base::Wrap(data.error(), "load")));

  auto reader = Open(missing);
  ASSERT_FALSE(reader);
  EXPECT_TRUE(IsNotExist(reader.error()));

  // Other failures are not mistaken for a missing file.
  Put(P("plain"), "x");
  // Opening a plain file as a folder fails with ENOTDIR, which PathError gives no identity.
  auto notDir = ReadDir(P("plain"));
  ASSERT_FALSE(notDir);
  EXPECT_FALSE(IsNotExist(notDir.error()));
}

TEST_F(StorageTest, RemoveDeletesAFileAndNothingElse) {
  Put(P("a.jsonl"), "partial");
  Put(P("b.jsonl"), "kept");
  ASSERT_TRUE(Remove(P("a.jsonl")).ok());
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"b.jsonl"});

  auto again = Remove(P("a.jsonl"));
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(IsNotExist(again.error()));
  EXPECT_EQ(again.error().Message(), "remove " + P("a.jsonl") + ": no such file or directory");

  // A folder is refused, even an empty one, and stays.
  fs::create_directory(P("folder.jsonl"));
  auto folder = Remove(P("folder.jsonl"));
  ASSERT_FALSE(folder.ok());
  EXPECT_FALSE(IsNotExist(folder.error()));
  EXPECT_TRUE(fs::is_directory(P("folder.jsonl")));

  // A file in a folder that may not be written stays, and the failure is no not-found error.
  if (::geteuid() != 0) {
    // Root passes over permission bits, so this part needs an ordinary user.
    fs::create_directory(P("locked"));
    Put(P("locked/c.jsonl"), "x");
    // Read and execute still let the name be looked up, but removing an entry needs write
    // permission on the folder.
    fs::permissions(P("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    auto denied = Remove(P("locked/c.jsonl"));
    // Restored before the assertions, so that the file can be read back and TearDown can delete
    // the folder even if one fails.
    fs::permissions(P("locked"), fs::perms::owner_all);
    ASSERT_FALSE(denied.ok());
    EXPECT_FALSE(IsNotExist(denied.error()));
    EXPECT_EQ(Slurp(P("locked/c.jsonl")), "x");
  }
}

TEST_F(StorageTest, CreateMakesFoldersAndTruncates) {
  const std::string path = P("replays/replay-1.jsonl");
  {
    auto w = Create(path);
    ASSERT_TRUE(w) << w.error().Message();
    ASSERT_TRUE((*w)->Write("header\n"));
    ASSERT_TRUE((*w)->Write("frame\n"));
    ASSERT_TRUE((*w)->Close());
    // The first Close marks the writer as closed, so a second Close and a late Write both report
    // errors.
    EXPECT_FALSE((*w)->Close());
    EXPECT_FALSE((*w)->Write("late"));
  }
  EXPECT_EQ(Slurp(path), "header\nframe\n");
  EXPECT_EQ(Mode(P("replays")), 0755u);
  EXPECT_EQ(Mode(path), 0644u);  // 0666 under the umask of 022

  auto again = Create(path);
  ASSERT_TRUE(again);
  // The size is checked before Close: opening alone has already emptied the file.
  EXPECT_EQ(fs::file_size(path), 0u);
  ASSERT_TRUE((*again)->Close());
}

TEST_F(StorageTest, CreateExclusiveNeverTakesANameThatIsThere) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> before;  // what stands at the path first
    bool created;
    std::string left;  // the file's content afterwards
  };
  const std::vector<Case> cases = {
      {"nothing there, folders made", [](const std::string&) {}, true, "new\n"},
      {"a file there", [this](const std::string& p) { Put(p, "old replay\n"); }, false, "old replay\n"},
      {"an empty file there", [this](const std::string& p) { Put(p, ""); }, false, ""},
      {"a dangling link there", [this](const std::string& p) { fs::create_symlink(P("elsewhere.jsonl"), p); },
       false, ""},
  };
  // The counter gives each case its own folder, "case0", "case1" and so on, so no case sees
  // another's files.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = P("case" + std::to_string(n++) + "/replays/replay-7.jsonl");
    // The first case leaves the folders out, so CreateExclusive has to make them itself.
    if (std::string(c.name) != "nothing there, folders made")
      fs::create_directories(fs::path(path).parent_path());
    c.before(path);
    auto w = CreateExclusive(path);
    EXPECT_EQ(w.ok(), c.created);
    if (w.ok()) {
      ASSERT_TRUE((*w)->Write("new\n"));
      ASSERT_TRUE((*w)->Close());
    } else {
      EXPECT_TRUE(IsExist(w.error())) << w.error().Message();
      EXPECT_FALSE(IsNotExist(w.error()));
    }
    // Reading a dangling link would follow it to a missing target and prove nothing; the check
    // after the loop covers that case.
    if (!fs::is_symlink(path)) {
      EXPECT_EQ(Slurp(path), c.left);
    }
  }
  EXPECT_FALSE(fs::exists(P("elsewhere.jsonl")));  // the link's target was never made
}

// The "race" folder does not exist yet, so the threads may also compete in MkdirAll. A thread that
// loses there must accept the folder another one made and go on to the file.
TEST_F(StorageTest, CreateExclusiveGivesARacedNameToOneCallerOnly) {
  const std::string path = P("race/replay-9.jsonl");
  std::atomic<int> won{0}, refused{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      auto w = CreateExclusive(path);
      if (w.ok()) {
        ++won;
        (void)(*w)->Close();
      } else if (IsExist(w.error())) {
        ++refused;
      }
    });
  }
  // Joining first makes the counts final and keeps the captured locals alive while threads use
  // them.
  for (auto& t : callers) t.join();
  EXPECT_EQ(won.load(), 1);
  // One winner and seven refusals account for all eight threads, so none failed in another way.
  EXPECT_EQ(refused.load(), 7);
}

TEST_F(StorageTest, OpenReadsTheWholeFileInPieces) {
  std::string data;
  // 100000 bytes exceed both the 4096-byte buffer here and the 65536-byte one in ReadFile, so both
  // loops need several rounds. Neither buffer size is a multiple of 26, so a piece that is lost or
  // repeated would break the letter pattern.
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  ASSERT_TRUE(WriteFile(P("big.jsonl"), data));

  auto r = Open(P("big.jsonl"));
  ASSERT_TRUE(r);
  std::string got;
  char buf[4096];
  for (;;) {
    auto n = (*r)->Read(buf, sizeof buf);
    ASSERT_TRUE(n);
    // A short read is not the end; only 0 is.
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, data);
  EXPECT_TRUE((*r)->Close());

  auto whole = ReadFile(P("big.jsonl"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, data);
}

TEST_F(StorageTest, SizeAndReadEndWithoutReadingTheFile) {
  // A sparse file just over 64 MiB: its size is known without reading or writing 64 MiB.
  const std::string big = P("big.json");
  // 64 shifted left by 20 is 67108864, and one more gives the 67108865 expected in the message
  // below.
  const uint64_t n = (uint64_t{64} << 20) + 1;
  Put(big, "");
  fs::resize_file(big, n);
  ASSERT_EQ(*Size(big), n);
  // The limit is one byte under the size, the smallest excess that must be refused.
  auto tooLarge = ReadFileAtMost(big, n - 1);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_TRUE(tooLarge.error().Is(ErrTooLarge()));
  EXPECT_EQ(tooLarge.error().Message(),
            "read " + big + ": file too large (67108865 bytes, at most 67108864)");

  Put(P("small"), "hello\n");
  // The text is 6 bytes long with its newline, so 6 is the exact limit and 5 is one too few.
  EXPECT_EQ(*ReadFileAtMost(P("small"), 6), "hello\n");
  EXPECT_FALSE(ReadFileAtMost(P("small"), 5).ok());
  EXPECT_EQ(*ReadEnd(P("small"), 1), "\n");
  EXPECT_EQ(*ReadEnd(P("small"), 100), "hello\n");
  Put(P("empty"), "");
  EXPECT_EQ(*Size(P("empty")), 0u);
  // Nothing is wanted from an empty file, so the read loop does not run and the result is an empty
  // string, not an error.
  EXPECT_EQ(*ReadEnd(P("empty"), 1), "");

  // Only regular files have a size; a missing one is a not-found error.
  EXPECT_FALSE(Size(dir_).ok());
  EXPECT_FALSE(ReadFileAtMost(dir_, 1 << 20).ok());
  // The pipe has no writer, so an ordinary open for reading would hang the test. Size never opens
  // it, and ReadEnd opens it without blocking and then refuses it by type.
  ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(Size(P("pipe")).ok());
  EXPECT_FALSE(ReadEnd(P("pipe"), 1).ok());
  EXPECT_TRUE(IsNotExist(Size(P("none")).error()));
  // The error comes from the size query, and ReadFileAtMost must pass its identity on.
  EXPECT_TRUE(IsNotExist(ReadFileAtMost(P("none"), 1).error()));
}

}  // namespace
}  // namespace corv::storage
