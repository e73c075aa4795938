// The rooms: private rooms that a player hosts and another joins by code, and the rooms of ranked pairings.
// Each has two seats and, once started, hosts one match; the rooms own the room codes (one generator), the
// seats' tokens, the lobby's operations in a room and the course of their matches. Used under the hub's
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "internal/matchserver/connections.h"
#include "internal/matchserver/hosting.h"
#include "internal/matchserver/hub_shared.h"

namespace corv::matchserver {

struct conn;
class connections;
class results;

struct seat {
  bool taken = false;
  bool ready = false;
  bool bot = false;
  bool connected = false;
  int race = 0;
  int difficulty = 0;
  std::string name{};
  std::string token{};
  std::shared_ptr<Client> client{};
  sourceKeys from{};  // the keys of the player who took or last took back the seat
  std::optional<grevel::task::TimePoint> goneSince{};  // on cfg.Time: its player gone before linking
  // On cfg.Time: when a connection first sat in it; its hold (Config::SeatHold) runs from here, whoever
  // takes it back by its token.
  std::optional<grevel::task::TimePoint> heldFrom{};
};

struct room {
  std::string code;
  std::array<seat, kSeats> seats;
  std::shared_ptr<match> m;
  std::optional<grevel::task::TimePoint> emptySince{};  // on cfg.Time: since no player is connected
  // The keys of the connection that opened it (ranked: of its first player): the lines it logs count under
  // the address; a private room also counts among its host's rooms.
  sourceKeys owner{};
  bool ranked = false;
  std::array<int64_t, kSeats> ids{};  // ranked: the players' ladder IDs
};

class rooms {
 public:
  // Puts a player of a ranked match called off back in the ranked queue.
  using requeueFn = std::function<void(const std::shared_ptr<Client>& c, int64_t id, int race)>;

  rooms(const Config& cfg, hubLock& lock, connections& conns, results& res, requeueFn requeue)
      : cfg_(cfg), lock_(lock), conns_(conns), results_(res), requeue_(std::move(requeue)) {}

  // The hellos that take a seat, from c (its record cs; name cleaned, race checked): open a private room,
  // join one by its code, or take back a seat by its token.
  void host(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m, const std::string& name);
  void join(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m, const std::string& name);
  void rejoin(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m);

  // The operations of the player seated at cs in room r.
  void race(const std::shared_ptr<Client>& c, conn& cs, room& r, const network::LobbyMsg& m);
  void ready(const std::shared_ptr<Client>& c, conn& cs, room& r, const network::LobbyMsg& m);
  void start(const std::shared_ptr<Client>& c, conn& cs, room& r, const network::LobbyMsg& m);
  void offer(const std::shared_ptr<Client>& c, conn& cs, room& r, const network::LobbyMsg& m);
  void leave(const std::shared_ptr<Client>& c, conn& cs, room& r, const network::LobbyMsg& m);

  // c, whose record was cs, has gone.
  void closed(const std::shared_ptr<Client>& c, const conn& cs);

  // A new room under a code no open room has, with empty seats: private, or of a ranked pairing.
  std::shared_ptr<room> open(bool ranked = false);
  // The "joined" message for the player in slot of r.
  network::LobbyMsg joinedMsg(const room& r, int slot) const;
  // Starts r's match; bots: a computer player of that difficulty takes the free seat.
  void startMatch(room& r, bool bots, int difficulty);
  // Why players from these sources (and, ranked, these ladder IDs; 0: none) may not start a match now: their
  // address, network or site takes part in as many matches as it may, or a match of theirs was called off
  // before they linked and their wait is not over. Empty: they may.
  std::string mayStart(const std::vector<sourceKeys>& from, const std::vector<int64_t>& ids) const;
  // Whether a new match has a slot: MaxMatches has one free for when it links, and MaxUnlinked has one free,
  // or one is made: the match whose player has gone before linking is called off; else, when the starters'
  // group (see groupOf in rooms.cpp: their network; empty: none) has fewer matches waiting for links than
  // another, the longest-waiting match of the group holding the most; else, when the starters are clean
  // (no match called off on them or their network lately), the longest-waiting match whose links are
  // overdue (see overdue).
  bool matchSlot(bool clean, const std::string& group = {});
  // Whether r's match, waiting for links, may make peer connections for an offer: its players' network
  // and site hold fewer than their share (LinkSlotsPerNetwork, LinkSlotsPerSite), and of the MaxMatches
  // slots one is free that no match waiting longer in line for one (and within its share) comes before it,
  // or the holder overdue longest (see overdue) lets go of its. Else r waits in line.
  bool linkSlot(room& r);
  // Whether these sources and ladder IDs have had a match called off before they linked, lately: an
  // address or ladder key until its strike is forgotten, its network or site while their wait lasts.
  bool struck(const std::vector<sourceKeys>& from, const std::vector<int64_t>& ids) const;
  // Closes a room: its players leave it, its match ends.
  void close(const std::string& code);
  // Looks after the rooms: counts down, starts and ends their matches, closes the idle.
  void sweep(Clock::time_point now);

  // A line about r in the log, caused by what the address key addr sent (see connections::logFrom).
  void log(const std::string& addr, const room& r, const std::string& what);

  room* find(const std::string& code);
  const std::map<std::string, std::shared_ptr<room>>& all() const { return rooms_; }
  int count() const { return static_cast<int>(rooms_.size()); }
  // Rooms open of one kind: private (those MaxRooms counts), or of ranked pairings (as many again, so that
  // hosts waiting for their friends never keep a ranked pair waiting).
  int count(bool ranked) const { return ranked ? count() - privateRooms_ : privateRooms_; }
  // Matches not over yet; of them, those whose players have all linked (counting down or running).
  int matches() const { return matchesOn_; }
  int linked() const { return matchesOn_ - static_cast<int>(waitingIn_.size()); }
  // Whether ladder player id sits in a ranked match not over yet (connected or not).
  bool inRankedMatch(int64_t id) const;
  // Matches not over yet in which a player from key (an address, network or site) sits.
  int matchesOf(const std::string& key) const;

