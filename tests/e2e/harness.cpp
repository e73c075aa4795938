/*
 * Runs the game on an X server of its own and judges it from outside, by pixels, window
 * properties, replay files and exit status. SetUp gives the test an empty home and picture folder;
 * GameWindow::start then brings up the server, the game and its window, in that order, and keeps
 * the window id that the mouse helpers use. Input goes out through xdotool, pictures come back
 * through Xlib, and results are mostly awaited by polling with WaitFor, whose limits one common
 * factor stretches. Small predicates over a 1920 × 1080 picture decide which screen is up, while
 * the match helpers also read the newest replay for the game's own state.
 */
#include "tests/e2e/harness.h"

// Before Xlib, whose macros (None, Status) would clash with the font API.
#include "grevel/render/font.h"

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
#include "tests/timescale.h"

extern char** environ;

namespace corv::e2e {

namespace fs = std::filesystem;

// Read once, at the first call, and kept for the whole process, so a later change of the variable
// has no effect.
double TimeScale() {
  static const double scale = testtime::ScaleFrom("CORV_E2E_TIME_SCALE");
  return scale;
}

// The condition is tested before the clock, so it runs at least once even with a limit of 0;
// Program::running relies on that. The clock is looked at only between tests, so a slow condition
// can overrun the limit. With a scale of 2, a limit of 10 means 20 seconds.
bool WaitFor(const std::function<bool()>& cond, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * TimeScale());
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

// Waits up to seconds for pid; true with its status when it ended.
bool reap(pid_t pid, double seconds, int* status) {
  // WNOHANG returns 0 while the child lives, which keeps the poll going. An error (-1) does not
  // match the pid either and runs to the time-out. A child can be collected only once, so the
  // caller has to remember the status.
  return WaitFor([&] { return waitpid(pid, status, WNOHANG) == pid; }, seconds);
}

// Inside single quotes the shell treats nothing as special except the quote itself, so that one is
// closed, escaped and reopened: it's becomes 'it'\''s'.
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

// Xlib's default handler ends the process on a protocol error, and a window may vanish between
// being found and being queried. With this one in place the failed call just reports failure.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// One connection per query, closed on every way out of the caller. d is null when the display
// could not be opened, so callers test it first.
struct Conn {
  explicit Conn(const std::string& name) : d(XOpenDisplay(name.c_str())) {}
  ~Conn() {
    if (d != nullptr) XCloseDisplay(d);
  }
  Display* d;
};

// Position of the lowest set bit: 0xff0000 gives 16, 0x00ff00 gives 8. A zero mask gives 0;
// without that test the loop would not end.
int shift(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, s++;
  return s;
}

}  // namespace

// The server picks a free display number itself (-displayfd) and writes it into a pipe, so servers
// started side by side do not collide. On any failure display_ is left as it was.
Xvfb::Xvfb(int w, int h) {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child needs only the writing end, which it inherits under the same descriptor number that
  // is passed in its arguments.
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string fd = std::to_string(fds[1]);
  std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                   screen, "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until the spawn is
  // done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's copy of the writing end closed, a server that dies early shows up as end of
  // file in the loop below, which then stops at once and does not sit out the 15 seconds.
  close(fds[1]);
  if (rc != 0) {
    // Marks that there is no child, so that the destructor signals nothing.
    pid_ = -1;
    close(fds[0]);
    return;
  }
  // The server writes its display number once it accepts connections.
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The number may arrive in pieces, "1" and then "07\n", so it is taken only once the newline is
  // there. Polling in slices of 200 ms lets the deadline be checked even when nothing arrives.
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

// SIGTERM comes first because it lets the server remove its lock file and socket; SIGKILL follows
// only if it has not ended in time. Both paths collect the child, so no zombie stays behind.
Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int st = 0;
  if (!reap(pid_, 5, &st)) {
    kill(pid_, SIGKILL);
    reap(pid_, 5, &st);
  }
}

