// The ladder store's cases, run against each engine: SQLite in a temporary file (store_test.cpp) and a
// throwaway PostgreSQL server (store_slow_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "internal/matchserver/rating.h"
#include "internal/matchserver/store.h"

namespace corv::matchserver {

// open makes a store on the engine under test; restart (between two opens) may restart its server.
inline void runStoreCases(const std::function<std::unique_ptr<Store>()>& open, const std::function<void()>& restart) {
  auto st = open();
  ASSERT_TRUE(st);

  // A new player and tag; the same key is the same player; another key with the name gets another tag.
  auto ann = st->Player("Ann", KeyHash("key-ann"));
  ASSERT_TRUE(ann.ok()) << ann.error().Message();
  EXPECT_EQ(ann->Tag.size(), 4u);
  EXPECT_TRUE(std::all_of(ann->Tag.begin(), ann->Tag.end(), [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_EQ(ann->Rating, 1000);
  auto again = st->Player("Ann", KeyHash("key-ann"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->ID, ann->ID);
  EXPECT_EQ(again->Tag, ann->Tag);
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
  EXPECT_EQ(counts->first, 4);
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

}  // namespace corv::matchserver
