// The lobby's connections, and what each address has caused and may still cause: connections open, ranked
// hellos waiting on the store, new ladder players, log lines and joins that named no open room. Used under
// the hub's lock.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grevel/task/ticker.h"
#include "internal/matchserver/hub_shared.h"

namespace corv::matchserver {

// One lobby connection as the hub sees it.
struct conn {
  std::string code{};  // the room this connection sits in; empty: none
  int slot = -1;
  int hellos = 0;
  bool queuing = false;   // its ranked hello waits on the store
  int joinMisses = 0;     // joins that named no open room
  std::string address{};  // the address its rooms and room codes are counted under (see addressKey)
  std::string from{};     // the address as the transport gave it: its ladder work and log lines count there
  grevel::task::TimePoint seatedAt{};  // on cfg.Time: when it last took a seat (see Hub::Seated)
  void outOfRoom() {
    code.clear();
    slot = -1;
  }
};

class connections {
 public:
  explicit connections(const Config& cfg) : cfg_(cfg) {}

  // A new connection; false (and nothing kept) at the connection cap.
  bool open(const std::shared_ptr<Client>& c);
  // c's record; null when c is not open.
  conn* find(const std::shared_ptr<Client>& c);
  // Forgets c; its record, or nothing when it was not open.
  std::optional<conn> close(const std::shared_ptr<Client>& c);
  int count() const { return static_cast<int>(conns_.size()); }
  std::vector<std::shared_ptr<Client>> clients() const;
  // Forgets every connection; what their addresses have spent is kept.
  void clear() { conns_.clear(); }

  // Whether cs may try another room code; a miss is noted by missedJoin.
  bool mayJoin(const conn& cs) const;
  void missedJoin(conn& cs);
  // Forgets the addresses whose allowance of wrong room codes has filled again.
  void forgetMisses();

  // A log line caused by what a connection from addr sent, within that address's allowance.
  void logFrom(const std::string& addr, const std::string& msg);
  // Ranked hellos waiting on the store: whether addr has as many as it may; one more, which says whether it
  // may add a new ladder player; one done (tookNew: it was allowed one; created: one was made).
  bool ladderBusy(const std::string& addr);
  bool beginLadderWait(const std::string& addr);
  void endLadderWait(const std::string& addr, bool tookNew, bool created);

 private:
  // A token bucket: cap tokens when untouched, one more each period.
  struct allowance {
    double tokens = -1;  // below 0: full
    Clock::time_point at{};
    bool take(Clock::time_point now, int cap, std::chrono::milliseconds every);
    void give(int cap);
    bool full(Clock::time_point now, int cap, std::chrono::milliseconds every);
  };
  // What one address (as the transport gave it) has caused and may still cause.
  struct source {
    int conns = 0;
    int ladderWaits = 0;  // ranked hellos of its connections waiting on the store
    allowance newPlayers;
    allowance logLines;
    int heldBack = 0;  // log lines not written since the last one that was
  };
  // An address's allowance of joins that name no open room: a bucket refilled on cfg_.Time.
  struct missAllowance {
    double left = 0;
    grevel::task::TimePoint at{};
  };

  double missesLeft(const missAllowance& a, grevel::task::TimePoint now) const;
  void dropSource(const std::string& addr);

  const Config& cfg_;
  std::map<std::shared_ptr<Client>, conn> conns_;
  std::map<std::string, source> sources_;
  std::map<std::string, missAllowance> joinMisses_;  // by address key; dropped once full again
};

}  // namespace corv::matchserver
