// The match server's lobby, spoken to by the game's own Session (and by a bare WebSocket where a test needs
// to say what the game never says) over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "grevel/task/ticker.h"
#include "internal/matchserver/faulty_link_test.h"
#include "internal/matchserver/hub.h"
#include "internal/matchserver/listener.h"
#include "internal/matchserver/server_testing.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::Lobby;
using network::LobbyMsg;

TEST(LobbyTest, HostJoinRaceReadyStartThenBothLink) {
  testServer srv;
  auto a = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 1); });
  ASSERT_TRUE(a) << dialErr;
  const Lobby la = a->Lobby();
  EXPECT_EQ(la.Code.size(), 8u);
  EXPECT_EQ(la.Code.find_first_of("0O1I"), std::string::npos) << la.Code;
  EXPECT_TRUE(la.Host);
  EXPECT_EQ(la.Slot, 0);
  // The code is typed by a person: spaces and lower case are forgiven.
  auto b = dial(srv, "  Bo  Ek ", [&](const network::Dialer& d) {
    std::string code = " " + la.Code + " ";
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return d.Join(bg(), srv.URL(), 0, code);
  });
  ASSERT_TRUE(b) << dialErr;
  EXPECT_FALSE(b->Lobby().Host);
  EXPECT_EQ(b->Lobby().Slot, 1);
  ASSERT_TRUE(waitLobby(*a, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Taken; }));
  EXPECT_EQ(a->Lobby().Seats[1].Name, "Bo Ek");
  EXPECT_TRUE(a->Lobby().Seats[1].Connected);

  ASSERT_TRUE(b->SetRace(2).ok());
  ASSERT_TRUE(a->SetReady(true).ok());
  ASSERT_TRUE(waitLobby(
      *b, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[0].Ready && l.Seats[1].Race == 2; }));
  // Not everyone is ready yet; a guest may not start at all.
  ASSERT_TRUE(a->Start(true).ok());
  ASSERT_TRUE(waitLobby(*a, [](const Lobby& l) { return l.Err == "every player must be ready"; }));
  ASSERT_TRUE(b->SetReady(true).ok());
  ASSERT_TRUE(b->Start(true).ok());
  ASSERT_TRUE(waitLobby(*b, [](const Lobby& l) { return l.Err == "only the host can start the match"; }));
  ASSERT_TRUE(waitLobby(*a, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Ready; }));
  ASSERT_TRUE(a->Start(true).ok());

  ASSERT_TRUE(waitLobby(*a, [](const Lobby& l) { return l.Started; }));
  ASSERT_TRUE(waitLobby(*b, [](const Lobby& l) { return l.Started; }));
  const Lobby ma = a->Lobby(), mb = b->Lobby();
  EXPECT_FALSE(ma.Match.Map.empty());
  EXPECT_EQ(ma.Match.Map, mb.Match.Map);
  EXPECT_EQ(ma.Match.Seed, mb.Match.Seed);
  EXPECT_EQ(ma.Match.Slot, 0);
  EXPECT_EQ(mb.Match.Slot, 1);
  ASSERT_EQ(ma.Match.Races.size(), 2u);
  EXPECT_EQ(static_cast<int>(ma.Match.Races[0]), 1);
  EXPECT_EQ(static_cast<int>(ma.Match.Races[1]), 2);

  // Each session links its game on its own; the host answers, sees both linked and counts down.
  ASSERT_TRUE(waitLobby(
      *a, [](const Lobby& l) { return l.Linked; }, 40s))
      << a->Lobby().Link;
  ASSERT_TRUE(waitLobby(
      *b, [](const Lobby& l) { return l.Linked; }, 40s))
      << b->Lobby().Link;
  EXPECT_EQ(a->Lobby().Status, "Both players connected — the match begins in 1 s");
  // Views arrive once the loop runs, and the mirrors were made with the server's node IDs.
  ASSERT_TRUE(
      waitFor([&] { return a->Client->SinceLastView() > 0s && b->Client->SinceLastView() > 0s; }, 30s));
  std::vector<uint64_t> serverNodes, mirrorNodes;
  ASSERT_TRUE(srv.hub->ReadMatchWorld(ma.Code, [&](const world::World& w) {
    for (const auto& [id, n] : w.Nodes) serverNodes.push_back(id);
  }));
  a->Client->ReadWorld([&](const world::World* w) {
    ASSERT_NE(w, nullptr);
    for (const auto& [id, n] : w->Nodes) mirrorNodes.push_back(id);
  });
  EXPECT_FALSE(serverNodes.empty());
  EXPECT_EQ(serverNodes, mirrorNodes);

  // Leaving concedes.
  b->Leave();
  ASSERT_TRUE(waitLobby(*a, [](const Lobby& l) { return l.Over; }));
  EXPECT_EQ(a->Lobby().Winner, 0);
  EXPECT_FALSE(a->Lobby().Draw);
  a->Close();
}

