// The ladder store's cases, run against each engine: SQLite in a temporary file (store_test.cpp) and a
// throwaway PostgreSQL server (store_slow_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "internal/matchserver/names.h"
#include "internal/matchserver/rating.h"
#include "internal/matchserver/store.h"

namespace corv::matchserver {

// An engine around another that counts the queries run.
class wrappedEngine : public SQLEngine {
 public:
  explicit wrappedEngine(std::unique_ptr<SQLEngine> inner) : inner_(std::move(inner)) {}
  base::Result<void> Exec(const std::string& sql) override { return inner_->Exec(sql); }
  base::Result<void> Prepare(const std::string& name, const std::string& sql) override {
    return inner_->Prepare(name, sql);
  }
  base::Result<std::vector<Row>> Query(const std::string& name, const std::vector<Value>& params) override {
    ++Queries;
    return inner_->Query(name, params);
  }
  bool Postgres() const override { return inner_->Postgres(); }

  std::atomic<int> Queries{0};

 private:
  std::unique_ptr<SQLEngine> inner_;
};

// open makes a store on the engine under test; restart (between two opens) may restart its server.
inline void runStoreCases(const std::function<std::unique_ptr<Store>()>& open,
                          const std::function<void()>& restart) {
  auto st = open();
  ASSERT_TRUE(st);

  // A new player and tag; the same key is the same player; another key with the name gets another tag.
  auto ann = st->Player("Ann", KeyHash("key-ann"));
  ASSERT_TRUE(ann.ok()) << ann.error().Message();
  EXPECT_EQ(ann->Tag.size(), 4u);
  EXPECT_TRUE(std::all_of(ann->Tag.begin(), ann->Tag.end(), [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_EQ(ann->Rating, 1000);
  EXPECT_TRUE(ann->Created);
  auto again = st->Player("Ann", KeyHash("key-ann"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->ID, ann->ID);
  EXPECT_EQ(again->Tag, ann->Tag);
  EXPECT_FALSE(again->Created);
  auto otherAnn = st->Player("Ann", KeyHash("key-ann-2"));
  ASSERT_TRUE(otherAnn.ok());
  EXPECT_NE(otherAnn->ID, ann->ID);
  EXPECT_NE(otherAnn->Tag, ann->Tag);
  auto bo = st->Player("Bo", KeyHash("key-bo"));
  ASSERT_TRUE(bo.ok());
  // A known key under a new name keeps the player and its record.
  auto cy = st->Player("Cy", KeyHash("key-cy"));
  ASSERT_TRUE(cy.ok());
  auto cyRenamed = st->Player("Cyrus", KeyHash("key-cy"));
  ASSERT_TRUE(cyRenamed.ok());
  EXPECT_EQ(cyRenamed->ID, cy->ID);
  EXPECT_EQ(cyRenamed->Name, "Cyrus");
  EXPECT_EQ(cyRenamed->Tag, cy->Tag);  // renaming never draws a new tag to try for another's
  EXPECT_FALSE(cyRenamed->Created);
  // Names that look alike share one space of tags: Ann with a Cyrillic "А" takes neither Ann's tag.
  auto lookAlike = st->Player("\u0410nn", KeyHash("key-ann-3"));
  ASSERT_TRUE(lookAlike.ok()) << lookAlike.error().Message();
  EXPECT_EQ(lookAlike->Name, "\u0410nn");
  EXPECT_NE(lookAlike->Tag, ann->Tag);
  EXPECT_NE(lookAlike->Tag, otherAnn->Tag);
  // Refusing new players: an unknown key is not added (ID 0), a known one is still found.
  auto refused = st->Player("Dee", KeyHash("key-dee"), false);
  ASSERT_TRUE(refused.ok()) << refused.error().Message();
  EXPECT_EQ(refused->ID, 0);
  auto known = st->Player("Ann", KeyHash("key-ann"), false);
  ASSERT_TRUE(known.ok());
  EXPECT_EQ(known->ID, ann->ID);

  auto fresh = st->ProfileOf(ann->ID);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->PlacementLeft, 5);
  EXPECT_EQ(fresh->League, "");
  EXPECT_EQ(fresh->Rank, 0);

  // A recorded match: placement K on both sides, one transaction.
  RankedResult r;
  r.Player[0] = ann->ID;
  r.Player[1] = bo->ID;
  r.Race[0] = 0;
  r.Race[1] = 2;
  r.Map = "Heartwood";
  r.Seconds = 600;
  r.Winner = 0;
  r.At = "2026-12-15T06:00:00Z";
  auto d = st->Record(r);
  ASSERT_TRUE(d.ok()) << d.error().Message();
  EXPECT_EQ((*d)[0].Before, 1000);
  EXPECT_EQ((*d)[0].After, 1024);
  EXPECT_EQ((*d)[1].After, 976);
  EXPECT_EQ((*d)[0].League, "");
  // An unknown player leaves nothing behind.
  RankedResult ghost = r;
  ghost.Player[1] = 999999;
  EXPECT_FALSE(st->Record(ghost).ok());

  // Four more wins for Ann and a draw: she finishes her placement, Bo too; Cyrus never plays.
  for (int i = 0; i < 4; ++i) {
    r.At = "2026-12-15T06:0" + std::to_string(i + 1) + ":00Z";
    ASSERT_TRUE(st->Record(r).ok());
  }
  auto after = st->ProfileOf(ann->ID);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->Wins, 5);
  EXPECT_EQ(after->PlacementLeft, 0);
  EXPECT_EQ(after->Rank, 1);
  EXPECT_EQ(after->League, LeagueFor(after->Rating, 5));
  RankedResult draw = r;
  draw.Player[0] = otherAnn->ID;
  draw.Draw = true;
  draw.Winner = -1;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(st->Record(draw).ok());

  // The leaderboard: only players past their placement, in ladder order, limited.
  auto top = st->Leaderboard(100);
  ASSERT_TRUE(top.ok()) << top.error().Message();
  ASSERT_EQ(top->size(), 3u);  // Ann, Ann's namesake, Bo; never Cyrus
  for (size_t i = 0; i < top->size(); ++i) EXPECT_EQ((*top)[i].Rank, static_cast<int>(i + 1));
  EXPECT_EQ((*top)[0].Name, "Ann");
  EXPECT_EQ((*top)[0].Tag, ann->Tag);
  for (size_t i = 1; i < top->size(); ++i) EXPECT_GE((*top)[i - 1].Rating, (*top)[i].Rating);
  EXPECT_EQ(top->back().Name, "Bo");
  EXPECT_EQ(top->back().Losses, 5);
  EXPECT_EQ(st->Leaderboard(1)->size(), 1u);
  EXPECT_EQ(st->Leaderboard(0)->size(), 1u);  // clamped to 1

  // The profile page: the latest match first, the opponent as name#tag.
  auto page = st->Page("Bo", bo->Tag);
  ASSERT_TRUE(page.ok()) << page.error().Message();
  ASSERT_TRUE(*page);
  EXPECT_EQ((*page)->Profile.Losses, 5);
  ASSERT_EQ((*page)->History.size(), 10u);
  const network::MatchRecord& last = (*page)->History[0];
  EXPECT_EQ(last.Opponent, "Ann#" + otherAnn->Tag);
  EXPECT_FALSE(last.Won);
  EXPECT_EQ(last.Race, 2);
  EXPECT_EQ(last.OppRace, 0);
  EXPECT_EQ(last.Map, "Heartwood");
  EXPECT_EQ(last.Seconds, 600);
  EXPECT_EQ((*page)->History.back().Delta, -24);
  EXPECT_EQ((*page)->History.back().At, "2026-12-15T06:00:00Z");
  auto nobody = st->Page("Bo", "0000" == bo->Tag ? "0001" : "0000");
  ASSERT_TRUE(nobody.ok());
  EXPECT_FALSE(*nobody);

  // The counts: every player known, and those ranked.
  auto counts = st->Counts();
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts->first, 5);
  EXPECT_EQ(counts->second, 3);

  // A restart keeps everything committed.
  const auto before = *st->Leaderboard(100);
  st.reset();
  if (restart) restart();
  st = open();
  ASSERT_TRUE(st);
  auto kept = st->Leaderboard(100);
  ASSERT_TRUE(kept.ok()) << kept.error().Message();
  ASSERT_EQ(kept->size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ((*kept)[i].Name, before[i].Name);
    EXPECT_EQ((*kept)[i].Rating, before[i].Rating);
  }
  auto same = st->Player("Ann", KeyHash("key-ann"));
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->ID, ann->ID);
  EXPECT_EQ(same->Tag, ann->Tag);
}

// The ladder's tables as they were before names were folded, holding Alice#7208, then a Cyrillic
// look-alike that drew the same tag, then a fullwidth one with a tag of its own, one match between the
// first two, and Alice with an invisible Hangul filler that drew the same tag again. The ids are 1 to 4.
inline void makeUnfoldedLadder(SQLEngine& db) {
  const std::string id =
      db.Postgres() ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY";
  const std::string statements[] = {
      "CREATE TABLE players (id " + id +
          ", key_hash TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
          " tag TEXT NOT NULL, rating INTEGER NOT NULL DEFAULT 1000, wins INTEGER NOT NULL DEFAULT 0,"
          " losses INTEGER NOT NULL DEFAULT 0, draws INTEGER NOT NULL DEFAULT 0, played INTEGER NOT NULL "
          "DEFAULT 0,"
          " UNIQUE (name, tag))",
      "CREATE INDEX players_ladder ON players (rating DESC, wins DESC, id) WHERE played >= 5",
      "CREATE TABLE matches (id " + id +
          ", ended_at TEXT NOT NULL, map TEXT NOT NULL,"
          " seconds INTEGER NOT NULL, player0 BIGINT NOT NULL REFERENCES players (id),"
          " player1 BIGINT NOT NULL REFERENCES players (id), race0 INTEGER NOT NULL, race1 INTEGER NOT NULL,"
          " winner INTEGER NOT NULL)",
      "CREATE TABLE history (player BIGINT NOT NULL REFERENCES players (id),"
      " match_id BIGINT NOT NULL REFERENCES matches (id), won INTEGER NOT NULL,"
      " opponent BIGINT NOT NULL REFERENCES players (id), race INTEGER NOT NULL, opp_race INTEGER NOT NULL,"
      " delta INTEGER NOT NULL, PRIMARY KEY (player, match_id))",
      fmt::format(
          "INSERT INTO players (key_hash, name, tag, rating, wins, losses, played) VALUES"
          " ('{}', 'Alice', '7208', 1024, 1, 0, 1), ('{}', '\u0410lice', '7208', 976, 0, 1, 1),"
          " ('{}', '\uFF21\uFF4C\uFF49\uFF43\uFF45', '0042', 1000, 0, 0, 0),"
          " ('{}', 'Alice\u3164', '7208', 1000, 0, 0, 0), ('{}', '\u3164\u3164', '0001', 1000, 0, 0, 0)",
          KeyHash("old-alice"), KeyHash("old-impostor"), KeyHash("old-wide"), KeyHash("old-hidden"),
          KeyHash("old-blank")),
      "INSERT INTO matches (ended_at, map, seconds, player0, player1, race0, race1, winner)"
      " VALUES ('2026-12-01T10:00:00Z', 'Heartwood', 300, 1, 2, 0, 1, 0)",
      "INSERT INTO history (player, match_id, won, opponent, race, opp_race, delta)"
      " VALUES (1, 1, 1, 2, 0, 1, 24), (2, 1, 0, 1, 1, 0, -24)",
  };
  for (const std::string& sql : statements) {
    auto r = db.Exec(sql);
    ASSERT_TRUE(r.ok()) << r.error().Message();
  }
}

// An older ladder opened by this store: every row stays readable under its own name, and the look-alike
// that shared Alice's tag takes a free one. engine opens the (empty) database under test.
inline void runMigrationCases(const std::function<std::unique_ptr<SQLEngine>()>& engine) {
  auto db = engine();
  ASSERT_TRUE(db);
  makeUnfoldedLadder(*db);
  auto opened = Store::Open(std::move(db));
  ASSERT_TRUE(opened.ok()) << opened.error().Message();
  std::unique_ptr<Store> st = std::move(*opened);

  auto alice = st->Player("Alice", KeyHash("old-alice"));
  ASSERT_TRUE(alice.ok()) << alice.error().Message();
  EXPECT_EQ(alice->ID, 1);
  EXPECT_EQ(alice->Tag, "7208");
  EXPECT_FALSE(alice->Created);
  auto impostor = st->Player("\u0410lice", KeyHash("old-impostor"));
  ASSERT_TRUE(impostor.ok()) << impostor.error().Message();
  EXPECT_EQ(impostor->ID, 2);
  EXPECT_EQ(impostor->Rating, 976);
  EXPECT_EQ(impostor->Tag.size(), 4u);
  EXPECT_NE(impostor->Tag, "7208");
  auto wide = st->Player("\uFF21\uFF4C\uFF49\uFF43\uFF45", KeyHash("old-wide"));
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->ID, 3);
  EXPECT_EQ(wide->Tag, "0042");  // alike too, but its tag was its own
  // A name stored with an invisible letter still loads, and its player still finds it, beside Alice's tag.
  auto hidden = st->Player("Alice\u3164", KeyHash("old-hidden"));
  ASSERT_TRUE(hidden.ok()) << hidden.error().Message();
  EXPECT_EQ(hidden->ID, 4);
  EXPECT_EQ(hidden->Name, "Alice\u3164");
  EXPECT_NE(hidden->Tag, "7208");
  EXPECT_NE(hidden->Tag, impostor->Tag);
  auto hiddenPage = st->Page("Alice\u3164", hidden->Tag);
  ASSERT_TRUE(hiddenPage.ok());
  EXPECT_TRUE(*hiddenPage);

