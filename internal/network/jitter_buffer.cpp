/*
 * Keeps a short, tick-ordered run of unit snapshots and works out the units at moments between
 * them. Insert merges a payload into unitState_, copies the merged state into buf_, sorts by tick
 * and drops the oldest entries beyond size_. Interpolate, GetEvents and LatestTick read buf_ alone
 * and rely on its ascending, distinct ticks. ForgetGone changes just unitState_, so its effect
 * shows from the next buffered snapshot on. lerpSnapshots also needs both unit lists in ascending
 * ID order, which the std::map behind unitState_ provides.
 */
#include "internal/network/jitter_buffer.h"

#include <algorithm>

namespace corv::network {

namespace {

// Delta mask bits the buffer reads; every other bit is only carried along in Mask.
constexpr uint8_t kMaskPosition = 0x01;
constexpr uint8_t kMaskHP = 0x02;
constexpr uint8_t kMaskType = 0x08;

}  // namespace

// Room for one extra element, since Insert appends before it trims: with size 4 the vector briefly
// holds 5 snapshots.
JitterBuffer::JitterBuffer(int size) : size_(size) { buf_.reserve(size > 0 ? size + 1 : 1); }

std::shared_ptr<JitterBuffer> NewJitterBuffer(int size) { return std::make_shared<JitterBuffer>(size); }

void JitterBuffer::Insert(const state::StatePayload& payload) {
  // This check comes before the merge, so a repeated payload leaves unitState_ as it was and its
  // events are not buffered twice.
  for (const auto& s : buf_) {
    if (s.TickNum == payload.TickNum) return;
  }

  for (const auto& d : payload.UnitDeltas) {
    // A first mention creates the unit with zero fields, so one first seen through a position-only
    // delta has type 0 and 0 HP until a later delta sets them.
    runningUnit& u = unitState_[d.UnitID];
    if (d.Mask & kMaskType) u.Snap.Type = d.Type;
    if (d.Mask & kMaskPosition) {
      u.Snap.X = d.X;
      u.Snap.Y = d.Y;
    }
    if (d.Mask & kMaskHP) u.Snap.HP = d.HP;
    u.Snap.Mask |= d.Mask;
    // Payloads can arrive out of tick order; an older one must not lower the tick that ForgetGone
    // compares with.
    u.seenTick = std::max(u.seenTick, payload.TickNum);
  }

  auto units = std::make_shared<unitList>();
  units->reserve(unitState_.size());
  for (const auto& [id, u] : unitState_) units->push_back(unitEntry{id, u.Snap});

  buf_.push_back(tickSnapshot{payload.TickNum, std::move(units), payload.CombatEvents});
  // A payload older than a full buffer sorts to the front and is dropped again just below, yet its
  // deltas stay merged in unitState_.
  std::sort(buf_.begin(), buf_.end(),
            [](const tickSnapshot& a, const tickSnapshot& b) { return a.TickNum < b.TickNum; });
  while (static_cast<int>(buf_.size()) > size_) buf_.erase(buf_.begin());
}

void JitterBuffer::InsertFull(const state::StatePayload& payload) {
  unitState_.clear();
  Insert(payload);
}

void JitterBuffer::ForgetGone(uint32_t tick, const std::unordered_set<uint16_t>& live) {
  std::erase_if(unitState_, [&](const auto& entry) {
    return entry.second.seenTick <= tick && !live.contains(entry.first);
  });
}

uint32_t JitterBuffer::LatestTick() const { return buf_.empty() ? 0 : buf_.back().TickNum; }

std::vector<state::CombatEvent> JitterBuffer::GetEvents(uint32_t after, uint32_t upTo) const {
  std::vector<state::CombatEvent> out;
  for (const auto& s : buf_) {
    // The lower bound is exclusive so that adjoining ranges do not overlap: (3, 5] and then (5, 8]
    // return the events of tick 5 once.
    if (s.TickNum > after && s.TickNum <= upTo) out.insert(out.end(), s.Events.begin(), s.Events.end());
  }
  return out;
}

std::vector<InterpolatedUnit> JitterBuffer::snapshotToUnits(const tickSnapshot& s) {
  std::vector<InterpolatedUnit> out;
  out.reserve(s.Units->size());
  for (const auto& e : *s.Units) {
    out.push_back(InterpolatedUnit{e.ID, e.Snap.Type, e.Snap.X, e.Snap.Y, e.Snap.HP, e.Snap.Mask});
  }
  return out;
}

// Walks both unit lists in ID order. A unit in both moves along the line from a to b by t (past b when t > 1)
// and keeps the older snapshot's type and hit points; a unit in only one of them shows as stored there.
std::vector<InterpolatedUnit> JitterBuffer::lerpSnapshots(const tickSnapshot& a, const tickSnapshot& b,
                                                          double t) {
  const unitList& ua = *a.Units;
  const unitList& ub = *b.Units;
  std::vector<InterpolatedUnit> out;
  out.reserve(std::max(ua.size(), ub.size()));
  auto as = [](const unitEntry& e) {
    return InterpolatedUnit{e.ID, e.Snap.Type, e.Snap.X, e.Snap.Y, e.Snap.HP, e.Snap.Mask};
  };
  size_t i = 0, j = 0;
  while (i < ua.size() || j < ub.size()) {
    // The end-of-list tests come first in both conditions, so neither index is read past its list.
    if (j == ub.size() || (i < ua.size() && ua[i].ID < ub[j].ID)) {
      out.push_back(as(ua[i++]));
    } else if (i == ua.size() || ub[j].ID < ua[i].ID) {
      out.push_back(as(ub[j++]));
    } else {
      const unitSnapshot& sa = ua[i].Snap;
      const unitSnapshot& sb = ub[j].Snap;
      out.push_back(InterpolatedUnit{ua[i].ID, sa.Type, sa.X + (sb.X - sa.X) * t, sa.Y + (sb.Y - sa.Y) * t,
                                     sa.HP, static_cast<uint8_t>(sa.Mask | sb.Mask)});
      ++i;
      ++j;
    }
  }
  return out;
}

std::vector<InterpolatedUnit> JitterBuffer::Interpolate(double x) const {
  const size_t n = buf_.size();
  if (n == 0) return {};
  if (n == 1) return snapshotToUnits(buf_[0]);

  auto between = [](const tickSnapshot& a, const tickSnapshot& b, double x) {
    if (a.TickNum == b.TickNum) return snapshotToUnits(a);
    const double ta = a.TickNum, tb = b.TickNum;
    return lerpSnapshots(a, b, (x - ta) / (tb - ta));
  };

  const tickSnapshot& newest = buf_[n - 1];
  // There is no cap on t here: with X 104 at tick 11 and 112 at tick 12, x = 13 gives t = 2 and X
  // = 104 + 8 * 2 = 120.
  if (x >= static_cast<double>(newest.TickNum)) {
    const tickSnapshot& a = buf_[n - 2];
    if (a.TickNum == newest.TickNum) return snapshotToUnits(newest);
    return between(a, newest, x);
  }
  if (x <= static_cast<double>(buf_[0].TickNum)) return snapshotToUnits(buf_[0]);
  for (size_t i = 0; i + 1 < n; ++i) {
    // Both ends are inclusive and the first match wins, so a clock exactly on a middle tick uses
    // the pair ending there, with t = 1.
    if (static_cast<double>(buf_[i].TickNum) <= x && x <= static_cast<double>(buf_[i + 1].TickNum)) {
      return between(buf_[i], buf_[i + 1], x);
    }
  }
  // Only a clock that is not a number gets here.
  return snapshotToUnits(newest);
}

}  // namespace corv::network