// args goes to the shell as it is, so one call can hold several words and chained xdotool
// commands. The timeout bounds commands such as --sync, which could otherwise wait without end;
// running into it counts as failure.
bool Xvfb::xdotool(const std::string& args) const {
  return std::system(("DISPLAY=" + display() + " timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) ==
         0;
}

// xdotool takes the name as a regular expression, and the anchors make it cover the whole title.
// The first id printed wins; 0 means no window, as no X window has that id.
uint64_t Xvfb::findWindow(const std::string& name) const {
  std::string cmd = "DISPLAY=" + display() + " timeout 10 xdotool search --name " +
                    shellQuote("^" + name + "$") + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return 0;
  unsigned long long id = 0;
  if (std::fscanf(p.get(), "%llu", &id) != 1) return 0;
  return id;
}

std::string Xvfb::title(uint64_t window) const {
  std::string cmd =
      "DISPLAY=" + display() + " timeout 10 xdotool getwindowname " + std::to_string(window) + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return "";
  char buf[256] = {0};
  if (std::fgets(buf, sizeof buf, p.get()) == nullptr) return "";
  std::string s(buf);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Returns nothing when the display cannot be opened or the window is gone or not visible, which
// pollers take as "not yet".
std::optional<grevel::render::Image> Xvfb::grab(uint64_t window) const {
  Conn c(display());
  if (c.d == nullptr) return std::nullopt;
  auto old = XSetErrorHandler(ignoreErrors);
  std::optional<grevel::render::Image> out;
  XWindowAttributes a;
  // XGetImage raises an error for a window that is not viewable, hence the check of the map state
  // first.
  if (XGetWindowAttributes(c.d, window, &a) != 0 && a.map_state == IsViewable) {
    XImage* img = XGetImage(c.d, window, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (img != nullptr) {
      grevel::render::Image r(a.width, a.height);
      // The channel positions are taken from the server's masks, so no byte order is assumed. With
      // a red mask of 0xff0000 a pixel 0x123456 gives red 0x12. Alpha is set to 255 because the
      // screen has none.
      int rs = shift(img->red_mask), gs = shift(img->green_mask), bs = shift(img->blue_mask);
      for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
          unsigned long p = XGetPixel(img, x, y);
          r.Set(x, y,
                {uint8_t((p & img->red_mask) >> rs), uint8_t((p & img->green_mask) >> gs),
                 uint8_t((p & img->blue_mask) >> bs), 255});
        }
      }
      XDestroyImage(img);
      out = std::move(r);
    }
  }
  // The round trip brings in errors still on their way while the ignoring handler is in force.
  // Restoring the old one first could let such an error end the test process. The handler is
  // shared by the whole process, so it is put back on this path.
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
    // The x and y among the attributes are relative to the parent window, which can be a window
    // manager's frame, so the window's own origin is translated to the root window.
    XTranslateCoordinates(c.d, window, DefaultRootWindow(c.d), 0, 0, &x, &y, &child);
    g = {x, y, a.width, a.height};
  }
  XSync(c.d, False);
  XSetErrorHandler(old);
  return g;
}

// Looks for the full-screen atom in the window's state list. A window without that property yields
// no atoms and counts as not full screen.
bool Xvfb::fullscreen(uint64_t window) const {
  Conn c(display());
  if (c.d == nullptr) return false;
  auto old = XSetErrorHandler(ignoreErrors);
  Atom state = XInternAtom(c.d, "_NET_WM_STATE", False),
       full = XInternAtom(c.d, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool on = false;
  if (XGetWindowProperty(c.d, window, state, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
          Success &&
      data != nullptr) {
    // Xlib hands out 32-bit properties as an array of long, also where long has 64 bits, and Atom
    // is an unsigned long, so the cast matches the layout.
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < n; i++) on = on || atoms[i] == full;
    XFree(data);
  }
  XSync(c.d, False);
  XSetErrorHandler(old);
  return on;
}

// Arguments and environment are fully built before the fork, so the child has only system calls to
// make before it becomes the program. args[0] must be a path, since execve does not search PATH.
Program::Program(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const fs::path& cwd, const fs::path& output)
    : output_(output) {
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; e++) envs.emplace_back(*e);
  for (const auto& e : env) {
    // The key keeps its '=', so "HOME=" replaces HOME but not a variable whose name merely starts
    // with it. Entries must have the form NAME=value. When a name is given twice, the later entry
    // wins.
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
    // The new group holds whatever the program starts in turn, such as the game under make, and
    // lets the destructor end them together.
    setpgid(0, 0);
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // The output file is opened before the change of folder, so a relative path counts from the
    // test's own folder. As in a shell, 126 tells of a failed preparation and 127 of a program
    // that could not be started.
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
    // A negative pid signals the whole group. The group may not exist yet if the child has not
    // reached setpgid, so the child is signalled by its own pid as well.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    wait(10);
  }
}

// Asks only the program itself to end, not its group. Returns what wait returns, so -1 when it is
// still running after the time given.
int Program::stop(double seconds) {
  if (pid_ > 0 && !exited_) kill(pid_, SIGTERM);
  return wait(seconds);
}

// The first call that sees the end stores the status, because the system reports it only once;
// later calls return the stored value. Death by a signal is given as 128 plus its number, so
// SIGKILL (9) gives 137. -1 means still running and cannot be mistaken for an exit status, which
// is 0 to 255.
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

// A single poll without waiting. It may collect the child and store its status, which a later wait
// then returns.
bool Program::running() { return wait(0) == -1; }

std::string Program::output() const { return ReadFile(output_); }

// A file that is missing or cannot be opened gives an empty string, the same as an empty file;
// callers that care must check for existence.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Emptied first, so the pictures in it come from the latest run of this test. Errors are dropped
// here and show up only as missing pictures.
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

// Mean difference per channel, 0 to 255, over every second pixel in both directions: if red
// differs by 30 everywhere and the rest is equal, the result is 10. Nothing clips the rectangle
// here, so it must lie within both pictures. If no pixel is sampled the result is 0, which reads
// as "equal".
double MeanDiff(const grevel::render::Image& a, const grevel::render::Image& b, int x, int y, int w, int h,
                const std::function<bool(int, int)>& skip) {
  double sum = 0;
  int n = 0;
  for (int j = y; j < y + h; j += 2) {
    for (int i = x; i < x + w; i += 2) {
      if (skip && skip(i, j)) continue;
      auto p = a.At(i, j), q = b.At(i, j);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
      n += 3;
    }
  }
  return n == 0 ? 0 : sum / n;
}

// Compares the inside of the plate, two pixels in from its edge, with the row six pixels above it
// in the same column, so a background that changes from left to right does not count as contrast.
// For a plate at y 612 and 58 high, rows 614 to 666 are held against row 606. y must be at least
// 6.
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

// Standard deviation of the luminance: 0 for a flat area, 127.5 at most, for half black and half
// white. The area is clipped at the right and bottom edges of the picture, and an area wholly
// beyond them gives 0.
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
  // Rounding can push the variance of a flat area slightly below zero, and the square root of that
  // would be NaN, which fails every comparison.
  return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

// All three areas must show some texture, so a blank or evenly coloured frame does not pass.
bool MatchShown(const grevel::render::Image& img) {
  return Spread(img, 0, 808, 1920, 272) > 8 && Spread(img, 13, 855, 208, 208) > 4 &&
         Spread(img, 1064, 4, 40, 30) > 4;
}

bool Plate(const grevel::render::Image& img, Rect r) { return PlateContrast(img, r.x, r.y, r.w, r.h) > 10; }

// Besides both plates, the title's area must mix very dark and very bright pixels: a spread above
// 90, where 127.5 is the highest possible.
bool MenuShown(const grevel::render::Image& img) {
  return Plate(img, kSkirmish) && Plate(img, kQuit) && Spread(img, kMenuTitle) > 90;
}

bool SetupShown(const grevel::render::Image& img) {
  return Plate(img, kCards[1]) && Plate(img, kStartMatch) && Spread(img, kSetupTitle) > 80;
}

double Diff(const grevel::render::Image& a, const grevel::render::Image& b, Rect r) {
  return MeanDiff(a, b, r.x, r.y, r.w, r.h);
}

double Spread(const grevel::render::Image& img, Rect r) { return Spread(img, r.x, r.y, r.w, r.h); }

// Mean channel value, 0 to 255, of every second pixel; 0 for an empty rectangle.
double Brightness(const grevel::render::Image& img, Rect r) {
  double sum = 0;
  int n = 0;
  for (int j = r.y; j < r.y + r.h; j += 2) {
    for (int i = r.x; i < r.x + r.w; i += 2) {
      auto p = img.At(i, j);
      sum += p.r + p.g + p.b;
      n += 3;
    }
  }
  return n == 0 ? 0 : sum / n;
}

// The second test keeps the menu out, where the Skirmish plate stands out from its background.
bool ListShown(const grevel::render::Image& img) { return Plate(img, ListRow(0)) && !Plate(img, kSkirmish); }

// One exact pixel decides, without tolerance, so a change of that colour in the game has to be
// repeated here.
bool MapListShown(const grevel::render::Image& img) {
  auto p = img.At(40, 1040);
  return p.r == 18 && p.g == 12 && p.b == 12;
}

// Twelve patches of 40 × 40 must all be brighter than black, so a picture drawn only in part does
// not pass. Their x are 360, 612, 1124 and 1636; their y are 360, 612 and 1000, the last moved up
// from 1124 to stay on the screen.
bool EditorShown(const grevel::render::Image& img) {
  if (MapListShown(img)) return false;
  for (int cy = 0; cy < 3; cy++) {
    for (int cx = 0; cx < 4; cx++) {
      Rect r{std::max(360, 100 + 512 * cx), std::max(360, 100 + 512 * cy), 40, 40};
      if (r.y + r.h > 1080) r.y = 1000;
      if (Brightness(img, r) < 6) return false;
    }
  }
  return true;
}

// Returns the last complete line of the most recently written replay. A folder that does not exist
// lists as empty and gives nothing, so this can be polled before a match has begun.
std::optional<nlohmann::json> NewestFrame(const fs::path& dir) {
  std::error_code ec;
  fs::path newest;
  fs::file_time_type when{};
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".jsonl" || e.path().filename().string().rfind("replay-", 0) != 0) continue;
    if (newest.empty() || e.last_write_time() > when) {
      newest = e.path();
      when = e.last_write_time();
    }
  }
  if (newest.empty()) return std::nullopt;
  const std::string text = ReadFile(newest);
  // The game may be in the middle of writing, so text after the last newline is ignored: of
  // "head\nf1\nf2\n{par" the line f2 is taken.
  const size_t end = text.rfind('\n');
  if (end == std::string::npos || end == 0) return std::nullopt;
  const size_t start = text.rfind('\n', end - 1);
  if (start == std::string::npos) return std::nullopt;  // only the header
  // Parsing without exceptions turns a broken line into a discarded value. Callers index "world"
  // directly, so a line without it is refused here.
  auto j = nlohmann::json::parse(text.substr(start + 1, end - start - 1), nullptr, false);
  if (j.is_discarded() || !j.contains("world")) return std::nullopt;
  return j;
}

