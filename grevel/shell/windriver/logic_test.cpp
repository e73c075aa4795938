/*
 * Tests the window logic without a window: pure functions are compared with worked values, event
 * filters are given a queue that collects into a vector, and window management runs against a fake
 * that keeps an outer rectangle and logs each change as text. The log lets a test check the order
 * of system calls as well as their arguments, and it is cleared between steps so that indexes
 * start at 0. The icon tests parse the encoded bytes and use a real directory to see that the
 * temporary file comes and goes.
 */
#include "grevel/shell/windriver/logic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

namespace grevel::shell::windriver {
namespace {

using screen::Rect2;

TEST(WinBuffer, SizeCheck) {
  // The largest square that fits: 23170 × 23170 × 4 = 2147395600, under 2^31 - 1 = 2147483647. One
  // more on each side gives 2147580964.
  EXPECT_TRUE(CheckBufferSize(23170, 23170).ok());
  // 4 × (2^29 - 1) = 2^31 - 4, just within the limit.
  EXPECT_TRUE(CheckBufferSize(1, (int64_t{1} << 29) - 1).ok());
  auto big = CheckBufferSize(23171, 23171);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().Message(), "windriver: invalid buffer size (23171,23171)");
  EXPECT_FALSE(CheckBufferSize(-1, 10).ok());
  EXPECT_FALSE(CheckBufferSize(10, -1).ok());
  EXPECT_FALSE(CheckBufferSize(int64_t{1} << 31, 1).ok());
}

TEST(WinBuffer, BitmapHeaderIsTopDown32Bit) {
  auto b = BitmapHeader(3, 2);
  // The 16 bytes not listed are zero by aggregate initialisation, so the comparison covers them
  // too. The 24 is 3 × 2 × 4.
  std::array<uint8_t, 40> want{40, 0, 0,  0, 3, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                               1,  0, 32, 0, 0, 0, 0, 0, 24,   0,    0,    0};
  EXPECT_EQ(b, want);
}

// Two uploads of one buffer that overlap: the bytes are swapped once when the first starts and
// once when the last ends, and read back as they were.
TEST(WinBuffer, OverlappingUploadsSwapOnceEachWay) {
  std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto orig = px;
  UploadSwap s;
  s.Pre(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  // A swap here would put the bytes back to their first order while the first upload still needs
  // them swapped.
  s.Pre(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  EXPECT_EQ(s.Uploads(), 2u);
  // One upload is still under way, so the bytes stay swapped until the next Post.
  s.Post(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  s.Post(px);
  EXPECT_EQ(px, orig);
  EXPECT_EQ(s.Uploads(), 0u);
}

TEST(WinDraw, DestinationRectangles) {
  const Rect2 sr{{0, 0}, {480, 270}};
  struct Case {
    screen::Affine m;
    Rect2 sr;
    DrawPlan::Kind kind;
    Rect2 dr;
  } cases[] = {
      // A move by (2.7, -1.2) truncates toward zero.
      {{1, 0, 2.7, 0, 1, -1.2}, Rect2{{10, 10}, {20, 30}}, DrawPlan::Copy, Rect2{{12, 9}, {22, 29}}},
      // The engine's scale of a 480 × 270 texture onto 1920 × 1080.
      {{4, 0, 0, 0, 4, 0}, sr, DrawPlan::Stretch, Rect2{{0, 0}, {1920, 1080}}},
      // Letterboxed with fractions: outwards to whole pixels.
      {{1.5, 0, 0.25, 0, 1.5, 10.5}, Rect2{{0, 0}, {3, 3}}, DrawPlan::Stretch, Rect2{{0, 10}, {5, 15}}},
      // A negative factor draws unmirrored into the ordered rectangle.
      {{-1, 0, 100, 0, 2, 0}, Rect2{{0, 0}, {10, 5}}, DrawPlan::Stretch, Rect2{{90, 0}, {100, 10}}},
      // A rotation goes through the world transform, the source at the origin.
      {{0, -1, 0, 1, 0, 0}, Rect2{{5, 5}, {15, 25}}, DrawPlan::General, Rect2{{0, 0}, {10, 20}}},
  };
  // In the case with fractions x runs from 0.25 to 3 × 1.5 + 0.25 = 4.75 and widens to 0 and 5,
  // while y runs from 10.5 to 15 and widens to 10 and 15.
  for (const auto& c : cases) {
    auto p = PlanDraw(c.m, c.sr);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.dr, c.dr) << p.dr.Min.X() << "," << p.dr.Min.Y() << " " << p.dr.Max.X() << ","
                          << p.dr.Max.Y();
  }
}

TEST(WinDraw, ColorRefPutsRedInTheLowByte) {
  // The high bytes are 0xFF, 0x80 and 0x01, placed from the low end up. A component of 0xFF has a
  // high byte of 0 and vanishes.
  EXPECT_EQ(ColorRef(0xFFFF, 0x8000, 0x0100), 0x0180FFu);
  EXPECT_EQ(ColorRef(0xFF, 0, 0), 0u);
}

TEST(WinEvents, LifecycleChangesOnlyAndOneDeadEvent) {
  EventFilter f;
  std::vector<std::any> q;
  auto queue = [&](std::any e) { q.push_back(std::move(e)); };
  // A new filter is at the dead stage, so this first change is queued.
  EXPECT_FALSE(f.Lifecycle(screen::StageVisible, queue));
  EXPECT_FALSE(f.Lifecycle(screen::StageFocused, queue));
  EXPECT_FALSE(f.Lifecycle(screen::StageFocused, queue));  // two WM_SETFOCUS in a row
  EXPECT_TRUE(f.Lifecycle(screen::StageDead, queue));      // WM_CLOSE
  EXPECT_FALSE(f.Lifecycle(screen::StageDead, queue));     // the nested WM_CLOSE of Release
  // Five calls, three events: the repeated focus and the repeated dead stage queue nothing.
  ASSERT_EQ(q.size(), 3u);
  auto l = std::any_cast<screen::WindowLifecycleEvent>(q[2]);
  EXPECT_EQ(l.From, screen::StageFocused);
  EXPECT_EQ(l.To, screen::StageDead);
}

TEST(WinEvents, SizeWithPaintOnlyWhenChanged) {
  EventFilter f;
  std::vector<std::any> q;
  auto queue = [&](std::any e) { q.push_back(std::move(e)); };
  f.Size(SizeOf({0, 0, 800, 600}), queue);
  f.Size(SizeOf({0, 0, 800, 600}), queue);
  f.Size(SizeOf({0, 0, 640, 480}), queue);
  // Size and paint for the first, size alone for the repeat, size and paint again for the new
  // size.
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[0].type(), typeid(screen::WindowSizeEvent));
  EXPECT_EQ(q[1].type(), typeid(screen::WindowPaintEvent));
  EXPECT_EQ(q[2].type(), typeid(screen::WindowSizeEvent));
  EXPECT_EQ(q[3].type(), typeid(screen::WindowSizeEvent));
  EXPECT_EQ(q[4].type(), typeid(screen::WindowPaintEvent));
  auto s = std::any_cast<screen::WindowSizeEvent>(q[3]);
  EXPECT_EQ(s.WidthPx, 640);
  EXPECT_EQ(s.HeightPt, 480.0f);
  EXPECT_EQ(s.PixelsPerPt, 1.0f);
}

// A fake window: a frame 8 pixels wide left, right and below, a caption of 31.
struct FakeWindow {
  WinRect outer{100, 100, 916, 739};
  bool zoomed = false;
  std::vector<std::string> log;
  // The callables hold a pointer to this object, so it must stay in place and outlive the table it
  // returns.
  WindowCalls calls() {
    WindowCalls c;
    c.GetWindowRect = [this]() -> base::Result<WinRect> { return outer; };
    c.GetClientRect = [this]() -> base::Result<WinRect> {
      // Worked out from the outer rectangle at each call, so it follows moves: 16 is the two side
      // frames, 39 the caption of 31 and the lower frame of 8.
      return WinRect{0, 0, outer.right - outer.left - 16, outer.bottom - outer.top - 39};
    };
    c.MoveWindow = [this](int32_t x, int32_t y, int32_t w, int32_t h, bool) -> base::Result<void> {
      outer = WinRect{x, y, x + w, y + h};
      log.push_back(fmt::format("move {} {} {} {}", x, y, w, h));
      return base::Ok();
    };
    c.SetWindowPos = [this](int32_t x, int32_t y, int32_t w, int32_t h) {
      outer = WinRect{x, y, x + w, y + h};
      log.push_back(fmt::format("pos {} {} {} {}", x, y, w, h));
    };
    // Styles are only logged; the fake's frame keeps its size whatever they are.
    c.SetStyles = [this](uint32_t s, uint32_t ex) { log.push_back(fmt::format("style {:#x} {:#x}", s, ex)); };
    c.IsZoomed = [this] { return zoomed; };
    c.SysCommand = [this](uint32_t cmd) {
      log.push_back(fmt::format("sys {:#x}", cmd));
      if (cmd == kScRestore) {
        zoomed = false;
        // Restoring jumps to a fixed rectangle, so a test can tell whether the window was measured
        // before or after the restore.
        outer = WinRect{100, 100, 916, 739};
      }
      if (cmd == kScMaximize) zoomed = true;
    };
    // A monitor left of the origin, so that a width taken from right alone would come out as 0.
    c.MonitorRect = [] { return WinRect{-1920, 0, 0, 1080}; };
    return c;
  }
};

TEST(WinManage, ResizeClientRectKeepsTheFrame) {
  FakeWindow w;
  w.outer = WinRect{50, 60, 250, 260};
  auto c = w.calls();
  ASSERT_TRUE(ResizeClientRect(c, screen::NewWindowGenerator({screen::Dimensions(1920, 1080)})).ok());
  // The outer 200 × 200 has a client area of 184 × 161, which leaves a frame of 16 × 39 to add to
  // 1920 × 1080.
  EXPECT_EQ(w.log.back(), "move 50 60 1936 1119");
  ASSERT_TRUE(
      ResizeClientRect(c, screen::NewWindowGenerator({screen::Dimensions(800, 600), screen::Position(7, 0)}))
          .ok());
  // x moves to 7, while a y of 0 counts as unset and keeps 60.
  EXPECT_EQ(w.log.back(), "move 7 60 816 639");
  auto bad = ResizeClientRect(c, screen::NewWindowGenerator({screen::Dimensions(0, 600)}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "Invalid inputs to ResizeClientRect");
}

TEST(WinManage, BorderlessKeepsTheClientAreaInPlace) {
  FakeWindow w;  // 816 × 639 outside, 800 × 600 inside, at (100, 100)
  auto c = w.calls();
  WindowState s(false);
  ASSERT_TRUE(s.SetBorderless(c, true).ok());
  // 0x14cf0000 without the bits of 0xC40000 leaves 0x140b0000, and the extended style 0x100 is
  // cleared whole.
  EXPECT_EQ(w.log[0], "style 0x140b0000 0x0");
  // The border is (816 - 800) / 2 = 8, so x = 100 + 8 and y = 739 - 600 - 8 = 131.
  EXPECT_EQ(w.log[1], "pos 108 131 800 600");
  w.log.clear();
  ASSERT_TRUE(s.SetBorderless(c, true).ok());  // twice: nothing
  EXPECT_TRUE(w.log.empty());
  auto both = s.SetFullScreen(c, true);
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().Message(), "cannot combine borderless and fullscreen");
  ASSERT_TRUE(s.SetBorderless(c, false).ok());
  // First in the log because the refused full screen made no system call.
  EXPECT_EQ(w.log[0], "style 0x14cf0000 0x100");
  EXPECT_EQ(w.log[1], "pos 100 100 816 639");
}

TEST(WinManage, FullScreenFromMaximisedAndBack) {
  FakeWindow w;
  w.zoomed = true;
  w.outer = WinRect{-8, -8, 1928, 1048};
  auto c = w.calls();
  WindowState s(true);
  ASSERT_TRUE(s.SetFullScreen(c, true).ok());
  // The restore has to come before the styles, as the rectangle is measured right after it. Of the
  // extended style 0x108 the top-most bit 0x8 survives the mask.
  EXPECT_EQ(w.log, (std::vector<std::string>{"sys 0xf120", "style 0x140b0000 0x8", "pos -1920 0 1920 1080"}));
  w.log.clear();
  ASSERT_TRUE(s.SetFullScreen(c, true).ok());  // again: placed on the monitor, rectangle kept
  EXPECT_EQ(w.log, (std::vector<std::string>{"style 0x140b0000 0x8", "pos -1920 0 1920 1080"}));
  auto b = s.SetBorderless(c, false);  // refused although not borderless
  ASSERT_FALSE(b.ok());
  w.log.clear();
  ASSERT_TRUE(s.SetFullScreen(c, false).ok());
  // The rectangle is the restored one, not the maximised (-8, -8, 1928, 1048) the window had at
  // the start, and maximising comes last.
  EXPECT_EQ(w.log, (std::vector<std::string>{"style 0x14cf0000 0x108", "pos 100 100 816 639", "sys 0xf030"}));
  // Off while windowed and maximised: restored and maximised again.
  w.log.clear();
  ASSERT_TRUE(s.SetFullScreen(c, false).ok());
  EXPECT_EQ(w.log, (std::vector<std::string>{"sys 0xf120", "style 0x14cf0000 0x108", "pos 100 100 816 639",
                                             "sys 0xf030"}));
}

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down, shifting as it goes. The cast to uint8_t keeps a byte above
  // 0x7F from being sign-extended where char is signed.
  for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

TEST(WinIcon, HeaderAndPNG) {
  // 256 is the side that does not fit its byte and must read back as 0.
  for (int side : {64, 256}) {
    render::Image img(side, side);
    img.Fill({128, 0, 0, 128});
    const std::string ico = EncodeIco(img);
    ASSERT_GT(ico.size(), 30u);
    // The length is given because the literal holds zero bytes, at the first of which the string
    // would otherwise end.
    EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(static_cast<uint8_t>(ico[6]), side % 256);
    EXPECT_EQ(static_cast<uint8_t>(ico[7]), side % 256);
    EXPECT_EQ(ico.substr(8, 6), std::string("\0\0\1\0\x20\0", 6));
    // The entry's length field counts the PNG alone, and the offset after it points just past the
    // 22 header bytes.
    EXPECT_EQ(Le32(ico, 14), ico.size() - 22);
    EXPECT_EQ(Le32(ico, 18), 22u);
    EXPECT_EQ(ico.substr(22, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }
}

size_t IconFiles(const std::filesystem::path& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (e.path().filename().string().rfind("grevelicon", 0) == 0) n++;
  }
  return n;
}

// No temporary file is left, whether the icon loads or not; the errors follow the system's.
TEST(WinIcon, TemporaryFileRemovedOnEveryWayOut) {
  // A directory of its own keeps icon files left elsewhere in the temporary folder out of the
  // count.
  const auto dir = std::filesystem::path(testing::TempDir()) / "winicon";
  std::filesystem::create_directories(dir);
  render::Image img(64, 64);
  std::string seen;
  struct Case {
    IconLoad load;
    std::string err;
  } cases[] = {{{true, 0, ""}, ""},
               {{false, 0, ""}, "failed to reload image"},
               {{false, 5, "Access is denied."}, "failed to reload image: Access is denied."}};
  for (const auto& c : cases) {
    auto r = SetIconThroughFile(dir.string(), img, [&](const std::string& path) {
      seen = path;
      // Checked inside the callback, the one moment when the file must be there; the count of 0
      // below is taken after the call returned.
      EXPECT_TRUE(std::filesystem::exists(path));
      return c.load;
    });
    EXPECT_EQ(r.ok(), c.err.empty());
    if (!r.ok()) {
      EXPECT_EQ(r.error().Message(), c.err);
    }
    EXPECT_EQ(IconFiles(dir), 0u);
  }
  const auto name = std::filesystem::path(seen).filename().string();
  EXPECT_EQ(name.rfind("grevelicon", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".ico");
  // Opening a stream does not create directories, so this fails before load is reached. The load
  // given here would succeed, so the error can only come from creating the file.
  auto bad = SetIconThroughFile((dir / "missing").string(), img, [](const std::string&) {
    return IconLoad{true, 0, ""};
  });
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message().rfind("failed to create icon: ", 0), 0u);
}

}  // namespace
}  // namespace grevel::shell::windriver
