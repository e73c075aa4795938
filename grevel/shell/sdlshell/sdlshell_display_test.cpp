// The SDL shell against a real X server (run under xvfb-run): keys and mouse through xdotool,
// the close message through Xlib, and pictures read back from the server.
#include "grevel/shell/sdlshell/sdlshell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/xprobe/xprobe.h"

namespace grevel::shell::sdlshell {
namespace {

using corv::xprobe::Xdotool;
using screen::WindowKeyEvent;
using screen::WindowLifecycleEvent;
using screen::WindowMouseEvent;
using screen::WindowPaintEvent;
using screen::WindowSizeEvent;

struct Sentinel {};

// Takes a window's records on a thread of its own so tests can wait for them with a timeout.
class Recorder {
 public:
  explicit Recorder(std::shared_ptr<screen::Window> w) : w_(std::move(w)) {
    t_ = std::thread([this] {
      for (;;) {
        std::any e = w_->NextEvent();
        if (e.type() == typeid(Sentinel)) return;
        std::scoped_lock lock(mu_);
        q_.push_back(std::move(e));
        cv_.notify_all();
      }
    });
  }
  ~Recorder() {
    w_->Send(Sentinel{});
    t_.join();
  }
  // The next record, none after the timeout.
  std::optional<std::any> Next(double seconds = 20) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !q_.empty(); }))
      return std::nullopt;
    std::any e = std::move(q_.front());
    q_.pop_front();
    return e;
  }
  // The next record of type T that satisfies keep, skipping the rest.
  template <typename T>
  std::optional<T> NextOf(const std::function<bool(const T&)>& keep = nullptr, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      auto e = Next(left);
      if (!e) return std::nullopt;
      if (const T* v = std::any_cast<T>(&*e); v != nullptr && (!keep || keep(*v))) return *v;
    }
  }
  // Everything queued until the marker sent now comes back.
  std::vector<std::any> UntilMarker() {
    struct Marker {};
    w_->Send(Marker{});
    std::vector<std::any> out;
    while (auto e = Next()) {
      if (e->type() == typeid(Marker)) return out;
      out.push_back(std::move(*e));
    }
    ADD_FAILURE() << "marker never came back";
    return out;
  }

 private:
  std::shared_ptr<screen::Window> w_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::any> q_;
  std::thread t_;
};

std::shared_ptr<screen::Window> Open(screen::Screen& s, int64_t w, int64_t h, const std::string& title) {
  auto r = s.NewWindow(screen::NewWindowGenerator({screen::Dimensions(w, h), screen::Title(title)}));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().Message());
  return r.ok() ? *r : nullptr;
}

std::string Id(screen::Window& w) { return std::to_string(NativeWindow(w)); }

bool Focus(screen::Window& w) { return Xdotool("windowfocus --sync " + Id(w)); }

TEST(SDLShell, FirstRecordsTitleAndFocus) {
  Main([](screen::Screen& s) {
    auto w = Open(s, 320, 200, "first");
    ASSERT_TRUE(w);
    Recorder rec(w);
    // Sizing the new window, shown, the shown window's size (unchanged: no paint).
    auto size = std::any_cast<WindowSizeEvent>(*rec.Next());
    EXPECT_EQ(size.WidthPx, 320);
    EXPECT_EQ(size.HeightPx, 200);
    EXPECT_EQ(size.PixelsPerPt, 1.0f);
    std::any_cast<WindowPaintEvent>(*rec.Next());
    auto shown = std::any_cast<WindowLifecycleEvent>(*rec.Next());
    EXPECT_EQ(shown.From, screen::StageDead);
    EXPECT_EQ(shown.To, screen::StageVisible);
    EXPECT_EQ(std::any_cast<WindowSizeEvent>(*rec.Next()).WidthPx, 320);

    // Focus to a second window and back.
    auto other = Open(s, 100, 100, "other");
    ASSERT_TRUE(other);
    Recorder orec(other);
    auto stage = [](uint32_t to) { return [to](const WindowLifecycleEvent& e) { return e.To == to; }; };
    ASSERT_TRUE(Focus(*w));
    auto f = rec.NextOf<WindowLifecycleEvent>(stage(screen::StageFocused));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->From, screen::StageVisible);
    ASSERT_TRUE(Focus(*other));
    auto away = rec.NextOf<WindowLifecycleEvent>(stage(screen::StageVisible));
    ASSERT_TRUE(away);
    EXPECT_EQ(away->From, screen::StageFocused);
    ASSERT_TRUE(orec.NextOf<WindowLifecycleEvent>(stage(screen::StageFocused)));
    ASSERT_TRUE(Focus(*w));
    ASSERT_TRUE(rec.NextOf<WindowLifecycleEvent>(stage(screen::StageFocused)));

    // The title, cut to a safe prefix, read back from the server.
    ASSERT_TRUE(w->SetTitle("Corvalinth \xC3\xBC\xFFrest").ok());
    uint64_t id = NativeWindow(*w);
    EXPECT_TRUE(corv::xprobe::Eventually([&] { return corv::xprobe::Title(id) == "Corvalinth \xC3\xBC"; }))
        << corv::xprobe::Title(id);
    other->Release();
    w->Release();
  });
}

