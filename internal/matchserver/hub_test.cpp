// What the hub answers to each op, by where the connection stands: nowhere yet, or seated in a room it
// hosts. The hub is spoken to directly by a stand-in connection; every answer is sent before Message
// returns.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

std::string encoded(const network::LobbyMsg& m) { return network::EncodeLobbyMsg(m); }

TEST(HubTest, EachOpIsAnsweredWhereTheConnectionStands) {
  const std::string host = encoded(hello("host", "", "", 0));
  struct Case {
    const char* what;
    bool seated;  // in a room it hosts first
    std::vector<std::string> sent;
    std::string want;  // the last message the connection has ("" none); "(closed)": the hub closed it
  };
  const Case cases[] = {
      {"unreadable", false, {"{not json"}, "error: the server could not read that message"},
      {"an op nobody knows", false, {R"({"op":"dance"})"}, "error: host or join a room first"},
      {"a room's op out of a room", false, {R"({"op":"start"})"}, "error: host or join a room first"},
      {"leave, in neither a room nor the queue",
       false,
       {R"({"op":"leave"})"},
       "error: host or join a room first"},
      {"another protocol",
       false,
       {R"({"op":"host","v":3})"},
       "error: this server speaks protocol version 4; update the game"},
      {"the queue of a server without a ladder, before the race",
       false,
       {encoded(hello("queue", "", "", 9))},
       "error: the ranked queue is not open on this server yet"},
      {"an unknown race", false, {encoded(hello("host", "", "", 9))}, "error: unknown race"},
      {"a rejoin, whose race is not looked at",
       false,
       {encoded(hello("rejoin", "ABCDE", "t", 9))},
       "error: that room has gone, or the seat is not yours"},
      {"hosted", false, {host}, "lobby"},
      {"an op nobody knows, in a room", true, {R"({"op":"dance"})"}, "lobby"},
      {"a second hello", true, {host}, "error: this connection is in a room already"},
      {"a room's op", true, {R"({"op":"race","race":9})"}, "error: unknown race"},
      {"a start alone",
       true,
       {R"({"op":"start"})"},
       "error: a match needs two players, or start against the computer"},
      {"leave, then a room's op",
       true,
       {R"({"op":"leave"})", R"({"op":"ready","ready":true})"},
       "error: host or join a room first"},
      {"hellos past the limit", false, std::vector<std::string>(9, R"({"op":"host","v":3})"), "(closed)"},
  };
  for (const Case& c : cases) {
    Hub hub(testConfig());
    auto conn = std::make_shared<standIn>("127.0.0.1");
    ASSERT_TRUE(hub.Open(conn));
    if (c.seated) {
      hub.Message(conn, host);
      ASSERT_EQ(conn->Last(), "lobby") << c.what;
    }
    for (const std::string& text : c.sent) hub.Message(conn, text);
    EXPECT_EQ(conn->Closed() ? "(closed)" : conn->Last(), c.want) << c.what;
  }
}

// A stack whose peer connections are held up until the test lets them go (or a second has passed), and then
// fail.
class heldWebRTC : public network::WebRTC {
 public:
  base::Result<std::shared_ptr<network::Peer>> NewPeer(const std::vector<network::WebRTCServer>&) override {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(1), [&] { return released_; });
    return base::Error("no peer connection here");
  }
  void Release() {
    {
      std::scoped_lock lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST(HubTest, AnAnswerUnderWayHasLetGoOfItsConnectionWhenStopReturns) {
  // The transport stops before the hub and goes after it: a connection still held then outlives its
  // transport.
  auto stack = std::make_shared<heldWebRTC>();
  Config cfg = testConfig();
  cfg.WebRTC = stack;
  Hub hub(cfg);
  auto conn = std::make_shared<standIn>("127.0.0.1");
  ASSERT_TRUE(hub.Open(conn));
  hub.Message(conn, encoded(hello("host", "", "", 0)));
  hub.Message(conn, R"({"op":"start","bots":true})");
  ASSERT_EQ(conn->Last(), "match");
  hub.Message(conn, R"({"op":"offer","sdp":"v=0\r\n"})");
  const std::weak_ptr<standIn> held = conn;
  conn.reset();
  hub.Stop();
  EXPECT_TRUE(held.expired());
  stack->Release();
}

}  // namespace
}  // namespace corv::matchserver
