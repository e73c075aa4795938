// News of the local player's own forces for the HUD's feed: units ready and lost, structures
// complete, without power, powered again and destroyed. The world keeps no list of such events,
// so the watch compares the player's live units and buildings once a frame with what it saw the
// frame before. Unit events gather in batches that speak at most once every 2 s, so a wave of
// training or a lost fight gives one line.
//
// The frame loop owns one watch per match and calls sync inside the world read; nothing else
// touches it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"

namespace corv::game {

// Unit events waiting to be announced with one verb ("ready", "lost").
struct batch {
  std::string verb;
  std::vector<unit::UnitType> pending;  // in the order found
  double wait = 0;                      // seconds until the next announcement may be made

  void add(unit::UnitType t) { pending.push_back(t); }
  // Counts dt off the wait; once it has run out and something is pending, the summary of what is
  // pending (which is then emptied, and the wait set to 2 s). Otherwise empty.
  std::string tick(double dt);
};

// "Wrenchling ready", "3 Mites lost" (the plural always adds "s"), "4 units ready".
std::string summarise(const std::vector<unit::UnitType>& types, const std::string& verb);

// What one comparison found.
struct ownedNews {
  std::vector<std::string> lines;  // building lines first, then the ready line, then the lost line
  bool unitReady = false;
  bool unitLost = false;
  bool placed = false;
  bool destroyed = false;
};

struct seenBuilding {
  building::BuildingType typ = building::BuildingType::EggSac;
  bool complete = false;
  bool powered = false;
};

struct ownedWatch {
  bool primed = false;
  std::unordered_map<uint64_t, unit::UnitType> units;    // alive at the last comparison
  std::unordered_map<uint64_t, seenBuilding> buildings;  // alive at the last comparison
  batch ready{"ready", {}, 0};
  batch lost{"lost", {}, 0};

  // Compares the owner's live units and buildings with the last call; dt is the frame's real time
  // step. The first call only takes stock and reports nothing.
  ownedNews sync(const world::World& w, int owner, double dt);
};

}  // namespace corv::game
