// A ranked match end to end on loopback: two games queue, are paired, link and play to "over" by a scripted
// victory; the ratings, the leaderboard, both profiles with their history and the status counts are then
// read through the game's ladder client, and again after the server restarts on the same database. The
// server's log never shows a key or a token.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store.h"
#include "internal/network/ladder.h"

namespace corv::matchserver {
namespace {

using network::Lobby;

// A server on a ladder database, serving the ladder on the lobby's port.
struct ladderServer {
  std::shared_ptr<Store> store;
  std::unique_ptr<testServer> srv;

  ladderServer(const std::string& db, Config cfg) {
    auto s = Store::Open(db);
    if (!s.ok()) {
      ADD_FAILURE() << s.error().Message();
      return;
    }
    store = std::move(*s);
    cfg.Ladder = store;
    cfg.QueueTick = 200ms;
    srv = std::make_unique<testServer>(cfg);
  }
  ~ladderServer() {
    srv.reset();
    if (store) store->Close();
  }
};

// A temporary folder, removed however the test ends.
struct tempDir {
  std::filesystem::path path;
  tempDir() {
    char tmpl[] = "/tmp/corv-ranked-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~tempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

TEST(RankedSlowTest, ARankedMatchToItsRatingsAndTheLadder) {
  tempDir dir;
  const std::string db = "sqlite:" + (dir.path / "ladder.db").string();
  testing::internal::CaptureStderr();
  {
    // One player already on the ladder, past their placement.
    auto seed = Store::Open(db);
    ASSERT_TRUE(seed.ok()) << seed.error().Message();
    auto zed = (*seed)->Player("Zed", KeyHash("key-Zed"));
    auto yan = (*seed)->Player("Yan", KeyHash("key-Yan"));
    RankedResult r;
    r.Player[0] = zed->ID;
    r.Player[1] = yan->ID;
    r.Winner = 0;
    r.Map = "Heartwood";
    r.At = "2026-12-14T20:00:00Z";
    for (int i = 0; i < 5; ++i) ASSERT_TRUE((*seed)->Record(r).ok());
  }

  auto strike = std::make_shared<std::atomic<int>>(-1);  // the slot whose buildings fall
  Config cfg = testConfig();
  cfg.TestOnTick = [strike](const std::string&, world::World& w) {
    const int loser = strike->load();
    if (loser < 0) return;
    for (auto& [id, b] : w.Buildings) {
      if (b.OwnerID == loser) {
        b.HP = 0;
        b.Alive = false;
      }
    }
  };
  std::string annTag, boTag;
  {
    ladderServer ls(db, cfg);
    ASSERT_TRUE(ls.srv);
    testServer& srv = *ls.srv;
    auto a = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 0); });
    ASSERT_TRUE(a) << dialErr;
    auto b = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Queue(bg(), srv.URL(), 1); });
    ASSERT_TRUE(b) << dialErr;
    for (auto* s : {a.get(), b.get()}) {
      ASSERT_TRUE(waitLobby(
          *s, [](const Lobby& l) { return l.Linked; }, 40s))
          << s->Lobby().Link << s->Lobby().Err;
    }
    annTag = a->Lobby().Profile->Tag;
    boTag = b->Lobby().Profile->Tag;
    ASSERT_TRUE(waitFor([&] { return a->Client->SinceLastView() > 0s && b->Client->SinceLastView() > 0s; }));
    // Bo's side falls: Ann wins.
    strike->store(b->Lobby().Slot);
    for (auto* s : {a.get(), b.get()}) {
      ASSERT_TRUE(waitLobby(*s, [](const Lobby& l) { return l.Over && l.Rated.has_value(); }));
    }
    EXPECT_EQ(a->Lobby().Winner, a->Lobby().Slot);
    EXPECT_EQ(a->Lobby().Rated->Before, 1000);
    EXPECT_EQ(a->Lobby().Rated->After, 1024);
    EXPECT_EQ(b->Lobby().Rated->After, 976);

    const std::string url = srv.URL();
    auto [entries, err] = network::FetchLeaderboard(bg(), url, 100);
    ASSERT_TRUE(err.ok()) << err.error().Message();
    ASSERT_EQ(entries.size(), 2u);  // Ann and Bo are still in placement
    EXPECT_EQ(entries[0].Name, "Zed");
    EXPECT_EQ(entries[0].Rank, 1);
    EXPECT_EQ(entries[0].Wins, 5);
    EXPECT_EQ(entries[1].Name, "Yan");
    EXPECT_EQ(entries[1].Rank, 2);
    EXPECT_EQ(entries[1].Losses, 5);
    EXPECT_EQ(entries[1].League, "Capillary");

    auto annPage = network::FetchProfile(bg(), url, "Ann#" + annTag);
    ASSERT_TRUE(annPage.ok()) << annPage.error().Message();
    EXPECT_EQ(annPage->Profile.Rating, 1024);
    EXPECT_EQ(annPage->Profile.PlacementLeft, 4);
    EXPECT_EQ(annPage->Profile.League, "");
    ASSERT_EQ(annPage->History.size(), 1u);
    EXPECT_TRUE(annPage->History[0].Won);
    EXPECT_EQ(annPage->History[0].Opponent, "Bo#" + boTag);
    EXPECT_EQ(annPage->History[0].Delta, 24);
    EXPECT_EQ(annPage->History[0].Map, a->Lobby().Match.Map);
    auto boPage = network::FetchProfile(bg(), url, "Bo#" + boTag);
    ASSERT_TRUE(boPage.ok()) << boPage.error().Message();
    ASSERT_EQ(boPage->History.size(), 1u);
    EXPECT_FALSE(boPage->History[0].Won);
    EXPECT_EQ(boPage->History[0].Delta, -24);
    EXPECT_EQ(boPage->History[0].Race, 1);
    EXPECT_EQ(boPage->History[0].OppRace, 0);

    auto status = network::FetchStatus(bg(), url);
    ASSERT_TRUE(status.ok()) << status.error().Message();
    EXPECT_EQ(status->Online, 2);
    EXPECT_EQ(status->Queued, 0);
    EXPECT_EQ(status->Playing, 0);
    auto missing = network::FetchProfile(bg(), url, "Nobody#0000");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().Message(), "server said 404 Not Found");
    a->Close();
    b->Close();
  }
  {
    // The same database after a restart of the server.
    ladderServer ls(db, testConfig());
    ASSERT_TRUE(ls.srv);
    auto page = network::FetchProfile(bg(), ls.srv->URL(), "Ann#" + annTag);
    ASSERT_TRUE(page.ok()) << page.error().Message();
    EXPECT_EQ(page->Profile.Rating, 1024);
    EXPECT_EQ(page->History.size(), 1u);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ranked pairing"), std::string::npos) << log;
  for (const std::string& s :
       {std::string("key-Ann"), std::string("key-Bo"), KeyHash("key-Ann"), KeyHash("key-Bo")}) {
    EXPECT_EQ(log.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace corv::matchserver
