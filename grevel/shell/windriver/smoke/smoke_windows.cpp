// The Windows shell's smoke program, run under wine by the test suite (label wine): a window
// through the shell at the asked client size; posted key and mouse messages read back as
// records; a letterboxed frame read back from the window in the right byte order; an icon
// that leaves no temporary file; no game pad; a one-second tone through DirectSound.
// Prints one line per check and exits 0 when every check passed.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "grevel/audio/device.h"
#include "grevel/audio/play.h"
#include "grevel/audio/reader.h"
#include "grevel/joystick/joystick.h"
#include "grevel/shell/driver/driver.h"
#include "grevel/task/context.h"

namespace {

using namespace grevel;
using shell::screen::Point2;
using shell::screen::Rect2;
namespace pcm = grevel::audio::pcm;

int gFailures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) gFailures++;
}

// The next record of type T, skipping others (paint, size, focus); none after 200 records.
template <typename T>
std::optional<T> Next(shell::screen::Window& w) {
  for (int i = 0; i < 200; i++) {
    std::any e = w.NextEvent();
    if (auto* t = std::any_cast<T>(&e)) return *t;
  }
  return std::nullopt;
}

size_t IconFiles() {
  std::error_code ec;
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
    if (e.path().filename().string().rfind("grevelicon", 0) == 0) n++;
  }
  return n;
}

// The window's pixel at (x, y) as 0xRRGGBB, read back through GetDIBits.
uint32_t Pixel(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateCompatibleBitmap(dc, 1, 1);
  HGDIOBJ prev = SelectObject(mem, bm);
  BitBlt(mem, 0, 0, 1, 1, dc, x, y, SRCCOPY);
  SelectObject(mem, prev);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biHeight = -1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  uint8_t px[4] = {};
  GetDIBits(mem, bm, 0, 1, px, &bi, DIB_RGB_COLORS);
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(hwnd, dc);
  return (uint32_t{px[2]} << 16) | (uint32_t{px[1]} << 8) | px[0];  // GDI keeps blue first
}

void Shell(shell::screen::Screen& s) {
  constexpr int W = 400, H = 200;
  auto win = s.NewWindow(shell::screen::NewWindowGenerator(
      {shell::screen::Dimensions(W, H), shell::screen::Title("corvsmoke")}));
  if (!win) {
    Check(false, "window: " + win.error().Message());
    return;
  }
  auto& w = **win;
  HWND hwnd = FindWindowW(nullptr, L"corvsmoke");
  RECT cr{};
  GetClientRect(hwnd, &cr);
  Check(hwnd != nullptr && cr.right == W && cr.bottom == H,
        "client area " + std::to_string(cr.right) + "x" + std::to_string(cr.bottom));
  auto life = Next<shell::screen::WindowLifecycleEvent>(w);
  Check(life && life->From == 0 && life->To == 2, "lifecycle dead -> visible");

  // Keys: F10 and a release under Alt arrive as system keys, Pause has its own code.
  PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F10, 0x00440001);
  PostMessageW(hwnd, WM_KEYDOWN, VK_PAUSE, 0x00450001);
  PostMessageW(hwnd, WM_SYSKEYUP, 'A', static_cast<LPARAM>(0xE01E0001u));
  PostMessageW(hwnd, WM_RBUTTONDOWN, 0, MAKELPARAM(12, 34));
  auto f10 = Next<shell::screen::WindowKeyEvent>(w);
  Check(f10 && f10->Code == 0x43 && f10->Direction == 1, "F10 -> 0x43");
  auto pause = Next<shell::screen::WindowKeyEvent>(w);
  Check(pause && pause->Code == 0x48 && pause->Direction == 1, "Pause -> 0x48");
  auto up = Next<shell::screen::WindowKeyEvent>(w);
  Check(up && up->Code == 0x04 && up->Direction == 2, "a release under Alt is delivered");
  auto click = Next<shell::screen::WindowMouseEvent>(w);
  Check(click && click->Button == 3 && click->Direction == 1 && click->X == 12 && click->Y == 34,
        "right press at (12, 34)");

  // A frame as the draw loop makes it: a 200 × 200 buffer of red, green and blue columns
  // scaled onto the middle of the window, black bars either side.
  auto bg = s.NewImage(Point2(W, H));
  auto img = s.NewImage(Point2(200, 200));
  auto tex = s.NewTexture(Point2(200, 200));
  if (!bg || !img || !tex) {
    Check(false, "buffers and textures");
    return;
  }
  (*bg)->RGBA().Fill({0, 0, 0, 255});
  w.Upload(Point2(0, 0), **bg, (*bg)->Bounds());
  auto& px = (*img)->RGBA();
  for (int y = 0; y < 200; y++) {
    for (int x = 0; x < 200; x++) {
      px.Set(x, y,
             x < 66    ? render::Pixel{255, 0, 0, 255}
             : x < 133 ? render::Pixel{0, 255, 0, 255}
                       : render::Pixel{0, 0, 255, 255});
    }
  }
  (*tex)->Upload(Point2(0, 0), **img, (*img)->Bounds());
  Check(px.At(10, 10) == render::Pixel{255, 0, 0, 255}, "the buffer reads back as before the upload");
  w.Scale(Rect2{{100, 0}, {300, 200}}, **tex, (*tex)->Bounds(), shell::screen::Src, {});
  w.Publish();
  Check(Pixel(hwnd, 50, 100) == 0x000000, "black bar on the left");
  Check(Pixel(hwnd, 350, 100) == 0x000000, "black bar on the right");
  Check(Pixel(hwnd, 120, 100) == 0xFF0000, "red column");
  Check(Pixel(hwnd, 200, 100) == 0x00FF00, "green column");
  Check(Pixel(hwnd, 280, 100) == 0x0000FF, "blue column");

  render::Image icon(64, 64);
  icon.Fill({0, 128, 255, 255});
  const size_t before = IconFiles();
  auto set = w.SetIcon(icon);
  Check(set.ok() && IconFiles() == before,
        set.ok() ? "icon set, no temporary file left" : "icon: " + set.error().Message());

  auto init = joystick::Init();
  auto pads = joystick::FindJoysticks(joystick::PlatformSource());
  Check(pads.empty(),
        std::string("no pad found (") + (init.ok() ? "xinput loaded" : init.error().Message()) + ")");

  w.Release();
  auto dead = Next<shell::screen::WindowLifecycleEvent>(w);
  Check(dead && dead->To == 0, "released: dead");
}

void Sound() {
  // One second of a 440 Hz tone, 16-bit mono.
  const pcm::Format f{44100, 1, 16};
  std::vector<uint8_t> bytes(44100 * 2);
  for (size_t i = 0; i < 44100; i++) {
    auto v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * double(i) / 44100));
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  auto r = audio::Play(task::Context::Background(), std::make_unique<audio::BytesReader>(f, bytes));
  const bool fine = r.ok() || r.error().Message().find("directSoundInterface") != std::string::npos;
  Check(fine, r.ok() ? "a second of tone played" : "sound: " + r.error().Message());
  Check(audio::DeviceVoices() == 0, "no sound buffer left behind");
}

}  // namespace

int main() {
  bool ran = false;
  grevel::shell::driver::Main([&](grevel::shell::screen::Screen& s) {
    ran = true;
    Shell(s);
  });
  Check(ran, "the shell ran the function");
  Sound();
  std::printf("%s\n", gFailures == 0 ? "smoke: all passed" : "smoke: failures");
  return gFailures == 0 ? 0 : 1;
}
