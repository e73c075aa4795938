// Who has won: a player wins once they still have structures and nobody else does. Incomplete
// structures count as standing.
#pragma once

#include <map>
#include <string_view>

namespace corv::victory {

enum class VictoryState : int {
  Ongoing = 0,       // the player has structures, and so has somebody else
  Won = 1,           // the player has structures, nobody else has any
  Lost = 2,          // the player has none, somebody else has some
  NoneStanding = 3,  // nobody has any
};

std::string_view String(VictoryState s);

// The state of `player`, given the number of alive structures per owner. Owners with a count of 0
// or less have none; owners that are not players of the match still count as "somebody else".
VictoryState CheckVictory(int player, const std::map<int, int>& aliveStructures);

}  // namespace corv::victory
