/*
 * Checks the world's JSON form from both sides: worlds are built in memory, written with ToJSON,
 * read with FromJSON and compared, and hand-written texts pin down what the reader accepts or
 * refuses. One fixture feeds the round-trip tests, while small fresh worlds serve where the exact
 * text matters. Reading fills only the saved members, so a test that looks at the grid or the fog
 * has to call Restore first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/domain/world/json.h"
#include "internal/domain/world/testing.h"
#include "internal/domain/world/world.h"

namespace corv::world {
namespace {

using building::BuildingType;
using command::Command;
using command::CommandType;
using resource::ResourceType;
using unit::UnitType;

// A world that uses every saved field, with IDs past 9 so that text order and number order
// differ, fractions, a 64-bit seed and ID, and absent as well as empty collections.
std::unique_ptr<World> richWorld() {
  auto w = NewSized(1600, 1200);
  // This is -(2^53 + 1). A reader that went through a double would bring back -9007199254740992.
  w->TerrainSeed = -9007199254740993;  // not representable as a double
  w->SetBlockers({Blocker{400, 400, 40}, Blocker{0.1, 1e-7, 3.5}});
  w->SetPlateaus({Plateau{{{800, 100}, {1000, 100}, {1000, 300}, {800, 300}}}});
  w->BaseSites = std::vector<Vec2>{{200, 200}, {1400, 1000}};
  // Units take IDs 1 to 11 and the two structures below 12 and 13. The literal IDs used further
  // down and in the tests depend on this spawn order.
  for (int i = 0; i < 11; ++i) w->SpawnUnit(static_cast<UnitType>(i), i % 2, 100 + 10 * i, 50.25);
  auto* hq = w->SpawnBuilding(BuildingType::EggSac, 0, 96, 600);
  w->CompleteBuilding(hq);
  auto* site = w->SpawnBuilding(BuildingType::BoneMarrow, 1, 1200, 600);
  site->BuiltPercent = 0.3333333333333333;
  site->Alive = false;  // destroyed this step: saved, but not stamped on restore
  w->Producers[hq->ID].Queue.push_back({UnitType::Spiderling, 18, 2.05});
  w->SpawnNode(ResourceType::Biomass, 700, 700, 2500);
  auto* u = &w->Units.at(3);
  u->Gut = unit::Gut{UnitType::Mite, 1, 20, 1.5, 2.5};
  u->DirtyMask = 3;
  Command gather;
  gather.Type = CommandType::Gather;
  gather.TargetID = 24;
  w->SetCommand(10, gather);
  Command build;
  build.Type = CommandType::Build;
  build.BuildType = 4;
  build.Path = {{1, 2}, {3, 4}};
  // Replaces unit 10's gather order. The restored world is still expected to hold that order's
  // target, 24, in ResumeNode, so both SetCommand calls are needed, in this order.
  w->SetCommand(10, build);
  Command move;
  move.Type = CommandType::AttackMove;
  // Too large for any 64-bit integer, so the value has to survive as a floating-point number.
  move.TargetX = 1e21;
  move.OriginX = -0.5;
  w->SetCommand(2, move);
  w->QueueCommand(2, move);
  w->AttackStates[11] = combat::AttackState{0.75};
  w->EnsurePlayer(1).Energy = 50;
  w->Stats.emplace();
  (*w->Stats)[0] = PlayerStats{1, 2, 3, 4, 5, 6};
  w->Exposed = std::map<int, bool>{{1, true}};
  // Above the signed 32-bit maximum of 2147483647 but within the unsigned one, so a signed field
  // or conversion on the way would show.
  w->TickNum = 4000000000u;
  w->WinnerID = -1;
  w->CombatEvents = std::vector<state::CombatEvent>{};  // empty, not absent
  w->Cooldowns = std::map<uint64_t, double>{{9, 12.5}};
  w->AbilityCasts = std::vector<AbilityCast>{{ability::AbilityType::WebSnare, 1, 2, 80, 0}};
  w->Upgrades[0][upgrade::UpgradeType::Neurotoxin] = upgrade::UpgradeStatus{2, 0.5};
  w->Research[hq->ID] = ResearchJob{upgrade::UpgradeType::BarbedSilk, 0, 3.25, 60};
  // Maps within a map, with enumeration keys: the reader parses each inner key as a decimal number
  // and range-checks it before making it a UnitType.
  w->Memory = std::map<int, std::map<UnitType, int>>{{1, {{UnitType::Mite, 4}, {UnitType::Widow, 1}}}};
  w->Strands = std::vector<Strand>{{10, 20, 0, 11.95}};
  w->Canopies = std::vector<Canopy>{{30, 40, 180, 0, 24.5}};
  // Lies above the int64 maximum, so it is read through the reader's unsigned branch. The nearest
  // double is 2^64, which no longer fits the field.
  w->NextID = 18446744073709551000u;  // 64-bit, exactly
  return w;
}

// EXPECT lets the function go on to return a value after a failure. The caller then gets an empty
// string, which does not parse as JSON.
std::string mustJSON(const World& w) {
  auto j = ToJSON(w);
  EXPECT_TRUE(j.ok()) << j.error().Message();
  return j.ok() ? *j : std::string();
}

TEST(WorldJSON, RoundTripWritesIdenticalBytes) {
  auto w = richWorld();
  const std::string first = mustJSON(*w);
  auto back = FromJSON(first);
  ASSERT_TRUE(back.ok()) << back.error().Message();
  (*back)->Restore();
  // Restore has run in between, so this also requires that rebuilding the grid and fog changes
  // nothing that is saved.
  EXPECT_EQ(mustJSON(**back), first);
}

TEST(WorldJSON, RestoredWorldHasTheSameStateAndAFreshGrid) {
  auto w = richWorld();
  auto back = FromJSON(mustJSON(*w));
  ASSERT_TRUE(back.ok());
  World& r = **back;
  r.Restore();
  EXPECT_EQ(r.Units.size(), w->Units.size());
  EXPECT_EQ(r.Units.at(3).Gut->Left, 1.5);
  EXPECT_EQ(r.Buildings.at(12).BuiltPercent, 1);
  EXPECT_EQ(r.Commands.at(10).Path, w->Commands.at(10).Path);
  EXPECT_EQ(r.ResumeNode.at(10), 24u);
  // Only the waiting order counts here; the one given to unit 2 with SetCommand is the current
  // order.
  EXPECT_EQ(r.QueuedCommands(2).size(), 1u);
  EXPECT_EQ(r.Players, w->Players);
  EXPECT_EQ(r.Stats, w->Stats);
  EXPECT_EQ(r.Producers, w->Producers);
  EXPECT_EQ(r.TerrainSeed, w->TerrainSeed);
  EXPECT_EQ(r.NextID, w->NextID);
  EXPECT_EQ(r.TickNum, 4000000000u);
  EXPECT_EQ(r.WinnerID, -1);

  // Grid: the same blocked cells in both layers, stamped from blockers and alive buildings only.
  ASSERT_EQ(r.Grid.Bounds(), w->Grid.Bounds());
  int blocked = 0;
  for (int y = 0; y < r.Grid.Height(); ++y) {
    for (int x = 0; x < r.Grid.Width(); ++x) {
      EXPECT_EQ(r.Grid.IsStatic(x, y), w->Grid.IsStatic(x, y)) << x << "," << y;
      // An 8 by 8 block of cells. The fixture cleared Alive directly on the structure, so the
      // original grid is no guide here and the restored one must have these cells free.
      const bool dead = x >= 75 && x < 83 && y >= 37 && y < 45;  // the destroyed site's cells
      EXPECT_EQ(r.Grid.IsStructure(x, y), w->Grid.IsStructure(x, y) && !dead) << x << "," << y;
      blocked += r.Grid.IsCollidable(x, y);
    }
  }
  // Two empty grids would also have matched cell by cell; this makes sure that something was
  // stamped.
  EXPECT_GT(blocked, 0);
  EXPECT_TRUE(r.HighGround(900, 200));
  // Only the fog's size is saved, so nothing seen earlier comes back.
  EXPECT_EQ(r.Fog->Grid(0).CellState(5, 5), fog::State::Unexplored);
}

TEST(WorldJSON, MapKeysInTextOrderAndAbsentAsNull) {
  auto w = NewSized(100, 100);
  // Ten nodes give the keys 1 to 10, the smallest range in which text order (1, 10, 2) differs
  // from number order.
  for (int i = 0; i < 10; ++i) w->SpawnNode(ResourceType::Energy, 0, 0, i);
  const std::string j = mustJSON(*w);
  const auto k1 = j.find("\"1\":");
  const auto k10 = j.find("\"10\":");
  const auto k2 = j.find("\"2\":");
  ASSERT_NE(k1, std::string::npos);
  EXPECT_LT(k1, k10);
  EXPECT_LT(k10, k2);
  EXPECT_NE(j.find("\"Stats\":null,\"Exposed\":null"), std::string::npos) << j;
  EXPECT_NE(j.find("\"Blockers\":null"), std::string::npos);
  EXPECT_NE(j.find("\"Grid\":{},\"Fog\":{\"WorldW\":100,\"WorldH\":100}"), std::string::npos);
  EXPECT_EQ(j.find("ResumeNode"), std::string::npos);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(j.rfind("{\"WorldW\":100,\"WorldH\":100,\"Units\":{},", 0), 0u);
  // The closing brace in the pattern pins Canopies as the last member of its object.
  EXPECT_NE(j.find("\"Canopies\":null}"), std::string::npos);
}

TEST(WorldJSON, FieldOrderOfAUnit) {
  auto w = NewSized(100, 100);
  w->SpawnUnit(UnitType::Mite, 2, 1.5, 2);
  const std::string j = mustJSON(*w);
  const std::string order[] = {
      "ID",          "Type",      "Race",    "OwnerID",  "X",         "Y",      "HP",       "MaxHP",
      "Speed",       "BaseSpeed", "Attack",  "Range",    "Width",     "Height", "MaxCargo", "CargoType",
      "CargoAmount", "Sight",     "Alive",   "Size",     "Armor",     "Damage", "Flying",   "TargetsGround",
      "TargetsAir",  "Cloaked",   "Detects", "Revealed", "KillBonus", "Gut",    "XP",       "Replicated",
      "SinceHit",    "StillFor",  "Braced",  "DirtyMask"};
  size_t at = j.find("\"Units\":{\"1\":{");
  ASSERT_NE(at, std::string::npos);
  // Each search starts where the previous name was found, so a field written before its
  // predecessor is missed and the test fails.
  for (const auto& k : order) {
    const auto next = j.find("\"" + k + "\":", at);
    ASSERT_NE(next, std::string::npos) << k;
    at = next;
  }
  EXPECT_NE(j.find("\"Gut\":null,\"XP\":0"), std::string::npos);
}

TEST(WorldJSON, ReadingIgnoresUnknownMembersAndKeepsZeroForMissing) {
  auto r = FromJSON(R"({"WorldW":64,"Bogus":[1,2,{"x":null}],"Units":{"7":{"ID":7,"HP":3,"Extra":true}},
                        "Players":{"10":{"Energy":5},"9":{}},"Stats":null,"Commands":null})");
  ASSERT_TRUE(r.ok()) << r.error().Message();
  World& w = **r;
  EXPECT_EQ(w.WorldW, 64);
  EXPECT_EQ(w.WorldH, 0);
  EXPECT_EQ(w.WinnerID, -1);  // a missing winner is nobody, not player 0
  EXPECT_EQ(w.Units.at(7).HP, 3);
  EXPECT_EQ(w.Units.at(7).MaxHP, 0);
  EXPECT_EQ(w.Players.at(10).Energy, 5);
  // An empty object still makes an entry, with every resource at its default.
  EXPECT_TRUE(w.Players.contains(9));
  EXPECT_FALSE(w.Stats.has_value());
  // The text has no Fog member, so the pointer stays null until Restore makes a manager.
  EXPECT_EQ(w.Fog, nullptr);
  w.Restore();
  EXPECT_EQ(w.Grid.Width(), 5);
  ASSERT_NE(w.Fog, nullptr);
}

TEST(WorldJSON, DamagedOrHostileInputIsAnError) {
  struct Case {
    const char* name;
    std::string text;
    const char* wantInError;
  };
  // The cases fail at different stages. The 100000 brackets are refused at the 65th, before
  // parsing; 1e400 fails in the parser, so its message names no member; 2000000000 fits an int and
  // is caught only by the world size check. In the deep path the first point reads well and the
  // second fails, giving index 1 in "Commands.4.Path.1.X".
  const Case cases[] = {
      {"not JSON", "{\"WorldW\":", "parse error"},
      {"trailing garbage", "{} x", "parse error"},
      {"world is a list", "[]", "expected an object"},
      {"string for an int", R"({"WorldW":"wide"})", "WorldW: expected a number, got a string"},
      {"fraction for an int", R"({"Units":{"1":{"HP":1.5}}})", "Units.1.HP: expected a whole number"},
      {"int overflow", R"({"WorldW":4294967296})", "WorldW: number 4294967296 out of range"},
      {"negative ID", R"({"NextID":-1})", "NextID: number -1 out of range"},
      {"overflowing double", R"({"Units":{"1":{"X":1e400}}})", "number overflow"},
      {"huge world", R"({"WorldW":2000000000,"WorldH":10})", "world size 2000000000 × 10 out of range"},
      {"negative world", R"({"WorldW":-16})", "out of range"},
      {"bad map key", R"({"Units":{"one":{}}})", "invalid key \"one\""},
      {"key beyond 64 bits", R"({"Units":{"18446744073709551616":{}}})", "invalid key"},
      {"unit type out of range", R"({"Units":{"1":{"Type":33}}})", "Units.1.Type: value 33 out of range"},
      {"upgrade key out of range", R"({"Upgrades":{"0":{"18":{}}}})", "value 18 out of range"},
      {"record is a number", R"({"Buildings":{"1":5}})", "Buildings.1: expected an object, got a number"},
      {"bool for a list", R"({"Blockers":true})", "Blockers: expected an array"},
      {"deep path", R"({"Commands":{"4":{"Path":[{"X":1},{"X":"a"}]}}})", "Commands.4.Path.1.X"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "nested deeper than 64"},
  };
  for (const auto& c : cases) {
    // A text that is wrongly accepted ends the test here, because the next check needs an error to
    // look at.
    auto r = FromJSON(c.text);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().Message().find(c.wantInError), std::string::npos)
        << c.name << ": " << r.error().Message();
  }
}

TEST(WorldJSON, BracketsInsideStringsDoNotCountAsNesting) {
  // A JSON string of 1000 brackets and an escaped quote. Counted as nesting, the brackets would
  // pass the cap of 64; the real depth is one object.
  const std::string deepText = "\"" + std::string(1000, '[') + "\\\"" + "\"";
  auto r = ParseJSON("{\"label\":" + deepText + "}");
  EXPECT_TRUE(r.ok()) << r.error().Message();
}

TEST(WorldJSON, NonFiniteNumbersCannotBeWritten) {
  auto w = NewSized(100, 100);
  // JSON has no form for NaN, so the write has to report an error instead of producing text that
  // cannot be read back.
  w->SpawnUnit(UnitType::Mite, 0, std::nan(""), 0);
  EXPECT_FALSE(ToJSON(*w).ok());
}

}  // namespace
}  // namespace corv::world
