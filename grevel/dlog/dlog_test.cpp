/*
 * Checks the logger's levels, line format, filter, language fallback and choice of output. Most
 * tests build a private logger and read its lines back from memory, while the descriptor tests use
 * unlinked temporary files and a temporary swap of descriptor 1. Those that touch the shared
 * logger or the language change state that outlives them, so they set it back before they end.
 */
#include "grevel/dlog/dlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "grevel/grevelerr/errors.h"

namespace grevel::dlog {
namespace {

// Keeps every write as one entry.
class Capture : public Writer {
 public:
  void Write(std::string_view line) override {
    // The logger calls its writer after letting go of its own mutex, so writes from several
    // threads can overlap here and the list needs its own lock.
    std::scoped_lock lock(mu_);
    // Copies the text: the view points into the logger's per-thread buffer, which the next line
    // overwrites.
    lines_.emplace_back(line);
  }
  std::vector<std::string> Lines() {
    std::scoped_lock lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A private logger whose lines land in memory. It starts at level ERROR, so tests that expect INFO
// or VERBOSE lines raise the level first.
struct Fixture {
  std::unique_ptr<Logger> log = NewLogger();
  std::shared_ptr<Capture> out = std::make_shared<Capture>();
  Fixture() { log->SetOutput(out); }
};

// The prefix expected for a call on the given line: At(12) is "[dlog_test:12]  ". The name is this
// source file's, so renaming the file breaks the expectations.
std::string At(int line) { return "[dlog_test:" + std::to_string(line) + "]  "; }

TEST(LoggerTest, LevelsDecideWhichCallsWrite) {
  struct Case {
    Level level;
    std::vector<std::string> want;
  };
  for (const Case& c :
       {Case{Level::None, {}}, Case{Level::Error, {"ERROR"}}, Case{Level::Info, {"ERROR", "INFO"}},
        Case{Level::Verbose, {"ERROR", "INFO", "VERBOSE"}}}) {
    Fixture f;
    ASSERT_TRUE(f.log->SetLogLevel(c.level).ok());
    f.log->Error("e");
    f.log->Info("i");
    f.log->Verb("v");
    std::vector<std::string> got;
    for (const std::string& line : f.out->Lines()) {
      // Skips the three characters of "]  " and reads up to the next colon: "[dlog_test:20]  INFO:
      // i" gives "INFO". Searching from there passes over the colon before the line number.
      size_t from = line.find("]  ") + 3;
      got.push_back(line.substr(from, line.find(':', from) - from));
    }
    EXPECT_EQ(got, c.want) << String(c.level);
  }
}

TEST(LoggerTest, LineFormat) {
  Fixture f;
  ASSERT_TRUE(f.log->SetLogLevel(Level::Verbose).ok());
  base::Error err("disk on fire");
  // The wanted prefixes count up from here, so the four calls below must stay on consecutive lines
  // with nothing between them.
  int line = __LINE__ + 1;
  f.log->Info(LogCode::SceneStart, "menu");
  // The largest 64-bit unsigned value shows that unsigned numbers keep their own kind; held as a
  // signed number it would print as -1.
  f.log->Error("failed:", err, 42, -7, uint64_t{18446744073709551615u}, 2.5, true);
  f.log->Verb();
  f.log->Info(std::string("owned text"), std::string_view("view"));
  std::vector<std::string> want = {
      At(line) + "INFO: Scene start: menu\n",
      At(line + 1) + "ERROR: failed: disk on fire 42 -7 18446744073709551615 2.5 true\n",
      At(line + 2) + "VERBOSE:\n",
      At(line + 3) + "INFO: owned text view\n",
  };
  EXPECT_EQ(f.out->Lines(), want);
}

TEST(LoggerTest, FilterSeesFileNameAndValuesOnly) {
  Fixture f;
  ASSERT_TRUE(f.log->SetLogLevel(Level::Verbose).ok());
  std::vector<std::string> seen;
  // The filter holds a reference to seen and records each text before deciding, so rejected lines
  // are recorded too.
  f.log->SetFilter([&](std::string_view text) {
    seen.emplace_back(text);
    return text.find("audio") != std::string_view::npos;
  });
  f.log->Info("audio", 3);                       // a value matches
  f.log->Info("video");                          // nothing matches
  f.log->Error("INFO");                          // the level name takes no part...
  f.log->Error(static_cast<int64_t>(__LINE__));  // ...nor does the line number
  ASSERT_EQ(f.out->Lines().size(), 1u);
  EXPECT_EQ(seen.at(0), "dlog_test audio 3");
  EXPECT_EQ(seen.at(1), "dlog_test video");
  // The file name itself can match.
  f.log->SetFilter([](std::string_view text) { return text.find("dlog_te") != std::string_view::npos; });
  f.log->Info("anything");
  EXPECT_EQ(f.out->Lines().size(), 2u);
  f.log->SetFilter(nullptr);
  f.log->Info("unfiltered");
  EXPECT_EQ(f.out->Lines().size(), 3u);
}

TEST(LoggerTest, BadLevelsAreRefusedAndChangeNothing) {
  Fixture f;
  ASSERT_TRUE(f.log->SetLogLevel(Level::Info).ok());
  // 4 is the first value past VERBOSE. Negative ones are caught by the same upper bound because
  // the comparison is unsigned: -1 becomes 18446744073709551615.
  for (int64_t bad : {int64_t{4}, int64_t{-1}, INT64_MIN}) {
    base::Result<void> r = f.log->SetLogLevel(static_cast<Level>(bad));
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().Message(), grevelerr::InvalidInput{"level"}.Error());
  }
  EXPECT_TRUE(f.log->Admits(Level::Info));
  EXPECT_FALSE(f.log->Admits(Level::Verbose));
  EXPECT_EQ(String(static_cast<Level>(7)), "");
}

TEST(LoggerTest, ParseDebugLevel) {
  struct Case {
    const char* text;
    Level want;
  };
  for (Case c : {Case{"verbose", Level::Verbose}, Case{"INFO", Level::Info}, Case{"None", Level::None},
                 Case{"error", Level::Error}}) {
    base::Result<Level> r = ParseDebugLevel(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(*r, c.want) << c.text;
  }
  // Only whole names match: " info" fails for its leading blank, and "VERB" because it is just the
  // start of a name.
  for (const char* bad : {"", "warn", " info", "VERB"}) {
    base::Result<Level> r = ParseDebugLevel(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().Message(), "invalid input: level");
  }
}

TEST(LoggerTest, LogCodesFallBackToEnglish) {
  EXPECT_EQ(String(LogCode::NoDefaultAudioDevice), "No default audio device available");
  // The German table is empty, so the lookup moves on to the English one. The language is not part
  // of a fixture and has to be set back below.
  ASSERT_TRUE(grevelerr::SetLanguageString("deutsch").ok());
  EXPECT_EQ(String(LogCode::WindowClosed), "Window closed");
  ASSERT_TRUE(grevelerr::SetLanguageString("english").ok());
}

// Lines from many threads arrive whole, one write each.
TEST(LoggerTest, ConcurrentLinesStayWhole) {
  Fixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run; f is captured by
    // reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) f.log->Error("thread", t, "line", i);
    });
  }
  for (auto& t : threads) t.join();
  auto lines = f.out->Lines();
  // 8 threads times 200 lines. Their order is left unchecked, since the threads may interleave in
  // any way.
  ASSERT_EQ(lines.size(), 1600u);
  for (const std::string& l : lines) {
    EXPECT_EQ(l.rfind("[dlog_test:", 0), 0u) << l;
    EXPECT_EQ(l.back(), '\n');
    // Two lines merged into one write would show two newlines here.
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1);
  }
}

