/*
 * Checks how matches are set up, run, recorded and closed, without a window or a real server
 * session. World generation and the faction lookup are tested as plain functions. Local matches go
 * through a fixture whose hand-driven clock advances the server step by step, so tick counts and
 * replay frames can be stated exactly. Online matches run on a fake session whose lobby and client
 * the test sets beforehand. The hand-over values are process-wide state that feeds new matches, so
 * the tests that use them reset them first. Replays are read back only after close, which stops
 * the recorder and completes the file.
 */
#include "internal/scenes/game/match.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/mapgen/mapgen.h"
#include "internal/network/fake_time_test.h"
#include "internal/scenes/game/testing_test.h"
#include "internal/scenes/handover/handover.h"

namespace corv::game {
namespace {

namespace fs = std::filesystem;
using building::BuildingType;
using unit::Race;
using unit::UnitType;

// The faction of each player's headquarters, by player ID.
std::vector<Race> factionsOf(const world::World& w) {
  // A player without a building keeps the value -1, which equals no real faction, so a missing
  // base makes the comparison fail instead of passing as some faction.
  std::vector<Race> out(w.Players.size(), static_cast<Race>(-1));
  for (const auto& [id, b] : w.Buildings) {
    // Owners outside the player list are skipped, as they would index past the vector. The
    // factions match by position only because the player IDs run from 0 upwards.
    if (b.OwnerID >= 0 && b.OwnerID < static_cast<int>(out.size()))
      out[static_cast<size_t>(b.OwnerID)] = b.Race;
  }
  return out;
}

TEST(NewMatchWorld, PlayersMapsAndFactions) {
  // Built with the same seed that newMatchWorld gets below, so the heights can be compared
  // directly with the generated world's.
  const mapgen::Map two = mapgen::Build("Capillary Crossing", 5);
  const mapgen::Map four = mapgen::Build("Four Chambers", 5);
  struct Case {
    const char* what;
    Race race;
    int players;
    const char* map;
    size_t wantPlayers;
    int wantH;  // tells the two default maps apart
    std::vector<Race> wantRaces;
  };
  // Rival factions follow the cycle Rivuziva, RirudiViruzezo, Vavuzoviv, starting after the local
  // player's own and skipping it. For RirudiViruzezo with three rivals that gives Vavuzoviv,
  // Rivuziva, then Vavuzoviv again. Player counts are clamped: 0 and -1 become 1, and 4 on a
  // two-player map becomes 2.
  const Case cases[] = {
      {"no players asked for", Race::Rivuziva, 0, "", 1, two.H, {Race::Rivuziva}},
      {"fewer than none", Race::Vavuzoviv, -1, "", 1, two.H, {Race::Vavuzoviv}},
      {"four on a two-player map",
       Race::Rivuziva,
       4,
       "Capillary Crossing",
       2,
       two.H,
       {Race::Rivuziva, Race::RirudiViruzezo}},
      {"two on the default map",
       Race::RirudiViruzezo,
       2,
       "",
       2,
       two.H,
       {Race::RirudiViruzezo, Race::Vavuzoviv}},
      {"three on the default map",
       Race::Vavuzoviv,
       3,
       "",
       3,
       four.H,
       {Race::Vavuzoviv, Race::Rivuziva, Race::RirudiViruzezo}},
      {"four, Rivuziva",
       Race::Rivuziva,
       4,
       "",
       4,
       four.H,
       {Race::Rivuziva, Race::RirudiViruzezo, Race::Vavuzoviv, Race::RirudiViruzezo}},
      {"four, Rirudi Viruzezo",
       Race::RirudiViruzezo,
       4,
       "",
       4,
       four.H,
       {Race::RirudiViruzezo, Race::Vavuzoviv, Race::Rivuziva, Race::Vavuzoviv}},
      {"four, Vavuzoviv",
       Race::Vavuzoviv,
       4,
       "",
       4,
       four.H,
       {Race::Vavuzoviv, Race::Rivuziva, Race::RirudiViruzezo, Race::Rivuziva}},
  };
  // If both maps had the same height, the WorldH check below could not tell which one was picked.
  ASSERT_NE(two.H, four.H);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = newMatchWorld(c.race, c.players, c.map, 5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Players.size(), c.wantPlayers);
    EXPECT_EQ(w->WorldH, c.wantH);
    EXPECT_EQ(w->TerrainSeed, 5);
    EXPECT_EQ(factionsOf(*w), c.wantRaces);
  }
}

// The fallback is Vavuzoviv, and each case where player 0 owns something living expects another
// faction, so returning the fallback by mistake cannot pass there.
TEST(LocalFaction, FromTheHeadquartersElseAStructureElseAUnit) {
  struct Case {
    const char* what;
    std::function<void(world::World&)> fill;
    Race want;
  };
  const Case cases[] = {
      {"nothing owned", [](world::World&) {}, Race::Vavuzoviv},
      {"only a rival's base", [](world::World& w) { w.SpawnBuilding(BuildingType::EggSac, 1, 100, 100); },
       Race::Vavuzoviv},
      {"the headquarters wins over an older structure",
       [](world::World& w) {
         // The hub comes first and so is the older structure. Taken alone it would give
         // RirudiViruzezo, as the next case shows; the headquarters has to override it.
         w.SpawnBuilding(BuildingType::CapillaryHub, 0, 100, 100);
         w.SpawnBuilding(BuildingType::EggSac, 0, 600, 100);
         w.SpawnBuilding(BuildingType::Foundry, 0, 1200, 100);
       },
       Race::Rivuziva},
      {"the lowest-ID structure without a headquarters",
       [](world::World& w) {
         // The unit is spawned before any structure and would give Rivuziva, so this also shows
         // that a structure outranks a unit regardless of spawn order.
         w.SpawnUnit(UnitType::Mite, 0, 50, 50);
         w.SpawnBuilding(BuildingType::CapillaryHub, 0, 100, 100);
         w.SpawnBuilding(BuildingType::SilkMill, 0, 600, 100);
       },
       Race::RirudiViruzezo},
      {"a dead headquarters does not count",
       [](world::World& w) {
         // The building stays in the world with Alive cleared, so the lookup has to test the flag;
         // the living Mite then decides.
         w.SpawnBuilding(BuildingType::BoneMarrow, 0, 100, 100)->Alive = false;
         w.SpawnUnit(UnitType::Mite, 0, 50, 50);
       },
       Race::Rivuziva},
      {"units only", [](world::World& w) { w.SpawnUnit(UnitType::Platelet, 0, 50, 50); },
       Race::RirudiViruzezo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = world::NewSized(2000, 2000);
    c.fill(*w);
    EXPECT_EQ(localFaction(*w, Race::Vavuzoviv), c.want);
  }
}

// Starts local matches with a fixed clock, name and seed. The reset on both sides keeps one test's
// player count, map or pending snapshot from reaching the next.
class LocalMatch : public ::testing::Test {
 protected:
  void SetUp() override { handover::Reset(); }
  void TearDown() override { handover::Reset(); }

  // The seconds name the replay file and the nanos seed a new world, so a test that needs distinct
  // files or terrain passes its own values.
  std::shared_ptr<match> start(int64_t seconds = 1700000000, int64_t nanos = 99) {
    localSetup s;
    s.Time = &time;
    s.ReplayDir = dir.file("replays");
    s.UnixSeconds = [seconds] { return seconds; };
    s.UnixNanos = [nanos] { return nanos; };
    return newLocalMatch(s);
  }
  // Runs n steps of the server at the normal pace.
  void steps(int n) { time.Run(std::chrono::milliseconds(50) * n); }
  // Copies the tick out of the read, since nothing reached through the world may be used once the
  // read lock is released.
  uint32_t tickOf(match& m) {
    uint32_t t = 0;
    m.read([&](const world::World& w) { t = w.TickNum; });
    return t;
  }

  // The setup holds a plain pointer to this clock. As a fixture member it outlives the matches,
  // which are locals of the test bodies.
  network::TestTime time;
  TempDir dir;
};

TEST_F(LocalMatch, ANewMatchFollowsTheHandOverValues) {
  struct Case {
    int count;
    const char* map;
    int rivals;
  };
  // A count of 0 or -1 still gives the local player a world alone, hence no rivals. Four players
  // on "Capillary Crossing" are cut to two, hence one rival.
  const Case cases[] = {{0, "", 0}, {-1, "", 0}, {2, "", 1}, {4, "Capillary Crossing", 1}, {3, "", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    handover::SetPlayerCount(c.count);
    handover::SetMapName(c.map);
    handover::SetPlayerRace(Race::RirudiViruzezo);
    // The seed differs per case, for example 4244 for two players and 4241 for -1, so a seed left
    // over from an earlier match would show.
    auto m = start(1700000000 + c.count, 4242 + c.count);
    EXPECT_EQ(m->rivals, c.rivals);
    EXPECT_EQ(m->race, Race::RirudiViruzezo);
    EXPECT_EQ(m->player->Race, Race::RirudiViruzezo);
    EXPECT_EQ(m->player->ID, 0);
    EXPECT_FALSE(m->loaded);
    EXPECT_FALSE(m->online());
    EXPECT_NE(m->sender, nullptr);
    m->read([&](const world::World& w) {
      EXPECT_EQ(w.TerrainSeed, 4242 + c.count) << "the clock is the seed";
      EXPECT_EQ(static_cast<int>(w.Players.size()), c.rivals + 1);
      EXPECT_TRUE(w.Players.contains(0));
    });
    m->close();
  }
}

TEST_F(LocalMatch, AResumedSaveKeepsItsFactionResourcesAndLevel) {
  struct Case {
    const char* what;
    std::optional<int> worldEnergy;  // player 0's record in the saved world; none: no record
    std::optional<int> savedEnergy;  // the snapshot's own Resources
    int want;
  };
  const Case cases[] = {
      {"the world's own record", 321, std::nullopt, 321},
      {"no record at all", std::nullopt, std::nullopt, 0},
      {"the snapshot's record wins", 321, 777, 777},
      {"the snapshot's record alone", std::nullopt, 777, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handover::Reset();
    // Deliberately not the faction of the save below, so the test can tell which of the two the
    // resumed match follows.
    handover::SetPlayerRace(Race::Vavuzoviv);
    auto snap = std::make_unique<save::Snapshot>();
    snap->World = newMatchWorld(Race::Rivuziva, 2, "", 11);
    // Removes the record that generation may have made, so that the case alone decides whether the
    // saved world has one for player 0.
    snap->World->Players.erase(0);
    if (c.worldEnergy) snap->World->EnsurePlayer(0).Energy = *c.worldEnergy;
    if (c.savedEnergy) {
      resource::PlayerResources r;
      r.Energy = *c.savedEnergy;
      snap->Resources = r;
    }
    snap->Difficulty = ai::DifficultyHard;
    handover::SetPendingSnapshot(std::move(snap));

    auto m = start();
    EXPECT_TRUE(m->loaded);
    EXPECT_EQ(m->race, Race::Rivuziva) << "a Rivuziva save plays Rivuziva whatever PlayerRace says";
    EXPECT_EQ(m->player->Race, Race::Rivuziva);
    EXPECT_EQ(m->rivals, 1);
    EXPECT_EQ(handover::BotDifficulty(), ai::DifficultyHard);
    // Starting the match consumes the snapshot; otherwise the restart below would resume the save
    // again.
    EXPECT_FALSE(handover::HasPendingSnapshot());
    m->read([&](const world::World& w) {
      EXPECT_EQ(resourcesOf(w, 0).Energy, c.want);
      EXPECT_EQ(w.TerrainSeed, 11);
    });
    m->close();

    // A restart finds no snapshot and generates a new match from the clock.
    auto again = start(1700000001, 5150);
    EXPECT_FALSE(again->loaded);
    // The resumed save left the PlayerRace hand-over value alone, so the new match plays the
    // faction set at the top of the loop.
    EXPECT_EQ(again->race, Race::Vavuzoviv);
    again->read([](const world::World& w) { EXPECT_EQ(w.TerrainSeed, 5150); });
    again->close();
  }
}

TEST_F(LocalMatch, RecordsEveryTwentiethStepAndStopsForGood) {
  auto m = start();
  ASSERT_TRUE(m->recording());
  const std::string path = m->replayPath();
  EXPECT_EQ(fs::path(path).filename(), "replay-1700000000.jsonl");
  // Frames fall on ticks 0, 20 and 40, so 41 steps take the match just past the third one.
  steps(41);
  EXPECT_EQ(tickOf(*m), 41u);
  m->close();
  m->close();  // a second close does nothing
  // Thirty seconds cover 600 steps of 50 ms, so a loop that was still running would move the tick
  // well away from 41.
  time.Advance(std::chrono::seconds(30));
  EXPECT_EQ(tickOf(*m), 41u) << "no step runs after close";

  auto r = replay::Load(path);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_FALSE(r->Tail) << "the last line is whole";
  EXPECT_EQ(r->Head.Label, "Auto-recorded session");
  std::vector<uint32_t> ticks;
  for (const auto& f : r->Frames) ticks.push_back(f.Tick);
  EXPECT_EQ(ticks, (std::vector<uint32_t>{0, 20, 40}));
}

TEST_F(LocalMatch, TwoMatchesStartedInOneSecondKeepTwoReplays) {
  auto a = start();
  steps(21);
  a->close();
  auto b = start();  // same second: a restart
  steps(41);
  b->close();
  auto c = start();
  c->close();
  EXPECT_EQ(fs::path(a->replayPath()).filename(), "replay-1700000000.jsonl");
  EXPECT_EQ(fs::path(b->replayPath()).filename(), "replay-1700000000-2.jsonl");
  EXPECT_EQ(fs::path(c->replayPath()).filename(), "replay-1700000000-3.jsonl");
  // The frame counts follow from the steps: 21 reach ticks 0 and 20, 41 also reach 40, and a match
  // closed before any step has none. Even that last file must load. The paths are still available
  // after close.
  const std::pair<std::string, size_t> want[] = {
      {a->replayPath(), 2}, {b->replayPath(), 3}, {c->replayPath(), 0}};
  for (const auto& [path, frames] : want) {
    auto r = replay::Load(path);
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().Message();
    EXPECT_EQ(r->Frames.size(), frames) << path;
    EXPECT_FALSE(r->Tail);
  }
}

TEST_F(LocalMatch, ARecorderThatCannotStartLeavesTheMatchRunning) {
  // The temporary stream is closed at the end of this statement, so the file is in place before
  // the match tries to use that path as a folder.
  std::ofstream(dir.file("replays")) << "a file where the folder should be";
  testing::internal::CaptureStdout();
  auto m = start();
  const std::string log = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(log.rfind("replay recorder disabled: ", 0), 0u) << log;
  EXPECT_EQ(log.back(), '\n');
  EXPECT_FALSE(m->recording());
  EXPECT_EQ(m->replayPath(), "");
  steps(25);
  EXPECT_EQ(tickOf(*m), 25u);
  m->close();
  time.Advance(std::chrono::seconds(5));
  EXPECT_EQ(tickOf(*m), 25u);
}

// ---- online ----

class fakeMatchSession final : public matchSession {
 public:
  network::Lobby Lobby() const override { return lobby; }
  std::shared_ptr<network::GameClient> Client() const override { return client; }

  network::Lobby lobby;
  // A fresh client has no mirror until StartMirror is called on it; the "no mirror" case relies on
  // that.
  std::shared_ptr<network::GameClient> client = network::NewGameClient();
};

// The match description has to be complete before StartMirror, which receives it to set up the
// mirror. The slot is stored both in the lobby and in the match.
std::shared_ptr<fakeMatchSession> startedMatchSession(std::vector<Race> races, int slot) {
  auto s = std::make_shared<fakeMatchSession>();
  s->lobby.Started = true;
  s->lobby.Slot = slot;
  s->lobby.Match.Map = "Capillary Crossing";
  s->lobby.Match.Seed = 9;
  s->lobby.Match.Races = races;
  s->lobby.Match.Slot = slot;
  s->client->StartMirror(s->lobby.Match);
  return s;
}

TEST(OnlineMatch, TakesOverAStartedSessionOnly) {
  handover::Reset();
  handover::SetPlayerRace(Race::RirudiViruzezo);
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<Race> races;
    int slot;
    bool started;
    bool mirror;
    bool ok;
    Race race;
    int rivals;
  };
  // Rivals are the listed factions less one, but at least one: four entries give 3, and a single
  // entry still gives 1. Slot 3 of a two-entry list has no faction there, so the PlayerRace
  // hand-over value, RirudiViruzezo, is used.
  const Case cases[] = {
      {"not started", {Race::Rivuziva, Race::Vavuzoviv}, 0, false, true, false, Race::Rivuziva, 0},
      {"no mirror", {Race::Rivuziva, Race::Vavuzoviv}, 0, true, false, false, Race::Rivuziva, 0},
      {"slot 1 of four",
       {Race::Rivuziva, Race::Vavuzoviv, Race::RirudiViruzezo, Race::Rivuziva},
       1,
       true,
       true,
       true,
       Race::Vavuzoviv,
       3},
      {"a slot outside the list",
       {Race::Rivuziva, Race::Vavuzoviv},
       3,
       true,
       true,
       true,
       Race::RirudiViruzezo,
       1},
      {"a one-entry list", {Race::Vavuzoviv}, 0, true, true, true, Race::Vavuzoviv, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = startedMatchSession(c.races, c.slot);
    // Changed only after the mirror exists, so the "not started" case fails because of the lobby
    // flag alone.
    s->lobby.Started = c.started;
    if (!c.mirror) s->client = network::NewGameClient();
    auto m = newOnlineMatch(s, dir.file("replays"));
    ASSERT_EQ(m.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(m.error().Message(), "the online match has not started");
      continue;
    }
    match& got = **m;
    EXPECT_TRUE(got.online());
    EXPECT_EQ(got.server, nullptr);
    EXPECT_EQ(got.client, s->client);
    EXPECT_EQ(got.race, c.race);
    EXPECT_EQ(got.player->Race, c.race);
    EXPECT_EQ(got.player->ID, c.slot);
    EXPECT_EQ(got.rivals, c.rivals);
    EXPECT_FALSE(got.loaded);
    EXPECT_NE(got.sender, nullptr);
    // read skips the callback when the mirror is gone, so without this flag the checks inside
    // could pass by never running.
    bool read = false;
    got.read([&](const world::World& w) {
      read = true;
      EXPECT_EQ(w.TerrainSeed, 9) << "the mirror";
      // Only bites for the slot outside the list, 3 with two factions; a listed slot may rightly
      // have a record in the mirror.
      EXPECT_FALSE(w.Players.contains(c.slot) && c.slot >= static_cast<int>(c.races.size()))
          << "nothing is filed into the mirror";
      EXPECT_EQ(resourcesOf(w, 99).Energy, 0);
    });
    EXPECT_TRUE(read);
    got.close();
  }
  // The null pointer is given its type because a bare nullptr would fit both overloads equally
  // well.
  EXPECT_EQ(newOnlineMatch(std::shared_ptr<matchSession>()).error().Message(),
            "the online match has not started");
}

TEST(OnlineMatch, RecordsTheMirrorTwentyTicksApart) {
  handover::Reset();
  TempDir dir;
  auto s = startedMatchSession({Race::Rivuziva, Race::Vavuzoviv}, 0);
  auto m = newOnlineMatch(s, dir.file("replays"));
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE((*m)->recording());
  const std::string path = (*m)->replayPath();
  // A separate world stands in for the mirror, so the test can set the tick numbers freely.
  auto w = world::NewSized(200, 200);
  for (uint32_t t : {0u, 5u, 19u, 20u, 21u, 39u, 40u, 45u, 61u, 62u, 80u}) {
    w->TickNum = t;
    (*m)->recordMirror(*w);
  }
  (*m)->close();
  // Tick 200 is 139 past the last frame written, so spacing would allow it and only the closed
  // recorder keeps it out.
  w->TickNum = 200;
  (*m)->recordMirror(*w);  // closed: nothing more

  auto r = replay::Load(path);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->Head.Label, "Online match");
  std::vector<uint32_t> ticks;
  for (const auto& f : r->Frames) ticks.push_back(f.Tick);
  // The last written tick starts at 0, so tick 0 itself is not recorded, unlike in a local match.
  // Ticks 20 and 40 are exactly 20 apart; 45 is too early, 61 is 21 past 40, and 80 is only 19
  // past 61.
  EXPECT_EQ(ticks, (std::vector<uint32_t>{20, 40, 61}));
}

}  // namespace
}  // namespace corv::game
