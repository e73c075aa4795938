// The server side: WebSockets at one path and plain HTTP requests under /api/, over TCP or TLS, on a few
// I/O threads. The owner sees each WebSocket as a Conn it can send to and gives back a Peer that hears
// what comes in; no Boost or OpenSSL type shows here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corv::transport {

// One answer to a plain HTTP request.
struct HTTPAnswer {
  int Status = 404;
  std::string ContentType = "application/json";
  std::string Body;
};

// A WebSocket the server holds, as its owner sees it. Every call returns at once, from any thread. Whoever
// ends a connection (the owner, a rule of the server's, the server's stop), its close frame says why.
class Conn {
 public:
  virtual ~Conn() = default;
  // Queues one text message. A connection that falls MaxQueued messages behind is dropped.
  virtual void Send(std::string text) = 0;
  // Closes the connection with the closing handshake, its close frame carrying reason (short, plain text
  // the player may be shown); its Peer then hears Closed.
  virtual void Close(std::string reason) = 0;
  // The peer's IP address as text; empty when unknown.
  virtual std::string Address() const = 0;
};

// The owner's side of one WebSocket, called on that connection's strand (one call at a time).
class Peer {
 public:
  virtual ~Peer() = default;
  // Takes the connection in; false when the owner is full.
  virtual bool Open() = 0;
  virtual void Message(std::string_view text) = 0;
  // The connection has ended; heard once for a connection that was offered to Open.
  virtual void Closed() = 0;
  // Whether the connection holds something of the owner's (a seat): the idle rule spares those that do,
  // and a full server takes those that do not first. Asked every so often (at most a second apart).
  virtual bool Seated() = 0;
  // Whether a full server must spare the connection rather than give its slot to a newcomer: a seat may
  // be Seated without being Held (the owner lets a full server take it after a while).
  virtual bool Held() = 0;
};

struct ServerOptions {
  std::string Host;
  uint16_t Port = 0;     // 0: any free port
  std::string CertFile;  // PEM; with KeyFile, the server speaks TLS
  std::string KeyFile;
  std::string Path = "/ws";                // where the WebSockets are; other paths get a 404
  std::string Name = "corvalinth-server";  // the Server header
  size_t MaxMessage = 64 * 1024;
  // Messages waiting to go out to one connection; a connection that falls further behind is dropped.
  size_t MaxQueued = 256;
  int Threads = 2;
  // Connections from one address at once, WebSockets and HTTP alike (IPv6: one /64); more are closed
  // unanswered. 0: no limit.
  int MaxPerAddress = 0;
  // The same for one network: every address of an IPv4 /24, of an IPv6 /56 (one home) and of an IPv6 /48
  // (one site) together. 0: no limit.
  int MaxPerNetwork = 0;
  int MaxPerHome = 0;
  int MaxPerSite = 0;
  // Connections at once, WebSockets, HTTP requests and handshakes alike: what the open-file limit leaves
  // for them (see RaiseFileLimit). A newcomer past it takes the place of a connection that is not yet a
  // WebSocket from the network holding the most of those, else of a WebSocket as a full owner's table
  // gives one up (see Hello), or is closed unanswered. 0: no limit.
  int MaxOpen = 0;
  // Connections that are not yet WebSockets (a TLS or WebSocket handshake, or an HTTP request not yet read):
  // at once in all, and under way from one network (an IPv4 /24, an IPv6 /48). A newcomer past its network's
  // cap waits its turn unread, counted in the cap in all: the network's waiting connections start in the
  // order they came, each as one of its handshakes ends, and one still waiting after 10 s is closed. Past
  // the cap in all, a newcomer takes the place of the longest-waiting such connection of the network holding
  // the most of them, when that holds more than its fair share of the cap (the cap over the networks holding
  // any, the newcomer's among them), or is closed unanswered. 0: no limit.
  int MaxHalfOpen = 0;
  int MaxHalfOpenPerNetwork = 0;
  // A connection that has sent nothing this long after it was accepted (or, one that waited its turn, after
  // its turn came) is closed.
  std::chrono::milliseconds FirstByte{3000};
  // A WebSocket that is not Seated this long is closed, and so is one that has had part of a message
  // waiting this long; pings keep neither open.
  std::chrono::milliseconds Idle{60000};
  // When Open refuses a newcomer, a WebSocket that is not Held is dropped to make room, and Open is asked
  // again (also when none could go: one may have ended meanwhile); the slot freed is the newcomer's.
  // Networks (IPv4 /24, IPv6 /48) are weighed by the WebSockets they hold against their fair share of the
  // table (the WebSockets over the networks holding any, the newcomer's among them, counting the
  // newcomer). A WebSocket that is not Seated goes first: from a network holding more than its fair share,
  // whatever its age, the network holding the most first; else from a network holding more than the
  // newcomer's own would with it; else the longest-open one that opened at least this long ago from a
  // network holding as many. Only then a Seated one (its seat's hold over), from a network holding more
  // than its fair share other than the newcomer's own: a player coming back by its token never takes the
  // place of a player of its own network.
  std::chrono::milliseconds Hello{5000};
  // Plain HTTP requests for paths under /api/, by method and target; null: 404. The handler runs on an
  // I/O thread and must not block there: it hands the answer to `answer` once, from any thread. A request
  // not answered within 10 s loses its connection. from is the peer's address, as Conn::Address gives it.
  std::function<void(std::string_view from, std::string_view method, std::string_view target,
                     std::function<void(HTTPAnswer)> answer)>
      HTTP;
};

// Raises the process's soft limit of open files as far as its hard limit allows (once for the process;
// later calls only read it) and returns the soft limit in effect.
uint64_t RaiseFileLimit();

class Server {
 public:
  // Makes the owner's side of a WebSocket whose handshake is done.
  using Accept = std::function<std::shared_ptr<Peer>(const std::shared_ptr<Conn>&)>;

  // Binds, listens and starts the I/O threads. Errors name the address or the file that failed.
  static base::Result<std::unique_ptr<Server>> Start(ServerOptions o, Accept accept);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port actually bound.
  uint16_t Port() const;
  // Stops accepting, closes every connection and joins the I/O threads.
  void Stop();

  struct impl;

 private:
  explicit Server(std::unique_ptr<impl> d);
  std::unique_ptr<impl> d_;
};

}  // namespace corv::transport