// A missing field counts as 0.
Box BoxOf(const nlohmann::json& e) {
  return {e.value("X", 0.0), e.value("Y", 0.0), e.value("Width", 0.0), e.value("Height", 0.0)};
}

// Top left corner of the 1920 × 1080 view centred on a world point and held within the world plus
// its padding above and below. The centre (1500, 1000) gives (540, 460); a centre at x 500 gives x
// 0. The world must be at least 1920 wide, as clamp needs its lower bound not above the upper one.
std::pair<double, double> StartView(double cx, double cy, double worldW, double worldH) {
  const double vx = std::clamp(std::trunc(cx) - 960, 0.0, worldW - 1920);
  const double vy =
      std::clamp(std::trunc(cy) - 540, static_cast<double>(-kPadTop), worldH + kPadBottom - 1080);
  return {vx, vy};
}

bool OpenGround(const nlohmann::json& w, double px, double py, double r) {
  for (const char* kind : {"Units", "Buildings", "Nodes"}) {
    if (!w.contains(kind)) continue;
    for (const auto& [id, e] : w[kind].items()) {
      const Box b = BoxOf(e);
      // Distance to the box along x, 0 within its width: for a box from 100 to 140, px 90 gives
      // 10, 120 gives 0 and 150 gives 10. Taken together with dy this is the distance to the
      // nearest edge or corner, and a box exactly r away still leaves the ground open.
      const double dx = std::max({b.x - px, 0.0, px - (b.x + b.w)});
      const double dy = std::max({b.y - py, 0.0, py - (b.y + b.h)});
      if (std::hypot(dx, dy) < r) return false;
    }
  }
  return true;
}

