// The lobby's connections, and what each address has caused and may still cause: connections open, ranked
// hellos waiting on the store, new ladder players, log lines and joins that named no open room. Used under
// the hub's lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "grevel/task/ticker.h"
#include "internal/matchserver/hub_shared.h"

namespace corv::matchserver {

// The keys an address's allowances and shares count under: the address for IPv4 (also when written as
// IPv4-mapped IPv6), its /64 network for IPv6, which one subscriber holds whole ("2001:db8::/64"); its
// network, the /24 for IPv4 ("192.0.2.0/24") and for IPv6 the /56 a home is usually given
// ("2001:db8::/56"); and for IPv6 its /48 too, a site ("2001:db8::/48"; empty for IPv4). Text that is no
// address is its own address key, in no network; empty is unknown.
struct sourceKeys {
  std::string address;
  std::string network;
  std::string site;
  // Whether key names this source at one of its levels.
  bool within(const std::string& key) const {
    return !key.empty() && (key == address || key == network || key == site);
  }
};
sourceKeys keysOf(const std::string& address);

// A share of something (rooms, matches, places in the queue) at each level of a source's keys: the first
// of keys' levels that holds cap already, by count(key), with the words that name it to the player
// ("your address", "your network", "your site"); null when every level has room. A level whose key is
// empty, or whose count skips it, has no share.
struct levelCaps {
  int address;
  int network;
  int site;
};
const char* shareFull(const sourceKeys& keys, const levelCaps& caps,
                      const std::function<int(const std::string&)>& count);

// One lobby connection as the hub sees it.
struct conn {
  std::string code{};  // the room this connection sits in; empty: none
  int slot = -1;
  int hellos = 0;
  bool queuing = false;                // its ranked hello waits on the store
  int joinMisses = 0;                  // joins that named no open room
  std::string address{};               // the key every allowance of its address counts under (see keysOf)
  std::string network{};               // the key its wrong room codes and shares also count under, by network
  std::string site{};                  // the same by site
  grevel::task::TimePoint seatedAt{};  // on cfg.Time: when its seat was first taken (see Hub::Held)
  sourceKeys keys() const { return {address, network, site}; }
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
  // Forgets every connection (what their addresses have spent is kept), and writes the count of the log
  // lines held back.
  void clear();

  // Whether cs may try another room code; a miss is noted by missedJoin.
  bool mayJoin(const conn& cs) const;
  void missedJoin(conn& cs);
  // Forgets the addresses that have nothing open and whose allowances have filled again, and writes the
  // count of log lines held back once the log has room for it.
  void sweep();

  // A log line caused by what a connection from address key addr sent, within that address's allowance and
  // the server's.
  void logFrom(const std::string& addr, const std::string& msg);
  // Ranked hellos waiting on the store: how many addr has (those of connections gone since among them);
  // whether it has as many as it may; one more, which says whether it may add a new ladder player; one done
  // (tookNew: it was allowed one; created: one was made).
  int ladderWaits(const std::string& addr) const;
  bool ladderBusy(const std::string& addr) const;
  bool beginLadderWait(const std::string& addr);
  void endLadderWait(const std::string& addr, bool tookNew, bool created);

 private:
  using TimePoint = grevel::task::TimePoint;
  // A token bucket: cap tokens when untouched, one more each period.
  struct allowance {
    double spent = 0;  // tokens short of the cap at `at`
    TimePoint at{};
    double spentBy(TimePoint now, std::chrono::milliseconds every) const;
    bool take(TimePoint now, int cap, std::chrono::milliseconds every);
    void give(TimePoint now, std::chrono::milliseconds every);
    // When it is full again.
    TimePoint fullAt(std::chrono::milliseconds every) const;
  };
  // What one address key (or network, or site) has caused and may still cause.
  struct source {
    int conns = 0;
    int ladderWaits = 0;  // ranked hellos of its connections waiting on the store
    allowance newPlayers;
    allowance logLines;
    allowance joinMisses;
    TimePoint idleUntil{};  // in idle_ (nothing open): when its allowances are full again
    bool idle = false;
  };

  source& sourceOf(const std::string& key);
  // After any change to src: a source with nothing open waits in idle_ to be forgotten once whole again.
  void settle(const std::string& key, source& src);
  // Forgets the sources of idle_ whose allowances are full by now: each costs one step, however many
  // sources there are.
  void forget(TimePoint now);
  bool joinAllowed(const std::string& key, int cap, TimePoint now) const;
  void writeLine(const std::string& line, TimePoint now);

  const Config& cfg_;
  std::map<std::shared_ptr<Client>, conn> conns_;
  std::map<std::string, source> sources_;  // by address key, and by network and site
  std::set<std::pair<TimePoint, std::string>> idle_;
  allowance serverLines_;  // log lines of every address together
  int heldBack_ = 0;       // log lines not written since the last one that was
  TimePoint lastWritten_{};
};

}  // namespace corv::matchserver
