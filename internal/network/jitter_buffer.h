// The jitter buffer: the last few unit snapshots the client has received, and interpolation between them.
//
// Steps arrive 20 times a second (unevenly, online) while frames are drawn 60 times a second, so the client
// draws units at a render clock a little behind the newest step and blends positions between the two buffered
// snapshots around it. Every payload is merged into a running unit state and a copy of that state is buffered
// as the payload's snapshot, so a snapshot never changes once made.
//
// The buffer has no lock of its own: the game client guards it with its mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "internal/domain/state/state.h"

namespace corv::network {

// One unit as the client draws it.
struct InterpolatedUnit {
  uint16_t UnitID = 0;
  uint16_t Type = 0;
  double X = 0;
  double Y = 0;
  int HP = 0;
  uint8_t Mask = 0;

  friend bool operator==(const InterpolatedUnit&, const InterpolatedUnit&) = default;
};

class JitterBuffer {
 public:
  // An empty buffer keeping at most size snapshots.
  explicit JitterBuffer(int size);

  // Merges the payload's unit deltas into the running state and buffers a snapshot of it. A payload whose
  // tick is already buffered is ignored entirely.
  void Insert(const state::StatePayload& payload);
  // For payloads that list every unit: the running state starts empty, so units missing from the payload
  // leave the next snapshot.
  void InsertFull(const state::StatePayload& payload);
  // Forgets every unit that the world at tick no longer holds: a unit whose ID is not in live and that no
  // payload after that tick has mentioned. Payloads list changed units only and carry no removals, so this
  // is how the local road learns that a unit is gone; it leaves the next snapshot like an unseen unit online.
  void ForgetGone(uint32_t tick, const std::unordered_set<uint16_t>& live);

  // The newest snapshot's tick; 0 when the buffer is empty.
  uint32_t LatestTick() const;
  // The combat events of every snapshot with after < tick <= upTo, in ascending tick order.
  std::vector<state::CombatEvent> GetEvents(uint32_t after, uint32_t upTo) const;
  // The units at clock x (in ticks, fractional): blended between the snapshots around x, extrapolated from
  // the newest two past the newest tick, held at the oldest before it. Ascending unit ID.
  std::vector<InterpolatedUnit> Interpolate(double x) const;

  // Number of units in the running state.
  size_t KnownUnits() const { return unitState_.size(); }

 private:
  struct unitSnapshot {
    uint16_t Type = 0;
    double X = 0;
    double Y = 0;
    int HP = 0;
    uint8_t Mask = 0;
  };
  struct unitEntry {
    uint16_t ID = 0;
    unitSnapshot Snap;
  };
  // A snapshot's units in ascending ID order; shared, never changed once made.
  using unitList = std::vector<unitEntry>;
  struct tickSnapshot {
    uint32_t TickNum = 0;
    std::shared_ptr<const unitList> Units;
    std::vector<state::CombatEvent> Events;
  };
  struct runningUnit {
    unitSnapshot Snap;
    uint32_t seenTick = 0;  // newest tick whose payload mentioned the unit
  };

  static std::vector<InterpolatedUnit> snapshotToUnits(const tickSnapshot& s);
  static std::vector<InterpolatedUnit> lerpSnapshots(const tickSnapshot& a, const tickSnapshot& b, double t);

  std::vector<tickSnapshot> buf_;
  int size_ = 0;
  std::map<uint16_t, runningUnit> unitState_;
};

std::shared_ptr<JitterBuffer> NewJitterBuffer(int size);

}  // namespace corv::network
