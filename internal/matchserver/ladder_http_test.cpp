// The ladder's HTTP answers, in process: paths, methods, the limit's clamp and unknown players; and the
// reader's queue, shared out by network, under a flood from many loopback addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "internal/matchserver/gated_ladder_test.h"
#include "internal/matchserver/ladder_http.h"
#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store_cases_test.h"
#include "tests/timescale.h"

namespace corv::matchserver {
namespace {

struct ladderFixture : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<Store> store;
  StatusFunc status = [] { return network::ServerStatus{7, 2, 4}; };

  void SetUp() override {
    char tmpl[] = "/tmp/corv-ladder-XXXXXX";
    dir = mkdtemp(tmpl);
    auto s = Store::Open("sqlite:" + (dir / "ladder.db").string());
    ASSERT_TRUE(s.ok()) << s.error().Message();
    store = std::move(*s);
    // Six players past their placement: each beats the next one five times.
    std::vector<PlayerRecord> p;
    for (int i = 0; i < 7; ++i)
      p.push_back(*store->Player(i == 0 ? "Ann Lee" : "P" + std::to_string(i), KeyHash(std::to_string(i))));
    for (int i = 0; i < 6; ++i) {
      RankedResult r;
      r.Player[0] = p[i].ID;
      r.Player[1] = p[i + 1].ID;
      r.Winner = 0;
      r.Map = "Heartwood";
      r.At = "2026-12-15T06:00:00Z";
      for (int k = 0; k < 5; ++k) ASSERT_TRUE(store->Record(r).ok());
    }
    annTag = p[0].Tag;
  }
  void TearDown() override {
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  HTTPAnswer get(std::string_view target, std::string_view method = "GET") {
    return ServeLadder(*store, status, method, target);
  }
  std::string annTag;
};

TEST_F(ladderFixture, PathsMethodsAndLimits) {
  struct row {
    std::string target;
    int status;
    size_t entries;  // for 200 on the leaderboard
  };
  const row rows[] = {
      {"/api/leaderboard?limit=3", 200, 3},
      {"/api/leaderboard", 200, 7},
      {"/api/leaderboard?limit=0", 200, 1},
      {"/api/leaderboard?limit=-5", 200, 1},
      {"/api/leaderboard?limit=100000000000000000000", 200, 7},
      {"/api/leaderboard?limit=abc", 400, 0},
      {"/api/leaderboard?limit=3x", 400, 0},
      {"/api/leaderboards", 404, 0},
      {"/api/", 404, 0},
      {"/api/status", 200, 0},
  };
  for (const row& r : rows) {
    const HTTPAnswer a = get(r.target);
    EXPECT_EQ(a.Status, r.status) << r.target << ": " << a.Body;
    EXPECT_EQ(a.ContentType, "application/json");
    if (r.status == 200 && r.entries > 0) {
      auto l = network::DecodeLeaderboard(a.Body);
      ASSERT_TRUE(l.ok()) << a.Body;
      EXPECT_EQ(l->Entries.size(), r.entries) << r.target;
    }
  }
  EXPECT_EQ(get("/api/status").Body, R"({"online":7,"queued":2,"playing":4})");
  EXPECT_EQ(get("/api/status", "POST").Status, 405);
  EXPECT_EQ(get("/api/leaderboard", "HEAD").Status, 405);
}

TEST_F(ladderFixture, ProfilesByNameAndTag) {
  const HTTPAnswer a = get("/api/profile?player=" + network::QueryEscape("Ann Lee#" + annTag));
  ASSERT_EQ(a.Status, 200) << a.Body;
  auto page = network::DecodeProfilePage(a.Body);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->Profile.Name, "Ann Lee");
  EXPECT_EQ(page->Profile.Rank, 1);
  EXPECT_EQ(page->Profile.Wins, 5);
  EXPECT_EQ(page->History.size(), 5u);
  EXPECT_EQ(page->History[0].Opponent.rfind("P1#", 0), 0u);