namespace {
std::shared_ptr<grevel::render::Font> screenFont(double size, grevel::render::Color colour) {
  namespace gr = grevel::render;
  gr::FontGenerator g = gr::DefaultFontGenerator;
  // Assigning through the base reference resets only the options; the rest of the copied generator
  // stays.
  static_cast<gr::FontOptions&>(g) = gr::FontOptions{};
  g.Size = size;
  g.Color = gr::UniformColor(colour);
  auto font = g.Generate();
  return font.ok() ? *font : nullptr;
}
}  // namespace

LineFinder::LineFinder(const std::string& text, double size, grevel::render::Color colour)
    : LineFinder(text, size, colour, screenFont(size, colour)) {}

LineFinder::LineFinder(const std::string& text, double size, grevel::render::Color colour,
                       const std::shared_ptr<grevel::render::Font>& font)
    : colour_(colour) {
  // Without a font solid_ stays empty, and find then reports no match.
  if (font == nullptr) return;
  // Font measures are in 1/64 pixel, and adding 32 before the shift rounds to the nearest pixel:
  // 6420 gives 100. The extra 20 leaves a margin around the text, which starts 5 pixels in.
  const int w = static_cast<int>((font->MeasureString(text) + 32) >> 6) + 20;
  const int base = static_cast<int>(size * 1.5);
  grevel::render::Image ref(w, static_cast<int>(size * 2.5));
  font->DrawString(ref, 5 * 64, base * 64, text);
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      // Only fully covered pixels are kept, because the edges of the letters blend with whatever
      // is behind them. Offsets are stored relative to the start of the text on its baseline,
      // which takes the margin out again.
      if (ref.At(x, y).a == 255) solid_.push_back({x - 5, y - base});
    }
  }
  size_ = static_cast<int>(size);
}

