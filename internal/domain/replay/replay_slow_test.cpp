// Replays with lines far beyond the allowed length: slow, because the reader really fills its
// buffer up to the limit before it gives up.
#include <gtest/gtest.h>

#include "internal/domain/replay/fake_files_test.h"
#include "internal/domain/replay/lines.h"
#include "internal/domain/replay/replay.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/json_writer.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/world/world.h"

namespace corv::replay {
namespace {

TEST(Load, OverlongLinesStopAtTheLimit) {
  const std::string header = R"({"version":1,"label":"x"})"
                             "\n";
  // A 300 MiB frame line after a good header, served without touching the disk: reading stops
  // at the line limit with the line reader's error.
  FakeFS fake("/fake/long.jsonl", [&] {
    return std::make_unique<FakeReader>(header + "{\"tick\":1,\"world\":\"", size_t{300} << 20, 'x', "\"}\n");
  });
  auto r = Load("/fake/long.jsonl");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrLineTooLong())) << r.error().Message();

  // A first line over the limit is no first line at all.
  FakeFS fake2("/fake/first.jsonl",
               [] { return std::make_unique<FakeReader>("", kMaxLoadLine + 100, 'x', "\n"); });
  auto first = Load("/fake/first.jsonl");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().Message(), "empty replay file");
}

// The busiest match the game allows: four players at the supply cap, each with 200 of its
// faction's units (the one-supply types first, so as many units as supply allows), every
// structure of its faction, orders with paths across the map, fights under way. An hour of play
// is 3600 frames (one a second); the load budget must hold an hour of frames as large as the
// largest of this match.
TEST(Load, BudgetHoldsAnHourOfTheBusiestMatch) {
  const std::array<unit::Race, 4> races = {unit::Race::Rivuziva, unit::Race::RirudiViruzezo,
                                           unit::Race::Vavuzoviv, unit::Race::Rivuziva};
  const mapgen::Map map = mapgen::Build("Four Chambers", 3);
  std::unique_ptr<world::World> w = mapgen::NewMatch(map, 3, races);
  const double cx = map.W / 2.0, cy = map.H / 2.0;
  for (int p = 0; p < 4; ++p) {
    const double sx = map.Starts[p][0], sy = map.Starts[p][1];
    const double dx = sx < cx ? 1 : -1, dy = sy < cy ? 1 : -1;
    int k = 0;
    for (int t = 0; t < building::NumBuildingTypes; ++t) {
      if (building::StatsFor(building::BuildingType(t)).Race != races[p]) continue;
      for (int copy = 0; copy < 3; ++copy, ++k) {
        w->CompleteBuilding(w->SpawnBuilding(building::BuildingType(t), p, sx + dx * (200 + 110 * (k % 8)),
                                             sy + dy * (250 + 110 * (k / 8))));
      }
    }
    std::vector<unit::UnitType> types(unit::TypesForRace(races[p]).begin(),
                                      unit::TypesForRace(races[p]).end());
    std::stable_sort(types.begin(), types.end(), [](unit::UnitType a, unit::UnitType b) {
      return unit::StatsFor(a).Supply < unit::StatsFor(b).Supply;
    });
    int supply = 0, n = 0;
    for (size_t i = 0; supply < resource::SupplyCap; ++i) {
      const unit::UnitType t = types[i % 3];  // the three cheapest in supply, by turns
      supply += unit::StatsFor(t).Supply;
      unit::Unit* u = w->SpawnUnit(t, p, cx - dx * (150 + 24 * (n % 20)), cy - dy * (150 + 24 * (n / 20)));
      ++n;
      command::Command c;
      c.Type = command::CommandType::AttackMove;
      c.TargetX = map.Starts[(p + 1) % 4][0];
      c.TargetY = map.Starts[(p + 1) % 4][1];
      c.OriginX = u->X;
      c.OriginY = u->Y;
      w->SetCommand(u->ID, c);
    }
  }
  w->Restore();
  size_t largest = 0, units = 0;
  for (int step = 1; step <= 200; ++step) {
    w->Tick(0.05);
    if (step % 20 != 0) continue;
    base::JsonWriter j;
    j.BeginObject().Key("tick").Uint(w->TickNum).Key("world");
    world::WriteJSON(j, *w);
    j.EndObject();
    auto text = std::move(j).Finish();
    ASSERT_TRUE(text.ok());
    if (text->size() + 1 > largest) {
      largest = text->size() + 1;
      units = w->Units.size();
    }
  }
  const uint64_t hour = uint64_t{3600} * largest;
  std::printf("largest frame: %zu bytes with %zu units; an hour of such frames: %llu bytes\n", largest, units,
              static_cast<unsigned long long>(hour));
  EXPECT_LE(hour, kMaxLoadBytes);
}

}  // namespace
}  // namespace corv::replay