  EXPECT_EQ(get("/api/profile?player=Ann+Lee%23" + std::string(annTag == "9999" ? "0000" : "9999")).Status,
            404);
  EXPECT_EQ(get("/api/profile?player=Ann+Lee").Status, 404);
  EXPECT_EQ(get("/api/profile?player=").Status, 400);
  EXPECT_EQ(get("/api/profile").Status, 400);
  EXPECT_EQ(get("/api/profile?player=%zz").Status, 400);
}

// An engine whose queries fail once the test says the database is down.
class downEngine : public SQLEngine {
 public:
  explicit downEngine(std::unique_ptr<SQLEngine> inner) : inner_(std::move(inner)) {}
  base::Result<void> Exec(const std::string& sql) override { return inner_->Exec(sql); }
  base::Result<void> Prepare(const std::string& name, const std::string& sql) override {
    return inner_->Prepare(name, sql);
  }
  base::Result<std::vector<Row>> Query(const std::string& name, const std::vector<Value>& params) override {
    if (Down) return base::Error(Why);
    return inner_->Query(name, params);
  }
  bool Postgres() const override { return inner_->Postgres(); }

  std::atomic<bool> Down{false};
  std::string Why = "the database has gone away";

 private:
  std::unique_ptr<SQLEngine> inner_;
};

TEST_F(ladderFixture, AStoreThatIsDownIsLoggedOnceHoweverOftenItIsAsked) {
  auto raw = OpenSQLite((dir / "ladder.db").string());
  ASSERT_TRUE(raw.ok()) << raw.error().Message();
  auto engine = std::make_unique<downEngine>(std::move(*raw));
  downEngine* db = engine.get();
  auto st = Store::Open(std::move(engine));
  ASSERT_TRUE(st.ok()) << st.error().Message();
  db->Down = true;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(
        ServeLadder(**st, status, "GET", i % 2 ? "/api/leaderboard" : "/api/profile?player=P1%231234").Status,
        500);
  }
  db->Why = "the disk is full";
  EXPECT_EQ(ServeLadder(**st, status, "GET", "/api/leaderboard").Status, 500);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log.substr(0, 1000);
  EXPECT_NE(log.find("ladder: the disk is full (the failure before it came 499 more times)"),
            std::string::npos)
      << log.substr(0, 1000);
}

// One plain HTTP GET of target on the server at 127.0.0.1:port, coming from the loopback address source:
// the answer's status, 0 when the connection failed or closed unanswered.
int getFrom(uint16_t port, const std::string& target, const std::string& source) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  timeval limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  int status = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string got;
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[512];
      while (got.find("\r\n") == std::string::npos) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
    }
    // "HTTP/1.1 200 OK"
    if (got.size() > 12 && got.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(got.c_str() + 9);
  }
  close(fd);
  return status;
}

// A flood of ladder requests from a whole /24 and from four more networks fills the reader's queue while
// the database is slow; a player from elsewhere still has their page read, and so does a second player
// behind the same address. Only the flood's requests are turned away.
TEST(LadderQueueTest, AFloodFromManyAddressesLeavesABystandersPageAnswered) {
  gatedLadder ladder;
  ASSERT_TRUE(ladder.store);
  const std::string annTag = ladder.store->Player("Ann", KeyHash("ann"))->Tag;
  gateEngine* gate = ladder.gate;
  Config cfg = testConfig();
  cfg.Ladder = ladder.store;
  testServer srv(cfg);
  ASSERT_TRUE(srv.server);

  gate->Hold(true);
  std::vector<std::string> flood;
  for (int i = 1; i <= 250; ++i) flood.push_back(fmt::format("127.7.0.{}", i));
  for (int net = 1; net <= 4; ++net) {
    for (int i = 1; i <= 16; ++i) flood.push_back(fmt::format("127.7.{}.{}", net, i));
  }
  std::atomic<int> busy{0};
  std::vector<std::thread> gets;
  auto ask = [&](const std::string& from, std::string target, std::atomic<int>* status) {
    gets.emplace_back([&, from, target = std::move(target), status] {
      *status = getFrom(srv.port(), target, from);
      if (*status == 503) ++busy;
    });
  };
  std::vector<std::atomic<int>> floodStatus(flood.size());
  // The first is in hand, at the database; 64 more wait, and every one after them is answered 503.
  ask(flood[0], "/api/leaderboard", &floodStatus[0]);
  ASSERT_TRUE(waitFor([&] { return gate->Held == 1; }, testtime::Scaled(10s)));
  for (size_t i = 1; i < flood.size(); ++i) {
    ask(flood[i], fmt::format("/api/profile?player=X{}%230001", i), &floodStatus[i]);
  }
  const int over = static_cast<int>(flood.size()) - 65;
  EXPECT_TRUE(waitFor([&] { return busy == over; }, testtime::Scaled(10s))) << busy;

  // Two players behind one address of another network: each takes the place of one of the flood's.
  std::atomic<int> ann{0};
  std::atomic<int> board{0};
  ask("127.9.0.1", "/api/profile?player=Ann%23" + annTag, &ann);
  ask("127.9.0.1", "/api/leaderboard", &board);
  EXPECT_TRUE(waitFor([&] { return busy >= over + 2 || ann != 0 || board != 0; }, testtime::Scaled(10s)));
  gate->Hold(false);
  for (auto& t : gets) t.join();
  EXPECT_EQ(ann, 200);
  EXPECT_EQ(board, 200);
  EXPECT_EQ(busy, over + 2);
  // Of the flood, the requests in hand and waiting are answered; the whole /24 gave up the places it lost.
  int answered = 0;
  for (size_t i = 0; i < flood.size(); ++i) {
    EXPECT_TRUE(floodStatus[i] == 200 || floodStatus[i] == 404 || floodStatus[i] == 503)
        << flood[i] << " " << floodStatus[i];
    answered += floodStatus[i] != 503;
  }
  EXPECT_EQ(answered, 63);
}

