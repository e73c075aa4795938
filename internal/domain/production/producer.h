// The training queue of a headquarters or unit factory. Only the first item trains; the others
// wait their turn.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"

namespace corv::production {

// Every producer holds at most this many units in training or waiting.
inline constexpr int kMaxQueue = 5;

struct QueueItem {
  unit::UnitType UnitType = unit::UnitType::Mite;
  double TimeTotal = 0;    // seconds: the type's build time when it was queued
  double TimeElapsed = 0;  // seconds trained so far

  friend bool operator==(const QueueItem&, const QueueItem&) = default;
};

struct Producer {
  uint64_t BuildingID = 0;
  std::vector<QueueItem> Queue;
  int MaxQueue = 0;

  // Queues one unit of type u when the queue has room, the player's completed buildings `have`
  // unlock it, its supply fits under the limit and res can pay cost. On success the price is paid,
  // the supply taken and the unit appended with buildTime seconds to train; on failure nothing
  // changes.
  bool QueueUnit(unit::UnitType u, std::span<const building::BuildingType> have,
                 resource::PlayerResources& res, const resource::Cost& cost, double buildTime);

  friend bool operator==(const Producer&, const Producer&) = default;
};

// An empty queue for building id, with room for five units.
inline Producer NewProducer(uint64_t buildingID) { return Producer{buildingID, {}, kMaxQueue}; }

}  // namespace corv::production
