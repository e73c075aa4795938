// The match server's lobby and game host, apart from any transport: connections hand it their
// text messages and it answers through each connection's Send. Rooms have two seats; a started
// room owns one match, hosted by a GameServer whose players link over WebRTC by the offers that
// arrive here as lobby messages.
//
// The hub is the front door of its parts: the connections and what each address may still cause
// (connections.h), the rooms and their matches (rooms.h, hosting.h), the ranked queue (ranked.h) and
// the results the players and the ladder hear (results.h). It reads each message's op and hands it to
// its part through one table.
//
// Locking. One lock, the hub's, guards every part; each match has a mutex of its own for its game
// links, taken after the hub's and before the game server's lock, and never while a peer connection
// closes. The parts share one lock because almost every operation spans several of them (a hello
// checks the connection, the queue and the rooms; a pairing opens a room and seats two connections;
// a connection that goes leaves its address, the queue and its room), while none of them waits under
// it: sends never block (a connection queues them), peers close and game servers stop after its
// release, and the ladder's work runs on the store's task. The ladder's gate (see ladderAccess) comes
// before the hub's lock.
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
struct conn;
class connections;
struct hubLock;
class ladderAccess;
class rankedQueue;
class results;
class rooms;

// One lobby connection as the hub sees it.
class Client {
 public:
  virtual ~Client() = default;
  // Queues one text message; never blocks. A connection that cannot keep up drops itself.
  virtual void Send(std::string text) = 0;
  // Closes the connection, telling the player why (short plain text, which the game shows); the transport
  // then reports Closed.
  virtual void Close(const std::string& reason) = 0;
  // The peer's IP address as text, fixed before the hub hears of it; what one address may cause (private
  // rooms, wrong room codes, places in the ranked queue, ladder work, new ladder players, log lines) is
  // bounded, an IPv6 address counting by its /64, and rooms, matches and places in the queue by its network
  // and site as well (see keysOf). Empty: unknown (no limit on rooms, matches, places in the
  // queue or codes; one shared allowance of the rest).
  virtual std::string Address() const { return {}; }
};

