// The ladder over HTTP, on the lobby's port: GET /api/leaderboard?limit=N (N clamped to 1-100),
// /api/profile?player=name%23tag and /api/status, each answered with the JSON record the game's ladder
// client reads. An unknown player or path is a 404; any method but GET a 405.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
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

// Answers the ladder's requests with ServeLadder on a thread of its own, in the order they came, so that
// a slow database holds up neither the lobby's I/O threads nor the store's task (ranked hellos and
// results). At most maxWaiting requests wait behind the one in hand; any more are answered 503 at once.
class LadderReader {
 public:
  LadderReader(std::shared_ptr<Store> store, StatusFunc status, size_t maxWaiting = 64);
  ~LadderReader();
  LadderReader(const LadderReader&) = delete;
  LadderReader& operator=(const LadderReader&) = delete;

  // Answers one request through done: on the reader's thread, or at once when too many wait or the
  // reader is closed. The listener's HTTP handler.
  void Serve(std::string_view method, std::string_view target, std::function<void(HTTPAnswer)> done);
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
  std::deque<request> waiting_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace corv::matchserver
