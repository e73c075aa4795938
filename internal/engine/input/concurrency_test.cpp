// Mouse, key and frame handlers, a camera grab and the server's loop all at once, as in a match:
// run under the thread sanitizer this finds races and lock-order inversions. The scripted input
// lasts one second by default; CORV_INPUT_SOAK_SECONDS asks for longer.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "internal/engine/camera/camera.h"
#include "internal/engine/input/fixture_test.h"

namespace corv::input::testing {
namespace {

using unit::UnitType;

// Unset, zero, negative or non-numeric values all give one second, as atof returns 0 for text it
// cannot read. Fractions work: "0.5" runs for half a second.
double soakSeconds() {
  const char* s = std::getenv("CORV_INPUT_SOAK_SECONDS");
  if (s == nullptr) return 1;
  const double v = std::atof(s);
  return v > 0 ? v : 1;
}

class Soak : public MatchFixture {
 public:
  // The base set-up runs first for the bus, window and player; then server, world, sender and
  // handler are replaced. They must change together, or the handler would read one world and send
  // its orders to another.
  void SetUp() override {
    forwardToServer = true;
    MatchFixture::SetUp();
    // This server steps on the machine's clock.
    server = network::NewGameServer();
    server->World = world::NewSized(4000, 3000);
    w = server->World.get();
    w->EnsurePlayer(0).Energy = 100000;
    w->EnsurePlayer(1);
    for (int i = 0; i < 40; ++i) {
      // Ten columns by four rows for each side. Every fourth unit of player 0 is a Mite, which
      // makes 10 Mites and 30 Fangbois.
      unitAt(i % 4 == 0 ? UnitType::Mite : UnitType::Fangboi, 0, 200 + (i % 10) * 60, 200 + (i / 10) * 60);
      unitAt(UnitType::Fangboi, 1, 1400 + (i % 10) * 40, 700 + (i / 10) * 40);
    }
    w->SpawnNode(resource::ResourceType::Energy, 900, 300, 5000);
    sender = std::make_shared<RecordingSender>(server);
    h = NewHandler(ctx, me, sender, grevel::task::SystemTime());
    auto srv = server;
    h->SetWorldGuard([srv](const std::function<void(const world::World&)>& fn) { srv->ReadWorld(fn); });
  }
};

TEST_F(Soak, InputFramesCameraAndServerRunTogether) {
  namespace mouse = grevel::mouse;
  auto cam = camera::New(4000, 3000);
  h->Bind();
  h->BindKeyboard();
  cam->Init(ctx);
  // Lets the bindings settle before any event is fired, so none of the scripted input is missed.
  bus->WaitIdle();
  h->WithLock([&] {
    h->SetHUD(std::make_shared<FakeHUD>());
    h->SetOverscroll(0, 40, 0, 200);
    cam->SetOverscroll(0, 40, 0, 200);
    h->CenterOn(600, 400);
  });
  server->Start();

  std::atomic<bool> stop{false};
  auto fire = [&](grevel::event::EventID<mouse::EventPtr> ev, double x, double y, mouse::Button b) {
    auto e = std::make_shared<mouse::Event>(mouse::NewEvent(x, y, b, ev));
    mouse::SetLatestEvent(*e);
    grevel::event::TriggerOn(*bus, ev, e);  // not waited: handlers overlap as in a match
  };
  std::thread mice([&] {
    int i = 0;
    while (!stop.load()) {
      // The steps of 37 and 53 scatter the presses over x 100 to 1299 and y 100 to 799, above the
      // fake HUD's minimap and strips.
      const double x = 100 + (i * 37) % 1200, y = 100 + (i * 53) % 700;
      fire(mouse::Press, x, y, mouse::ButtonLeft);
      fire(mouse::Drag, x + 80, y + 60, mouse::ButtonNone);
      fire(mouse::Release, x + 80, y + 60, mouse::ButtonLeft);
      fire(mouse::Press, 1500, 760, mouse::ButtonRight);
      fire(mouse::Press, 100, 960, mouse::ButtonLeft);  // the minimap: scrub
      fire(mouse::Drag, 120, 980, mouse::ButtonNone);
      fire(mouse::Release, 120, 980, mouse::ButtonLeft);
      fire(mouse::Press, 900, 500, mouse::ButtonMiddle);  // a camera grab
      fire(mouse::Drag, 910.4, 497.7, mouse::ButtonNone);
      fire(mouse::Release, 910.4, 497.7, mouse::ButtonMiddle);
      ++i;
      // Handlers overlap within a round, but each round drains the bus so that events do not pile
      // up without limit.
      bus->WaitIdle();
    }
  });
  std::thread keys([&] {
    const uint32_t codes[] = {55, 59, 42, 30, 31, 4, 22, 11, 44, 76};
    int i = 0;
    while (!stop.load()) {
      const uint32_t c = codes[i % std::size(codes)];
      // Shift goes down at step 0 of every seven and up after step 3, so some keys arrive with it
      // held and others without.
      if (i % 7 == 0) win.State.SetDown(225);
      grevel::event::TriggerOn(*bus, grevel::key::Down(c), grevel::key::Event{});
      if (i % 7 == 3) win.State.SetUp(225);
      // One of the two codes is down and the other up after each step, swapping every time.
      win.State.SetDown(i % 2 ? 79 : 80);
      win.State.SetUp(i % 2 ? 80 : 79);
      ++i;
      std::this_thread::yield();
    }
  });
  std::thread frames([&] {
    while (!stop.load()) {
      // One hold of the handler's lock covers the frame's calls, while the world read below is
      // made without it. The two locks are thus taken both nested and apart.
      h->WithLock([&] {
        h->PruneAfterDeaths();
        h->GetDragRect();
        h->TakeFeedback();
        h->TakeNotices();
        h->CursorWorld();
        cam->Freeze(false);
        cam->Update(*ctx, 1.0 / 60);
      });
      server->ReadWorld([&](const world::World& wr) { (void)wr.Units.size(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::this_thread::sleep_for(std::chrono::duration<double>(soakSeconds()));
  // The order matters: the producers stop first, then the bus finishes the handlers still running,
  // and only then does the server they use stop.
  stop.store(true);
  mice.join();
  keys.join();
  frames.join();
  bus->WaitIdle();
  server->Stop();
  // The match is still whole: the handler answers and the world is readable.
  h->WithLock([&] { h->PruneAfterDeaths(); });
  server->ReadWorld([&](const world::World& wr) { EXPECT_FALSE(wr.Units.empty()); });
}

}  // namespace
}  // namespace corv::input::testing