TEST(SDLShell, KeyTable) {
  Main([](screen::Screen& s) {
    auto w = Open(s, 200, 100, "keys");
    ASSERT_TRUE(w);
    Recorder rec(w);
    ASSERT_TRUE(Focus(*w));
    ASSERT_TRUE(rec.NextOf<WindowLifecycleEvent>([](auto& e) { return e.To == screen::StageFocused; }));
    struct Case {
      const char* keys;  // for xdotool key
      uint32_t code;
      int32_t rune;  // -2: whatever the layout gives
      uint32_t mods;
    };
    const Case cases[] = {
        {"a", 0x04, 'a', 0},        {"shift+a", 0x04, 'A', 1}, {"ctrl+a", 0x04, -1, 2},
        {"alt+a", 0x04, -2, 4},     {"Return", 0x28, -1, 0},   {"Left", 0x50, -1, 0},
        {"Right", 0x4F, -1, 0},     {"Up", 0x52, -1, 0},       {"Down", 0x51, -1, 0},
        {"F10", 0x43, -1, 0},       {"Pause", 0x48, -1, 0},    {"KP_Decimal", 0x63, -2, 0},
        {"Control_R", 0xE4, -1, 2}, {"space", 0x2C, ' ', 0},
    };
    for (const auto& c : cases) {
      ASSERT_TRUE(Xdotool(std::string("key --clearmodifiers ") + c.keys)) << c.keys;
      auto code = [&](const WindowKeyEvent& e) { return e.Code == c.code; };
      auto press = rec.NextOf<WindowKeyEvent>(code);
      ASSERT_TRUE(press) << c.keys;
      EXPECT_EQ(press->Direction, 1) << c.keys;
      if (c.rune != -2) {
        EXPECT_EQ(press->Rune, c.rune) << c.keys;
      }
      EXPECT_EQ(press->Modifiers, c.mods) << c.keys;
      auto release = rec.NextOf<WindowKeyEvent>(code);
      ASSERT_TRUE(release) << c.keys;
      EXPECT_EQ(release->Direction, 2) << c.keys;
      EXPECT_EQ(release->Rune, press->Rune) << c.keys;
    }
    // Held down: press, automatic repeats, release.
    ASSERT_TRUE(Xdotool("keydown b"));
    auto b = [](const WindowKeyEvent& e) { return e.Code == 0x05; };
    auto first = rec.NextOf<WindowKeyEvent>(b);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Direction, 1);
    auto repeat = rec.NextOf<WindowKeyEvent>(b);
    ASSERT_TRUE(Xdotool("keyup b"));
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->Direction, 0);
    EXPECT_EQ(repeat->Rune, 'b');
    std::optional<WindowKeyEvent> last;
    while ((last = rec.NextOf<WindowKeyEvent>(b)) && last->Direction == 0) {
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Direction, 2);
    w->Release();
  });
}

// Typed text keeps every character while other threads keep the event loop busy: each call into
// the window from another thread puts a wake-up into SDL's queue, which can land between a key's
// press and the text SDL makes of it.
TEST(SDLShell, ABurstOfTypedKeysKeepsEveryCharacterWhileTheLoopIsBusy) {
  Main([](screen::Screen& s) {
    auto w = Open(s, 200, 100, "burst");
    ASSERT_TRUE(w);
    Recorder rec(w);
    ASSERT_TRUE(Focus(*w));
    ASSERT_TRUE(rec.NextOf<WindowLifecycleEvent>([](auto& e) { return e.To == screen::StageFocused; }));
    std::atomic<bool> stop{false};
    std::thread busy([&] {
      for (int i = 0; !stop.load(); i++) (void)w->SetTitle(i % 2 == 0 ? "burst" : "burst ");
    });
    const std::string text = "MiraTovekqwertyuiopasdfghjklzxcvbnm0123456789";
    std::string typed;
    for (int round = 0; round < 6; round++) typed += text;
    const bool sent = Xdotool("type --delay 2 " + typed);
    // Every press carries its character, in order; a release repeats its press's.
    std::string got;
    int presses = 0, lost = 0;
    const auto press = [](const WindowKeyEvent& k) {
      return k.Direction == 1 && k.Code != 0xE1 &&
             k.Code != 0xE5;  // not the shift xdotool holds for capitals
    };
    while (presses < static_cast<int>(typed.size())) {
      auto k = rec.NextOf<WindowKeyEvent>(press);
      if (!k) break;
      presses++;
      if (k->Rune <= 0) {
        lost++;
        continue;
      }
      got += static_cast<char>(k->Rune);
    }
    stop.store(true);
    busy.join();
    ASSERT_TRUE(sent);
    EXPECT_EQ(presses, static_cast<int>(typed.size()));
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(got, typed);
    w->Release();
  });
}

