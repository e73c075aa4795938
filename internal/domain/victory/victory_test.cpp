/*
 * Runs CheckVictory for player 0 over a table of structure tallies, including an empty one and one
 * with an owner outside the match.
 */
#include "internal/domain/victory/victory.h"

#include <gtest/gtest.h>

namespace corv::victory {
namespace {

TEST(CheckVictory, StatesFromStandingStructures) {
  struct Case {
    const char* name;
    std::map<int, int> alive;
    VictoryState want;
  };
  const Case cases[] = {
      {"both stand", {{0, 3}, {1, 1}}, VictoryState::Ongoing},
      {"only player stands", {{0, 2}, {1, 0}}, VictoryState::Won},
      {"only rival stands", {{0, 0}, {1, 4}}, VictoryState::Lost},
      {"nobody stands", {{0, 0}, {1, 0}}, VictoryState::NoneStanding},
      {"empty tally", {}, VictoryState::NoneStanding},
      {"owner outside the match still counts", {{0, 1}, {7, 1}}, VictoryState::Ongoing},
  };
  for (const auto& c : cases) {
    // The row's name goes into the message because all rows share this one assertion.
    EXPECT_EQ(CheckVictory(0, c.alive), c.want) << c.name;
  }
}

}  // namespace
}  // namespace corv::victory
