// The computer opponents' level: what the match set-up and the online lobby pick, what a save and
// the match server's messages carry as a number, and what chooses the row a bot plays.
#pragma once

#include <array>
#include <string_view>

namespace corv::ai {

// The difficulty of a match's computer opponents, with the numbers saves and lobby messages carry.
// Every value other than Easy and Hard plays the Medium row.
enum Difficulty : int {
  DifficultyMedium = 0,
  DifficultyEasy = 1,
  DifficultyHard = 2,
};

// The levels from the easiest, the order pickers step through them.
inline constexpr std::array<Difficulty, 3> DifficultyOrder = {DifficultyEasy, DifficultyMedium,
                                                              DifficultyHard};

// The level a number names: 1 Easy, 2 Hard, every other value Medium. The one reading of a level
// that came from outside (a lobby message, a save, the set-up scene): the bots, their names and the
// match server all go through it.
Difficulty DifficultyOf(int level);

// "Easy", "Hard", or "Medium" for every other value.
std::string_view String(Difficulty d);

}  // namespace corv::ai