TEST(SDLShell, ButtonsAndWheels) {
  Main([](screen::Screen& s) {
    auto w = Open(s, 200, 100, "mouse");
    ASSERT_TRUE(w);
    Recorder rec(w);
    // The clicks need the window shown, focused and under the pointer as the shell has taken them
    // in, not only as the X server has them (which is all xdotool's --sync waits for, and on a busy
    // machine that wait itself can fail): so the test waits for the shell's own records.
    auto stage = [](uint32_t to) { return [to](const WindowLifecycleEvent& e) { return e.To == to; }; };
    ASSERT_TRUE(rec.NextOf<WindowLifecycleEvent>(stage(screen::StageVisible)));
    ASSERT_TRUE(Focus(*w));
    ASSERT_TRUE(rec.NextOf<WindowLifecycleEvent>(stage(screen::StageFocused)));
    // Through a neighbouring spot: a pointer already on the spot (an earlier window's test left it
    // there) would move nowhere and give no record.
    ASSERT_TRUE(Xdotool("mousemove --window " + Id(*w) + " 31 41 mousemove --window " + Id(*w) + " 30 40"));
    ASSERT_TRUE(rec.NextOf<WindowMouseEvent>(
        [](const WindowMouseEvent& e) { return e.Direction == 0 && e.X == 30 && e.Y == 40; }));
    ASSERT_TRUE(Xdotool("click 1 click 2 click 3 click 4 click 5 click 5 click 6"));
    auto clicks = [](const WindowMouseEvent& e) { return e.Direction != 0; };
    struct Want {
      int32_t button;
      uint8_t dir;
    };
    const Want wants[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {-1, 3}, {-2, 3}, {-2, 3}};
    for (const auto& want : wants) {
      auto e = rec.NextOf<WindowMouseEvent>(clicks);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->Button, want.button);
      EXPECT_EQ(e->Direction, want.dir);
      EXPECT_EQ(e->X, 30);
      EXPECT_EQ(e->Y, 40);
      EXPECT_EQ(e->Modifiers, 0u);
    }
    // The horizontal wheel gives nothing.
    for (const auto& e : rec.UntilMarker()) {
      if (auto* m = std::any_cast<WindowMouseEvent>(&e)) {
        EXPECT_EQ(m->Direction, 0) << m->Button;
      }
    }
    w->Release();
  });
}

TEST(SDLShell, CloseMessageGivesOneDeadEvent) {
  Main([](screen::Screen& s) {
    auto w = Open(s, 200, 100, "close");
    ASSERT_TRUE(w);
    Recorder rec(w);
    uint64_t id = NativeWindow(*w);
    ASSERT_TRUE(corv::xprobe::SendDeleteWindow(id));
    auto dead = rec.NextOf<WindowLifecycleEvent>([](auto& e) { return e.To == screen::StageDead; });
    ASSERT_TRUE(dead);
    EXPECT_NE(dead->From, screen::StageDead);
    // The engine's own release afterwards adds nothing, twice over; drawing does nothing.
    w->Release();
    w->Release();
    auto img = *s.NewImage({8, 8});
    w->Upload({0, 0}, *img, img->Bounds());
    for (const auto& e : rec.UntilMarker()) EXPECT_EQ(e.type() == typeid(WindowLifecycleEvent), false);
  });
}

