// The lobby's transport under abuse, over loopback: clients that never read, that hold connections
// without saying anything, that trickle a message; and the ladder's reads, which must not hold up the
// lobby however slow the database is.
#include <utility>  // before any Boost header (C++20)

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/listener.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::Lobby;
using network::LobbyMsg;
using Clock = std::chrono::steady_clock;

// One lobby round trip on a fresh connection: a room hosted and "joined" back.
void roundTrip(const testServer& srv) {
  rawClient c(srv.port());
  ASSERT_TRUE(c.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  const LobbyMsg j = c.Read();
  EXPECT_EQ(j.Op, "joined") << j.Msg;
}

// Every message below earns an error reply that the client never reads: its queue overflows while a
// write is in flight, and the server drops it without touching what that write still owns.
TEST(ListenerTest, AClientThatFloodsAndNeverReadsIsDroppedAndTheServerPlaysOn) {
  testServer srv;
  for (int round = 0; round < 3; ++round) {
    rawClient flood(srv.port(), 4096);
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 1; }, 10s));
    int sent = 0;
    const auto end = Clock::now() + 20s;
    while (sent < 200000 && Clock::now() < end && flood.Send("not json")) ++sent;
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s)) << "after " << sent << " messages";
    roundTrip(srv);
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s));
  }
}

TEST(ListenerTest, ASlowReadingHostIsDroppedWhileItsGuestFloodsReadyToggles) {
  testServer srv;
  for (int round = 0; round < 3; ++round) {
    rawClient host(srv.port(), 4096);
    ASSERT_TRUE(host.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
    const LobbyMsg j = host.Read();
    ASSERT_EQ(j.Op, "joined") << j.Msg;
    auto guest = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 0, j.Code); });
    ASSERT_TRUE(guest) << dialErr;
    auto hostGone = [](const Lobby& l) { return l.Seats.size() == 2 && !l.Seats[0].Connected; };
    int toggles = 0;
    const auto end = Clock::now() + 30s;
    while (toggles < 200000 && Clock::now() < end && !(toggles % 64 == 0 && hostGone(guest->Lobby()))) {
      if (!guest->SetReady(toggles % 2 == 0).ok()) std::this_thread::sleep_for(5ms);
      ++toggles;
    }
    ASSERT_TRUE(waitLobby(*guest, hostGone, 10s)) << "after " << toggles << " toggles";
    // The guest plays on in its room.
    ASSERT_TRUE(guest->SetRace(2).ok());
    EXPECT_TRUE(waitLobby(*guest, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Race == 2; }, 10s));
    roundTrip(srv);
    guest->Close();
  }
}

}  // namespace
}  // namespace corv::matchserver
