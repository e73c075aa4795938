// The host of a private room presses Start while its guest is not ready: the start hint says who it waits
// for, and the server's refusal reaches the error line at every press, not only the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/scenes/online/controller.h"
#include "internal/scenes/online/fakes_test.h"
#include "internal/scenes/online/panels.h"

namespace corv::online {
namespace {

using testing::eventually;

// A room as the match server keeps it, seen from the host's seat: Start is the host's readiness, and is
// refused with "every player must be ready" (an "error" each time) while the guest is not ready.
class hostedRoom final : public LobbySession {
 public:
  hostedRoom() {
    lobby_.Winner = -1;
    lobby_.Code = "QXRTZB23";
    lobby_.Host = true;
    lobby_.Slot = 0;
    lobby_.Seats = {network::Seat{.Slot = 0, .Taken = true, .Connected = true, .Name = "Mira"},
                    network::Seat{.Slot = 1, .Taken = true, .Connected = true, .Name = "Tovek"}};
  }
  network::Lobby Lobby() const override {
    std::scoped_lock lock(mu_);
    return lobby_;
  }
  base::Result<void> SetRace(int) override { return base::Ok(); }
  base::Result<void> SetReady(bool) override { return base::Ok(); }
  base::Result<void> Start() override {
    std::scoped_lock lock(mu_);
    ++starts_;
    if (!lobby_.Seats[1].Ready) {
      lobby_.Err = "every player must be ready";
      ++lobby_.Refusals;
    } else {
      lobby_.Started = true;
    }
    return base::Ok();
  }
  base::Result<void> StartVsBots(int) override { return base::Ok(); }
  void Leave() override {}
  void Close() override {}
  std::shared_ptr<network::Session> Net() const override { return nullptr; }

  void guestReady(bool ready) {
    std::scoped_lock lock(mu_);
    lobby_.Seats[1].Ready = ready;
  }
  // Another refusal of the server's, not of Start.
  void refuse(const std::string& why) {
    std::scoped_lock lock(mu_);
    lobby_.Err = why;
    ++lobby_.Refusals;
  }
  int starts() const {
    std::scoped_lock lock(mu_);
    return starts_;
  }

 private:
  mutable std::mutex mu_;
  network::Lobby lobby_;
  int starts_ = 0;
};

// The texts of the panel's rows.
std::vector<std::string> roomTexts(const State& st) {
  std::vector<std::string> out;
  for (const Item& it : Panel(st)) {
    if (!it.Text.empty()) out.push_back(it.Text);
  }
  return out;
}

bool roomShows(const State& st, const std::string& text) {
  const auto texts = roomTexts(st);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class RoomRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    State st;
    st.Name = "Mira";
    st.Server = "ws://127.0.0.1:7420/ws";
    st.Page = PageCustom;
    c = NewController(st, "secret-key", network::Dialer{}, std::make_shared<testing::FakeAPI>(),
                      testing::Make(dials));
    c->Do(Button{"", ActHost, 0, false}, "");
    auto call = dials->calls.At(0);
    ASSERT_TRUE(call);
    call->Answer(std::shared_ptr<LobbySession>(room));
    ASSERT_TRUE(eventually([&] { return c->State().InSession; }));
  }
  void TearDown() override { c->Close(); }

  // Presses Start and waits until the server has had it.
  void pressStart() {
    const int before = room->starts();
    c->Do(Button{"Start", ActStart, 0, false}, "");
    ASSERT_TRUE(eventually([&] { return room->starts() == before + 1; }));
  }

  std::shared_ptr<testing::FakeDials> dials = std::make_shared<testing::FakeDials>();
  std::shared_ptr<hostedRoom> room = std::make_shared<hostedRoom>();
  std::shared_ptr<Controller> c;
};

TEST_F(RoomRefusal, EveryStartWhileTheGuestIsNotReadyShowsWhy) {
  EXPECT_TRUE(roomShows(c->State(), "Waiting for Tovek to be ready"));
  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE(press);
    pressStart();
    const State st = c->State();
    EXPECT_EQ(st.Err, "every player must be ready");
    EXPECT_TRUE(roomShows(st, "every player must be ready"));
    // The hint and the refusal say the same: the guest is the one not ready.
    EXPECT_TRUE(roomShows(st, "Waiting for Tovek to be ready"));
  }
  // Once the guest is ready the hint says so, and Start starts.
  room->guestReady(true);
  EXPECT_TRUE(roomShows(c->State(), "Everyone is ready"));
  pressStart();
  EXPECT_TRUE(c->State().Lobby.Started);
}

TEST_F(RoomRefusal, AnErrorSeenDoesNotComeBackWithoutAnotherFromTheServer) {
  pressStart();
  ASSERT_EQ(c->State().Err, "every player must be ready");
  // Actions that the server does not answer clear the line, and it stays clear over many frames.
  c->Do(Button{"", ActBotLevel, 0, false}, "");
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(c->State().Err, "");
  c->Do(Button{"", ActRace, 1, false}, "");
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(c->State().Err, "");
  // Another refusal with the same words is news again; the line then keeps it until the next action.
  room->refuse("every player must be ready");
  EXPECT_EQ(c->State().Err, "every player must be ready");
  EXPECT_EQ(c->State().Err, "every player must be ready");
  c->Do(Button{"", ActBotLevel, 0, false}, "");
  EXPECT_EQ(c->State().Err, "");
}

}  // namespace
}  // namespace corv::online
