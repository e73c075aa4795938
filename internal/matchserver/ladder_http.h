// The ladder over HTTP, on the lobby's port: GET /api/leaderboard?limit=N (N clamped to 1-100),
// /api/profile?player=name%23tag and /api/status, each answered with the JSON record the game's ladder
// client reads. An unknown player or path is a 404; any method but GET a 405.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "internal/matchserver/listener.h"
#include "internal/matchserver/store.h"
#include "internal/network/ladder.h"

namespace corv::matchserver {

// The counts of /api/status, taken from the hub of this instance.
using StatusFunc = std::function<network::ServerStatus()>;

HTTPAnswer ServeLadder(Store& store, const StatusFunc& status, std::string_view method,
                       std::string_view target);

// The network whose requests share one part of the ladder reader's queue: an IPv4 address's /24
// ("192.0.2.0/24"), an IPv6 address's /48 ("2001:db8::/48", keysOf's site); text that is no address is
// its own network.
std::string ladderNetwork(std::string_view address);

// Answers the ladder's requests with ServeLadder on a thread of its own, so that a slow database holds up
// neither the lobby's I/O threads nor the store's task (ranked hellos and results). At most maxWaiting
// requests wait behind the one in hand, shared out by network (an IPv4 /24, an IPv6 /48; see
// ladderNetwork): the networks with requests waiting take turns, one request each, and a request that finds
// every place taken takes the place of the latest request of the network holding the most, when that one
// holds more than its own. Only requests of the busiest network are answered 503, so a flood from however
// many addresses of a few networks keeps nobody else's page from being read.
class LadderReader {
 public:
  LadderReader(std::shared_ptr<Store> store, StatusFunc status, size_t maxWaiting = 64);
  ~LadderReader();
  LadderReader(const LadderReader&) = delete;
  LadderReader& operator=(const LadderReader&) = delete;

  // Answers one request from the address `from` through done: on the reader's thread, or at once (503)
  // when its network may have no place or the reader is closed. The listener's HTTP handler.
  void Serve(std::string_view from, std::string_view method, std::string_view target,
             std::function<void(HTTPAnswer)> done);
  // Finishes the request in hand, answers those still waiting 503 and stops the thread. The destructor
  // calls it.
  void Close();

 private:
  struct request {
    std::string method;
    std::string target;
    std::function<void(HTTPAnswer)> done;
  };
  void run();

  std::shared_ptr<Store> store_;
  StatusFunc status_;
  size_t maxWaiting_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::deque<request>> byNetwork_;  // networks with requests waiting, oldest first
  std::deque<std::string> turns_;                         // those networks, in the order they are served
  size_t waiting_ = 0;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace corv::matchserver
