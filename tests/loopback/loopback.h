// Test support: WebSocket and HTTP servers and clients on loopback, and a certificate authority of the
// test's own, for the tests of the session, the ladder client and the match server. Every call blocks;
// nothing of the transport's libraries shows here. The game never links this.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corv::loopback {

// ---- a server ----

// One WebSocket connection as a server's script sees it.
class ServerConn {
 public:
  virtual ~ServerConn() = default;
  // The connection's number, from 0 in the order they came.
  virtual int Index() const = 0;
  // The next text message (recorded for Server::Texts), or nothing once the client has gone.
  virtual std::optional<std::string> Read() = 0;
  // Sends one text message; a failure shows in the next Read.
  virtual void Send(const std::string& text) = 0;
  // Closes the connection with the closing handshake, its close frame carrying reason.
  virtual void Close(const std::string& reason) = 0;
};

struct Reply {
  int Status = 200;
  std::string Body;
};

// A certificate and its key, PEM.
struct Identity {
  std::string Cert;
  std::string Key;
};

struct ServerOptions {
  // Runs for each WebSocket connection (any path) on a thread of its own; the connection closes when it
  // returns. Null: the connection is closed at once.
  std::function<void(ServerConn&)> Script;
  // Answers a plain HTTP request by its path (the query left off) with a JSON body; any other path gets
  // 404 "404 page not found".
  std::map<std::string, Reply> HTTP;
  // With a certificate, the server speaks TLS.
  std::optional<Identity> TLS;
};

// A server on 127.0.0.1 at a free port. Destroying it waits for every script to end.
class Server {
 public:
  explicit Server(ServerOptions o);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t Port() const;
  // Waits until connection n (from 0) has received at least k texts (or limit has passed), and returns
  // what it has.
  std::vector<std::string> Texts(int n, size_t k = 0,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Waits until n connections have been accepted / have ended (a failed handshake ends one too).
  bool WaitConnections(int n, std::chrono::milliseconds limit);
  bool WaitEnded(int n, std::chrono::milliseconds limit = std::chrono::seconds(20));
  int FailedHandshakes();
  // The request targets of the plain HTTP requests, in order.
  std::vector<std::string> Targets();

  struct impl;

 private:
  std::unique_ptr<impl> d_;
};

// ---- clients ----

struct ClientOptions {
  const char* Host = "127.0.0.1";  // the loopback address to reach the server at (and so to come from)
  // The address to come from instead (bound before connecting): another 127.x.y.z is another client
  // address to the server. Empty: the system's choice.
  std::string Source;
  int ReceiveBuffer = 0;  // the socket's receive buffer in bytes; 0: the system's
  std::string Path = "/ws";
};

// A bare WebSocket client for what the game never sends.
class Client {
 public:
  Client(uint16_t port, const ClientOptions& o = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Whether the handshake succeeded, and why not.
  bool Ok() const;
  const std::string& Error() const;
  // False once the connection has failed.
  bool Send(const std::string& text);
  // The next message; nothing once the connection has gone.
  std::optional<std::string> Read();
  // The reason in the server's close frame, once a Read has met it; empty before, or when it gave none.
  std::string CloseReason() const;
  bool Ping();
  // Bytes straight onto the socket, past the WebSocket framing.
  bool WriteRaw(const void* data, size_t n);
  // The closing handshake, then the socket closed.
  void Close();
  // The socket shut and closed without the closing handshake.
  void HangUp();

  struct impl;

 private:
  std::unique_ptr<impl> d_;
};

// One plain HTTP GET of target on 127.0.0.1; nothing when the connection failed.
std::optional<Reply> Get(uint16_t port, const std::string& target);

// ---- certificates ----

// An authority, server certificates it signs, and a second authority that signed nothing. The
// authorities' PEM files sit in a folder of their own, removed with the object.
class Authority {
 public:
  Authority();
  ~Authority();
  Authority(const Authority&) = delete;
  Authority& operator=(const Authority&) = delete;

  std::string Dir() const;
  std::string CAFile() const;
  std::string OtherFile() const;
  // A fresh key and a certificate for names ("DNS:localhost,IP:127.0.0.1"), signed by the authority.
  Identity Issue(const char* names = "DNS:localhost,IP:127.0.0.1") const;

  struct impl;

 private:
  std::unique_ptr<impl> d_;
};

}  // namespace corv::loopback
