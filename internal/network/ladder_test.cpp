// The ladder client: addresses, the three fetches against a scripted HTTP server on loopback, and the
// failures a player may meet (an error status, a silent server, a body that is not the record).
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "internal/network/ladder.h"
#include "tests/loopback/loopback.h"

namespace corv::network {
namespace {

using namespace std::chrono_literals;
using grevel::task::Context;

TEST(LadderTest, APIBaseMapsTheServerAddress) {
  struct row {
    std::string in;
    std::string want;
  };
  const row rows[] = {
      {"wss://ladder.example.org/ws", "https://ladder.example.org"},
      {"ws://127.0.0.1:7420/", "http://127.0.0.1:7420"},
      {"ws://localhost:7420/ws", "http://localhost:7420"},
      {"wss://ladder.example.org/play/ws?room=AB12C", "https://ladder.example.org/play"},
      {"ws://h/wsx", "http://h/wsx"},  // does not end in /ws
      {"ws://h/ws/", "http://h/ws"},   // ends in a slash: only that goes
      {"http://h:8080/base", "http://h:8080/base"},
      {"https://h/", "https://h"},
      {"WSS://h/ws", "https://h"},
      {"ws://u@[::1]:7420/ws#top", "http://u@[::1]:7420#top"},
  };
  for (const auto& r : rows) {
    auto got = APIBase(r.in);
    ASSERT_TRUE(got.ok()) << r.in << ": " << got.error().Message();
    EXPECT_EQ(*got, r.want) << r.in;
  }
}

TEST(LadderTest, APIBaseRefusesOtherSchemesAndBadAddresses) {
  struct row {
    std::string in;
    std::string want;
  };
  const row rows[] = {
      {"ftp://h/ws", "server URL \"ftp://h/ws\" is not ws:// or wss://"},
      {"h.example.org/ws", "server URL \"h.example.org/ws\" is not ws:// or wss://"},
      {"", "server URL \"\" is not ws:// or wss://"},
      {"ws://h:7x20/ws", "parse \"ws://h:7x20/ws\": invalid port \":7x20\" after host"},
      {"://h/ws", "parse \"://h/ws\": missing protocol scheme"},
      {"ws://[::1/ws", "parse \"ws://[::1/ws\": missing ']' in host"},
      {"ws://h/w%zz", "parse \"ws://h/w%zz\": invalid URL escape \"%zz\""},
      {"ws://h/\nws", "parse \"ws://h/\\nws\": invalid control character in URL"},
  };
  for (const auto& r : rows) {
    auto got = APIBase(r.in);
    ASSERT_FALSE(got.ok()) << r.in;
    EXPECT_EQ(got.error().Message(), r.want);
  }
}

TEST(LadderTest, QueryEscapingWritesSpacesAsPlusAndHashAsPercent23) {
  EXPECT_EQ(QueryEscape("Ann Lee#0042"), "Ann+Lee%230042");
  EXPECT_EQ(QueryEscape("a&b=c/d+e~f_g.h-i"), "a%26b%3Dc%2Fd%2Be~f_g.h-i");
  EXPECT_EQ(QueryEscape("\xc3\xa9"), "%C3%A9");
  for (const std::string s : {"Ann Lee#0042", "a&b=c/d+e", "\xc3\xa9 %", ""}) {
    auto back = QueryUnescape(QueryEscape(s));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
  }
  EXPECT_FALSE(QueryUnescape("a%2").ok());
  EXPECT_FALSE(QueryUnescape("a%zz").ok());
}

TEST(LadderTest, RecordsRoundTripAndReadLeniently) {
  ProfilePage p;
  p.Profile = Profile{"Ann Lee", "0042", 1234, "Vein", 7, 12, 9, 0};
  p.History.push_back(MatchRecord{"2026-12-15T06:00:00Z", true, "Bo#0001", 1, 2, "Heartwood", 640, 24});
  auto back = DecodeProfilePage(EncodeProfilePage(p));
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_EQ(back->Profile.Name, "Ann Lee");
  EXPECT_EQ(back->Profile.Rating, 1234);
  EXPECT_EQ(back->Profile.League, "Vein");
  ASSERT_EQ(back->History.size(), 1u);
  EXPECT_EQ(back->History[0].Opponent, "Bo#0001");
  EXPECT_EQ(back->History[0].OppRace, 2);
  EXPECT_EQ(back->History[0].Delta, 24);
  EXPECT_TRUE(back->History[0].Won);

  EXPECT_EQ(EncodeServerStatus({3, 1, 2}), R"({"online":3,"queued":1,"playing":2})");
  EXPECT_EQ(
      EncodeLeaderboard({{LeaderboardEntry{1, "Ann", "0042", 1500, "Aorta", 3, 1}}}),
      R"({"entries":[{"rank":1,"name":"Ann","tag":"0042","rating":1500,"league":"Aorta","wins":3,"losses":1}]})");

  // Unknown keys are ignored; missing ones and nulls read as zero.
  auto lb =
      DecodeLeaderboard(R"({"entries":[{"rank":2,"name":"Bo","extra":[1,2]},{"rating":null}],"next":"x"})");
  ASSERT_TRUE(lb.ok()) << lb.error().Message();
  ASSERT_EQ(lb->Entries.size(), 2u);
  EXPECT_EQ(lb->Entries[0].Rank, 2);
  EXPECT_EQ(lb->Entries[0].Rating, 0);
  EXPECT_EQ(lb->Entries[1].Name, "");
  auto st = DecodeServerStatus("{}");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->Online, 0);
}

TEST(LadderTest, BodiesThatAreNotTheRecordAreErrors) {
  EXPECT_EQ(DecodeLeaderboard("[1,2]").error().Message(),
            "json: cannot read a list into the leaderboard record");
  EXPECT_EQ(DecodeLeaderboard(R"({"entries":[{"rank":"one"}]})").error().Message(),
            "json: entry \"rank\" is a string, not a whole number that fits an int");
  EXPECT_EQ(DecodeLeaderboard(R"({"entries":{"rank":1}})").error().Message(),
            "json: \"entries\" is an object, not a list");
  EXPECT_EQ(DecodeProfilePage(R"({"profile":{"rating":1e3}})").error().Message(),
            "json: profile \"rating\" is a fraction, not a whole number that fits an int");
  EXPECT_EQ(DecodeServerStatus(R"({"online":99999999999})").error().Message(),
            "json: \"online\" is a whole number, not a whole number that fits an int");
  auto bad = DecodeServerStatus("<html>");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message().rfind("json: ", 0), 0u) << bad.error().Message();
}