TEST(LobbyTest, HellosThatAreRefused) {
  testServer srv;
  auto host = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  ASSERT_TRUE(host) << dialErr;
  const std::string code = host->Lobby().Code;
  auto guest = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 0, code); });
  ASSERT_TRUE(guest) << dialErr;

  struct Case {
    const char* what;
    std::string name;
    std::function<base::Result<std::shared_ptr<network::Session>>(const network::Dialer&)> hello;
    std::string want;
  };
  const Case cases[] = {
      {"bad characters", "Ann!", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); },
       "names use letters, digits, spaces, - _ and ."},
      {"too long", "Annabel Lee Smithson",
       [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); }, "names are 2 to 16 characters"},
      {"unknown code", "Cy", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 0, "ZZZZZ"); },
       "there is no room with that code"},
      {"full room", "Cy", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 0, code); },
       "that room is full"},
      {"ranked queue", "Cy", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 0); },
       "the ranked queue is not open on this server yet"},
      {"unknown race", "Cy", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 7); },
       "unknown race"},
  };
  for (const Case& c : cases) {
    auto s = c.hello(dialer(c.name));
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_TRUE(network::IsRefusal(s.error())) << c.what;
    EXPECT_EQ(s.error().Message(), c.want) << c.what;
  }
  // An empty name is allowed.
  auto anon = dial(srv, "", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  EXPECT_TRUE(anon) << dialErr;

  // What the game never sends: another protocol version.
  rawClient raw(srv.port());
  raw.Send(R"({"op":"host","v":3,"race":0,"slot":0,"winner":0})");
  const LobbyMsg r = raw.Read();
  EXPECT_EQ(r.Op, "error");
  EXPECT_EQ(r.Msg, "this server speaks protocol version 4; update the game");
  raw.Send("not json");
  EXPECT_EQ(raw.Read().Op, "error");
  raw.Send(R"({"op":"start","race":0,"slot":0,"winner":0})");
  EXPECT_EQ(raw.Read().Msg, "host or join a room first");
}

TEST(LobbyTest, ADroppedConnectionRejoinsItsSeatOnlyWithItsToken) {
  testServer srv;
  auto host = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  ASSERT_TRUE(host) << dialErr;
  const std::string code = host->Lobby().Code;

  std::string token;
  {
    rawClient guest(srv.port());
    guest.Send(network::EncodeLobbyMsg(hello("join", code, "", 2)));
    const LobbyMsg j = guest.Read();
    ASSERT_EQ(j.Op, "joined") << j.Msg;
    EXPECT_EQ(j.Slot, 1);
    EXPECT_EQ(j.Token.size(), 32u);  // 128 bits
    token = j.Token;
  }  // dropped
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) {
    return l.Seats.size() == 2 && l.Seats[1].Taken && !l.Seats[1].Connected;
  }));

  rawClient thief(srv.port());
  std::string wrong = token;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  thief.Send(network::EncodeLobbyMsg(hello("rejoin", code, wrong, 0)));
  const LobbyMsg refused = thief.Read();
  EXPECT_EQ(refused.Op, "error");
  EXPECT_EQ(refused.Msg, "that room has gone, or the seat is not yours");

  rawClient back(srv.port());
  back.Send(network::EncodeLobbyMsg(hello("rejoin", code, token, 0)));
  const LobbyMsg j = back.Read();
  ASSERT_EQ(j.Op, "joined") << j.Msg;
  EXPECT_EQ(j.Slot, 1);
  EXPECT_FALSE(j.Host);
  EXPECT_EQ(j.Token, token);
  const LobbyMsg seats = back.Read();
  ASSERT_EQ(seats.Op, "lobby");
  ASSERT_EQ(seats.Seats.size(), 2u);
  EXPECT_EQ(seats.Seats[1].Race, 2) << "the seat keeps its race";
  EXPECT_TRUE(seats.Seats[1].Connected);
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Connected; }));

  // Once started, a rejoin gets the match again.
  back.Send(R"({"op":"ready","ready":true,"race":0,"slot":0,"winner":0})");
  ASSERT_TRUE(host->SetReady(true).ok());
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Ready; }));
  ASSERT_TRUE(host->Start(true).ok());
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Started; }));
  back.Close();
  rawClient again(srv.port());
  again.Send(network::EncodeLobbyMsg(hello("rejoin", code, token, 0)));
  EXPECT_EQ(again.Read().Op, "joined");
  EXPECT_EQ(again.Read().Op, "lobby");
  const LobbyMsg m = again.Read();
  ASSERT_EQ(m.Op, "match");
  ASSERT_TRUE(m.Match.has_value());
  EXPECT_EQ(m.Match->Slot, 1);
  EXPECT_EQ(m.Match->Seed, host->Lobby().Match.Seed);
}

