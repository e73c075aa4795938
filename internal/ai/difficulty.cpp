/*
 * Maps numbers to one of three levels and levels to labels; labelling normalises its argument
 * first, so an out-of-range value such as 7 reads "Medium".
 */
#include "internal/ai/difficulty.h"

namespace corv::ai {

Difficulty DifficultyOf(int level) {
  switch (level) {
    case DifficultyEasy:
      return DifficultyEasy;
    case DifficultyHard:
      return DifficultyHard;
    default:
      return DifficultyMedium;
  }
}

std::string_view String(Difficulty d) {
  switch (DifficultyOf(d)) {
    case DifficultyEasy:
      return "Easy";
    case DifficultyHard:
      return "Hard";
    case DifficultyMedium:
      break;
  }
  return "Medium";
}

}  // namespace corv::ai
