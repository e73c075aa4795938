// How a match ends for its players: "over" at once for a private room's match; for a ranked match once the
// ladder has written the result, with each player's rating change. Used under the hub's lock.
#pragma once

#include <array>
#include <memory>

#include "base/result.h"
#include "internal/matchserver/hub_shared.h"
#include "internal/network/ladder.h"

namespace corv::matchserver {

class connections;
struct room;

class results {
 public:
  results(hubLock& lock, ladderAccess& ladder, connections& conns)
      : lock_(lock), ladder_(ladder), conns_(conns) {}

  // r's match has just ended (its winner and draw set).
  void over(const std::shared_ptr<room>& r);
  // The player in slot of r, back on connection c after the match ended, hears how it ended (a ranked result
  // still on its way to the store is sent when it is written).
  void tell(const room& r, int slot, const std::shared_ptr<Client>& c);

 private:
  // Writes a ranked result to the ladder; the players hear it with their ratings once it is written.
  void record(const std::shared_ptr<room>& r);
  void rated(const std::shared_ptr<room>& r, const base::Result<std::array<network::RatingDelta, 2>>& d);

  hubLock& lock_;
  ladderAccess& ladder_;
  connections& conns_;
};

}  // namespace corv::matchserver