TEST(LobbyTest, StartAgainstTheComputer) {
  testServer srv;
  auto host = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  ASSERT_TRUE(host) << dialErr;
  ASSERT_TRUE(host->StartVsBots(2).ok());
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Started; }));
  const Lobby l = host->Lobby();
  ASSERT_EQ(l.Seats.size(), 2u);
  EXPECT_TRUE(l.Seats[1].Bot);
  EXPECT_TRUE(l.Seats[1].Taken);
  EXPECT_EQ(l.Seats[1].Difficulty, 2);
  EXPECT_EQ(l.Match.Races.size(), 2u);
  // Only the human links; the countdown follows.
  ASSERT_TRUE(waitLobby(
      *host, [](const Lobby& l) { return l.Linked; }, 40s))
      << host->Lobby().Link;
  ASSERT_TRUE(waitFor([&] { return host->Client->SinceLastView() > 0s; }, 30s));
}

TEST(LobbyTest, ABotLevelOutsideTheThreePlaysMedium) {
  Config cfg = testConfig();
  // Every case hosts from 127.0.0.1, and its match keeps its room open.
  cfg.RoomsPerAddress = 8;
  cfg.MatchesPerAddress = 8;
  testServer srv(cfg);
  struct Case {
    int asked, seated;
  };
  int n = 0;
  for (const Case c : {Case{-1, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{5, 0}}) {
    SCOPED_TRACE(c.asked);
    rawClient a(srv.port());
    LobbyMsg h = hello("host", "", "", 0);
    h.Key = "raw-key-" + std::to_string(++n);
    a.Send(network::EncodeLobbyMsg(h));
    ASSERT_EQ(a.Read().Op, "joined");
    ASSERT_EQ(a.Read().Op, "lobby");
    a.Send(R"({"op":"start","bots":true,"difficulty":)" + std::to_string(c.asked) + "}");
    const LobbyMsg l = a.Read();
    ASSERT_EQ(l.Op, "lobby");
    ASSERT_EQ(l.Seats.size(), 2u);
    EXPECT_TRUE(l.Seats[1].Bot);
    EXPECT_EQ(l.Seats[1].Difficulty, c.seated);
  }
}

TEST(LobbyTest, AMatchNobodyLinksIsCalledOff) {
  Config cfg = testConfig();
  cfg.LinkWait = 300ms;
  testServer srv(cfg);
  rawClient a(srv.port());
  a.Send(network::EncodeLobbyMsg(hello("host", "", "", 0)));
  ASSERT_EQ(a.Read().Op, "joined");
  ASSERT_EQ(a.Read().Op, "lobby");
  a.Send(R"({"op":"start","bots":true,"race":0,"slot":0,"winner":0})");
  EXPECT_EQ(a.Read().Op, "lobby");
  EXPECT_EQ(a.Read().Op, "match");
  const LobbyMsg c = a.Read();
  EXPECT_EQ(c.Op, "cancelled");
  EXPECT_EQ(c.Msg, "A player did not connect in time, so the match was called off");
  EXPECT_TRUE(waitFor([&] { return srv.hub->Stats().Rooms == 0; }, 10s));
}

// A second front for the same hub on the IPv6 loopback address: its clients come from another address.
std::unique_ptr<Listener> listenOnV6(const testServer& srv) {
  ListenOptions o;
  o.Host = "::1";
  o.Port = 0;
  auto l = Listener::Start(srv.hub, o);
  return l.ok() ? std::move(*l) : nullptr;
}

// What the host of a fresh connection hears: "joined" (and the code), or the refusal.
LobbyMsg hostOn(rawClient& c) {
  c.Send(network::EncodeLobbyMsg(hello("host", "", "", 0)));
  const LobbyMsg m = c.Read();
  if (m.Op == "joined") {
    EXPECT_EQ(c.Read().Op, "lobby");
  }
  return m;
}

TEST(LobbyTest, HostsThatHangUpFreeTheirRoomsAndOneAddressHoldsOnlyAFew) {
  Config cfg = testConfig();
  cfg.MaxRooms = 6;
  cfg.RoomsPerAddress = 3;
  cfg.RoomLeft = 100ms;
  testServer srv(cfg);
  // Far more hang-ups than there are rooms: a room nobody joined goes once its host has had the time to
  // take it back.
  for (int i = 0; i < 3 * cfg.MaxRooms; ++i) {
    rawClient c(srv.port());
    ASSERT_EQ(hostOn(c).Op, "joined") << "hang-up " << i;
    c.Close();
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Rooms == 0; }, 5s)) << "hang-up " << i;
  }

  // A room somebody joined stays for its guest when the host goes.
  {
    rawClient host(srv.port());
    const LobbyMsg j = hostOn(host);
    ASSERT_EQ(j.Op, "joined");
    rawClient guest(srv.port());
    guest.Send(network::EncodeLobbyMsg(hello("join", j.Code, "", 1)));
    ASSERT_EQ(guest.Read().Op, "joined");
    ASSERT_EQ(guest.Read().Op, "lobby");
    host.Close();
    const LobbyMsg seats = guest.Read();
    ASSERT_EQ(seats.Op, "lobby");
    ASSERT_EQ(seats.Seats.size(), 2u);
    EXPECT_TRUE(seats.Seats[0].Taken);
    EXPECT_FALSE(seats.Seats[0].Connected);
    EXPECT_EQ(srv.hub->Stats().Rooms, 1);
    // Once the guest leaves it too, the room is one its host left and nobody is in.
    guest.Send(R"({"op":"leave","race":0,"slot":0,"winner":0})");
    EXPECT_TRUE(waitFor([&] { return srv.hub->Stats().Rooms == 0; }, 5s)) << "the room outlived both";
  }

  // One address holds a few rooms at once; the game shows why it may not open another.
  std::vector<std::unique_ptr<rawClient>> held;
  for (int i = 0; i < cfg.RoomsPerAddress; ++i) {
    held.push_back(std::make_unique<rawClient>(srv.port()));
    ASSERT_EQ(hostOn(*held.back()).Op, "joined");
  }
  auto refused = dialer("Ann").Host(bg(), srv.URL(), 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(network::IsRefusal(refused.error()));
  EXPECT_EQ(refused.error().Message(), "too many rooms are open from your address; close one and try again");
  held.front()->Close();
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Rooms == cfg.RoomsPerAddress - 1; }, 5s));
  auto ann = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  EXPECT_TRUE(ann) << dialErr;

  // Another address is not held by the first one's rooms.
  auto v6 = listenOnV6(srv);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback here: the second address is not tried";
  rawClient other(v6->Port(), 0, "::1");
  EXPECT_EQ(hostOn(other).Op, "joined");
}

