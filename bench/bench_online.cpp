// The online screen's per-frame cost: the controller's State with a room open, and the rows, header and
// status line built from it, on the ladder page showing 15 of 100 entries; and the cost of drawing
// a changed ladder page.
#include "bench/baseline.h"

#include <chrono>
#include <memory>
#include <thread>

#include "embedded_assets.h"
#include "grevel/event/bus.h"
#include "grevel/fileutil/open.h"
#include "grevel/render/drawstack.h"
#include "internal/engine/draw/heap.h"
#include "internal/scenes/online/controller.h"
#include "internal/scenes/online/panels.h"
#include "internal/scenes/online/scene.h"
#include "internal/scenes/scenetest/fake_window.h"

namespace {

namespace online = corv::online;
namespace network = corv::network;

// A full room of two, seen by its host.
class roomSession final : public online::LobbySession {
 public:
  roomSession() {
    lobby_.Code = "AB3K9";
    lobby_.Host = true;
    lobby_.Slot = 0;
    lobby_.Status = "Waiting for the guest to be ready";
    for (int i = 0; i < 2; ++i) {
      network::Seat s;
      s.Slot = i;
      s.Race = i;
      s.Taken = true;
      s.Connected = true;
      s.Ready = i == 1;
      s.Name = i == 0 ? "Mira Vale" : "Tovek";
      s.Rating = 1500 + 20 * i;
      lobby_.Seats.push_back(s);
    }
    network::Profile p;
    p.Name = "Mira Vale";
    p.Tag = "4F2";
    p.Rating = 1520;
    p.League = "Gold";
    p.Rank = 31;
    p.Wins = 20;
    p.Losses = 11;
    lobby_.Profile = p;
  }
  // Handed out by value, so a caller's copy can't alter the room.
  network::Lobby Lobby() const override { return lobby_; }
  // The setters and start calls report success but leave lobby_ as it was, so the room looks the
  // same on every frame measured.
  base::Result<void> SetRace(int) override { return base::Ok(); }
  base::Result<void> SetReady(bool) override { return base::Ok(); }
  base::Result<void> Start() override { return base::Ok(); }
  base::Result<void> StartVsBots(int) override { return base::Ok(); }
  void Leave() override {}
  void Close() override {}
  // There is no match connection behind this room, so callers get a null pointer.
  std::shared_ptr<network::Session> Net() const override { return nullptr; }

 private:
  network::Lobby lobby_;
};

// Answers ladder and status requests from memory, so no server is needed. The panel benchmark
// below also calls it directly to fill its pages.
class ladderAPI final : public online::API {
 public:
  base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context&, const std::string&,
                                                int limit) override {
    online::Leaderboard l;
    for (int i = 0; i < limit; ++i) {
      // Builds as many entries as asked for, with falling figures: for i = 99 the place is 100,
      // the rating 2400 - 693 = 1707, and the last two numbers are 7 and 49.
      l.Entries.push_back({i + 1, "Player " + std::to_string(i + 1), "T" + std::to_string(i), 2400 - 7 * i,
                           i < 10 ? "Diamond" : "Gold", 40 - i / 3, i / 2});
    }
    return l;
  }
  base::Result<online::ProfilePage> Profile(const grevel::task::Context&, const std::string&,
                                            const std::string&) override {
    // Profile requests fail rather than return an invented page.
    return base::Error("not asked");
  }
  base::Result<online::ServerStatus> Status(const grevel::task::Context&, const std::string&) override {
    return online::ServerStatus{212, 14, 37};
  }
};

