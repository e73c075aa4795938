/*
 * Builds the score view from the world, which it only reads. One player list, local player first,
 * drives the column names, the colours and the statistics, so index j means the same player in
 * Columns, in Colours and in the Values of each row. A table of member pointers then turns the
 * collected statistics into rows.
 */
#include "internal/scenes/game/score.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "internal/engine/renderer/teamcolour.h"

namespace corv::game {

hud::ScoreView scoreView(const world::World& w, int me, const std::string& title, const std::string& detail) {
  // me goes in without a lookup, so an ID the world does not hold still gets the "You" column.
  std::vector<int> players = {me};
  for (const auto& [id, r] : w.Players) {
    if (id != me) players.push_back(id);  // the map is ordered: ascending IDs
  }

  hud::ScoreView v;
  v.Title = title;
  const uint32_t t = w.TickNum;
  // 20 ticks make a second: 3700 ticks give 3 minutes and 185 - 180 = 5 seconds, "3:05". Minutes
  // run on past 59, with no hours.
  const uint32_t minutes = t / 1200;
  const uint32_t seconds = t / 20 - minutes * 60;
  v.Subtitle = fmt::format("{}  ·  {}:{:02d}", detail, minutes, seconds);
  v.Footer = "Esc  main menu";

  std::vector<world::PlayerStats> stats;
  for (size_t j = 0; j < players.size(); ++j) {
    v.Columns.push_back(j == 0 ? std::string("You") : fmt::format("Bot {}", j));
    const renderer::Color c = renderer::PlayerColor(players[j]);  // grey below 0
    v.Colours.push_back(hudart::RGBA{c.r, c.g, c.b, c.a});
    stats.push_back(w.StatsFor(players[j]).first);  // zeros without a record
  }

  struct rowDef {
    const char* label;
    // Names the statistic to read, so one loop can fill all the rows.
    int world::PlayerStats::*field;
    bool fewer;
  };
  const rowDef rows[] = {
      {"Resources gathered", &world::PlayerStats::Gathered, false},
      {"Units trained", &world::PlayerStats::UnitsTrained, false},
      {"Units lost", &world::PlayerStats::UnitsLost, true},
      {"Largest army", &world::PlayerStats::PeakArmy, false},
      {"Structures built", &world::PlayerStats::StructuresBuilt, false},
      {"Structures lost", &world::PlayerStats::StructuresLost, true},
  };
  for (const rowDef& r : rows) {
    hud::ScoreRow row;
    row.Label = r.label;
    row.Fewer = r.fewer;
    for (const world::PlayerStats& s : stats) row.Values.push_back(s.*r.field);
    v.Rows.push_back(std::move(row));
  }
  return v;
}

}  // namespace corv::game