TEST(SDLShell, FullScreenAndBackAndTheIcon) {
  Main([](screen::Screen& s) {
    auto w = Open(s, 640, 480, "full");
    ASSERT_TRUE(w);
    Recorder rec(w);
    uint64_t id = NativeWindow(*w);
    auto before = corv::xprobe::WindowGeometry(id);
    ASSERT_TRUE(w->SetFullScreen(true).ok());
    auto big = [](const WindowSizeEvent& e) { return e.WidthPx == 1920 && e.HeightPx == 1080; };
    ASSERT_TRUE(rec.NextOf<WindowSizeEvent>(big));
    EXPECT_EQ(w->SetBorderless(true).error().Message(), "cannot combine borderless and fullscreen");
    ASSERT_TRUE(w->SetFullScreen(false).ok());
    auto small = [](const WindowSizeEvent& e) { return e.WidthPx == 640 && e.HeightPx == 480; };
    ASSERT_TRUE(rec.NextOf<WindowSizeEvent>(small));
    EXPECT_TRUE(corv::xprobe::Eventually([&] {
      auto g = corv::xprobe::WindowGeometry(id);
      return g.x == before.x && g.y == before.y && g.w == 640 && g.h == 480;
    }));
    ASSERT_TRUE(w->SetBorderless(true).ok());
    EXPECT_EQ(w->SetFullScreen(true).error().Message(), "cannot combine borderless and fullscreen");

    render::Image icon(64, 64);
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) icon.Set(x, y, {200, 40, 40, 255});
    ASSERT_TRUE(w->SetIcon(icon).ok());
    EXPECT_TRUE(corv::xprobe::Eventually([&] {
      return corv::xprobe::IconSize(id) == std::pair<int64_t, int64_t>{64, 64};
    }));
    w->Release();
  });
}

TEST(SDLShell, DrawingReachesTheScreen) {
  Main([](screen::Screen& s) {
    auto w = Open(s, 300, 200, "pixels");
    ASSERT_TRUE(w);
    uint64_t id = NativeWindow(*w);
    // Upload: a red left half and a blue right half.
    auto img = *s.NewImage({300, 200});
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 300; x++)
        img->RGBA().Set(x, y, x < 150 ? render::Pixel{255, 0, 0, 255} : render::Pixel{0, 0, 255, 255});
    w->Upload({0, 0}, *img, img->Bounds());
    auto at = [&](int x, int y) {
      auto g = corv::xprobe::Grab(id);
      return g ? g->At(x, y) : render::Pixel{};
    };
    EXPECT_TRUE(corv::xprobe::Eventually([&] { return at(10, 10) == render::Pixel{255, 0, 0, 255}; }));
    EXPECT_EQ(at(290, 190), (render::Pixel{0, 0, 255, 255}));
    // A 100 × 100 texture, green with a white top-left quarter, shrunk onto (0, 0)-(50, 50)
    // and enlarged onto (100, 0)-(300, 200); the rest keeps the upload.
    auto tex = *s.NewTexture({100, 100});
    auto src = *s.NewImage({100, 100});
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 100; x++)
        src->RGBA().Set(x, y,
                        x < 50 && y < 50 ? render::Pixel{255, 255, 255, 255} : render::Pixel{0, 255, 0, 255});
    tex->Upload({0, 0}, *src, src->Bounds());
    w->Scale({{0, 0}, {50, 50}}, *tex, tex->Bounds(), screen::Src, {});
    w->Scale({{100, 0}, {300, 200}}, *tex, tex->Bounds(), screen::Src, {});
    auto g = corv::xprobe::Grab(id);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->At(5, 5), (render::Pixel{255, 255, 255, 255}));
    EXPECT_EQ(g->At(45, 45), (render::Pixel{0, 255, 0, 255}));
    EXPECT_EQ(g->At(60, 60), (render::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(g->At(110, 10), (render::Pixel{255, 255, 255, 255}));
    EXPECT_EQ(g->At(290, 190), (render::Pixel{0, 255, 0, 255}));
    // Over blends a half-transparent black onto the red.
    auto half = *s.NewTexture({10, 10});
    half->Fill(half->Bounds(), {0, 0, 0, 128}, screen::Src);
    w->Draw({1, 0, 60, 0, 1, 100}, *half, half->Bounds(), screen::Over, {});
    g = corv::xprobe::Grab(id);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->At(65, 105).r, 127, 1);
    w->Release();
  });
}

TEST(SDLShell, AFailedEventLoopEndsTheFirstCallBeforeTheErrorScreen) {
  int calls = 0;
  bool firstDone = false;
  std::string second;
  auto caller = std::this_thread::get_id();
  Main([&](screen::Screen& s) {
    if (++calls == 1) {
      auto w = Open(s, 100, 100, "fails");
      ASSERT_TRUE(w);
      Recorder rec(w);
      testing::FailEventLoop("the display went away");
      // The window reports it is gone; the shell still serves this call until it returns.
      ASSERT_TRUE(rec.NextOf<WindowLifecycleEvent>([](auto& e) { return e.To == screen::StageDead; }));
      w->Release();
      EXPECT_TRUE(s.NewImage({4, 4}).ok());
      firstDone = true;
      return;
    }
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    auto r = s.NewImage({4, 4});
    second = r.ok() ? "" : r.error().Message();
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(second, "the display went away");
}

}  // namespace
}  // namespace grevel::shell::sdlshell