// ---- a scripted HTTP server on loopback ----

// Answers each request with the reply for its path (a 404 for any other), and keeps the targets it was
// asked for.
struct fakeLadder {
  loopback::Server server;
  explicit fakeLadder(std::map<std::string, loopback::Reply> replies) : server(options(std::move(replies))) {}
  static loopback::ServerOptions options(std::map<std::string, loopback::Reply> replies) {
    loopback::ServerOptions o;
    o.HTTP = std::move(replies);
    return o;
  }
  std::string Address() const { return "ws://127.0.0.1:" + std::to_string(server.Port()) + "/ws"; }
  std::vector<std::string> Targets() { return server.Targets(); }
};

TEST(LadderTest, FetchesAskForTheirPathsAndReadTheRecords) {
  fakeLadder server({
      {"/api/leaderboard",
       {200, R"({"entries":[{"rank":1,"name":"Ann","tag":"0042","rating":1530,"league":"Aorta",)"
             R"("wins":6,"losses":1},{"rank":2,"name":"Bo","tag":"0001","rating":1400}]})"}},
      {"/api/profile",
       {200, R"({"profile":{"name":"Ann Lee","tag":"0042","placementLeft":2},)"
             R"("history":[{"at":"2026-12-15T06:00:00Z","won":true,"delta":24}]})"}},
      {"/api/status", {200, R"({"online":5,"queued":1,"playing":4})"}},
  });
  const Context ctx = Context::Background();
  auto [entries, err] = FetchLeaderboard(ctx, server.Address(), 100);
  ASSERT_TRUE(err.ok()) << err.error().Message();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].League, "Aorta");
  EXPECT_EQ(entries[1].Rating, 1400);

  auto page = FetchProfile(ctx, server.Address(), "Ann Lee#0042");
  ASSERT_TRUE(page.ok()) << page.error().Message();
  EXPECT_EQ(page->Profile.PlacementLeft, 2);
  ASSERT_EQ(page->History.size(), 1u);
  EXPECT_EQ(page->History[0].Delta, 24);

  auto status = FetchStatus(ctx, server.Address());
  ASSERT_TRUE(status.ok()) << status.error().Message();
  EXPECT_EQ(status->Playing, 4);

  EXPECT_EQ(server.Targets(),
            (std::vector<std::string>{"/api/leaderboard?limit=100", "/api/profile?player=Ann+Lee%230042",
                                      "/api/status"}));
}

TEST(LadderTest, AnErrorStatusOrAnOddBodyGivesItsErrorAndAnEmptyResult) {
  fakeLadder server({
      {"/api/profile", {200, R"(["not","a","page"])"}},
      {"/api/status", {500, "{}"}},
  });
  const Context ctx = Context::Background();
  auto [entries, err] = FetchLeaderboard(ctx, server.Address(), 100);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Message(), "server said 404 Not Found");
  EXPECT_TRUE(entries.empty());

  auto page = FetchProfile(ctx, server.Address(), "Nobody#0000");
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().Message(), "json: cannot read a list into the profile page record");

  auto status = FetchStatus(ctx, server.Address());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "server said 500 Internal Server Error");

  auto bad = FetchStatus(ctx, "gopher://127.0.0.1/ws");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "server URL \"gopher://127.0.0.1/ws\" is not ws:// or wss://");
}

TEST(LadderTest, ASilentServerTimesOutAndAClosedPortIsUnreachable) {
  // A listening socket that nobody accepts from: the kernel completes the connection, nothing answers.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string silent = "ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/ws";

  LadderOptions quick;
  quick.Timeout = 200ms;
  auto status = FetchStatus(Context::Background(), silent, quick);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "cannot reach the server: context deadline exceeded");
  EXPECT_TRUE(status.error().Is(grevel::task::DeadlineExceeded()));

  // The caller's own cancel ends the wait the same way.
  auto [ctx, cancel] = grevel::task::WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto page = FetchProfile(ctx, silent, "Ann#0042");
  canceller.join();
  ASSERT_FALSE(page.ok());
  EXPECT_TRUE(page.error().Is(grevel::task::Canceled())) << page.error().Message();
  EXPECT_EQ(page.error().Message().rfind("cannot reach the server: ", 0), 0u);
  ::close(fd);

  // The same port with nobody listening any more.
  auto refused = FetchStatus(Context::Background(), silent, quick);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Message().rfind("cannot reach the server: connect 127.0.0.1:", 0), 0u)
      << refused.error().Message();
  EXPECT_FALSE(refused.error().Is(grevel::task::DeadlineExceeded()));
}

}  // namespace
}  // namespace corv::network