// Tries each start from "from" to "to", both included, and returns the first that fits, or -1. y
// is the top of the text, and the baseline lies one font size below it.
int LineFinder::find(const grevel::render::Image& img, int from, int to, double y) const {
  // So few pixels could match by chance.
  if (solid_.size() < 20) return -1;
  const int baseline = static_cast<int>(y) + size_;
  for (int x = from; x <= to; ++x) {
    size_t hits = 0;
    for (const auto& [dx, dy] : solid_) {
      const int px = x + dx, py = baseline + dy;
      // Pixels beyond the picture count as misses, so a line that is largely cut off is not found.
      if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
      const auto p = img.At(px, py);
      if (std::abs(p.r - colour_.r) <= 8 && std::abs(p.g - colour_.g) <= 8 && std::abs(p.b - colour_.b) <= 8)
        hits++;
    }
    // Nine tenths of the pixels must have the colour: of 200, 180 are enough and 179 are not.
    if (hits * 10 >= solid_.size() * 9) return x;
  }
  return -1;
}

// Puts letters 0.7 of the size high in the middle of the row. Size 20 in a row of 40 at top 100
// gives 107, so the baseline is at 127 and the letters reach up to 113, with 13 pixels free on
// either side.
double TextTop(double size, double rowHeight, double top) {
  return top + (0.7 * size + rowHeight) / 2 - size;
}

std::function<bool(const grevel::render::Image&)> PanelRow(const std::string& text, double size,
                                                           double rowHeight, grevel::render::Color c,
                                                           double top) {
  // The text is drawn once here and not at each poll; copies of the returned function share the
  // finder.
  auto f = std::make_shared<LineFinder>(text, size, c);
  return [f, size, rowHeight, top](const grevel::render::Image& i) {
    return f->find(i, kPanelX, kPanelX, TextTop(size, rowHeight, top)) >= 0;
  };
}

void Pictures::take(const std::string& what, const grevel::render::Image& img) {
  char n[8];
  // Two digits with a leading zero keep the pictures sorted in the order they were taken.
  std::snprintf(n, sizeof n, "%02d-", next++);
  Shot(dir, n + what + ".png", img);
}

void GameWindow::start(const fs::path& home, const fs::path& output, Options o) {
  x = std::make_unique<Xvfb>(o.w, o.h);
  ASSERT_TRUE(x->ok()) << "no Xvfb";
  // The defaults go in front because in Program the later entry wins, so a test can override them,
  // for example with "HOME=".
  o.env.insert(o.env.begin(), {"DISPLAY=" + x->display(), "HOME=" + home.string(), "SDL_AUDIODRIVER=dummy"});
  game = std::make_unique<Program>(std::vector<std::string>{std::string(CORV_BIN_DIR) + "/corvalinth"}, o.env,
                                   o.cwd.empty() ? home : o.cwd, output);
  // The wait also ends when the game has exited, so a crash at start is reported at once; the
  // check of win below then fails with the game's output.
  ASSERT_TRUE(WaitFor([&] { return (win = x->findWindow("Corvalinth")) != 0 || !game->running(); }, 20))
      << "no window; " << game->output();
  ASSERT_NE(win, 0u) << game->output();
  x->xdotool("mousemove --window " + std::to_string(win) + " " + std::to_string(o.pointerX) + " " +
             std::to_string(o.pointerY));
  // Without a window manager nothing gives the window the focus, and key presses need it.
  x->xdotool("windowfocus --sync " + std::to_string(win));
}

