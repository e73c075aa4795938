// The match server's lobby and game host, apart from any transport: connections hand it their
// text messages and it answers through each connection's Send. Rooms have two seats; a started
// room owns one match, hosted by a GameServer whose players link over WebRTC by the offers that
// arrive here as lobby messages.
//
// Locking. The hub's mutex guards connections, rooms and what each address has spent of its
// allowances; each match has a mutex of its own for its game links, taken before the game server's
// lock and never while a peer connection closes. Sends never block (a connection queues them), so they
// may be made under the hub's mutex.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "grevel/task/ticker.h"
#include "internal/domain/world/world.h"
#include "internal/network/ladder.h"
#include "internal/network/link.h"
#include "internal/network/session.h"

namespace corv::matchserver {

class Store;

// One lobby connection as the hub sees it.
class Client {
 public:
  virtual ~Client() = default;
  // Queues one text message; never blocks. A connection that cannot keep up drops itself.
  virtual void Send(std::string text) = 0;
  // Closes the connection; the transport then reports Closed.
  virtual void Close() = 0;
  // The peer's IP address as text, fixed before the hub hears of it; what one address may cause (private
  // rooms, wrong room codes, ladder work, new ladder players, log lines) is bounded. Empty: unknown (no
  // limit on rooms or codes; one shared ladder allowance).
  virtual std::string Address() const { return {}; }
};

struct Config {
  // STUN and TURN servers handed to the players and used by the host's own peers.
  std::vector<network::ICEServer> ICE;
  // The host's WebRTC stack; null: the process's default.
  std::shared_ptr<network::WebRTC> WebRTC;
  int MaxConnections = 512;
  int MaxRooms = 256;
  // Private rooms open at once whose host came from one address (an IPv6 /64 counts as one address).
  int RoomsPerAddress = 4;
  // Joins that name no open room: a connection may make this many; an address this many at once, after
  // which it earns one more each JoinMissEvery (timed by Time). Finding one room among hundreds by guessing
  // its code so takes days.
  int JoinMissesPerConnection = 3;
  int JoinMissesPerAddress = 10;
  std::chrono::milliseconds JoinMissEvery{6000};
  // About 11 threads per game link: the host's share of the machine.
  int MaxMatches = 16;
  // Hellos one connection may send before it is closed.
  int HellosPerConnection = 8;
  // The game pace of hosted matches.
  double Pace = 1;
  // Seconds announced by "countdown" before the loop starts.
  int CountdownSeconds = 3;
  // A player not linked this long after "match" calls the match off (timed by Time).
  std::chrono::milliseconds LinkWait{30000};
  // A player gone (no link, nothing heard) this long in a running match loses it.
  std::chrono::milliseconds Absent{60000};
  // A linked player not heard from (orders or pongs to the host's pings every 5 s) this long counts as gone.
  std::chrono::milliseconds Silent{15000};
  // Candidate gathering for an answer gives up after this long (the answer carries what it has).
  std::chrono::milliseconds Gathering{5000};
  // A room whose players have all gone is closed after this long.
  std::chrono::milliseconds RoomIdle{120000};
  // How often matches and rooms are looked after.
  std::chrono::milliseconds Sweep{50};
  // Steps of hosted matches, the wait for their links and the allowance of wrong room codes are timed
  // by this clock; it must outlive the hub.
  const grevel::task::TimeSource* Time = &grevel::task::SystemTime();
  // The ranked ladder's storage; null: the ranked queue is closed.
  std::shared_ptr<Store> Ladder;
  // How often the ranked queue pairs players and tells the waiting how it stands.
  std::chrono::milliseconds QueueTick{1000};
  // Ranked hellos that may wait on the store at once: from one address, and under one folded name
  // (one per connection always). More are refused as busy, so no one fills the store's queue.
  int LadderWaitsPerAddress = 4;
  int LadderWaitsPerName = 2;
  // New ladder players one address may add: this many at once, then one more each NewPlayerEvery.
  int NewPlayersPerAddress = 10;
  std::chrono::milliseconds NewPlayerEvery{60000};
  // Log lines that what one address sends may cause: this many at once, then one more each LogLineEvery;
  // the rest are counted and the count goes with the next line let through.
  int LogLinesPerAddress = 30;
  std::chrono::milliseconds LogLineEvery{2000};
  // Tests only: run on the match's world under the server's lock before each step, with the room code.
  std::function<void(const std::string& code, world::World&)> TestOnTick;
  // Tests only: run after each step once the players' views are built, before they go out, outside the
  // server's lock, with the room code.
  std::function<void(const std::string& code)> TestAfterStep;
};

// Counts for the log and for tests.
struct HubStats {
  int Connections = 0;
  int Rooms = 0;
  int Matches = 0;
  uint64_t RefusedFrames = 0;
};

class Hub {
 public:
  explicit Hub(Config cfg);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // A new connection; false (and nothing kept) when the server is at its connection cap.
  bool Open(const std::shared_ptr<Client>& c);
  // One text message from c.
  void Message(const std::shared_ptr<Client>& c, std::string_view text);
  // c has gone.
  void Closed(const std::shared_ptr<Client>& c);
  // Whether c holds a seat in a room or a place in the ranked queue (or waits for the store to give it
  // one). The transport drops connections that hold none for long.
  bool Seated(const std::shared_ptr<Client>& c);
  // Ends every match and forgets every room and connection. The destructor calls it.
  void Stop();