struct Config {
  // STUN and TURN servers handed to the players and used by the host's own peers.
  std::vector<network::ICEServer> ICE;
  // The host's WebRTC stack; null: the process's default.
  std::shared_ptr<network::WebRTC> WebRTC;
  // Lobby connections at once: an idle one costs about 9 KB and one descriptor, so 4096 take about 40 MB;
  // Server::Start holds the table within the open-file limit. And private rooms: a room costs a few KB;
  // more rooms would bring a guessed code nearer (see JoinMissesPerSite). When every one is open, a new host
  // takes the place of a room whose host waits alone, from the network holding the most, and that host is
  // told why (see rooms::giveWay). Ranked pairings have as many rooms again of their own, so that hosts
  // waiting for their friends never keep a ranked pair waiting.
  int MaxConnections = 4096;
  int MaxRooms = 2048;
  // Private rooms open at once with a player from one address seated in them, or opened from it (an IPv6
  // /64 counts as one address).
  int RoomsPerAddress = 3;
  // The same by network: an IPv4 /24 or an IPv6 /56 (a home), and an IPv6 /48 (a site), so that one
  // network, however many addresses it has, holds a small part of MaxRooms.
  int RoomsPerNetwork = 24;
  int RoomsPerSite = 48;
  // Joins that name no open room: a connection may make this many; an address this many at once, after
  // which it earns one more each JoinMissEvery (timed by Time); and a network (an IPv4 /24, an IPv6 /56)
  // and an IPv6 /48 (a site: 65,536 /64s), whichever of their addresses guess, JoinMissesPerNetwork and
  // JoinMissesPerSite at once and one more each JoinMissEvery. A code is 8 of 32 characters, 2^40 codes:
  // with MaxRooms (2048) rooms open a guess finds one with odds of 2048 / 2^40, so an address, a /24 or a
  // /48 guessing at full speed expects 2^40 / 2048 = 5.4e8 guesses, 3.2e9 s (102 years) at one each 6 s;
  // n /24s (or /48s) guessing together 102 / n years (300 /24s: four months). Only the guesser's own address,
  // network and site are held: a player elsewhere who types the right code joins at once.
  int JoinMissesPerConnection = 3;
  int JoinMissesPerAddress = 10;
  int JoinMissesPerNetwork = 30;
  int JoinMissesPerSite = 30;
  std::chrono::milliseconds JoinMissEvery{6000};
  // Matches whose players have linked (counting down or running) at once: each takes a share of a core
  // and about 12 threads for its game links. The program sizes it to the machine (see MatchesFor in
  // server.h); a hub made here without it hosts 16.
  int MaxMatches = 16;
  // Matches not over yet (against the computer, ranked or private) with a player from one address in them
  // (an IPv6 /64 counts as one address); a ladder player is in one ranked match at a time.
  int MatchesPerAddress = 2;
  // The same by network (an IPv4 /24 or an IPv6 /56) and by IPv6 /48.
  int MatchesPerNetwork = 8;
  int MatchesPerSite = 16;
  // Matches whose players have not all linked yet: they wait within LinkWait, take no step and hold no
  // slot of MaxMatches, which counts the matches linked (counting down or running). A match starts only
  // while MaxMatches has a slot free, and takes one of these. One costs about 35 KB (its world is built
  // only once its players have linked) and no thread; the peer connections its players' offers make are
  // answered for MaxMatches of them at once (see LinkSlotsPerNetwork).
  int MaxUnlinked = 512;
  // Matches waiting for links whose players' offers are answered (their peer connections made) at once,
  // of MaxMatches: with a player from one network (an IPv4 /24 or an IPv6 /56; one address counts as
  // its network), and from one IPv6 /48. A match whose network holds its share offers again later; a slot
  // that comes free goes to the match that has waited longest for one.
  int LinkSlotsPerNetwork = 4;
  int LinkSlotsPerSite = 8;
  // Hellos one connection may send before it is closed.
  int HellosPerConnection = 8;
  // The game pace of hosted matches.
  double Pace = 1;
  // Seconds announced by "countdown" before the loop starts.
  int CountdownSeconds = 3;
  // A player not linked this long after "match" calls the match off (timed by Time).
  std::chrono::milliseconds LinkWait{30000};
  // When every match slot is taken, a new match may take the slot of the longest-waiting match whose
  // players have not all linked this long after it got its peer connections (or, with none and not
  // waiting for a slot for them, after "match"; timed by Time); not for players whose own match, or whose
  // network's, was called off lately. The same lets a match's peer connections go for another's.
  std::chrono::milliseconds LinkGrace{8000};
  // A match called off before a player linked (they went, left, or ran out of time, having had a slot for
  // their peer connections) keeps that player's address and ladder key from another match this long,
  // doubled for each further one (up to 64 times), until a match they link in (timed by Time). Their
  // network's and site's strikes add up the same way; while that wait lasts, no address of it is a clean
  // starter (see LinkGrace).
  std::chrono::milliseconds LinkRetry{5000};
  // A player gone (no link, nothing heard) this long in a running match loses it.
  std::chrono::milliseconds Absent{60000};
  // A linked player not heard from (orders or pongs to the host's pings every 5 s) this long counts as gone.
  std::chrono::milliseconds Silent{15000};
  // Candidate gathering for an answer gives up after this long (the answer carries what it has).
  std::chrono::milliseconds Gathering{5000};
  // A room whose players have all gone, its match under way or over, is closed after this long.
  std::chrono::milliseconds RoomIdle{120000};
  // A room whose match has not got under way (none yet, or still waiting for links) is closed this long
  // after its last player has gone; a dropped player may take back the seat by its token meanwhile (timed
  // by Time).
  std::chrono::milliseconds RoomLeft{5000};
  // A seat in a room that has not started a match keeps its connection as long as its player waits, but
  // only this long after it was first taken (taking it back by its token starts no new hold) is it spared
  // when a full server makes room for a newcomer; the game then takes the seat back by its token on a new
  // connection when the server has room. Timed by Time.
  std::chrono::milliseconds SeatHold{5000};
  // How often matches and rooms are looked after.
  std::chrono::milliseconds Sweep{50};
  // Steps of hosted matches, the wait for their links and what each address may still cause (wrong room
  // codes, new ladder players, log lines) are timed by this clock; it must outlive the hub.
  const grevel::task::TimeSource* Time = &grevel::task::SystemTime();
  // The ranked ladder's storage; null: the ranked queue is closed.
  std::shared_ptr<Store> Ladder;
  // How often the ranked queue pairs players and tells the waiting how it stands (timed by Time, as is
  // how long each has waited).
  std::chrono::milliseconds QueueTick{1000};
  // Ranked hellos that may wait on the store at once: from one address, and under one folded name from
  // one address (one per connection always). More are refused as busy, so no one fills the store's queue,
  // and nobody keeps a player out of the ladder by keeping hellos under their name waiting.
  int LadderWaitsPerAddress = 4;
  int LadderWaitsPerName = 2;
  // Players in the ranked queue from one address at once (an IPv6 /64 counts as one address), its ranked
  // hellos still waiting on the store counted among them. A queued player's connection stays open as long as
  // it waits (see Held), so with the other shares that hold connections this leaves most of MaxConnections
  // (4096) to others, however many addresses take their shares: 64 addresses hold 64 x 2 = 128 places in the
  // queue, and the linked matches (MaxMatches, 40 on 8 cores) 2 seats each, 80: 208 connections held as long
  // as their players like; the matches waiting for links hold theirs for LinkWait at most, and seats in
  // private rooms not playing are spared by a full server only for SeatHold. Two rather than one, so that a
  // player whose game reconnects before the server has seen the old connection go is let in again (and takes
  // its old place).
  int QueuedPerAddress = 2;
  // The same by network (an IPv4 /24 or an IPv6 /56) and by IPv6 /48.
  int QueuedPerNetwork = 8;
  int QueuedPerSite = 16;
  // New ladder players one address may add: this many at once, then one more each NewPlayerEvery.
  int NewPlayersPerAddress = 10;
  std::chrono::milliseconds NewPlayerEvery{60000};
  // Log lines that what one address sends may cause: this many at once, then one more each LogLineEvery;
  // and that what every address together sends may cause: LogLinesPerServer at once, then one more each
  // LogLineServerEvery (about 10 KB a minute at most, however many addresses send). The rest are counted
  // and the count goes with the next line let through.
  int LogLinesPerAddress = 30;
  std::chrono::milliseconds LogLineEvery{2000};
  int LogLinesPerServer = 120;
  std::chrono::milliseconds LogLineServerEvery{500};
  // Tests only: run on the match's world under the server's lock before each step, with the room code.
  std::function<void(const std::string& code, world::World&)> TestOnTick;
  // Tests only: run after each step once the players' views are built, before they go out, outside the
  // server's lock, with the room code.
  std::function<void(const std::string& code)> TestAfterStep;
  // Tests only: run after each look after the rooms, matches and queue, under the hub's lock.
  std::function<void()> TestAfterSweep;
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
  // Whether c holds a place in the ranked queue (or waits for the store to give it one), a seat in a match
  // under way, or a seat in a room that has not started one; or a seat taken less than SeatHold ago in a
  // room whose match is over. The transport closes connections that hold none for long.
  bool Seated(const std::shared_ptr<Client>& c);
  // Whether c is Seated and a full server must not give its slot to a newcomer: all but a seat in a room
  // not playing whose SeatHold is over.
  bool Held(const std::shared_ptr<Client>& c);
  // Ends every match and forgets every room and connection; it returns once no task of the hub's holds a
  // connection (the transport, stopped first, goes after). The destructor calls it.
  void Stop();

