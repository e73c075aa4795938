// The ladder's HTTP answers, in process: paths, methods, the limit's clamp and unknown players.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "internal/matchserver/ladder_http.h"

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

}  // namespace
}  // namespace corv::matchserver
