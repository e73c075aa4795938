// The engine demo as a player starts it, on the X server the tests run under: its window read
// back into a review picture (build/review/), the console's "quit" ending it; and the game
// without a display. The game on screen is tested end to end in game_e2e_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/png_write.h"
#include "tests/xprobe/xprobe.h"

extern char** environ;

namespace {

using corv::xprobe::Eventually;

// A program run with its standard input and output on pipes.
class Child {
 public:
  explicit Child(const std::string& exe, const std::vector<std::string>& env = {}) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; e++) envs.emplace_back(*e);
    for (const auto& e : env) {
      auto key = e.substr(0, e.find('=') + 1);
      std::erase_if(envs, [&](const std::string& x) { return x.rfind(key, 0) == 0; });
      if (e.back() != '=') envs.push_back(e);  // "NAME=" removes NAME
    }
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = exe;
    char* argv[] = {path.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::scoped_lock lock(mu_);
        out_.append(buf, static_cast<size_t>(n));
      }
      close(fd);
    });
  }
  ~Child() {
    if (!exited_) {
      kill(pid_, SIGKILL);
      Wait(30);
    }
    if (in_ >= 0) close(in_);
    reader_.join();
  }
  void Write(const std::string& s) {
    EXPECT_EQ(write(in_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  std::string Output() {
    std::scoped_lock lock(mu_);
    return out_;
  }
  // The exit status, -1 when it has not ended within the time.
  int Wait(double seconds = 30) {
    if (!exited_) {
      Eventually(
          [&] {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
            exited_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return true;
          },
          seconds);
    }
    return exited_ ? status_ : -1;
  }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::string out_;
  bool exited_ = false;
  int status_ = -1;
};

std::string Bin(const std::string& name) {
  // Appended piece by piece: GCC 12 reports a false out-of-bounds copy for the `+` chain under -O2.
  std::string path = CORV_BIN_DIR;
  path += '/';
  path += name;
  return path;
}

std::string Review(const std::string& name, const grevel::render::Image& img) {
  std::filesystem::create_directories(Bin("review"));
  std::string path = Bin("review/" + name);
  EXPECT_TRUE(base::WritePNG(path, img.width, img.height, img.pix.data(), img.stride).ok());
  return path;
}

bool Near(grevel::render::Pixel p, grevel::render::Pixel q, int tol = 8) {
  return std::abs(p.r - q.r) <= tol && std::abs(p.g - q.g) <= tol && std::abs(p.b - q.b) <= tol;
}

std::string TempHome() {
  auto dir = std::filesystem::temp_directory_path() / ("corv-e2e-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

TEST(Programs, GameWithoutADisplayExitsWithTheError) {
  Child game(Bin("corvalinth"),
             {"HOME=" + TempHome(), "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"});
  EXPECT_EQ(game.Wait(), 1);
  // The game's output goes to its log.
  std::ifstream in(TempHome() + "/.corvalinth/corvalinth.log");
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("cannot open a window: "), std::string::npos) << log << game.Output();
}

TEST(Programs, DemoLetterboxesItsPatternAndAnswersTheConsole) {
  Child demo(Bin("grevel-demo"));
  uint64_t id = 0;
  ASSERT_TRUE(Eventually([&] { return (id = corv::xprobe::FindWindow("grevel demo")) != 0; }))
      << demo.Output();
  demo.Write("help\n");
  ASSERT_TRUE(Eventually([&] { return demo.Output().find("Current Window Commands:") != std::string::npos; }))
      << demo.Output();
  EXPECT_NE(demo.Output().find("  fullscreen: specify off 'fullscreen off' to exit fullscreen\n"),
            std::string::npos);

  ASSERT_TRUE(corv::xprobe::Xdotool("windowsize --sync " + std::to_string(id) + " 1280 720"));
  // 640 × 480 kept at 4:3 in 1280 × 720: the picture spans x 160..1120, black bars either side.
  const grevel::render::Pixel bars[8] = {{255, 255, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255},
                                         {0, 255, 0, 255},     {255, 0, 255, 255}, {255, 0, 0, 255},
                                         {0, 0, 255, 255},     {64, 64, 64, 255}};
  const grevel::render::Pixel black{0, 0, 0, 255};
  std::optional<grevel::render::Image> shot;
  bool ok = Eventually([&] {
    shot = corv::xprobe::Grab(id);
    if (!shot || shot->width != 1280 || shot->height != 720) return false;
    for (int i = 0; i < 8; i++) {
      if (!Near(shot->At(160 + i * 120 + 60, 150), bars[i])) return false;
    }
    // The grey ramp's middle, and the bars.
    return Near(shot->At(640, 600), {127, 127, 127, 255}, 12) && Near(shot->At(80, 360), black, 0) &&
           Near(shot->At(1200, 360), black, 0) && Near(shot->At(5, 5), black, 0) &&
           Near(shot->At(1275, 715), black, 0);
  });
  if (shot) Review("demo-1280x720.png", *shot);
  EXPECT_TRUE(ok);
  demo.Write("quit\n");
  EXPECT_EQ(demo.Wait(), 0) << demo.Output();
}

}  // namespace
