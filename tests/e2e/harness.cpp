#include "tests/e2e/harness.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/png_write.h"

extern char** environ;

namespace corv::e2e {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& cond, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

// Waits up to seconds for pid; true with its status when it ended.
bool reap(pid_t pid, double seconds, int* status) {
  return WaitFor([&] { return waitpid(pid, status, WNOHANG) == pid; }, seconds);
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct Conn {
  explicit Conn(const std::string& name) : d(XOpenDisplay(name.c_str())) {}
  ~Conn() {
    if (d != nullptr) XCloseDisplay(d);
  }
  Display* d;
};

int shift(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, s++;
  return s;
}

}  // namespace

Xvfb::Xvfb(int w, int h) {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string fd = std::to_string(fds[1]);
  std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    return;
  }
  // The server writes its display number once it accepts connections.
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (got.find('\n') != std::string::npos) display_ = std::atoi(got.c_str());
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int st = 0;
  if (!reap(pid_, 5, &st)) {
    kill(pid_, SIGKILL);
    reap(pid_, 5, &st);
  }
}

bool Xvfb::xdotool(const std::string& args) const {
  return std::system(("DISPLAY=" + display() + " timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

uint64_t Xvfb::findWindow(const std::string& name) const {
  std::string cmd = "DISPLAY=" + display() + " timeout 10 xdotool search --name " + shellQuote("^" + name + "$") +
                    " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return 0;
  unsigned long long id = 0;
  if (std::fscanf(p.get(), "%llu", &id) != 1) return 0;
  return id;
}

std::string Xvfb::title(uint64_t window) const {
  std::string cmd = "DISPLAY=" + display() + " timeout 10 xdotool getwindowname " + std::to_string(window) + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return "";
  char buf[256] = {0};
  if (std::fgets(buf, sizeof buf, p.get()) == nullptr) return "";
  std::string s(buf);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::optional<grevel::render::Image> Xvfb::grab(uint64_t window) const {
  Conn c(display());
  if (c.d == nullptr) return std::nullopt;
  auto old = XSetErrorHandler(ignoreErrors);
  std::optional<grevel::render::Image> out;
  XWindowAttributes a;
  if (XGetWindowAttributes(c.d, window, &a) != 0 && a.map_state == IsViewable) {
    XImage* img = XGetImage(c.d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
    if (img != nullptr) {
      grevel::render::Image r(a.width, a.height);
      int rs = shift(img->red_mask), gs = shift(img->green_mask), bs = shift(img->blue_mask);
      for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
          unsigned long p = XGetPixel(img, x, y);
          r.Set(x, y, {uint8_t((p & img->red_mask) >> rs), uint8_t((p & img->green_mask) >> gs),
                       uint8_t((p & img->blue_mask) >> bs), 255});
        }
      }
      XDestroyImage(img);
      out = std::move(r);
    }
  }
  XSync(c.d, False);
  XSetErrorHandler(old);
  return out;
}

Xvfb::Geometry Xvfb::geometry(uint64_t window) const {
  Conn c(display());
  Geometry g;
  if (c.d == nullptr) return g;
  auto old = XSetErrorHandler(ignoreErrors);
  XWindowAttributes a;
  if (XGetWindowAttributes(c.d, window, &a) != 0) {
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(c.d, window, DefaultRootWindow(c.d), 0, 0, &x, &y, &child);
    g = {x, y, a.width, a.height};
  }
  XSync(c.d, False);
  XSetErrorHandler(old);
  return g;
}

bool Xvfb::fullscreen(uint64_t window) const {
  Conn c(display());
  if (c.d == nullptr) return false;
  auto old = XSetErrorHandler(ignoreErrors);
  Atom state = XInternAtom(c.d, "_NET_WM_STATE", False), full = XInternAtom(c.d, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool on = false;
  if (XGetWindowProperty(c.d, window, state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
      data != nullptr) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < n; i++) on = on || atoms[i] == full;
    XFree(data);
  }
  XSync(c.d, False);
  XSetErrorHandler(old);
  return on;
}

Program::Program(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd,
                 const fs::path& output)
    : output_(output) {
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; e++) envs.emplace_back(*e);
  for (const auto& e : env) {
    auto key = e.substr(0, e.find('=') + 1);
    std::erase_if(envs, [&](const std::string& x) { return x.rfind(key, 0) == 0; });
    envs.push_back(e);
  }
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  started_ = std::chrono::steady_clock::now();
  // A child of its own process group, so the whole group can be ended; in the folder asked for.
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

Program::~Program() {
  if (pid_ > 0 && !exited_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    wait(10);
  }
}

int Program::stop(double seconds) {
  if (pid_ > 0 && !exited_) kill(pid_, SIGTERM);
  return wait(seconds);
}

int Program::wait(double seconds) {
  if (!exited_ && pid_ > 0) {
    int st = 0;
    if (reap(pid_, seconds, &st)) {
      exited_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }
  return exited_ ? status_ : -1;
}

bool Program::running() { return wait(0) == -1; }

std::string Program::output() const { return ReadFile(output_); }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path ShotDir(const std::string& test) {
  fs::path d = fs::path(CORV_BIN_DIR) / "e2e" / test;
  std::error_code ec;
  fs::remove_all(d, ec);
  fs::create_directories(d, ec);
  return d;
}

void Shot(const fs::path& dir, const std::string& name, const grevel::render::Image& img) {
  (void)base::WritePNG((dir / name).string(), img.width, img.height, img.pix.data(), img.stride);
}

double MeanDiff(const grevel::render::Image& a, const grevel::render::Image& b, int x, int y, int w, int h) {
  double sum = 0;
  int n = 0;
  for (int j = y; j < y + h; j += 2) {
    for (int i = x; i < x + w; i += 2) {
      auto p = a.At(i, j), q = b.At(i, j);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
      n += 3;
    }
  }
  return n == 0 ? 0 : sum / n;
}

double PlateContrast(const grevel::render::Image& img, int x, int y, int w, int h) {
  double sum = 0;
  int n = 0;
  for (int j = y + 2; j < y + h - 2; j += 2) {
    for (int i = x + 2; i < x + w - 2; i += 2) {
      auto p = img.At(i, j), q = img.At(i, y - 6);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
      n += 3;
    }
  }
  return n == 0 ? 0 : sum / n;
}

double Spread(const grevel::render::Image& img, int x, int y, int w, int h) {
  double sum = 0, sum2 = 0;
  int n = 0;
  for (int j = y; j < y + h && j < img.height; j += 2) {
    for (int i = x; i < x + w && i < img.width; i += 2) {
      const auto p = img.At(i, j);
      const double l = 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
      sum += l;
      sum2 += l * l;
      n++;
    }
  }
  if (n == 0) return 0;
  const double mean = sum / n;
  return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

bool MatchShown(const grevel::render::Image& img) {
  return Spread(img, 0, 808, 1920, 272) > 8 && Spread(img, 13, 855, 208, 208) > 4 && Spread(img, 1064, 4, 40, 30) > 4;
}

bool Plate(const grevel::render::Image& img, Rect r) { return PlateContrast(img, r.x, r.y, r.w, r.h) > 10; }

double Diff(const grevel::render::Image& a, const grevel::render::Image& b, Rect r) {
  return MeanDiff(a, b, r.x, r.y, r.w, r.h);
}

double Spread(const grevel::render::Image& img, Rect r) { return Spread(img, r.x, r.y, r.w, r.h); }

void GameWindow::start(const fs::path& home, const fs::path& output, Options o) {
  x = std::make_unique<Xvfb>(o.w, o.h);
  ASSERT_TRUE(x->ok()) << "no Xvfb";
  o.env.insert(o.env.begin(), {"DISPLAY=" + x->display(), "HOME=" + home.string(), "SDL_AUDIODRIVER=dummy"});
  game = std::make_unique<Program>(std::vector<std::string>{std::string(CORV_BIN_DIR) + "/corvalinth"}, o.env,
                                   o.cwd.empty() ? home : o.cwd, output);
  ASSERT_TRUE(WaitFor([&] { return (win = x->findWindow("Corvalinth")) != 0 || !game->running(); }, 20))
      << "no window; " << game->output();
  ASSERT_NE(win, 0u) << game->output();
  x->xdotool("mousemove --window " + std::to_string(win) + " " + std::to_string(o.pointerX) + " " +
             std::to_string(o.pointerY));
  x->xdotool("windowfocus --sync " + std::to_string(win));
}

bool GameWindow::waitGrab(const std::function<bool(const grevel::render::Image&)>& ok, double seconds,
                          std::optional<grevel::render::Image>* last) {
  return WaitFor(
      [&] {
        *last = grab();
        return *last && (*last)->width >= 1920 && (*last)->height >= 1080 && ok(**last);
      },
      seconds);
}

void GameWindow::click(int px, int py) {
  ASSERT_TRUE(x->xdotool("mousemove --window " + std::to_string(win) + " " + std::to_string(px) + " " +
                         std::to_string(py) + " click 1"));
}

void GameWindowTest::SetUp() {
  test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  shots = ShotDir(test);
  home = fs::temp_directory_path() / ("corv-e2e-" + std::to_string(getpid()) + "-" + test);
  fs::remove_all(home);
  fs::create_directories(home);
}

void GameWindowTest::TearDown() {
  game.reset();
  x.reset();
  std::error_code ec;
  fs::remove_all(home, ec);
}

bool GameWindowTest::waitShot(const std::function<bool(const grevel::render::Image&)>& ok, double seconds,
                              grevel::render::Image* out, const std::string& what) {
  std::optional<grevel::render::Image> img;
  bool done = waitGrab(ok, seconds, &img);
  if (img && out != nullptr) *out = *img;
  if (!done && img) Shot(shots, "failed-" + what + ".png", *img);
  return done;
}

grevel::render::Image GameWindowTest::menuFrame() {
  grevel::render::Image img(1920, 1080);
  EXPECT_TRUE(waitShot([](const grevel::render::Image& i) { return Plate(i, kSkirmish) && Plate(i, kQuit); }, 60,
                       &img, "menu"))
      << "the menu did not appear; " << game->output();
  return img;
}

}  // namespace corv::e2e