void BM_OnlineFrameState(benchmark::State& state) {
  online::Dials dials;
  // Replaces the dialling step for hosting: whatever server or name is passed, the result is a
  // ready-made roomSession.
  dials.Host = [](const grevel::task::Context&, const network::Dialer&, const std::string&, int) {
    return base::Result<std::shared_ptr<online::LobbySession>>(std::make_shared<roomSession>());
  };
  online::State initial;
  initial.Name = "Mira Vale";
  initial.Server = network::DefaultServerURL;
  auto c = online::NewController(initial, "key", network::Dialer{}, std::make_shared<ladderAPI>(), dials);
  // The room, the ladder and the status may arrive after these calls return, so the code below
  // polls State until all three are there.
  c->Do(online::Button{"Host Game", online::ActHost, 0, false}, "");
  c->SetPage(online::PageLadder);
  c->RefreshStatus();
  // Up to 10,000 tries with a sleep of at least 1 ms each, so it gives up after ten seconds or a
  // little more.
  for (int i = 0; i < 10000; ++i) {
    const online::State st = c->State();
    if (st.InSession && st.Ladder && st.Status) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loop above can end by success or by running out of tries; this fresh read tells the two
  // apart.
  const online::State ready = c->State();
  if (!ready.InSession || !ready.Ladder || !ready.Status) {
    state.SkipWithError("the room or the ladder never came");
    // After SkipWithError the library runs no iterations, so this empty loop only completes the
    // benchmark's protocol.
    for (auto _ : state) {
    }
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    // One snapshot feeds the panel, header and status line, so all three describe the same moment.
    // Taking it is part of the measured frame cost.
    const online::State st = c->State();
    auto items = online::Panel(st);
    auto header = online::Header(st);
    auto status = online::StatusLine(st);
    rows = items.size();
    benchmark::DoNotOptimize(items.data());
    benchmark::DoNotOptimize(header.data());
    benchmark::DoNotOptimize(status.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  c->Close();
}
CORV_BENCHMARK(BM_OnlineFrameState, scalar_ops)->Unit(benchmark::kMicrosecond);

// One changed ladder page drawn by the online screen: the rows of a 15-row page (a header row, 15
// rows of five cells, the count and two buttons) differing from the last ones drawn, so the panel is
// withdrawn and drawn afresh, then the screen's stack drawn into a 1920 × 1080 frame as the draw loop
// does. Two pages take turns, so every iteration is a change.
void BM_OnlinePanelShow(benchmark::State& state) {
  // SetAssetFS is given a pointer, and the library may call this function several times, so the
  // file system is static and outlives each call.
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
  corv::scenetest::FakeWindow win;
  auto stack = grevel::render::NewDrawStack(corv::draw::NewDrawStack());
  grevel::render::SetDrawStack(stack);
  auto callers = grevel::event::NewCallerMap();
  auto bus = grevel::event::NewBus(callers.get());
  auto ctx = std::make_shared<grevel::scene::Context>();
  // The context takes the window, bus and caller map as raw pointers. Those locals must outlive
  // every use of ctx, including the view built on it.
  ctx->Window = &win;
  ctx->Handler = bus.get();
  ctx->CallerMap = callers.get();
  ctx->DrawStack = stack;
  std::array<std::shared_ptr<corv::ui::TextField>, 3> fields;
  for (auto& f : fields) {
    f = std::make_shared<corv::ui::TextField>();
    f->W = 640;
    f->H = 54;
  }
  // The press callback does nothing: buttons are drawn here but never acted on.
  online::panelView view(ctx.get(), fields, corv::ui::FocusGroup{}, [](const online::Button&) {});
  std::array<std::vector<online::Item>, 2> pages;
  online::State st;
  st.Name = "Mira Vale";
  st.Page = online::PageLadder;
  auto ladder = ladderAPI().Leaderboard(grevel::task::Context::Background(), "", 100);
  for (int k = 0; k < 2; ++k) {
    st.Ladder = std::make_shared<const online::Leaderboard>(*ladder);
    // Offsets 15 and 30, so with 15 rows to a page the two pages have no entry in common and both
    // lie well inside the 100.
    st.LadderOffset = 15 * (k + 1);
    pages[static_cast<size_t>(k)] = online::Panel(st);
  }
  (void)online::fonts();
  // The loop begins with pages[0], so showing pages[1] first makes even the first timed iteration
  // a real change.
  view.show(pages[1]);
  // One frame is allocated up front and reused, which keeps its allocation out of the timing.
  grevel::render::Image frame(1920, 1080);
  size_t i = 0;
  for (auto _ : state) {
    view.show(pages[i++ % 2]);
    stack->PreDraw();
    stack->DrawToScreen(frame, {0, 0}, 1920, 1080);
    benchmark::DoNotOptimize(frame.pix.data());
  }
  // Both counts are read while the last page is still up, before clear() below.
  state.counters["texts"] = static_cast<double>(view.drawn().size());
  state.counters["buttons"] = static_cast<double>(view.buttons().size());
  // The view is cleared while the stack, bus and context it was built with still exist; the bus is
  // reset only afterwards.
  view.clear();
  bus->Reset();
}
CORV_BENCHMARK(BM_OnlinePanelShow, frame_copy)->Unit(benchmark::kMillisecond);

}  // namespace
