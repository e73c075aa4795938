// What the hub's parts (connections, rooms, the ranked queue, results) share: the hub's one lock and the
// work that waits for its release, the ladder's store as they reach it, the lobby's sends, the server's
// log and the secure random source behind room codes, seat tokens and seeds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/matchserver/hub.h"
#include "internal/network/session.h"

namespace corv::matchserver {

using Clock = std::chrono::steady_clock;

constexpr int kProtocolVersion = 4;
constexpr int kSeats = 2;
constexpr int kRaces = 3;

// A line of the server's log. Keys, tokens and session descriptions never reach it.
void logLine(const std::string& msg);

// Bytes from the system's secure random source; a source that fails stops the server.
void secureRandom(void* out, size_t n);
// A number below n, every value equally likely.
uint64_t randomBelow(uint64_t n);
// A seat's token: 16 random bytes in hex.
std::string newToken();
// Constant time over the token's bytes; the length is no secret.
bool sameToken(const std::string& a, const std::string& b);

// A lobby message of the named op, to be filled in.
network::LobbyMsg lobbyOp(const char* name);
// Sends to c; nothing when c is null (a seat without a connection).
void sendTo(const std::shared_ptr<Client>& c, const network::LobbyMsg& m);
void sendError(const std::shared_ptr<Client>& c, const std::string& msg);

// Tasks the hub has started that hold a connection (the answers to offers). Stop waits for them: a connection
// must not outlive the transport that made it.
struct taskGroup {
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;

  void add();
  // The task has let go of everything it held.
  void done();
  void wait();
};

// The hub's one lock: it guards connections, rooms, the ranked queue and what each address has spent.
// Game servers are stopped and peer connections closed after its release (closing a peer waits for the
// WebRTC stack's threads): whoever adds such work to `after` under the lock runs it once released.
struct hubLock {
  std::mutex mu;
  bool stopping = false;  // Stop has begun
  std::vector<std::function<void()>> after;
  // Shared with the tasks themselves, which outlive the hub's last look at them.
  std::shared_ptr<taskGroup> tasks = std::make_shared<taskGroup>();

  // Runs fn under mu, then the work left in `after`.
  void run(const std::function<void()>& fn);
  // The work left in `after`, taken under mu to be run after its release.
  std::vector<std::function<void()>> takeAfter();
};

// The ranked ladder's store as the hub's parts reach it: posted work runs on the store's own task, and only
// while the hub lives. Its gate is taken before the hub's lock.
class ladderAccess {
 public:
  explicit ladderAccess(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  // Whether the server has a ladder (else the ranked queue is closed).
  bool open() const { return store_ != nullptr; }
  // Runs fn on the store's task, unless the hub has stopped by then.
  void post(std::function<void(Store&)> fn);
  // No posted work starts after this returns (work already running is waited for).
  void close();

 private:
  struct gate {
    std::mutex mu;
    bool live = true;
  };
  std::shared_ptr<Store> store_;
  std::shared_ptr<gate> gate_ = std::make_shared<gate>();
};

}  // namespace corv::matchserver
