/*
 * Decides how a player stands from the number of living structures per owner: whether the player
 * has some and whether anyone else does gives the four states.
 */
#include "internal/domain/victory/victory.h"

namespace corv::victory {

std::string_view String(VictoryState s) {
  switch (s) {
    case VictoryState::Ongoing:
      return "Ongoing";
    case VictoryState::Won:
      return "Won";
    case VictoryState::Lost:
      return "Lost";
    case VictoryState::NoneStanding:
      return "NoneStanding";
  }
  return "Unknown";
}

VictoryState CheckVictory(int player, const std::map<int, int>& aliveStructures) {
  bool mine = false;
  bool others = false;
  for (const auto& [owner, n] : aliveStructures) {
    // An owner listed with 0 counts like one not listed: {1: 0, 2: 3} is Lost for player 1.
    if (n <= 0) continue;
    if (owner == player) {
      mine = true;
    } else {
      others = true;
    }
  }
  if (mine) return others ? VictoryState::Ongoing : VictoryState::Won;
  return others ? VictoryState::Lost : VictoryState::NoneStanding;
}

}  // namespace corv::victory
