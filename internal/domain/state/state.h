// The state payload: what one world step hands to clients (the tick, the units and buildings that
// changed, and the attacks made). IDs are cut to their low 16 bits here, as the wire carries them.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/domain/state/dirty.h"

namespace corv::state {

// One attack, from an attacker to a target.
struct CombatEvent {
  uint16_t AttackerID = 0;
  uint16_t TargetID = 0;
};

// An attack between two entities, their IDs cut to the low 16 bits.
inline CombatEvent MakeCombatEvent(uint64_t attacker, uint64_t target) {
  return CombatEvent{static_cast<uint16_t>(attacker & 0xFFFF), static_cast<uint16_t>(target & 0xFFFF)};
}

struct UnitDelta {
  uint16_t UnitID = 0;
  uint8_t Mask = 0;
  uint16_t Type = 0;
  double X = 0;
  double Y = 0;
  int HP = 0;
};

struct BuildingDelta {
  uint16_t BuildingID = 0;
  uint8_t Mask = 0;
  double X = 0;
  double Y = 0;
  int HP = 0;
  double BuiltPercent = 0;  // 0 to 1
};

struct NodeDelta {
  uint16_t NodeID = 0;
  uint8_t Mask = 0;
  int Amount = 0;
};

struct StatePayload {
  uint32_t TickNum = 0;
  std::vector<UnitDelta> UnitDeltas;
  std::vector<BuildingDelta> BuildingDeltas;
  // Node amounts travel in views; the step leaves this list empty.
  std::vector<NodeDelta> NodeDeltas;
  std::vector<CombatEvent> CombatEvents;
};

}  // namespace corv::state
