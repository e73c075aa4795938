// The end-of-match score of a local match: the world's statistics of every player as the score
// screen shows them, the local player's column first.
#pragma once

#include <string>

#include "internal/domain/world/world.h"
#include "internal/engine/hud/score.h"

namespace corv::game {

// One column per player of the world ("You", then "Bot 1", "Bot 2" ... for the others in ascending
// ID), each in its player colour; six statistic rows; the subtitle "<detail>  ·  m:ss" of the
// match time; the footer "Esc  main menu". Called inside the world read.
hud::ScoreView scoreView(const world::World& w, int me, const std::string& title, const std::string& detail);

}  // namespace corv::game
