#include "tests/xprobe/xprobe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace corv::xprobe {
namespace {

// SDL loads its X libraries itself and starts its X driver again only while some Xlib
// connection in the process has stayed open: once the probe has opened and closed the
// process's last one, the next SDL_Init says "x11 not available". Tests that run the shell
// more than once in one process (the shell's display tests run as one binary) keep one
// connection open for the life of the process.
void KeepXlibUp() {
  static Display* keep = XOpenDisplay(nullptr);
  (void)keep;
}

struct Conn {
  Display* d = (KeepXlibUp(), XOpenDisplay(nullptr));
  ~Conn() {
    if (d != nullptr) XCloseDisplay(d);
  }
};

int Shift(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, s++;
  return s;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Counts errors instead of ending the process, as Xlib's own handler does.
std::atomic<int> gErrors{0};
int CountErrors(Display*, XErrorEvent*) {
  gErrors++;
  return 0;
}

}  // namespace

std::optional<grevel::render::Image> Grab(uint64_t window) {
  Conn c;
  if (c.d == nullptr) return std::nullopt;
  auto old = XSetErrorHandler(IgnoreErrors);
  XWindowAttributes a;
  std::optional<grevel::render::Image> out;
  if (XGetWindowAttributes(c.d, window, &a) != 0) {
    XImage* img = XGetImage(c.d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (img != nullptr) {
      grevel::render::Image r(a.width, a.height);
      int rs = Shift(img->red_mask), gs = Shift(img->green_mask), bs = Shift(img->blue_mask);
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
  XSync(c.d, False);
  XSetErrorHandler(old);
  return out;
}

std::string Title(uint64_t window) {
  Conn c;
  if (c.d == nullptr) return "";
  Atom net = XInternAtom(c.d, "_NET_WM_NAME", False), utf8 = XInternAtom(c.d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string t;
  if (XGetWindowProperty(c.d, window, net, 0, 1 << 20, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data != nullptr) {
    t.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    return t;
  }
  char* name = nullptr;
  if (XFetchName(c.d, window, &name) != 0 && name != nullptr) {
    t = name;
    XFree(name);
  }
  return t;
}

std::pair<int64_t, int64_t> IconSize(uint64_t window) {
  Conn c;
  if (c.d == nullptr) return {0, 0};
  Atom icon = XInternAtom(c.d, "_NET_WM_ICON", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::pair<int64_t, int64_t> r{0, 0};
  if (XGetWindowProperty(c.d, window, icon, 0, 2, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
          Success &&
      data != nullptr) {
    if (n == 2) {
      auto* v = reinterpret_cast<unsigned long*>(data);  // 32-bit items arrive as longs
      r = {static_cast<int64_t>(v[0]), static_cast<int64_t>(v[1])};
    }
    XFree(data);
  }
  return r;
}

Geometry WindowGeometry(uint64_t window) {
  Conn c;
  Geometry g;
  if (c.d == nullptr) return g;
  XWindowAttributes a;
  if (XGetWindowAttributes(c.d, window, &a) == 0) return g;
  Window child;
  int x = 0, y = 0;
  XTranslateCoordinates(c.d, window, DefaultRootWindow(c.d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

bool SendDeleteWindow(uint64_t window) {
  Conn c;
  if (c.d == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(c.d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(c.d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // A window that is gone fails this call, not the whole test binary.
  auto old = XSetErrorHandler(CountErrors);
  gErrors = 0;
  Status s = XSendEvent(c.d, window, False, NoEventMask, &e);
  XSync(c.d, False);
  XSetErrorHandler(old);
  return s != 0 && gErrors == 0;
}

bool Xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

uint64_t FindWindow(const std::string& name) {
  std::string cmd = "xdotool search --name '^" + name + "$' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return 0;
  unsigned long long id = 0;
  if (std::fscanf(p.get(), "%llu", &id) != 1) return 0;
  return id;
}

bool Eventually(const std::function<bool()>& cond, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace corv::xprobe
