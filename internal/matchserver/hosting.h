// A match the server hosts for a room: its game server, and each player's game link over WebRTC, made from
// the offers that arrive as lobby messages. The room drives it through its phases; the match keeps the
// links under a mutex of its own, taken after the hub's lock and before the game server's, never while a
// peer connection closes.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/matchserver/hub_shared.h"
#include "internal/network/ladder.h"
#include "internal/network/link.h"
#include "internal/network/protocol.h"
#include "internal/network/server.h"
#include "internal/network/view.h"

namespace corv::matchserver {

struct seat;

struct match : std::enable_shared_from_this<match> {
  enum class Phase { Waiting, Countdown, Running, Over };

  // One player's game link. gen rises with every offer; callbacks of an older link change nothing.
  struct link {
    int gen = 0;
    std::shared_ptr<network::Peer> pc;
    std::shared_ptr<network::Channel> reliable;
    std::shared_ptr<network::Channel> state;
    std::shared_ptr<network::commandGate> gate;
    Clock::time_point lastOffer{};  // the last offer taken; none since the link was last ended
    Clock::time_point heard{};      // the last message on "reliable"
  };

  // What a sweep's look at the match asks of its room.
  struct turn {
    enum Kind { Nothing, Linked, LinkWaitOver, Ended } kind = Nothing;
    int winner = -1;  // Ended: the winning slot; -1 with draw
    bool draw = false;
  };

  network::MatchStart start;
  // Its game server; the world on it is a placeholder until build() (once its players have linked).
  std::shared_ptr<network::GameServer> server;
  Phase phase = Phase::Waiting;
  Clock::time_point matchAt{};
  // On cfg.Time, under the hub's lock: when its players' offers were first told to wait for a slot for
  // peer connections (none: they have not been since it last had one), and when last; when it last got
  // one (none: it holds none now); and whether it ever had one.
  std::optional<Clock::time_point> slotWanted{};
  Clock::time_point askedAt{};
  std::optional<Clock::time_point> peersAt{};
  bool hadPeers = false;
  Clock::time_point startAt{};
  std::array<Clock::time_point, kSeats> alive{};
  std::array<bool, kSeats> human{};
  int winner = -1;
  bool draw = false;
  // Each player's rating change once a ranked result is written.
  std::array<std::optional<network::RatingDelta>, kSeats> rated{};

  std::mutex lm;  // guards links
  std::array<link, kSeats> links;

  // A new match for the seats of room code (computer players among them) on a map of the catalogue's, its
  // server made and not yet started; its world is built once its players have linked (a match that never
  // links costs no world).
  static std::shared_ptr<match> make(const Config& cfg, const std::string& code,
                                     const std::array<seat, kSeats>& seats);
  // Builds the match's world (and its computer players) on its server, under the hub's lock, before the
  // server starts.
  void build(const Config& cfg);
  // Whether build() has run: the world on the server is the match's and stays so.
  bool built() const { return built_.load(std::memory_order_acquire); }

  // Where the answer's failures are logged, from the answer's task (within the sender's allowance).
  using logFn = std::function<void(const std::string& line)>;

  // An offer from the player in slot, answered on a task of its own, counted in tasks; one that comes too
  // soon after the last is told when to offer again instead, and the wait is returned (else zero).
  std::chrono::milliseconds offer(const Config& cfg, const std::shared_ptr<Client>& c,
                                  const std::string& code, int slot, const std::string& sdp,
                                  const std::shared_ptr<taskGroup>& tasks, logFn log);
  // Answers an offer (on a task that may block): a new peer connection replaces the slot's link, and the
  // answer goes to the player's connection if it is still there.
  void answer(network::WebRTC& api, const std::vector<network::WebRTCServer>& servers,
              std::chrono::milliseconds gathering, const std::weak_ptr<Client>& to, const std::string& code,
              int slot, const std::string& sdp, const logFn& log);
  // Moves the match on at a sweep: starts the countdown once every human is linked and a slot of running
  // matches is free (slotFree; till then the linked match waits), the game once it is counted down, and
  // tells the room when the links came too late or the match is decided.
  turn advance(const Config& cfg, Clock::time_point now, bool slotFree);
  // Whether every human player has its game link up (under the hub's lock: never before hadPeers).
  bool linkedAll();
  // A running match is decided by a winner in the world, or by players gone (both gone: a draw).
  turn running(const Config& cfg, Clock::time_point now);
  // Ends the links; what is returned stops the server and closes the peer connections, after the hub's
  // lock is released.
  std::function<void()> windDown();
  // Whether a player's offer has been taken: its answer makes (or made) a peer connection, not yet ended.
  bool peering();
  // Ends the links, the match going on: what is returned closes their peer connections, after the hub's
  // lock is released. The players' games offer again.
  std::function<void()> dropPeers();
  // Frames its gates have refused.
  uint64_t refused();

  // A data channel of the link numbered gen of slot.
  void channel(int slot, int gen, const std::shared_ptr<network::Channel>& ch);
  // One message on "reliable": a pong only says the player is there; anything else goes through the gate.
  void frame(int slot, int gen, std::span<const uint8_t> data);

 private:
  std::string code_;
  std::vector<int> botSlots_;
  int botDifficulty_ = 0;
  std::atomic<bool> built_{false};
};

}  // namespace corv::matchserver