  HubStats Stats();
  // The counts of the ladder's status page: connections, players queued, players in matches.
  network::ServerStatus Status();
  // Tests: the world of a room's match under the server's read lock; false before the match has one (it is
  // built once its players have linked).
  bool ReadMatchWorld(const std::string& code, const std::function<void(const world::World&)>& fn);
  // Tests: whether the player in a slot of a room's match has its game link up.
  bool Linked(const std::string& code, int slot);

 private:
  // An operation of the lobby, by its op name (see operations()).
  struct operation;
  static const std::map<std::string_view, operation, std::less<>>& operations();

  void dispatch(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m);
  // A hello gives a connection its place (a room, or the ranked queue): the checks every hello passes
  // first, then op's own.
  void hello(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m, const operation& op);
  void hostRoom(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m,
                const std::string& name);
  void joinRoom(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m,
                const std::string& name);
  void rejoinRoom(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m,
                  const std::string& name);
  void enterQueue(const std::shared_ptr<Client>& c, conn& cs, const network::LobbyMsg& m,
                  const std::string& name);
  void sweepLoop();
  // What c holds, for Seated and Held.
  enum class place { None, Waiting, Held };
  place placeOf(const std::shared_ptr<Client>& c);

  Config cfg_;
  std::unique_ptr<hubLock> lock_;
  std::unique_ptr<ladderAccess> ladder_;
  std::unique_ptr<connections> conns_;
  std::unique_ptr<results> results_;
  std::unique_ptr<rooms> rooms_;
  std::unique_ptr<rankedQueue> queue_;
  std::condition_variable wake_;
  std::thread sweeper_;
};

}  // namespace corv::matchserver
