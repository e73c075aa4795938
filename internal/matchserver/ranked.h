// The ranked queue: ranked hellos looked up in the ladder (the store's work per address and per name
// bounded), the players waiting for an opponent (a few per address), their pairing into ranked rooms, and
// the way back into the queue after a ranked match is called off. Used under the hub's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "internal/matchserver/connections.h"
#include "internal/matchserver/hub_shared.h"
#include "internal/network/ladder.h"

namespace corv::matchserver {

struct conn;
class connections;
class rooms;
class Store;

class rankedQueue {
 public:
  rankedQueue(const Config& cfg, hubLock& lock, ladderAccess& ladder, connections& conns, rooms& rs)
      : cfg_(cfg), lock_(lock), ladder_(ladder), conns_(conns), rooms_(rs) {}

  // A ranked hello from c (its record cs; name cleaned, race checked): the player is looked up in the
  // ladder, made when new, and queued.
  void hello(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m, const std::string& name);
  // Takes c out of the queue; false when it was not in it.
  bool leave(const std::shared_ptr<Client>& c);
  // Whether c waits in the queue.
  bool holds(const std::shared_ptr<Client>& c) const;
  // Puts ladder player id, on c, back in the queue with the rating as the store has it now (unless the
  // player is in it already).
  void requeue(const std::shared_ptr<Client>& c, int64_t id, int race);
  // Pairs the waiting players into ranked rooms, and tells the rest how the wait stands, every QueueTick
  // (now: the hub's time, from Config::Time).
  void tick(Clock::time_point now);
  int size() const { return static_cast<int>(queue_.size()); }
  void clear() { queue_.clear(); }

 private:
  // A player in the queue.
  struct waiting {
    std::shared_ptr<Client> client;
    sourceKeys from;  // its connection's keys
    int64_t id = 0;
    int race = 0;
    std::string name;
    network::Profile profile;
    Clock::time_point since;  // on the hub's clock
  };

  // What the store has for a ranked hello's player: the ladder ID (0: none), whether it was made now, the
  // profile, and a refusal of the player's own doing.
  struct found {
    int64_t id = 0;
    bool created = false;
    base::Result<network::Profile> profile = base::Error("");
    std::string refusal;
  };
  // On the store's task: finds the player by name and key hash, made when new if mayCreate.
  static found lookUp(Store& st, const std::string& name, const std::string& hash, bool mayCreate);
  // refusal: the player's own doing (a full name, too many new players), told to them and not logged.
  void enqueue(const std::shared_ptr<Client>& c, int race, const base::Result<network::Profile>& p,
               int64_t id, const std::string& refusal = {});
  // A ranked hello's store work is over (done, or dropped for a connection that had gone).
  void ladderDone(const std::string& addr, const std::string& fold, bool tookNew, bool created);
  // Why a player from these keys may not take a place in the queue: its address, network or site holds as
  // many as it may (QueuedPerAddress, QueuedPerNetwork, QueuedPerSite), counting `pending` more of its
  // address's on their way to it; empty: it may. An unknown address never is refused.
  std::string full(const sourceKeys& from, int pending = 0) const;
  void pair(Clock::time_point now);
  void startRanked(waiting& a, waiting& b);

  const Config& cfg_;
  hubLock& lock_;
  ladderAccess& ladder_;
  connections& conns_;
  rooms& rooms_;
  std::vector<waiting> queue_;
  Clock::time_point lastPairing_{};
  // Ranked hellos waiting on the store, by folded name and address key.
  std::map<std::pair<std::string, std::string>, int> waitsByName_;
};

}  // namespace corv::matchserver
