// Test helpers: a match server in the test process on a free loopback port, the game's own Session
// dialled to it, and a bare WebSocket client for what the game never sends.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "grevel/task/ticker.h"
#include "internal/matchserver/hub.h"
#include "internal/matchserver/listener.h"
#include "internal/matchserver/server.h"
#include "internal/matchserver/store.h"
#include "internal/network/answerer_test.h"
#include "internal/network/session.h"
#include "tests/loopback/loopback.h"

namespace corv::matchserver {

using namespace std::chrono_literals;

// A ladder in a fresh SQLite file in a folder of its own under /tmp, closed and removed with the
// fixture. Declared before whatever serves from it, it is the last to go. On failure the test fails and
// store is null.
struct tempLadder {
  std::filesystem::path dir;
  std::string path;  // the database file
  std::shared_ptr<Store> store;

  explicit tempLadder(const std::string& name) {
    std::string tmpl = "/tmp/corv-" + name + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      ADD_FAILURE() << "no temporary folder for the ladder";
      return;
    }
    dir = tmpl;
    path = (dir / "ladder.db").string();
    auto s = Store::Open("sqlite:" + path);
    if (!s.ok()) {
      ADD_FAILURE() << s.error().Message();
      return;
    }
    store = std::move(*s);
  }
  ~tempLadder() {
    if (store) store->Close();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  tempLadder(const tempLadder&) = delete;
  tempLadder& operator=(const tempLadder&) = delete;
};

inline Config testConfig() {
  Config cfg;
  cfg.WebRTC = network::LoopbackWebRTC();
  cfg.CountdownSeconds = 1;
  cfg.Gathering = 2000ms;
  cfg.Sweep = 10ms;
  return cfg;
}

// The server as the program builds it (Server::Start), on a free loopback port: with a Ladder in cfg it
// serves the ladder's pages as the program does.
struct testServer {
  std::shared_ptr<Hub> hub;
  std::unique_ptr<Server> server;

  explicit testServer(Config cfg = testConfig(), ListenOptions o = {}) {
    o.Port = 0;
    auto s = Server::Start(ServerOptions{std::move(cfg), std::move(o)});
    if (!s.ok()) {
      ADD_FAILURE() << s.error().Message();
      return;
    }
    server = std::move(*s);
    hub = server->Hub();
  }
  ~testServer() {
    if (server) server->Stop();
  }
  uint16_t port() const { return server ? server->Port() : 0; }
  std::string URL(const char* scheme = "ws") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port()) + "/ws";
  }
};

inline grevel::task::Context bg() { return grevel::task::Context::Background(); }

inline network::Dialer dialer(const std::string& name) {
  network::Dialer d;
  d.As = network::Identity{name, "key-" + name};
  d.WebRTC = network::LoopbackWebRTC();
  d.Timeouts.Hello = 5s;
  d.Timeouts.Supervise = 20ms;
  d.Timeouts.Retry = 50ms;
  return d;
}

// The error of the last failed dial, for the failure message.
inline thread_local std::string dialErr;

inline std::shared_ptr<network::Session> dial(
    const testServer&, const std::string& name,
    const std::function<base::Result<std::shared_ptr<network::Session>>(const network::Dialer&)>& hello) {
  auto s = hello(dialer(name));
  if (!s.ok()) {
    dialErr = s.error().Message();
    return nullptr;
  }
  // The test's handle closes the session when the test drops it, even while a supervisor or link task
  // still holds a share: Close waits for a link attempt, which must not go on building its stack while
  // the test program exits.
  std::shared_ptr<network::Session> session = *s;
  return std::shared_ptr<network::Session>(session.get(), [session](network::Session* p) { p->Close(); });
}

// How many times what occurs in text (a log, say).
inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// The hub's clock in a test's hands: a hub made with on(cfg) reads it, and looks after its rooms every
// millisecond of real time; pass moves the clock on and returns once the hub has looked twice since.
struct sweptClock {
  grevel::task::ManualTime clock{grevel::task::TimePoint{} + std::chrono::hours(1)};
  std::shared_ptr<std::atomic<int>> sweeps = std::make_shared<std::atomic<int>>(0);

  Config on(Config cfg) {
    cfg.Time = &clock;
    cfg.Sweep = 1ms;
    cfg.TestAfterSweep = [n = sweeps] { ++*n; };
    return cfg;
  }
  void settle() {
    const int n = *sweeps;
    if (!waitFor([&] { return *sweeps >= n + 2; }, 10s))
      ADD_FAILURE() << "the hub stopped looking after its rooms";
  }
  void pass(std::chrono::milliseconds d) {
    clock.Advance(d);
    settle();
  }
};

