// Starting a private room of two: the host's Start is its readiness (the host's page has no Ready of its
// own), and every other player must have said "ready". Spoken to the hub directly, as the game speaks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

// A hub with a room that host opened and guest joined, each from an address of its own.
struct roomOfTwo {
  std::shared_ptr<Hub> hub = std::make_shared<Hub>(testConfig());
  std::shared_ptr<standIn> host = std::make_shared<standIn>("10.7.0.1");
  std::shared_ptr<standIn> guest = std::make_shared<standIn>("10.7.0.2");

  roomOfTwo() {
    EXPECT_TRUE(hub->Open(host));
    EXPECT_TRUE(hub->Open(guest));
    network::LobbyMsg h = hello("host", "", "", 0);
    h.Name = "Mira";
    h.Key = "key-mira";
    hub->Message(host, network::EncodeLobbyMsg(h));
    const std::vector<network::LobbyMsg> got = host->Got();
    EXPECT_FALSE(got.empty());
    const std::string code = got.empty() ? "" : got.front().Code;
    network::LobbyMsg j = hello("join", code, "", 2);
    j.Name = "Tovek";
    j.Key = "key-tovek";
    hub->Message(guest, network::EncodeLobbyMsg(j));
    EXPECT_TRUE(heard(*guest, "joined")) << guest->Last();
  }
  ~roomOfTwo() { hub->Stop(); }

  static void ready(Hub& hub, const std::shared_ptr<standIn>& who, bool ready) {
    hub.Message(who, ready ? R"({"op":"ready","ready":true})" : R"({"op":"ready","ready":false})");
  }
  // The host presses Start; what it hears last.
  std::string start() {
    hub->Message(host, R"({"op":"start"})");
    return host->Last();
  }
};

TEST(RoomStartTest, TheHostsStartIsItsReadinessAndTheGuestMustBeReady) {
  const std::string refused = "error: every player must be ready";
  struct Case {
    const char* what;
    bool hostSaysReady;
    std::vector<bool> guestSays;  // the guest's "ready" messages, in order
    std::string want;             // what the host hears on Start
  };
  const Case cases[] = {
      {"the guest said ready, the host never did (as the game plays it)", false, {true}, "match"},
      {"both said ready", true, {true}, "match"},
      {"nobody said ready", false, {}, refused},
      {"only the host said ready", true, {}, refused},
      {"the guest took its ready back", false, {true, false}, refused},
      {"the guest took it back and gave it again", false, {true, false, true}, "match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    roomOfTwo r;
    if (c.hostSaysReady) roomOfTwo::ready(*r.hub, r.host, true);
    for (const bool g : c.guestSays) roomOfTwo::ready(*r.hub, r.guest, g);
    EXPECT_EQ(r.start(), c.want);
    // Both players hear the start; a refusal goes to the host alone.
    EXPECT_EQ(heard(*r.guest, "match"), c.want == "match") << r.guest->Last();
  }
}

TEST(RoomStartTest, ARefusalComesAgainAtEveryStartUntilTheGuestIsReady) {
  roomOfTwo r;
  for (int i = 0; i < 3; ++i) {
    const size_t before = r.host->Got().size();
    EXPECT_EQ(r.start(), "error: every player must be ready") << "Start " << i + 1;
    EXPECT_EQ(r.host->Got().size(), before + 1) << "Start " << i + 1;
  }
  roomOfTwo::ready(*r.hub, r.guest, true);
  EXPECT_EQ(r.start(), "match");
  EXPECT_EQ(r.guest->Last(), "match");
  // Only the host starts; once started, Start is refused with its own reason.
  r.hub->Message(r.guest, R"({"op":"start"})");
  const std::vector<network::LobbyMsg> got = r.guest->Got();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().Op, "error");
  EXPECT_EQ(got.back().Msg, "the match has started");
}

}  // namespace
}  // namespace corv::matchserver