  HubStats Stats();
  // The counts of the ladder's status page: connections, players queued, players in matches.
  network::ServerStatus Status();
  // Tests: the seed and map of a room's match (empty map before the start), and the world under the
  // server's read lock.
  bool ReadMatchWorld(const std::string& code, const std::function<void(const world::World&)>& fn);
  // Tests: whether the player in a slot of a room's match has its game link up.
  bool Linked(const std::string& code, int slot);

  struct room;
  struct match;

 private:
  struct conn {
    std::string code{};  // the room this connection sits in; empty: none
    int slot = -1;
    int hellos = 0;
    bool queuing = false;  // its ranked hello waits on the store
    int joinMisses = 0;    // joins that named no open room
    std::string address{};  // the address its limits are counted under (see addressKey)
    void outOfRoom() {
      code.clear();
      slot = -1;
    }
  };
  // An address's allowance of joins that name no open room: a bucket refilled on cfg_.Time.
  struct missAllowance {
    double left = 0;
    grevel::task::TimePoint at{};
  };
  // A player in the ranked queue.
  struct waiting {
    std::shared_ptr<Client> client;
    int64_t id = 0;
    int race = 0;
    std::string name;
    network::Profile profile;
    std::chrono::steady_clock::time_point since;
  };
  // A token bucket: cap tokens when untouched, one more each period.
  struct allowance {
    double tokens = -1;  // below 0: full
    std::chrono::steady_clock::time_point at{};
    bool Take(std::chrono::steady_clock::time_point now, int cap, std::chrono::milliseconds every);
    void Give(int cap);
    bool Full(std::chrono::steady_clock::time_point now, int cap, std::chrono::milliseconds every);
  };
  // What one address has caused and may still cause.
  struct source {
    int conns = 0;
    int ladderWaits = 0;  // ranked hellos of its connections waiting on the store
    allowance newPlayers;
    allowance logLines;
    int heldBack = 0;  // log lines not written since the last one that was
  };
  // Lets the store's task reach the hub while it lives.
  struct alive {
    std::mutex mu;
    Hub* hub = nullptr;
  };

  void hello(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m);
  void inRoom(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m);
  void startMatch(room& r, bool bots, int difficulty);
  void sendLobby(room& r);
  void sendMatch(room& r, int slot);
  void leave(const std::shared_ptr<Client>& c, conn& cs);
  // Whether c may try another room code; a miss is noted by missedJoin.
  bool mayJoin(const conn& cs);
  double missesLeft(const missAllowance& a, grevel::task::TimePoint now) const;
  void missedJoin(conn& cs);
  void endMatch(room& r, int winner, bool draw);
  // Tells the room's players that the match is off; the caller closes the room.
  void cancelMatch(room& r, const std::string& msg);
  void closeRoom(const std::string& code);
  void offer(const std::shared_ptr<Client>& c, room& r, int slot, const std::string& sdp);
  void sweep();
  void sweepLoop();
  // The ranked queue.
  void queueHello(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m, const std::string& name);
  // refusal: the player's own doing (a full name, too many new players), told to them and not logged.
  void enqueue(const std::shared_ptr<Client>& c, int race, const base::Result<network::Profile>& p, int64_t id,
               const std::string& refusal = {});
  // A ranked hello's store work is over (done, or dropped for a connection that had gone).
  void ladderDone(const std::string& addr, const std::string& fold, bool tookNew, bool created);
  // A log line caused by what a connection from addr sent, within that address's allowance.
  void logFrom(const std::string& addr, const std::string& msg);
  std::string addressOf(const std::shared_ptr<Client>& c) const;
  void dropSource(const std::string& addr);
  bool dequeue(const std::shared_ptr<Client>& c);
  void pairQueue(std::chrono::steady_clock::time_point now);
  void startRanked(waiting& a, waiting& b);
  // Calls a ranked match off unrated. left: the slot that left the match before it began (the other
  // player goes back to the queue), or -1 when the wait for the links ran out.
  void cancelRanked(room& r, int left = -1);
  void recordRanked(const std::shared_ptr<room>& r, int winner, bool draw);
  void rated(const std::shared_ptr<room>& r, const base::Result<std::array<network::RatingDelta, 2>>& d);
  // Runs fn on the store's task, then (if the hub still lives) with the hub.
  void onStore(std::function<void(Store&, Hub&)> fn);

  Config cfg_;
  std::mutex mu_;
  std::map<std::shared_ptr<Client>, conn> conns_;
  std::map<std::string, std::shared_ptr<room>> rooms_;
  std::map<std::shared_ptr<Client>, std::string> addrs_;  // each connection's address
  std::map<std::string, source> sources_;
  std::map<std::string, int> ladderWaitsByName_;  // by folded name
  // Peer connections and game servers to wind down once the hub's mutex is released.
  std::vector<std::function<void()>> after_;
  bool stopping_ = false;
  std::vector<waiting> queue_;
  std::chrono::steady_clock::time_point lastPairing_{};
  std::map<std::string, missAllowance> joinMisses_;  // by address; dropped once full again
  std::shared_ptr<alive> alive_ = std::make_shared<alive>();
  std::condition_variable wake_;
  std::thread sweeper_;
};

}  // namespace corv::matchserver