 private:
  void joined(const std::shared_ptr<Client>& c, conn& cs, room& r, int slot);
  void sendLobby(room& r);
  void sendMatch(room& r, int slot);
  void endMatch(room& r, int winner, bool draw);
  // Tells the room's players that the match is off; the caller closes the room.
  void cancelMatch(room& r, const std::string& msg);
  // Calls a ranked match off unrated. left: the slot that left the match before it began (the other
  // player goes back to the queue), or -1 when the wait for the links ran out.
  void cancelRanked(room& r, int left = -1);
  // Calls off r's match, waiting for links, because of the player in slot gone (-1: the wait ran out, or
  // the slot was wanted for another match); the caller closes the room. With blame, those who had not
  // linked wait before their next match, unless their match was blameless.
  void callOff(room& r, int gone, const std::string& msg, bool blame = true);
  // Whether m's players, not linked, are not to blame: they asked for a slot for their peers until lately
  // and never had one.
  bool blameless(const match& m) const;
  // Whether m, waiting for links, is late by now: LinkGrace has passed since it got its peers, or, with
  // none and not waiting in line for a slot, since it started.
  bool overdue(const match& m, grevel::task::TimePoint now) const;
  // Private rooms open with a player from key (an address, network or site) seated in them (or opened from
  // it), and whether r is one.
  int roomsOf(const std::string& key) const;
  bool countsFor(const room& r, const std::string& key) const;
  // Why a player from cs may not have another private room (r: the room it joins, which counts for it
  // already where it counts); empty: it may.
  std::string roomShare(const conn& cs, const room* r) const;
  // The private rooms are all open and a host from `from` wants one: a room whose host waits alone (no
  // guest, no match) gives it its place, and its host is told why. It is the longest-waiting such room of
  // the network holding the most private rooms (the newcomer's own counted with the newcomer), whatever
  // its age when that holds more than the newcomer's own; else of a network holding as many, once its
  // host's SeatHold is over. False: no room may give way.
  bool giveWay(const sourceKeys& from);
  // A match was called off before the player from from (ladder ID id, 0: none) linked: their
  // next wait doubles. A match they linked in clears it.
  void strike(const sourceKeys& from, int64_t id);
  void clearStrikes(const sourceKeys& from, int64_t id);

  // What r counts toward now (see countsFor): its opener's and its players' keys, each once, as a private
  // room (roomsOf) and as a match not over yet (matchesOf). Called after whatever changes r's kind, seats or
  // match, and for its last time by close (gone: r counts toward nothing).
  void recount(const room& r, bool gone = false);

  // The table of matches waiting for links (from their start until they count down or end), kept as they
  // come and go: a start on a full table looks at the network holding the most of them, not at every room.
  struct waitingMatch {
    grevel::task::TimePoint at;  // its start
    std::string code;
    room* r;
    bool operator<(const waitingMatch& o) const { return std::tie(at, code) < std::tie(o.at, o.code); }
  };
  using byStart = std::set<waitingMatch>;
  // r's match has started (waitingFrom) or no longer waits for links: it counts down, or is over.
  void waitingFrom(room& r);
  void waitingOver(const std::string& code);
  // Files r among the matches waiting with a player gone (its seat held by no connection), or takes it out;
  // called where a seat of a waiting match loses or gets back its connection.
  void lookForGone(const room& r);
  // Of a group's matches, those whose players have not all linked yet (they may have since the last
  // sweep): how many, and the longest-waiting.
  struct stillWaiting {
    int n = 0;
    room* oldest = nullptr;
  };
  static stillWaiting unlinked(const byStart& ms);
  // Where a group holding ms stands among the groups: by how many it holds, most first, then by its
  // longest-waiting match's start and code.
  using groupRank = std::tuple<int, grevel::task::TimePoint, std::string, std::string>;
  static groupRank rankOf(const std::string& group, const byStart& ms);

  const Config& cfg_;
  hubLock& lock_;
  connections& conns_;
  results& results_;
  requeueFn requeue_;
  std::map<std::string, std::shared_ptr<room>> rooms_;
  // Matches called off before a player linked, by address key ("a" and the key), ladder ID ("k" and it),
  // network ("n") and site ("s").
  struct strikes {
    int count = 0;
    grevel::task::TimePoint until{};  // no new match before this
  };
  std::map<std::string, strikes> strikes_;
  // What each room counts toward, by its code, and the sums by key (an address, network or site): the
  // private rooms and the matches not over yet that count toward it. A start looks its shares up here.
  struct tally {
    std::vector<std::string> keys;
    bool privateRoom = false;
    bool matchOn = false;
  };
  struct held {
    int rooms = 0;
    int matches = 0;
  };
  std::map<std::string, tally> tallies_;
  std::unordered_map<std::string, held> held_;
  int privateRooms_ = 0;
  int matchesOn_ = 0;
  // The matches waiting for links: each room's group (see groupOf in rooms.cpp), by its code; each group's
  // matches, the longest-waiting first; and the groups in rank (see rankOf).
  struct waitingRoom {
    room* r;
    std::string group;
  };
  std::map<std::string, waitingRoom> waitingIn_;
  std::set<std::string> goneIn_;  // the codes of those with a player gone
  std::unordered_map<std::string, byStart> waitingOf_;
  std::set<groupRank> busiest_;
};

}  // namespace corv::matchserver