// The reader on its own, its database held: a flood from every /64 of one IPv6 site, or from a whole IPv4
// /24 given as IPv4-mapped IPv6 too, leaves a place to a player of another network.
TEST(LadderQueueTest, ANetworksAddressesShareOnePartOfTheQueue) {
  const std::pair<const char*, const char*> networks[] = {
      {"192.0.2.77", "192.0.2.0/24"},
      {"::ffff:192.0.2.78", "192.0.2.0/24"},
      {"2001:db8:1:2::5", "2001:db8:1::/48"},
      {"2001:db8:1:ff00::1", "2001:db8:1::/48"},
      {"", ""},
      {"not an address", "not an address"},
  };
  for (const auto& [address, network] : networks) EXPECT_EQ(ladderNetwork(address), network) << address;

  gatedLadder ladder;
  ASSERT_TRUE(ladder.store);
  gateEngine* gate = ladder.gate;
  std::shared_ptr<Store> store = ladder.store;

  struct flood {
    std::function<std::string(int)> from;  // the flood's i-th address
    std::string other;                     // another network's
  };
  const flood floods[] = {
      {[](int i) { return fmt::format("2001:db8:7:{:x}::1", i); }, "2001:db8:8::1"},
      {[](int i) { return fmt::format("::ffff:198.51.100.{}", i % 250 + 1); }, "198.51.101.1"},
  };
  for (const flood& f : floods) {
    LadderReader reader(
        store, [] { return network::ServerStatus{}; }, 8);
    gate->Hold(true);
    std::atomic<int> busy{0};
    std::atomic<int> bystander{0};
    auto count = [&](HTTPAnswer a) { busy += a.Status == 503; };
    reader.Serve(f.from(0), "GET", "/api/leaderboard", count);  // in hand, at the database
    ASSERT_TRUE(waitFor([&] { return gate->Held == 1; }, testtime::Scaled(10s)));
    for (int i = 1; i < 256; ++i) reader.Serve(f.from(i), "GET", "/api/leaderboard", count);
    EXPECT_EQ(busy, 255 - 8);
    reader.Serve(f.other, "GET", "/api/leaderboard", [&](HTTPAnswer a) { bystander = a.Status; });
    EXPECT_EQ(bystander, 0);  // waiting its turn
    EXPECT_EQ(busy, 255 - 8 + 1);
    gate->Hold(false);
    EXPECT_TRUE(waitFor([&] { return bystander != 0; }, testtime::Scaled(10s)));
    EXPECT_EQ(bystander, 200);
  }
}

}  // namespace
}  // namespace corv::matchserver