  auto page = st->Page("Alice", "7208");
  ASSERT_TRUE(page.ok()) << page.error().Message();
  ASSERT_TRUE(*page);
  EXPECT_EQ((*page)->Profile.Wins, 1);
  ASSERT_EQ((*page)->History.size(), 1u);
  EXPECT_EQ((*page)->History[0].Opponent, "\u0410lice#" + impostor->Tag);
  auto gone = st->Page("\u0410lice", "7208");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
  auto moved = st->Page("\u0410lice", impostor->Tag);
  ASSERT_TRUE(moved.ok());
  ASSERT_TRUE(*moved);
  ASSERT_EQ((*moved)->History.size(), 1u);
  EXPECT_EQ((*moved)->History[0].Delta, -24);

  // A name of fillers alone, stored before new names had to show, still loads and plays; nobody takes
  // such a name now, neither a newcomer nor its own player in a rename.
  auto blank = st->Player("\u3164\u3164", KeyHash("old-blank"));
  ASSERT_TRUE(blank.ok()) << blank.error().Message();
  EXPECT_EQ(blank->ID, 5);
  EXPECT_FALSE(blank->Created);
  auto blankPage = st->Page("\u3164\u3164", "0001");
  ASSERT_TRUE(blankPage.ok());
  EXPECT_TRUE(*blankPage);
  for (const auto& [name, key] :
       {std::pair{"\u3164\u3164", "new-blank"}, std::pair{"\uFFA0\uFFA0", "old-blank"},
        std::pair{"\u3164A", "old-blank"}}) {
    auto refused = st->Player(name, KeyHash(key));
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_TRUE(refused.error().Is(ErrNameNotVisible())) << name;
  }
  EXPECT_EQ(st->Player("\u3164\u3164", KeyHash("old-blank"))->Name, "\u3164\u3164");

  // A newcomer under the name takes a tag none of the three holds.
  auto newcomer = st->Player("Alice", KeyHash("new-alice"));
  ASSERT_TRUE(newcomer.ok()) << newcomer.error().Message();
  EXPECT_TRUE(newcomer->Created);
  for (const std::string& t : {std::string("7208"), impostor->Tag, std::string("0042"), hidden->Tag})
    EXPECT_NE(newcomer->Tag, t);

  // Opened again, nothing moves.
  st.reset();
  auto again = Store::Open(engine());
  ASSERT_TRUE(again.ok()) << again.error().Message();
  auto still = (*again)->Player("\u0410lice", KeyHash("old-impostor"));
  ASSERT_TRUE(still.ok());
  EXPECT_EQ(still->Tag, impostor->Tag);
  EXPECT_EQ((*again)->Counts()->first, 6);
}

}  // namespace corv::matchserver