// last must not be null. It keeps the latest picture even on failure, for the caller to save, and
// is empty if that grab failed. The size is checked before ok runs, because the predicates probe
// fixed places of a 1920 × 1080 layout.
bool GameWindow::waitGrab(const std::function<bool(const grevel::render::Image&)>& ok, double seconds,
                          std::optional<grevel::render::Image>* last) {
  return WaitFor(
      [&] {
        *last = grab();
        return *last && (*last)->width >= 1920 && (*last)->height >= 1080 && ok(**last);
      },
      seconds);
}

grevel::render::Image GameWindow::now() {
  auto g = grab();
  return g ? *g : grevel::render::Image(1920, 1080);
}

grevel::render::Image GameWindow::settled() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return now();
}

// Coordinates count from the window's corner and are rounded to whole pixels. A failed ASSERT
// leaves only this method, so the caller carries on.
void GameWindow::move(double px, double py) {
  ASSERT_TRUE(x->xdotool("mousemove --window " + std::to_string(win) + " " + std::to_string(std::lround(px)) +
                         " " + std::to_string(std::lround(py))));
}

void GameWindow::click(double px, double py, int button) {
  ASSERT_TRUE(x->xdotool("mousemove --window " + std::to_string(win) + " " + std::to_string(std::lround(px)) +
                         " " + std::to_string(std::lround(py)) + " click " + std::to_string(button)));
}