TEST(LobbyTest, WrongRoomCodesAreHeldToAFewAConnectionAndOneInAWhileAnAddress) {
  // At the program's own allowance, guessing one room of a full server from one address takes years (from
  // a whole IPv6 site too: see SourcesTest).
  const Config defaults;
  const double codes = 1099511627776.0;  // 32^8
  EXPECT_GT(codes / defaults.MaxRooms * std::chrono::duration<double>(defaults.JoinMissEvery).count(),
            100 * 365 * 24 * 3600.0);

  grevel::task::ManualTime clock;
  Config cfg = testConfig();
  cfg.Time = &clock;  // the allowance refills on the test's clock
  cfg.JoinMissesPerConnection = 3;
  cfg.JoinMissesPerAddress = 7;
  cfg.JoinMissEvery = 6s;
  testServer srv(cfg);
  rawClient owner(srv.port());
  const LobbyMsg room = hostOn(owner);
  ASSERT_EQ(room.Op, "joined");
  const std::string held = "too many wrong room codes; wait a minute and try again";
  // No code holds a 0 or an O: these name no room.
  const auto miss = [&](rawClient& c) {
    c.Send(network::EncodeLobbyMsg(hello("join", "00000", "", 0)));
    return c.Read().Msg;
  };
  const auto join = [&](rawClient& c) {
    c.Send(network::EncodeLobbyMsg(hello("join", room.Code, "", 0)));
    return c.Read();
  };

  // A connection gets three wrong codes; then not even the right one is looked up.
  rawClient first(srv.port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(miss(first), "there is no room with that code") << i;
  EXPECT_EQ(join(first).Msg, held);
  // The address gets seven in all, over any number of connections.
  rawClient second(srv.port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(miss(second), "there is no room with that code") << i;
  rawClient third(srv.port());
  EXPECT_EQ(miss(third), "there is no room with that code");
  EXPECT_EQ(join(third).Msg, held);
  // The game shows the refusal as it stands.
  auto refused = dialer("Bo").Join(bg(), srv.URL(), 0, room.Code);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(network::IsRefusal(refused.error()));
  EXPECT_EQ(refused.error().Message(), held);

  // One more try each JoinMissEvery, and no sooner.
  clock.Advance(5900ms);
  EXPECT_EQ(miss(third), held);
  clock.Advance(100ms);
  EXPECT_EQ(miss(third), "there is no room with that code");
  EXPECT_EQ(miss(third), held);
  // Once earned, a try that finds the room gets in.
  clock.Advance(6s);
  rawClient fourth(srv.port());
  const LobbyMsg in = join(fourth);
  EXPECT_EQ(in.Op, "joined") << in.Msg;
  EXPECT_EQ(in.Slot, 1);

  // Another address has its own allowance.
  auto v6 = listenOnV6(srv);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback here: the second address is not tried";
  rawClient other(v6->Port(), 0, "::1");
  EXPECT_EQ(miss(other), "there is no room with that code");
  EXPECT_EQ(join(other).Msg, "that room is full");
}

TEST(LobbyTest, AnOfferTooSoonAfterTheLastIsToldWhenToOfferAgain) {
  testServer srv;
  rawClient a(srv.port());
  ASSERT_EQ(hostOn(a).Op, "joined");
  a.Send(R"({"op":"start","bots":true,"race":0,"slot":0,"winner":0})");
  ASSERT_EQ(a.Read().Op, "lobby");
  ASSERT_EQ(a.Read().Op, "match");
  // The first offer is taken (a description that does not parse still spends the player's turn).
  const auto offer = [&] { a.Send(R"({"op":"offer","race":0,"sdp":"v=0\r\n","slot":0,"winner":0})"); };
  // Refused once the match has started: its reply marks the end of the replies to the offers before it.
  const auto mark = [&] { a.Send(R"({"op":"race","race":1,"slot":0,"winner":0})"); };
  const auto start = std::chrono::steady_clock::now();
  offer();
  offer();
  mark();
  const LobbyMsg r = a.Read();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(r.Op, "retry") << r.Msg;
  EXPECT_EQ(a.Read().Msg, "the match has started");
  EXPECT_LE(r.Ms, 2000);
  EXPECT_GE(r.Ms, std::max<int64_t>(1, 2000 - elapsed.count()));
  // Offered when told, it is taken: no second "retry" (and this description gets no answer).
  std::this_thread::sleep_for(std::chrono::milliseconds(r.Ms));
  offer();
  offer();
  mark();
  const LobbyMsg again = a.Read();
  ASSERT_EQ(again.Op, "retry") << again.Msg;
  EXPECT_GT(again.Ms, 1000);
  EXPECT_EQ(a.Read().Msg, "the match has started");
}

TEST(LobbyTest, ARelinkRightAfterAFastFailureCompletesWithinThreeSeconds) {
  testServer srv;
  auto stack = std::make_shared<faultyWebRTC>(network::LoopbackWebRTC());
  network::Dialer d = dialer("Ann");
  d.WebRTC = stack;
  auto host = d.Host(bg(), srv.URL(), 0);
  ASSERT_TRUE(host.ok()) << host.error().Message();
  // The host answers the first offer; the link fails at once; the game offers again at its next look.
  stack->FailNextAnswer();
  ASSERT_TRUE((*host)->StartVsBots(0).ok());
  ASSERT_TRUE(waitLobby(
      **host, [](const Lobby& l) { return l.Online; }, 40s))
      << (*host)->Lobby().Link;
  const auto linkedAt = std::chrono::steady_clock::now();
  const auto failedAt = stack->FailedAt();
  ASSERT_TRUE(failedAt);
  EXPECT_LT(linkedAt - *failedAt, 3s)
      << std::chrono::duration_cast<std::chrono::milliseconds>(linkedAt - *failedAt).count() << " ms";
  EXPECT_EQ(stack->Peers(), 2) << "the second attempt should have waited and offered again, not given up";
  (*host)->Close();
}

}  // namespace
}  // namespace corv::matchserver