// Descriptor 1 pointed at a file of our own for the life of a test, then put back.
class StdoutRedirect {
 public:
  // The copy of the old descriptor is taken in the initialiser, before dup2 replaces descriptor 1;
  // afterwards there would be nothing to go back to.
  explicit StdoutRedirect(int fd) : saved_(::dup(STDOUT_FILENO)) {
    // Text still in stdio's buffer belongs to the old target, so it is flushed before the switch.
    // The destructor does the same in the other direction.
    std::fflush(stdout);
    ::dup2(fd, STDOUT_FILENO);
  }
  ~StdoutRedirect() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Reads from the start whatever the current offset is. Reading to the end leaves the offset there,
// so a later write through the same descriptor appends and a test can read, log and read again.
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// The name is removed at once, so the file lasts only as long as its descriptors and leaves
// nothing to clean up. Callers check for a negative result.
int TempFile() {
  char name[] = "/tmp/dlogtestXXXXXX";
  int fd = ::mkstemp(name);
  ::unlink(name);
  return fd;
}

// The logger keeps writing to the standard output it found when it was made, even after
// descriptor 1 is pointed elsewhere (as the game does with its log file).
TEST(LoggerTest, KeepsTheStandardOutputItStartedWith) {
  int original = TempFile(), logFile = TempFile();
  ASSERT_GE(original, 0);
  ASSERT_GE(logFile, 0);
  {
    // Declaration order matters: the logger must be made between the two redirections. Leaving the
    // block undoes them in reverse, so descriptor 1 first returns to the first file and then to
    // the real output.
    StdoutRedirect asStarted(original);
    std::unique_ptr<Logger> log = NewLogger();
    StdoutRedirect later(logFile);
    log->Error("kept");
    // The shared logger was made at program start, so it ignores both redirections.
    SharedLogger().Error("shared");
  }
  std::string got = ReadAll(original);
  EXPECT_NE(got.find("ERROR: kept\n"), std::string::npos) << got;
  EXPECT_EQ(got.find("shared"), std::string::npos);
  EXPECT_EQ(ReadAll(logFile), "");
  ::close(original);
  ::close(logFile);
}

TEST(LoggerTest, ErrorCheckLogsOnlyFailuresAndReturnsThemUnchanged) {
  int file = TempFile();
  ASSERT_GE(file, 0);
  // The writer does not own the descriptor, because the test reads through it and closes it
  // itself.
  SharedLogger().SetOutput(std::make_shared<FdWriter>(file, false));
  EXPECT_TRUE(ErrorCheck(base::Ok()).ok());
  EXPECT_EQ(ReadAll(file), "");
  base::Error err("boom");
  int line = __LINE__ + 1;
  // ErrorCheck's default argument takes the location of this call, which is why the line was
  // computed just above.
  base::Result<void> back = ErrorCheck(err);
  ASSERT_FALSE(back.ok());
  EXPECT_TRUE(back.error().Is(err));
  EXPECT_EQ(ReadAll(file), At(line) + "ERROR: boom\n");
  // At level NONE nothing is written, and the error still comes back.
  ASSERT_TRUE(SetLogLevel(Level::None).ok());
  EXPECT_FALSE(ErrorCheck(err).ok());
  Error("dropped");
  ASSERT_TRUE(SetLogLevel(Level::Error).ok());
  EXPECT_EQ(ReadAll(file), At(line) + "ERROR: boom\n");
  // The shared logger outlives this test, so it gets a new writer before the file is closed;
  // otherwise later lines would go to a closed or reused descriptor.
  SharedLogger().SetOutput(std::make_shared<FdWriter>(::dup(STDOUT_FILENO), true));
  ::close(file);
}

}  // namespace
}  // namespace grevel::dlog