void GameWindow::drag(double x0, double y0, double x1, double y1) {
  move(x0, y0);
  ASSERT_TRUE(x->xdotool("mousedown 1"));
  // Six moves with short pauses give the game motion between press and release, not one jump; the
  // last step lands exactly on the end point. From x 530 to 820 the stops are 578, 627, 675, 723,
  // 772 and 820.
  for (int k = 1; k <= 6; k++) {
    move(x0 + (x1 - x0) * k / 6, y0 + (y1 - y0) * k / 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  ASSERT_TRUE(x->xdotool("mouseup 1"));
}

void GameWindowTest::SetUp() {
  test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  shots = ShotDir(test);
  // The process id and the test's name keep tests running at the same time out of each other's
  // home.
  home = fs::temp_directory_path() / ("corv-e2e-" + std::to_string(getpid()) + "-" + test);
  fs::remove_all(home);
  fs::create_directories(home);
}

void GameWindowTest::TearDown() {
  // A failed test says what became of the game: whether it still ran, and what it logged.
  if (HasFailure() && game) {
    const int status = game->wait(0);
    std::string report = status == -1 ? "the game was still running"
                                      : "the game had ended with status " + std::to_string(status);
    for (const char* name : {"corvalinth.log", "crash.log"}) {
      std::string text = ReadFile(folder() / name);
      if (text.empty()) continue;
      constexpr size_t kTail = 8000;
      if (text.size() > kTail) text = "..." + text.substr(text.size() - kTail);
      report += std::string("\n--- ") + name + " ---\n" + text;
    }
    std::fprintf(stderr, "%s\n", report.c_str());
  }
  // The game goes before its server, so that it does not lose its display while running, and the
  // home goes last, when nothing writes to it any more.
  game.reset();
  x.reset();
  std::error_code ec;
  fs::remove_all(home, ec);
}

// out may be null; otherwise it receives the last picture on failure too. A failed wait also
// leaves that picture among the shots.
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
  // EXPECT and not ASSERT, since a method that returns a value cannot use ASSERT. On failure the
  // caller still gets a picture to go on with.
  EXPECT_TRUE(waitShot(MenuShown, 60, &img, "menu")) << "the menu did not appear; " << game->output();
  return img;
}

void GameWindowTest::setupFrame() { ASSERT_TRUE(waitShot(SetupShown, 60, nullptr, "setup")); }

void GameWindowTest::matchFrame(grevel::render::Image* out) {
  ASSERT_TRUE(waitShot(MatchShown, 60, out, "match")) << game->output();
}

void GameWindowTest::leaveMatch() {
  // Taken before the key, as the pause menu is recognised only by how much the middle of the
  // screen changes.
  const grevel::render::Image before = now();
  // The menu's panel over the middle of the screen.
  key("F10");
  EXPECT_TRUE(
      waitShot([&](const grevel::render::Image& i) { return MeanDiff(i, before, 560, 200, 800, 600) > 8; },
               15, nullptr, "pause-menu"))
      << "F10 opened no pause menu";
  key("Up");
  key("Return");
  key("Return");
  menuFrame();
}

// Needs a first Esc to have shown its warning already. On a slow machine this Esc can come after
// the warning has run out and merely warn again; the game is then still running, and two presses
// in quick succession make a fresh pair.
void GameWindowTest::secondEscQuits() {
  key("Escape");
  int status = game->wait(10);
  if (status == -1 && game->running()) {
    key("Escape");
    key("Escape");
    status = game->wait(10);
  }
  EXPECT_EQ(status, 0) << game->output();
}

std::optional<nlohmann::json> GameWindowTest::waitFrame(const std::function<bool(const nlohmann::json&)>& ok,
                                                        double seconds) {
  std::optional<nlohmann::json> got;
  WaitFor(
      [&] {
        got = NewestFrame(replays());
        return got && ok(*got);
      },
      seconds);
  // The outcome of WaitFor is not used; the last frame is tested again, so ok may run twice on one
  // frame and should have no side effects.
  if (got && ok(*got)) return got;
  return std::nullopt;
}

void GameWindowTest::orderWorkers(Pictures& p) {
  using grevel::render::Image;
  using nlohmann::json;
  // Where the headquarters stands, from the replay's first frame.
  auto first = waitFrame([](const json&) { return true; }, 20);
  ASSERT_TRUE(first) << "no replay frame";
  // A reference into first, which therefore has to outlive its uses below.
  const json& w0 = (*first)["world"];
  const double worldW = w0.value("WorldW", 0.0), worldH = w0.value("WorldH", 0.0);
  std::optional<Box> hq;
  for (const auto& [id, b] : w0["Buildings"].items()) {
    if (b.value("OwnerID", -1) == 0 && b.value("Type", -1) == 16) hq = BoxOf(b);
  }
  ASSERT_TRUE(hq) << "no Foundry of player 0";
  // The replay holds world coordinates while the mouse needs screen ones; the difference is the
  // view's corner. This holds only while the view is where the match started, so nothing may
  // scroll it before or during this method.
  const auto [vx, vy] = StartView(hq->cx(), hq->cy(), worldW, worldH);
  const double hx = hq->cx() - vx, hy = hq->cy() - vy;  // its centre on screen

  // A box around the base selects the workers: the card shows the build slots.
  const Image before = now();
  drag(std::max(40.0, hx - 420), std::max(60.0, hy - 300), std::min(1880.0, hx + 420),
       std::min(790.0, hy + 300));
  Image card(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return Diff(i, before, kCard) > 2; }, 10, &card, "card"));
  p.take("selected", card);

  // Open ground for the move and room for a Battery Bank beside the base, both on screen.
  auto findOpen = [&](double r, std::initializer_list<std::pair<double, double>> offsets) {
    // The first offset that fits wins. Accepted points have coordinates of at least 80, so the -1
    // returned for "none" cannot be confused with one.
    for (auto [dx, dy] : offsets) {
      const double sx = hx + dx, sy = hy + dy;
      if (sx < 80 || sy < 80 || sx > 1840 || sy > 760) continue;
      if (OpenGround(w0, sx + vx, sy + vy, r)) return std::make_pair(sx, sy);
    }
    return std::make_pair(-1.0, -1.0);
  };
  const auto [mx, my] =
      findOpen(60, {{-350, -220}, {350, -220}, {-350, 200}, {350, 200}, {-500, 0}, {500, 0}});
  ASSERT_GE(mx, 0) << "no open ground near the base";
  const auto [bx, by] = findOpen(90, {{0, 200}, {0, -200}, {220, 0}, {-220, 0}, {200, 200}, {-200, -200}});
  ASSERT_GE(bx, 0) << "no room beside the base";
  click(mx, my, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  key("b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  click(bx, by);
  p.take("ordered", now());

  // Back to world coordinates, to compare with the replay.
  const double tx = mx + vx, ty = my + vy;
  // The workers on their way to the point or there, and the Battery Bank's site where it was put.
  auto moved = [&](const json& f) {
    const json& w = f["world"];
    int movers = 0;
    bool placed = false;
    for (const auto& [id, u] : w["Units"].items()) {
      // Units and buildings are numbered separately: 20 is a worker here and a Battery Bank in the
      // loop below.
      if (u.value("OwnerID", -1) != 0 || u.value("Type", -1) != 20) continue;
      bool ordered = false;
      if (w.contains("Commands") && w["Commands"].contains(id)) {
        const json& c = w["Commands"][id];
        ordered = c.value("Type", -1) == 1 &&
                  std::hypot(c.value("TargetX", 0.0) - tx, c.value("TargetY", 0.0) - ty) < 80;
      }
      // A worker counts while its order aims at the point and also once it has arrived, when the
      // order may be gone. Units do not all stop on one spot, hence the 80: one that is 50 and 40
      // off is 64 away and counts.
      if (ordered || std::hypot(BoxOf(u).cx() - tx, BoxOf(u).cy() - ty) < 80) movers++;
    }
    for (const auto& [id, b] : w["Buildings"].items()) {
      if (b.value("OwnerID", -1) == 0 && b.value("Type", -1) == 20 &&
          std::hypot(BoxOf(b).cx() - (bx + vx), BoxOf(b).cy() - (by + vy)) < 80)
        placed = true;
    }
    return movers >= 3 && placed;
  };
  EXPECT_TRUE(waitFrame(moved, 30)) << "the replay never showed the workers moving and a Battery Bank placed";
  p.take("orders-done", now());
}

void GameWindowTest::tutorialFirstObjective(Pictures& p) {
  using grevel::render::Image;
  key("t");
  setupFrame();
  key("Return");
  Image shown(1920, 1080);
  matchFrame(&shown);
  // The banner shows once the match runs; on a busy machine that can take a few seconds.
  EXPECT_TRUE(waitShot([](const grevel::render::Image& i) { return Spread(i, kObjective) > 6; }, 20, &shown,
                       "objective"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A fresh picture after the pause is the reference for "advanced", so changes while the banner
  // was still appearing are not taken for a new objective.
  shown = now();
  p.take("objective", shown);
  key("BackSpace");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("q");
  p.take("training", now());
  // The start's feed line has gone by the time the worker is out: a line in the feed is new.
  Image advanced(1920, 1080);
  EXPECT_TRUE(
      waitShot([&](const Image& i) { return Diff(i, shown, kObjective) > 3; }, 60, &advanced, "advanced"));
  EXPECT_TRUE(waitShot([&](const Image& i) { return Spread(i, kFeed) > 6; }, 10, &advanced, "feed"));
  p.take("advanced", advanced);
}

void GameWindowTest::winLastStand(Pictures& p) {
  using grevel::render::Image;
  // The save has to exist before the list is opened below, where its row is clicked.
  fs::create_directories(folder() / "saves");
  const std::string cmd =
      std::string(CORV_BIN_DIR) + "/corv_savegen '" + (folder() / "saves").string() + "' victory";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  key("l");
  ASSERT_TRUE(waitShot(ListShown, 20, nullptr, "list"));
  // The crafted save is the newest: the first row.
  click(960, 205);
  Image shown(1920, 1080);
  matchFrame(&shown);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  p.take("last-stand", now());

  // The Foundry's centre is the world's middle (1500, 1000): the view starts at (540, 460). The
  // Clankers stand at x 1100-1260, y 1100-1180; the Battery Bank at (1700, 960).
  drag(530, 610, 820, 770);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  p.take("army", now());
  const Image before = now();
  // This is screen point (1184, 524), world point (1724, 984): 24 pixels in from the position
  // given above, so the click falls inside the building.
  click(1700 - 540 + 24, 960 - 460 + 24, 3);
  // A frame without WinnerID reads as -1, so it is not taken for a win of player 0.
  auto decided = waitFrame([](const nlohmann::json& f) { return f["world"].value("WinnerID", -1) == 0; }, 90);
  ASSERT_TRUE(decided) << "the replay never named player 0 the winner";
  // The banner over the middle of the screen.
  Image banner(1920, 1080);
  EXPECT_TRUE(waitShot([&](const Image& i) { return MeanDiff(i, before, 460, 380, 1000, 200) > 6; }, 5,
                       &banner, "victory"));
  p.take("victory", banner);
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  const Image score = now();
  p.take("score", score);
  EXPECT_GT(MeanDiff(score, banner, 400, 250, 1120, 500), 3) << "the score panel replaced the banner";
}

void GameWindowTest::place(const std::string& brush, int px, int py, Rect box, grevel::render::Image& now,
                           const std::string& what) {
  // A copy is needed because the wait overwrites now with each result. Afterwards now holds the
  // picture with the new piece, ready as the reference for the next call.
  grevel::render::Image before = now;
  key(brush);
  click(px, py);
  EXPECT_TRUE(
      waitShot([&](const grevel::render::Image& i) { return Diff(i, before, box) > 4; }, 20, &now, what))
      << what << " did not appear";
}

}  // namespace corv::e2e