inline bool waitLobby(network::Session& s, const std::function<bool(const network::Lobby&)>& pred,
                      std::chrono::milliseconds limit = 20s) {
  return waitFor([&] { return pred(s.Lobby()); }, limit);
}

inline network::LobbyMsg hello(const char* op, const std::string& code, const std::string& token, int race) {
  network::LobbyMsg m;
  m.Op = op;
  m.Version = 4;
  m.Code = code;
  m.Token = token;
  m.Race = race;
  m.Name = "Raw";
  m.Key = "raw-key";
  return m;
}

// A ranked hello under name and key, encoded.
inline std::string queueHello(const std::string& name, const std::string& key) {
  network::LobbyMsg m = hello("queue", "", "", 0);
  m.Name = name;
  m.Key = key;
  return network::EncodeLobbyMsg(m);
}

// A connection that is no more than what the hub sends it: the hub spoken to directly, from the address
// given.
class standIn : public Client {
 public:
  explicit standIn(std::string addr) : addr_(std::move(addr)) {}
  void Send(std::string text) override {
    // The ranked queue tells everyone waiting how the wait stands at every tick (with a tick at every
    // sweep, a thousand times a second): a status that follows another takes its place, so a player who
    // waits long makes no look at what it heard longer, and the same status again is not read at all.
    {
      std::scoped_lock lock(mu_);
      if (!got_.empty() && got_.back().Op == "queued" && text == lastText_) return;
    }
    auto m = network::DecodeLobbyMsg(text);
    std::scoped_lock lock(mu_);
    const bool status = m.ok() && m->Op == "queued" && !got_.empty() && got_.back().Op == "queued";
    if (!status) got_.emplace_back();
    if (m.ok()) got_.back() = std::move(*m);
    lastText_ = std::move(text);
  }
  void Close(const std::string& reason) override {
    std::scoped_lock lock(mu_);
    closed_ = true;
    reason_ = reason;
  }
  std::string Address() const override { return addr_; }
  std::vector<network::LobbyMsg> Got() {
    std::scoped_lock lock(mu_);
    return got_;
  }
  // The last message's op and text ("" before any).
  std::string Last() {
    std::scoped_lock lock(mu_);
    if (got_.empty()) return "";
    return got_.back().Op + (got_.back().Msg.empty() ? "" : ": " + got_.back().Msg);
  }
  bool Closed() {
    std::scoped_lock lock(mu_);
    return closed_;
  }
  // Why the hub closed it ("" while open).
  std::string Reason() {
    std::scoped_lock lock(mu_);
    return reason_;
  }

 private:
  std::string addr_;
  std::mutex mu_;
  std::vector<network::LobbyMsg> got_;
  std::string lastText_;  // the last message as it came
  bool closed_ = false;
  std::string reason_;
};

// Whether c has heard a message with this op.
inline bool heard(standIn& c, const char* op) {
  for (const network::LobbyMsg& m : c.Got()) {
    if (m.Op == op) return true;
  }
  return false;
}

// A bare WebSocket client: sends what it is told and reads one message at a time.
class rawClient {
 public:
  // recvBuffer: the socket's receive buffer in bytes (0: the system's), small for a client that is slow to
  // read. host: the loopback address to reach the server at (and so to come from). source: another
  // loopback address to come from (127.x.y.z), empty: host.
  explicit rawClient(uint16_t port, int recvBuffer = 0, const char* host = "127.0.0.1",
                     const std::string& source = "")
      : c_(port, loopback::ClientOptions{
                     .Host = host, .Source = source, .ReceiveBuffer = recvBuffer, .Path = "/ws"}) {
    if (!c_.Ok()) ADD_FAILURE() << "raw client: " << c_.Error();
  }
  // False once the connection has failed.
  bool Send(const std::string& text) { return c_.Send(text); }
  // The next message; an "op" of "(closed)" once the server has gone.
  network::LobbyMsg Read() {
    auto text = c_.Read();
    if (!text) {
      network::LobbyMsg m;
      m.Op = "(closed)";
      return m;
    }
    auto m = network::DecodeLobbyMsg(*text);
    return m.ok() ? *m : network::LobbyMsg{};
  }
  void Close() { c_.Close(); }
  loopback::Client& Raw() { return c_; }

 private:
  loopback::Client c_;
};

}  // namespace corv::matchserver
