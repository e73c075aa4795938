// Review pictures of the online screen at 1920 × 1080, written to review/ in the build folder: the
// welcome page, the ranked page after saving a name, the searching view, a room of two, a full
// ladder page with an error below it, and a failed connection attempt.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/png_write.h"
#include "embedded_assets.h"
#include "grevel/fileutil/open.h"
#include "internal/engine/audio/audio.h"
#include "internal/engine/ui/widget_fixture.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/online/fakes_test.h"
#include "internal/scenes/online/scene.h"
#include "internal/scenes/scenetest/fake_window.h"
#include "internal/settings/settings.h"

namespace corv::online {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

// Answers each request at once with made-up data, so the pictures differ neither with the network
// nor from run to run.
class reviewAPI final : public API {
 public:
  base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context&, const std::string&,
                                                int limit) override {
    online::Leaderboard l;
    const char* leagues[] = {"Heart", "Aorta", "Artery", "Vein"};
    // Fills as many rows as asked for. Integer division picks the league: rows 0 to 24 give
    // "Heart", 25 to 49 "Aorta", 50 to 74 "Artery", and min holds everything from 75 on at "Vein",
    // the array's last entry.
    for (int i = 0; i < limit; ++i) {
      l.Entries.push_back({i + 1, i % 3 == 0 ? "Thessaly Marrow" : "Kel" + std::to_string(i),
                           std::to_string(4100 + i), 1920 - 9 * i, leagues[std::min(3, i / 25)], 40 - i / 4,
                           8 + i / 5});
    }
    return l;
  }
  base::Result<online::ProfilePage> Profile(const grevel::task::Context&, const std::string&,
                                            const std::string&) override {
    return base::Error("not asked");
  }
  base::Result<ServerStatus> Status(const grevel::task::Context&, const std::string&) override {
    return ServerStatus{212, 14, 37};
  }
};

TEST(OnlineReview, Pages) {
  // Static because the file system is handed over by address and has to outlive this test's body.
  static const grevel::fileutil::EmbeddedFS assets(corv::assets::Files());
  grevel::fileutil::SetAssetFS(&assets);
  std::string tmpl = (fs::temp_directory_path() / "corv-online-review-XXXXXX").string();
  // mkdtemp writes the folder's real name over the X's in tmpl, which from here on is both HOME
  // and the folder removed at the end.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("HOME", tmpl.c_str(), 1);
  // Settings, handover and visit memory are shared by the whole process, so they are cleared
  // before the visit starts.
  settings::Set(settings::defaults());
  handover::Reset();
  resetVisits();
  fs::create_directories("review");

  ui::testing::Widgets w;
  scenetest::FakeWindow win;
  auto dials = std::make_shared<testing::FakeDials>();
  auto ctx = std::make_shared<grevel::scene::Context>(w.ctx);
  ctx->Window = &win;
  sceneDeps deps;
  deps.api = std::make_shared<reviewAPI>();
  // A dial stays pending until the test answers it, and calls.At(n) counts dials in the order they
  // were made.
  deps.dials = testing::Make(dials);
  auto v = start(ctx, deps);
  auto settle = [&](const std::function<bool(const State&)>& ready) {
    EXPECT_TRUE(eventually([&] {
      w.Frame();
      return ready(v->controller()->State());
    }));
    // The state is checked after a frame was drawn, so that frame may still show the old panel;
    // these further frames bring the picture up to date.
    w.Frame();
    w.Frame();
  };
  auto shot = [&](const std::string& name) {
    auto img = w.Screen(1920, 1080);
    EXPECT_TRUE(base::WritePNG("review/" + name, img.width, img.height, img.pix.data(), img.stride).ok())
        << name;
  };

  settle([](const State& st) { return st.Status.has_value(); });
  shot("online-1-welcome.png");

  // The welcome page gives the name field the keyboard, so key 40, Enter, saves this value and
  // moves on to the ranked page.
  v->field(FieldName)->SetValue("Mira Vale");
  w.KeyDown(-1, 40);
  settle([](const State& st) { return !st.Notice.empty(); });
  shot("online-2-ranked.png");

  v->controller()->Do(Button{"", ActQueue, 0, false}, "");
  auto queued = std::make_shared<testing::FakeSession>();
  // The lobby is filled before the dial is answered, so the controller finds a search already
  // under way.
  queued->SetLobby([](network::Lobby& l) {
    l.Ranked = true;
    l.Searching = true;
    l.Queue.Seconds = 74;
    l.Queue.Players = 9;
    l.Queue.Window = 150;
    l.Status = "Looking for an opponent near 1000";
  });
  dials->calls.At(0)->Answer(std::shared_ptr<LobbySession>(queued));
  settle([](const State& st) { return st.InSession; });
  shot("online-3-searching.png");
  // Ends this session; while it lasted, the room's wait for InSession below would pass at once.
  v->controller()->Do(Button{"", ActCancel, 0, false}, "");

  v->controller()->SetPage(PageCustom);
  v->controller()->Do(Button{"", ActHost, 0, false}, "");
  auto room = std::make_shared<testing::FakeSession>();
  room->SetLobby([](network::Lobby& l) {
    l.Code = "QXRTZ";
    l.Host = true;
    l.Slot = 0;
    for (int i = 0; i < 2; ++i) {
      network::Seat s;
      s.Slot = i;
      s.Race = i;
      s.Taken = true;
      s.Connected = true;
      s.Ready = i == 1;
      s.Name = i == 0 ? "Mira Vale" : "Tovek";
      l.Seats.push_back(s);
    }
  });
  dials->calls.At(1)->Answer(std::shared_ptr<LobbySession>(room));
  settle([](const State& st) { return st.InSession; });
  shot("online-4-room.png");
  v->controller()->Do(Button{"", ActLeaveRoom, 0, false}, "");

  v->controller()->SetPage(PageLadder);
  v->controller()->Do(Button{"", ActHost, 0, false}, "");
  // Joining with no code sets an error without dialing, so the host attempt is At(2) and the later
  // queue At(3).
  v->controller()->Do(Button{"", ActJoin, 0, false}, "");
  settle([](const State& st) { return st.Ladder != nullptr; });
  shot("online-5-ladder.png");
  dials->calls.At(2)->Answer(base::Error("given up"));
  EXPECT_TRUE(eventually([&] { return v->controller()->State().Busy.empty(); }));

  v->controller()->SetPage(PageRanked);
  v->controller()->Do(Button{"", ActQueue, 0, false}, "");
  dials->calls.At(3)->Answer(base::Error(
      "cannot reach the match server at ws://127.0.0.1:9/ws (connect 127.0.0.1:9: Connection refused) — this "
      "build has no online server set; enter one under Name & Server"));
  settle([](const State& st) { return !st.Err.empty(); });
  shot("online-6-unreachable.png");

  // The controller is closed and the bus emptied before HOME is put back, so the visit no longer
  // acts on the player's real folder.
  v->controller()->Close();
  w.bus->Reset();
  ::setenv("HOME", oldHome.c_str(), 1);
  settings::Set(settings::defaults());
  resetVisits();
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace
}  // namespace corv::online
