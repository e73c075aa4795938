// The match server's WebSocket front on the transport's server: the lobby at /ws, the ladder's HTTP
// requests under /api/; wss when a certificate and key are given. Every text message goes to the hub.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "internal/matchserver/hub.h"
#include "internal/transport/server.h"

namespace corv::matchserver {

// One answer to a plain HTTP request.
using HTTPAnswer = transport::HTTPAnswer;

struct ListenOptions {
  std::string Host = "127.0.0.1";
  uint16_t Port = 7420;  // 0: any free port (tests)
  std::string CertFile;  // PEM; with KeyFile, the server speaks wss
  std::string KeyFile;
  size_t MaxMessage = 64 * 1024;
  // Messages waiting to go out to one connection; a connection that falls further behind is dropped.
  size_t MaxQueued = 256;
  int Threads = 2;
  // Connections from one address at once, lobby and ladder alike (IPv6: one /64); more are closed
  // unanswered. 0: no limit.
  int MaxPerAddress = 16;
  // The same for every address of one network together: an IPv4 /24, an IPv6 /56 (one home), an IPv6
  // /48 (one site). 0: no limit.
  int MaxPerNetwork = 128;
  int MaxPerHome = 64;
  int MaxPerSite = 256;
  // Connections of every kind at once (lobby, ladder pages, handshakes): what the open-file limit leaves
  // for them, set by Server::Start. 0: no limit.
  int MaxOpen = 0;
  // Connections not yet lobby connections (their handshakes, or ladder pages not yet asked for) at once, in
  // all and under way from one network (an IPv4 /24, an IPv6 /48): past the network's cap a newcomer waits
  // its turn unread (up to 10 s), counted in the cap in all; past the cap in all it takes the place of the
  // longest-waiting one of the network holding the most of them, when that holds more than its fair share,
  // or is closed unanswered. A handshake takes a round trip or two, so these stay far below the connections
  // a server holds. 0: no limit.
  int MaxHalfOpen = 1024;
  int MaxHalfOpenPerNetwork = 32;
  // A connection that has sent nothing this long after it was accepted (or after its turn came) is closed;
  // a client sends its handshake at once.
  std::chrono::milliseconds FirstByte{3000};
  // A lobby connection that holds no seat (no room, not in the ranked queue) this long is closed, and so
  // is one that has had part of a message waiting this long; pings keep neither open.
  std::chrono::milliseconds Idle{60000};
  // When the hub is full, a newcomer takes the slot of a connection the hub does not hold (see Hub::Held:
  // never a player in a match or the ranked queue, nor a seat in its Config::SeatHold), and no other
  // newcomer takes it meanwhile. Networks (IPv4 /24, IPv6 /48) are weighed against their fair share of
  // the table (its connections over the networks holding any, the newcomer's among them). A connection
  // without a seat goes first: from a network holding more than its share, whatever its age, the network
  // holding the most first; else from one holding more than the newcomer's own would with it; else the
  // longest-open one from a network holding as many, one that opened at least this long ago first. Only
  // then a seat whose hold is over, from a network over its share other than the newcomer's own: a player
  // coming back by its token never takes the place of another player of its network.
  std::chrono::milliseconds Hello{5000};
  // Plain HTTP requests for paths under /api/ (the ladder), by method and target; null: 404. The handler
  // runs on an I/O thread and must not block there: it hands the answer to `answer` once, from any
  // thread (a LadderReader answers from its own). A request not answered within 10 s loses its connection.
  // from: the peer's address.
  std::function<void(std::string_view from, std::string_view method, std::string_view target,
                     std::function<void(HTTPAnswer)> answer)>
      HTTP;
};

class Listener {
 public:
  // Binds, listens and starts the I/O threads. Errors name the address or the file that failed.
  static base::Result<std::unique_ptr<Listener>> Start(std::shared_ptr<Hub> hub, ListenOptions o);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The port actually bound.
  uint16_t Port() const;
  // Stops accepting, closes every connection and joins the I/O threads.
  void Stop();

  struct impl;

 private:
  explicit Listener(std::unique_ptr<impl> d);
  std::unique_ptr<impl> d_;
};

}  // namespace corv::matchserver
