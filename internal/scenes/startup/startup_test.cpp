/*
 * Tests the crash handlers, the log setup and the engine configuration. Installing handlers and
 * redirecting standard output change the whole process, so those tests run the code in a forked
 * child and the parent judges it by its wait status and the files it leaves. Each such test works
 * in its own temporary folder and removes it at the end.
 */
#include "internal/scenes/startup/startup.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "internal/scenes/startup/crash.h"

namespace corv::startup {
namespace {

namespace fs = std::filesystem;

// Returns the whole file, or an empty string when it cannot be opened.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The process id keeps test runs at the same time apart; anything left under the same name is
// removed first, so the folder starts empty.
fs::path freshDir(const std::string& name) {
  auto d = fs::temp_directory_path() / ("corv-startup-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Runs fn in a child process and returns its wait status.
int inChild(const std::function<void()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    // Leaves without exit handlers or a flush of stdio, so the child does not print buffered
    // output it inherited from the parent. Code run in the child must flush what it wants kept.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return st;
}

// Loaded at run time, so the null is not a visible constant at the store that has to fault.
std::atomic<int*> nowhere{nullptr};

// The fault the crash writer must catch; the sanitizer builds would report the store first.
__attribute__((no_sanitize("undefined"))) void storeThroughNull() { *nowhere.load() = 1; }

TEST(Crash, AFaultWritesTheReportAndDiesOfItsSignal) {
  const struct {
    const char* name;
    int signal;
    const char* says;
    std::function<void()> fault;
  } cases[] = {
      {"segv", SIGSEGV, "SIGSEGV", [] { storeThroughNull(); }},
      {"fpe", SIGFPE, "SIGFPE", [] { raise(SIGFPE); }},
      {"abort", SIGABRT, "SIGABRT", [] { abort(); }},
      {"terminate", SIGABRT, "std::terminate: the last straw",
       [] {
         try {
           throw std::runtime_error("the last straw");
         } catch (...) {
           // Called inside the catch block, while the exception is still current, so its text can
           // reach the report.
           std::terminate();
         }
       }},
  };
  for (const auto& c : cases) {
    auto dir = freshDir(c.name);
    auto log = dir / "crash.log";
    int st = inChild([&] {
      int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      int devnull = ::open("/dev/null", O_WRONLY);
      installCrashHandlers(fd, devnull);
      c.fault();
    });
    // A handler that swallowed the fault or exited by itself would fail here, since the child must
    // be ended by a signal.
    ASSERT_TRUE(WIFSIGNALED(st)) << c.name;
    EXPECT_EQ(WTERMSIG(st), c.signal) << c.name;
    std::string text = slurp(log);
    EXPECT_NE(text.find("Corvalinth crashed"), std::string::npos) << c.name;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("Backtrace:"), std::string::npos) << c.name;
    EXPECT_NE(text.find("end of report"), std::string::npos) << c.name;
    fs::remove_all(dir);
  }
}

// startLog in a child with the given HOME and working folder; what it printed goes to the log.
void startIn(const std::string& home, const fs::path& cwd) {
  // HOME and the working folder change only in the child. Status 3 marks a failed chdir, which the
  // status check below turns into a test failure.
  int st = inChild([&] {
    setenv("HOME", home.c_str(), 1);
    if (chdir(cwd.c_str()) != 0) _exit(3);
    startLog();
    std::printf("after the banner\n");
    std::fflush(stdout);
  });
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0);
}

TEST(StartLog, WritesTheBannerIntoTheProgramFolder) {
  auto root = freshDir("home");
  // With an empty HOME the program folder falls back to the working folder, which startIn sets to
  // root.
  const struct {
    std::string home;
    fs::path folder;
  } cases[] = {{root.string(), root / ".corvalinth"}, {"", root}};
  const std::regex first(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Corvalinth v0\.2\.8, linux/amd64$)");
  for (const auto& c : cases) {
    startIn(c.home, root);
    std::string log = slurp(c.folder / "corvalinth.log");
    std::string line1 = log.substr(0, log.find('\n'));
    EXPECT_TRUE(std::regex_match(line1, first)) << line1;
    EXPECT_NE(log.find("\nafter the banner\n"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(c.folder / "crash.log"));
    struct stat sb {};
    ASSERT_EQ(stat((c.folder / "crash.log").c_str(), &sb), 0);
    // The group and other write bits are masked out on both sides, and 0644 stays 0644, so the
    // owner's read and write and everyone's read are what is compared. A umask that removes a read
    // bit fails the check.
    EXPECT_EQ(sb.st_mode & 0777 & ~0022, 0644u & ~0022u);
  }
  fs::remove_all(root);
}

TEST(StartLog, ASecondStartEmptiesTheLogAndKeepsTheCrashLog) {
  auto root = freshDir("again");
  auto folder = root / ".corvalinth";
  // The first start creates the program folder, which the two appends below need, since ofstream
  // makes no folders.
  startIn(root.string(), root);
  { std::ofstream(folder / "crash.log", std::ios::app) << "an old report\n"; }
  { std::ofstream(folder / "corvalinth.log", std::ios::app) << "old line\n"; }
  startIn(root.string(), root);
  EXPECT_EQ(slurp(folder / "corvalinth.log").find("old line"), std::string::npos);
  // An exact match also shows that a start without a crash adds nothing to the crash log.
  EXPECT_EQ(slurp(folder / "crash.log"), "an old report\n");
  fs::remove_all(root);
}

// A plain file holds the folder's name, so mkdir reports EEXIST and the folder check after it
// still fails. startLog then returns early, and the child must still exit with status 0.
TEST(StartLog, WithoutAProgramFolderNothingIsWritten) {
  auto root = freshDir("blocked");
  { std::ofstream(root / ".corvalinth") << "a file where the folder should be"; }
  startIn(root.string(), root);
  EXPECT_FALSE(fs::exists(root / "corvalinth.log"));
  EXPECT_FALSE(fs::is_directory(root / ".corvalinth"));
  fs::remove_all(root);
}

TEST(Configure, SetsTheScreenTitleAssetsAndBatchLoading) {
  grevel::Config c;
  ASSERT_TRUE(configure()(c).ok());
  EXPECT_EQ(c.Screen.Width, 1920);
  EXPECT_EQ(c.Screen.Height, 1080);
  EXPECT_EQ(c.Screen.Scale, 1);
  EXPECT_EQ(c.Title, "Corvalinth");
  EXPECT_TRUE(c.BatchLoad);
  EXPECT_EQ(c.Assets.ImagePath, "assets/images");
  EXPECT_EQ(c.Assets.AudioPath, "assets/audio");
  EXPECT_EQ(banner(), "Corvalinth v0.2.8, linux/amd64");
}

}  // namespace
}  // namespace corv::startup
