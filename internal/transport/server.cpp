// The server over Boost.Beast on one Asio I/O context, a strand per connection; TLS through OpenSSL.
#include <utility>  // before any Boost header (C++20)

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include <sys/resource.h>

#include "internal/transport/server.h"

namespace corv::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

using namespace std::chrono_literals;

constexpr auto kHandshakeTimeout = 10s;
// The server's own close waits this long for the peer's close frame before it ends the connection anyway.
constexpr auto kCloseTimeout = 2s;

// Why the server closes a connection, as its close frame tells the player.
constexpr std::string_view kFull = "server full";
constexpr std::string_view kMadeRoom = "server full: your place went to a newcomer";
constexpr std::string_view kIdle = "closed for want of activity";
constexpr std::string_view kSlowMessage = "a message took too long to arrive";
constexpr std::string_view kBehind = "your connection fell too far behind";
constexpr std::string_view kStopping = "the server is shutting down";
// How long the accept loop waits when the process is out of descriptors.
constexpr auto kAcceptBackoff = 100ms;

using Clock = std::chrono::steady_clock;

// Counts the bytes read off a socket (the stream's rate policy sees every read and limits none), so that
// a message trickled in a byte at a time shows before it is whole.
class byteCount {
 public:
  uint64_t Read() const { return read_; }

 private:
  friend class beast::rate_policy_access;
  static constexpr size_t kAll = std::numeric_limits<size_t>::max();
  size_t available_read_bytes() const noexcept { return kAll; }
  size_t available_write_bytes() const noexcept { return kAll; }
  void transfer_read_bytes(size_t n) noexcept { read_ += n; }
  void transfer_write_bytes(size_t) noexcept {}
  void on_timer() noexcept {}
  uint64_t read_ = 0;
};

using plainStream = beast::basic_stream<tcp, net::any_io_executor, byteCount>;

// Where a connection comes from, as its shares count it: its address (IPv4 as it is, mapped or not; IPv6
// by its /64, the least a single subscriber is given) and its networks: an IPv4 /24, or an IPv6 /56 (a
// home) and /48 (a site). A full server weighs networks by the widest of them (the /24, the /48).
using addressKey = std::array<unsigned char, 16>;

struct source {
  addressKey address{};
  addressKey network{};  // the /24 or the /48
  addressKey home{};     // IPv6: the /56; IPv4: none (all zero)
  bool v6 = false;
};

addressKey masked(addressKey k, size_t keep) {
  std::fill(k.begin() + static_cast<std::ptrdiff_t>(keep), k.end(), 0);
  return k;
}

source sourceOf(const net::ip::address& a) {
  source s;
  if (a.is_v4() || a.to_v6().is_v4_mapped()) {
    const auto v4 = a.is_v4() ? a.to_v4() : net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
    s.address = net::ip::make_address_v6(net::ip::v4_mapped, v4).to_bytes();
    s.network = masked(s.address, 15);
    return s;
  }
  s.v6 = true;
  const addressKey k = a.to_v6().to_bytes();
  s.address = masked(k, 8);
  s.home = masked(k, 7);
  s.network = masked(k, 6);
  return s;
}

// A connection as the server keeps it.
class conn : public Conn {
 public:
  // Ends the connection from any thread: the owner forgets it at once (when it took it: socket), the
  // socket closes on its own strand.
  virtual void Drop(bool socket) = 0;
  // Starts the handshakes on the connection's strand.
  virtual void Run() = 0;
  // Leaves the connection unread until Run, its network's handshakes all under way (see registry::enter);
  // one whose turn has not come within a handshake's time is closed.
  virtual void Wait() = 0;
  // The owner's side; null until the WebSocket handshake is done.
  virtual Peer* peer() = 0;
};

// The connections alive, so that Stop can close them and a full server can make room; how many come from
// each address and network; and, by network, its WebSockets and its connections not yet WebSockets in the
// order they came (those waiting for their turn among them), with the networks in the order of how many
// each holds, so that a full server finds whom to drop without a look through the whole table.
struct registry {
  struct entry {
    Clock::time_point at;  // accepted; for a WebSocket, taken by the owner
    source from;
    bool socket = false;   // a WebSocket the owner took; else still a handshake or an HTTP request
    bool seated = false;   // a WebSocket whose Peer was Seated at its last look
    uint64_t order = 0;    // when it came, or became a WebSocket
    bool waiting = false;  // not yet started: its network's handshakes were all under way when it came
  };
  using table = std::map<std::weak_ptr<conn>, entry, std::owner_less<std::weak_ptr<conn>>>;
  // The caps of the shares; 0: none.
  struct caps {
    int address = 0, network = 0, home = 0, site = 0;
  };
  using networkKey = std::pair<bool, addressKey>;  // IPv6; the /24 or the /48
  // What one network holds in the table, each kind longest-held first.
  struct holding {
    std::map<uint64_t, table::iterator> sockets;
    std::map<uint64_t, table::iterator> halfOpen;
    std::map<uint64_t, table::iterator> waiting;  // of halfOpen, those not yet started
  };

  std::mutex mu;
  table all;
  // Connections from each address (prefix 128), IPv4 /24 (24), IPv6 /56 (56) and /48 (48).
  std::map<std::pair<int, addressKey>, int> shares;
  int open = 0;  // connections counted, of every kind
  std::map<networkKey, holding> held;
  // The networks by how many WebSockets, and how many connections not yet WebSockets, each holds (the
  // most last).
  std::set<std::pair<size_t, networkKey>> socketsBy, halfOpenBy;
  int sockets = 0;
  int halfOpen = 0;
  uint64_t arrivals = 0;
  // Handshakes one network may have under way at once (ServerOptions::MaxHalfOpenPerNetwork); 0: no limit.
  // Set before the first connection comes.
  int underWayPerNetwork = 0;
  // Waiting connections whose turn has come: the one that freed the place starts them once mu is free
  // (startDue).
  std::vector<std::weak_ptr<conn>> due;
  // Taken by a newcomer from before its owner's Open until it is in or turned away, so that the slot made
  // for it is its own and not another newcomer's.
  std::mutex turn;

  static networkKey networkOf(const source& s) { return {s.v6, s.network}; }

  static std::array<std::pair<std::pair<int, addressKey>, int>, 3> keys(const source& s, const caps& c) {
    if (!s.v6) return {{{{128, s.address}, c.address}, {{24, s.network}, c.network}, {{0, {}}, 0}}};
    return {{{{128, s.address}, c.address}, {{56, s.home}, c.home}, {{48, s.network}, c.site}}};
  }

  // Counts a new connection from s unless its address or one of its networks has its cap already.
  bool admit(const source& s, const caps& c) {
    std::scoped_lock lock(mu);
    const auto ks = keys(s, c);
    for (const auto& [k, limit] : ks) {
      if (k.first == 0 || limit <= 0) continue;
      const auto it = shares.find(k);
      if (it != shares.end() && it->second >= limit) return false;
    }
    for (const auto& [k, limit] : ks) {
      if (k.first != 0) ++shares[k];
    }
    ++open;
    return true;
  }
  void release(const source& s) {
    std::scoped_lock lock(mu);
    for (const auto& [k, limit] : keys(s, caps{})) {
      if (k.first == 0) continue;
      const auto it = shares.find(k);
      if (it != shares.end() && --it->second <= 0) shares.erase(it);
    }
    --open;
  }

  // The table's changes, under mu: a connection comes in (not yet a WebSocket), becomes a WebSocket, is
  // forgotten (false: it was not there). One that comes while its network has all the handshakes it may
  // have under way waits its turn, unread (false): the network's waiting connections start in the order
  // they came, each as one of its handshakes ends (see list).
  bool enter(const std::shared_ptr<conn>& c, const source& from) {
    const networkKey k = networkOf(from);
    const auto h = held.find(k);
    const bool wait =
        underWayPerNetwork > 0 && h != held.end() &&
        h->second.halfOpen.size() - h->second.waiting.size() >= static_cast<size_t>(underWayPerNetwork);
    const auto it = all.emplace(c, entry{Clock::now(), from, false, false, ++arrivals, wait}).first;
    list(k, false, it, true);
    if (wait) held[k].waiting.emplace(it->second.order, it);
    return !wait;
  }
  void becomeSocket(table::iterator it) {
    list(networkOf(it->second.from), false, it, false);
    it->second.socket = true;
    it->second.at = Clock::now();
    it->second.order = ++arrivals;
    list(networkOf(it->second.from), true, it, true);
  }
  bool forget(const std::weak_ptr<conn>& w) {
    const auto it = all.find(w);
    if (it == all.end()) return false;
    const networkKey k = networkOf(it->second.from);
    list(k, it->second.socket, it, false);
    all.erase(it);
    const auto h = held.find(k);
    if (h != held.end() && h->second.sockets.empty() && h->second.halfOpen.empty()) held.erase(h);
    return true;
  }
  // An HTTP request read whole: it waits for its answer (within its own time) no longer as a handshake.
  void requestRead(const std::weak_ptr<conn>& w) {
    const auto it = all.find(w);
    if (it != all.end() && !it->second.socket) list(networkOf(it->second.from), false, it, false);
  }
  // Adds it to (or takes it from) its network's list of its kind, keeping the counts in step. A handshake
  // that ends (it is done, its request read, or it is gone) gives its place to the network's
  // longest-waiting connection, if any.
  void list(const networkKey& k, bool socket, table::iterator it, bool add) {
    holding& h = held[k];
    auto& kind = socket ? h.sockets : h.halfOpen;
    auto& by = socket ? socketsBy : halfOpenBy;
    const size_t before = kind.size();
    if (add) {
      kind.emplace(it->second.order, it);
    } else {
      kind.erase(it->second.order);
    }
    const size_t after = kind.size();
    if (before == after) return;
    if (before > 0) by.erase({before, k});
    if (after > 0) by.emplace(after, k);
    (socket ? sockets : halfOpen) += static_cast<int>(after) - static_cast<int>(before);
    if (socket || add) return;
    if (it->second.waiting) {
      it->second.waiting = false;
      h.waiting.erase(it->second.order);
      return;
    }
    if (h.waiting.empty()) return;
    const auto next = h.waiting.begin();
    next->second->second.waiting = false;
    due.push_back(next->second->first);
    h.waiting.erase(next);
  }

  // Starts the connections whose turn has come; called with mu free.
  void startDue() {
    std::vector<std::weak_ptr<conn>> now;
    {
      std::scoped_lock lock(mu);
      if (due.empty()) return;
      now.swap(due);
    }
    for (const auto& w : now) {
      if (auto c = w.lock()) c->Run();
    }
  }
  int count(const networkKey& k, bool socket) const {
    const auto it = held.find(k);
    if (it == held.end()) return 0;
    return static_cast<int>((socket ? it->second.sockets : it->second.halfOpen).size());
  }

  // A connection not yet a WebSocket that a newcomer from `from` may take the place of: the
  // longest-waiting one of the network holding the most, when that is not the newcomer's own and holds more
  // than `over`. Forgotten here; the caller drops it.
  std::shared_ptr<conn> takeHalfOpen(const source& from, double over) {
    std::shared_ptr<conn> c;
    {
      std::scoped_lock lock(mu);
      while (!c && !halfOpenBy.empty()) {
        const auto [n, k] = *halfOpenBy.rbegin();
        if (k == networkOf(from) || static_cast<double>(n) <= over) break;
        const std::weak_ptr<conn> w = held[k].halfOpen.begin()->second->first;
        forget(w);
        c = w.lock();  // null: it is going already
      }
    }
    startDue();  // its network's next in line, if it was under way
    return c;
  }

  // Whether a new connection from `from` (counted in its shares already) may wait to become a WebSocket:
  // within the cap in all, making room when it is not. (Its network's cap only has it wait its turn.)
  bool admitHalfOpen(const source& from, int most) {
    double share = 0;
    {
      std::scoped_lock lock(mu);
      const int mine = count(networkOf(from), false);
      if (most <= 0 || halfOpen < most) return true;
      const size_t networks = halfOpenBy.size() + (mine == 0 ? 1 : 0);
      share = static_cast<double>(most) / static_cast<double>(networks);
    }
    // Full: the network holding the most gives up one of its own when it holds more than its fair share.
    std::shared_ptr<conn> room = takeHalfOpen(from, share);
    if (!room) return false;
    room->Drop(false);
    return true;
  }

  // The server is full and a newcomer from `from` (counted already) wants in: drops a connection to make
  // room, and says whether it did. For a connection of any kind (sockets false) one not yet a WebSocket
  // goes first: the longest-waiting one of the network holding the most of those, when that holds more than
  // the newcomer's own would with it. Else a WebSocket goes, as ServerOptions::Hello says: networks weighed
  // against their fair share of the WebSockets; one not Seated first; a Seated one (never one the owner
  // holds, Peer::Held) only from a network over its share other than the newcomer's own.
  bool makeRoom(const source& from, bool sockets, Clock::time_point before) {
    if (!sockets) {
      int mine = 0;
      {
        std::scoped_lock lock(mu);
        mine = count(networkOf(from), false) + 1;
      }
      if (auto c = takeHalfOpen(from, mine)) {
        c->Drop(false);
        return true;
      }
    }
    // A few candidates in the order they go, each looked at again before it does: one that has taken a
    // seat since its last look is put right and the choice made again.
    constexpr size_t kLooks = 16;
    bool again = true;
    for (int round = 0; again && round < 64; ++round) {
      again = false;
      std::vector<candidate> list;
      choose(from, before, kLooks, list);
      for (const candidate& k : list) {
        // A seat goes only when no connection without one could: not while one has just gone or taken a
        // seat (the choice is made again).
        if (k.kind == candidate::seat && again) break;
        std::shared_ptr<conn> c = k.c.lock();
        if (c && c->peer()->Held()) continue;
        const bool seated = c && k.kind != candidate::seat && c->peer()->Seated();
        {
          std::scoped_lock lock(mu);
          const auto it = all.find(k.c);
          // Gone, or taken by another newcomer, meanwhile.
          if (!c || it == all.end() || !it->second.socket) {
            again = again || k.kind != candidate::seat;
            continue;
          }
          if (seated) {
            if (k.kind == candidate::seatless) {
              it->second.seated = true;
              again = true;
            }
            continue;
          }
          forget(k.c);
        }
        c->Drop(true);
        return true;
      }
    }
    return false;
  }

  // The candidates of makeRoom for a WebSocket, in the order they go: up to kLooks of each kind.
  struct candidate {
    // Without a seat at its last look; with one then, taken only if it has none now; a seat, its hold over.
    enum { seatless, unsure, seat } kind;
    std::weak_ptr<conn> c;
    int n = 0;  // WebSockets its network holds
    Clock::time_point at{};
  };
  void choose(const source& from, Clock::time_point before, size_t kLooks, std::vector<candidate>& list) {
    {
      std::scoped_lock lock(mu);
      const networkKey own = networkOf(from);
      const int mine = count(own, true) + 1;
      const size_t networks = socketsBy.size() + (mine == 1 ? 1 : 0);
      const double share = static_cast<double>(this->sockets) / static_cast<double>(networks);
      // The networks that may give up a connection, holding the most first (the newcomer's own counting
      // the newcomer).
      struct network {
        int n;  // WebSockets it holds
        bool own;
        const holding* h;
      };
      std::vector<network> nets;
      if (const auto it = held.find(own); it != held.end() && (mine > share || mine > 1)) {
        nets.push_back({mine, true, &it->second});
      }
      for (auto it = socketsBy.rbegin(); it != socketsBy.rend(); ++it) {
        const int n = static_cast<int>(it->first);
        if (n < mine && n <= share) break;
        if (it->second != own) nets.push_back({n, false, &held[it->second]});
      }
      std::stable_sort(nets.begin(), nets.end(),
                       [](const network& a, const network& b) { return a.n > b.n; });
      // Up to kLooks of each kind: without a seat at its last look, or any (its hold is over or not; the
      // owner says which).
      size_t tier = 0;
      const auto add = [&](const holding& h, decltype(candidate::kind) kind, Clock::time_point by) {
        for (const auto& [order, it] : h.sockets) {
          if (list.size() >= tier + kLooks) return;
          const bool fits = kind == candidate::seat || it->second.seated == (kind == candidate::unsure);
          if (fits && it->second.at <= by)
            list.push_back({kind, it->first, static_cast<int>(h.sockets.size()), it->second.at});
        }
      };
      const Clock::time_point any = Clock::time_point::max();
      // Connections without a seat: from a network over its share, whatever their age; else from one
      // holding more than the newcomer's own would; else the longest-open from one holding as many.
      for (const network& k : nets) {
        if (k.n > share || k.n > mine) add(*k.h, candidate::seatless, any);
      }
      // Of networks holding as many as the newcomer's own, those open since before `before` go first; a
      // younger one only from a network holding more than that one (a newcomer holding nothing yet never
      // takes another network's lone newcomer): any of these before a seat.
      std::vector<std::pair<Clock::time_point, std::weak_ptr<conn>>> even, young;
      for (const network& k : nets) {
        if (k.n > share || k.n != mine) continue;
        for (const auto& [order, it] : k.h->sockets) {
          if (it->second.seated) continue;
          if (it->second.at <= before) {
            even.emplace_back(it->second.at, it->first);
          } else if (k.n > 1) {
            young.emplace_back(it->second.at, it->first);
          }
          break;
        }
      }
      for (auto* v : {&even, &young}) {
        std::sort(v->begin(), v->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, w] : *v) {
          if (list.size() < tier + 2 * kLooks) list.push_back({candidate::seatless, w, mine, at});
        }
      }
      // Those that had a seat at their last look and may have lost it since (taken back by its token on
      // another connection, say), by the same rules.
      tier = list.size();
      for (const network& k : nets) {
        if (k.n > share || k.n >= mine) add(*k.h, candidate::unsure, any);
      }
      tier = list.size();
      // Then seats whose hold is over, from a network over its share, never the newcomer's own.
      for (const network& k : nets) {
        if (k.n > share && !k.own) add(*k.h, candidate::seat, any);
      }
      // The network holding the most first, and within it (and among networks holding as many) the
      // longest-open.
      std::stable_sort(
          list.begin() + static_cast<std::ptrdiff_t>(tier), list.end(),
          [](const candidate& a, const candidate& b) { return std::tie(b.n, a.at) < std::tie(a.n, b.at); });
    }
  }
};

// Lets answers from other threads reach a connection while the I/O context lives.
struct gate {
  std::mutex mu;
  bool open = true;
};

template <typename Next>
class wsConn : public conn, public std::enable_shared_from_this<wsConn<Next>> {
 public:
  static constexpr bool kTLS = !std::is_same_v<Next, plainStream>;

  // The registry has counted this connection against its address.
  template <typename... Args>
  wsConn(const Server::Accept& accept, std::shared_ptr<registry> reg, std::shared_ptr<gate> g,
         const ServerOptions& o, const source& from, Args&&... args)
      : accept_(accept),
        reg_(std::move(reg)),
        gate_(std::move(g)),
        from_(from),
        path_(o.Path),
        name_(o.Name),
        maxMessage_(o.MaxMessage),
        maxQueued_(o.MaxQueued),
        idle_(o.Idle),
        hello_(o.Hello),
        firstByte_(o.FirstByte),
        http_(o.HTTP),
        ws_(std::forward<Args>(args)...),
        timer_(ws_.get_executor()) {}
  ~wsConn() override { reg_->release(from_); }

  Peer* peer() override { return peer_.get(); }

  void Drop(bool socket) override {
    if (socket) peer_->Closed();
    auto self = this->shared_from_this();
    net::post(ws_.get_executor(),
              [self] { self->closeWith(websocket::close_code::try_again_later, kMadeRoom); });
  }

  void Run() override {
    auto self = this->shared_from_this();
    net::dispatch(ws_.get_executor(), [self] { self->start(); });
  }

  void Wait() override {
    auto self = this->shared_from_this();
    net::dispatch(ws_.get_executor(), [self] {
      if (self->started_ || self->closing_) return;
      // The timer holds the connection meanwhile; start sets it again.
      self->timer_.expires_after(kHandshakeTimeout);
      self->timer_.async_wait([self](beast::error_code ec) {
        if (!ec && !self->started_) self->shut();
      });
    });
  }

  void Send(std::string text) override {
    auto self = this->shared_from_this();
    net::post(ws_.get_executor(), [self, text = std::move(text)]() mutable {
      if (self->closing_ || !self->opened_) return;
      if (self->queue_.size() >= self->maxQueued_) {
        // It cannot keep up: drop it rather than hold its messages without end.
        self->closeWith(websocket::close_code::policy_error, kBehind);
        return;
      }
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->writeNext();
    });
  }

  std::string Address() const override { return addr_; }

  void Close(std::string reason) override {
    auto self = this->shared_from_this();
    net::post(ws_.get_executor(),
              [self, reason = std::move(reason)] { self->closeWith(websocket::close_code::normal, reason); });
  }

  // Closes with the closing handshake, on the strand: the close frame says why; a peer that does not
  // answer it in time (or cannot take it: one too far behind) is cut off.
  void closeWith(websocket::close_code code, std::string_view reason) {
    if (closing_) return;
    closing_ = true;
    if (!opened_) return shut();
    auto self = this->shared_from_this();
    timer_.expires_after(kCloseTimeout);
    timer_.async_wait([self](beast::error_code ec) {
      if (!ec) self->shut();
    });
    // A close reason is at most 123 bytes.
    reason = reason.substr(0, 123);
    const websocket::close_reason why(code, beast::string_view(reason.data(), reason.size()));
    ws_.async_close(why, [self](beast::error_code) { self->shut(); });
  }

 private:
  void start() {
    started_ = true;
    if (closing_) return;  // dropped while it waited its turn
    // The peer's address, for the owner's allowances per address; fixed before the owner hears of this one.
    beast::error_code aec;
    const auto peer = beast::get_lowest_layer(ws_).socket().remote_endpoint(aec);
    if (!aec) addr_ = peer.address().to_string();
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTimeout);
    // A connection that says nothing at all does not wait out the handshake's whole time.
    {
      auto self = this->shared_from_this();
      timer_.expires_after(firstByte_);
      timer_.async_wait([self](beast::error_code ec) {
        if (ec || self->closing_ || self->opened_) return;
        if (beast::get_lowest_layer(self->ws_).rate_policy().Read() == 0) self->shut();
      });
    }
    if constexpr (kTLS) {
      auto self = this->shared_from_this();
      ws_.next_layer().async_handshake(net::ssl::stream_base::server, [self](beast::error_code ec) {
        if (ec) return self->shut();
        self->readRequest();
      });
    } else {
      readRequest();
    }
  }

  void readRequest() {
    auto self = this->shared_from_this();
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(1024);
    http::async_read(ws_.next_layer(), buf_, *parser_, [self](beast::error_code ec, size_t) {
      if (ec) return self->shut();
      self->upgrade();
    });
  }

  void upgrade() {
    auto self = this->shared_from_this();
    http::request<http::string_body> req = parser_->release();
    const std::string_view target(req.target().data(), req.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (http_ && !websocket::is_upgrade(req) && path.rfind("/api/", 0) == 0) {
      {
        std::scoped_lock lock(reg_->mu);
        reg_->requestRead(self);
      }
      reg_->startDue();
      // The answer may take a while (the ladder reads a database): the timer holds the connection
      // meanwhile, and the answer finds it, if it is still there, through a weak pointer.
      timer_.expires_after(kHandshakeTimeout);
      timer_.async_wait([self](beast::error_code ec) {
        if (!ec) self->shut();
      });
      std::weak_ptr<wsConn> weak = self;
      http_(addr_, std::string_view(req.method_string().data(), req.method_string().size()), target,
            [weak, g = gate_, version = req.version()](HTTPAnswer a) {
              std::scoped_lock lock(g->mu);
              if (!g->open) return;
              if (auto c = weak.lock()) {
                net::post(c->ws_.get_executor(),
                          [c, version, a = std::move(a)]() mutable { c->answer(std::move(a), version); });
              }
            });
      return;
    }
    if (!websocket::is_upgrade(req) || path != path_) {
      auto res = std::make_shared<http::response<http::string_body>>(http::status::not_found, req.version());
      res->set(http::field::content_type, "text/plain");
      res->body() = "the lobby is at " + path_ + "\n";
      res->prepare_payload();
      http::async_write(ws_.next_layer(), *res, [self, res](beast::error_code, size_t) { self->shut(); });
      return;
    }
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [name = name_](websocket::response_type& res) { res.set(http::field::server, name); }));
    ws_.read_message_max(maxMessage_);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
    ws_.async_accept(req, [self](beast::error_code ec) {
      if (ec) return self->shut();
      // A full server makes room by dropping a connection that has had time to take a seat and has not;
      // no other newcomer takes the slot meanwhile.
      self->peer_ = self->accept_(self);
      bool in = false;
      {
        std::scoped_lock turn(self->reg_->turn);
        in = self->peer_->Open();
        if (!in) {
          // Whether or not a connection goes for it, one may have ended since the owner said no: its
          // owner has heard of it before the table forgets it, so the owner is asked again.
          self->reg_->makeRoom(self->from_, true, Clock::now() - self->hello_);
          in = self->peer_->Open();
        }
      }
      if (!in) {
        self->opened_ = true;
        self->closeWith(websocket::close_code::try_again_later, kFull);
        return;
      }
      self->opened_ = true;
      {
        std::scoped_lock lock(self->reg_->mu);
        const auto it = self->reg_->all.find(self);
        if (it != self->reg_->all.end()) self->reg_->becomeSocket(it);
        if (it == self->reg_->all.end()) self->forgotten_ = true;
      }
      self->reg_->startDue();
      // Dropped for a newcomer while its handshake finished: the owner hears it has gone.
      if (self->forgotten_) return self->shut();
      self->heard();
      self->watch();
      self->readNext();
    });
  }

  // A whole message or control frame has come in: no part of one waits.
  void heard() {
    heard_ = beast::get_lowest_layer(ws_).rate_policy().Read();
    partSince_ = {};
  }

  // Every so often: a connection that holds no seat, or that has had part of a message waiting, for
  // longer than idle_ is dropped. Pings and pongs keep neither alive.
  void watch() {
    auto self = this->shared_from_this();
    timer_.expires_after(std::clamp<Clock::duration>(idle_ / 8, 10ms, 1s));
    timer_.async_wait([self](beast::error_code ec) {
      if (ec || self->closing_) return;
      const Clock::time_point now = Clock::now();
      if (beast::get_lowest_layer(self->ws_).rate_policy().Read() == self->heard_) {
        self->partSince_ = {};
      } else if (self->partSince_ == Clock::time_point{}) {
        self->partSince_ = now;
      } else if (now - self->partSince_ > self->idle_) {
        return self->closeWith(websocket::close_code::policy_error, kSlowMessage);
      }
      const bool seated = self->peer_->Seated();
      if (seated != self->seated_) {
        // For a full server's choice of whom to drop.
        self->seated_ = seated;
        std::scoped_lock lock(self->reg_->mu);
        const auto it = self->reg_->all.find(self);
        if (it != self->reg_->all.end()) it->second.seated = seated;
      }
      if (seated) {
        self->unseatedSince_ = {};
      } else if (self->unseatedSince_ == Clock::time_point{}) {
        self->unseatedSince_ = now;
      } else if (now - self->unseatedSince_ > self->idle_) {
        return self->closeWith(websocket::close_code::normal, kIdle);
      }
      self->watch();
    });
  }

  void answer(HTTPAnswer a, unsigned version) {
    if (closing_) return;  // its time ran out
    timer_.cancel();
    auto self = this->shared_from_this();
    auto res =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(a.Status), version);
    res->set(http::field::content_type, a.ContentType);
    res->set(http::field::server, name_);
    if (a.Status == 405) res->set(http::field::allow, "GET");
    res->keep_alive(false);
    res->body() = std::move(a.Body);
    res->prepare_payload();
    // The request's deadline may have passed while the answer was made: the answer has one of its own.
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTimeout);
    http::async_write(ws_.next_layer(), *res, [self, res](beast::error_code, size_t) { self->shut(); });
  }

  void readNext() {
    auto self = this->shared_from_this();
    buf_.clear();
    ws_.async_read(buf_, [self](beast::error_code ec, size_t) {
      if (ec) return self->shut();
      self->heard();
      if (self->ws_.got_text()) self->peer_->Message(beast::buffers_to_string(self->buf_.data()));
      self->readNext();
    });
  }

  // The write in flight owns the front of the queue until its completion runs: nothing else pops or
  // clears it meanwhile.
  void writeNext() {
    auto self = this->shared_from_this();
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front()), [self](beast::error_code ec, size_t) {
      self->writing_ = false;
      self->queue_.pop_front();
      if (ec) return self->shut();
      if (self->closing_) {
        self->queue_.clear();
        return;
      }
      if (!self->queue_.empty()) self->writeNext();
    });
  }

  // Ends the connection at once; the owner hears of it once. A write still in flight keeps its message
  // (the closed socket makes it fail) and its completion lets the rest go.
  void shut() {
    closing_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    timer_.cancel();
    if (!writing_) queue_.clear();
    // The owner hears first: until it has, the connection still counts in the owner's table, and a
    // newcomer the owner turns away meanwhile must find it here to take its place.
    if (opened_ && !told_) {
      told_ = true;
      peer_->Closed();  // nothing when Drop has told it already
    }
    if (!forgotten_) {
      forgotten_ = true;
      {
        std::scoped_lock lock(reg_->mu);
        reg_->forget(this->weak_from_this());
      }
      reg_->startDue();
    }
  }

  Server::Accept accept_;
  std::shared_ptr<Peer> peer_;
  std::shared_ptr<registry> reg_;
  std::shared_ptr<gate> gate_;
  source from_;
  std::string path_;
  std::string name_;
  std::string addr_;  // the peer's address as the owner's allowances count it
  size_t maxMessage_;
  size_t maxQueued_;
  std::chrono::milliseconds idle_;
  std::chrono::milliseconds hello_;
  std::chrono::milliseconds firstByte_;
  decltype(ServerOptions::HTTP) http_;
  websocket::stream<Next> ws_;
  net::steady_timer timer_;  // an HTTP answer's time; then the watch over a WebSocket
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::deque<std::string> queue_;
  bool opened_ = false;
  bool closing_ = false;
  bool writing_ = false;  // an async_write holds queue_.front()
  uint64_t heard_ = 0;    // bytes read when the last message or control frame was whole
  Clock::time_point partSince_{};
  Clock::time_point unseatedSince_{};
  bool told_ = false;
  bool forgotten_ = false;  // no longer in the registry's list
  bool seated_ = false;     // Seated at the watch's last look
  bool started_ = false;    // its handshakes have begun (Run), not waiting its turn
};

}  // namespace

struct Server::impl {
  Server::Accept take;
  ServerOptions opts;
  net::io_context ioc;
  // On a strand of its own: Stop closes it while an accept's completion may be starting the next.
  tcp::acceptor acceptor{net::make_strand(ioc)};
  net::steady_timer backoff{acceptor.get_executor()};
  std::shared_ptr<net::ssl::context> tls;
  std::shared_ptr<registry> reg = std::make_shared<registry>();
  std::shared_ptr<gate> answers = std::make_shared<gate>();
  std::vector<std::thread> threads;
  std::atomic<bool> stopped{false};
  std::mutex doneMu;
  std::condition_variable doneCv;
  int running = 0;  // I/O threads still running; guarded by doneMu

  void accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (ec == net::error::no_descriptors || ec == beast::errc::too_many_files_open_in_system ||
            ec == net::error::no_buffer_space || ec == net::error::no_memory) {
          // Out of descriptors (or memory): the connection waits in the backlog while others close,
          // rather than the loop spinning on it.
          backoff.expires_after(kAcceptBackoff);
          backoff.async_wait([this](beast::error_code wec) {
            if (!wec && acceptor.is_open()) accept();
          });
          return;
        }
      } else {
        admitOne(std::move(s));
      }
      accept();
    });
  }

  // Counts a new connection against its shares, makes room for it on a full server, and runs it; or
  // closes it unanswered.
  void admitOne(tcp::socket s) {
    beast::error_code ec, ignored;
    const tcp::endpoint peer = s.remote_endpoint(ec);
    if (ec) {
      s.close(ignored);  // gone already
      return;
    }
    const source from = sourceOf(peer.address());
    if (!reg->admit(from, {opts.MaxPerAddress, opts.MaxPerNetwork, opts.MaxPerHome, opts.MaxPerSite})) {
      s.close(ignored);  // its address or network has all the connections it may have
      return;
    }
    if (!reg->admitHalfOpen(from, opts.MaxHalfOpen)) {
      s.close(ignored);  // the server has all the handshakes it may have, and none to give up
      reg->release(from);
      return;
    }
    bool full = false;
    {
      std::scoped_lock lock(reg->mu);
      full = opts.MaxOpen > 0 && reg->open > opts.MaxOpen;
    }
    if (full && !reg->makeRoom(from, false, Clock::now() - opts.Hello)) {
      s.close(ignored);
      reg->release(from);
      return;
    }
    s.set_option(tcp::no_delay(true), ignored);
    std::shared_ptr<conn> c;
    if (tls) {
      c = std::make_shared<wsConn<beast::ssl_stream<plainStream>>>(take, reg, answers, opts, from,
                                                                   std::move(s), *tls);
    } else {
      c = std::make_shared<wsConn<plainStream>>(take, reg, answers, opts, from, std::move(s));
    }
    bool now = false;
    {
      std::scoped_lock lock(reg->mu);
      now = reg->enter(c, from);
    }
    if (now) {
      c->Run();
    } else {
      c->Wait();
    }
  }
};

uint64_t RaiseFileLimit() {
  static const uint64_t raised = [] {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return uint64_t{0};
    if (r.rlim_cur < r.rlim_max) {
      // An unlimited hard limit still stops at what the kernel gives one process (fs.nr_open).
      rlimit want = r;
      want.rlim_cur = want.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : want.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &want) == 0) r.rlim_cur = want.rlim_cur;
    }
    return static_cast<uint64_t>(r.rlim_cur);
  }();
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return raised;
  return r.rlim_cur == RLIM_INFINITY ? std::numeric_limits<uint64_t>::max()
                                     : static_cast<uint64_t>(r.rlim_cur);
}

Server::Server(std::unique_ptr<impl> d) : d_(std::move(d)) {}

Server::~Server() { Stop(); }

base::Result<std::unique_ptr<Server>> Server::Start(ServerOptions o, Accept accept) {
  auto d = std::make_unique<impl>();
  d->take = std::move(accept);
  d->opts = o;
  d->reg->underWayPerNetwork = o.MaxHalfOpenPerNetwork;
  if (!o.CertFile.empty() || !o.KeyFile.empty()) {
    if (o.CertFile.empty() || o.KeyFile.empty()) return base::Errorf("wss needs both --cert and --key");
    d->tls = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
    d->tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                        net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                        net::ssl::context::no_tlsv1_1);
    beast::error_code ec;
    d->tls->use_certificate_chain_file(o.CertFile, ec);
    if (ec) return base::Errorf("certificate {}: {}", o.CertFile, ec.message());
    d->tls->use_private_key_file(o.KeyFile, net::ssl::context::pem, ec);
    if (ec) return base::Errorf("key {}: {}", o.KeyFile, ec.message());
  }
  beast::error_code ec;
  const net::ip::address addr = net::ip::make_address(o.Host, ec);
  if (ec) return base::Errorf("listen address {}: {}", o.Host, ec.message());
  const tcp::endpoint ep(addr, o.Port);
  d->acceptor.open(ep.protocol(), ec);
  if (!ec) d->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) d->acceptor.bind(ep, ec);
  if (!ec) d->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return base::Errorf("listen on {}:{}: {}", o.Host, o.Port, ec.message());
  d->accept();
  d->running = std::max(1, o.Threads);
  for (int i = 0; i < d->running; ++i) {
    d->threads.emplace_back([p = d.get()] {
      p->ioc.run();
      std::scoped_lock lock(p->doneMu);
      --p->running;
      p->doneCv.notify_all();
    });
  }
  return std::unique_ptr<Server>(new Server(std::move(d)));
}

uint16_t Server::Port() const {
  beast::error_code ec;
  return d_->acceptor.local_endpoint(ec).port();
}

void Server::Stop() {
  if (!d_ || d_->stopped.exchange(true)) return;
  net::post(d_->acceptor.get_executor(), [p = d_.get()] {
    beast::error_code ignored;
    p->acceptor.close(ignored);
  });
  std::vector<std::shared_ptr<conn>> live;
  {
    std::scoped_lock lock(d_->reg->mu);
    for (const auto& [w, at] : d_->reg->all) {
      if (auto c = w.lock()) live.push_back(c);
    }
  }
  for (const auto& c : live) c->Close(std::string(kStopping));
  // Connections get a moment to close cleanly; then whatever is left is abandoned.
  {
    std::unique_lock lock(d_->doneMu);
    d_->doneCv.wait_for(lock, 2s, [&] { return d_->running == 0; });
  }
  {
    // Answers still on their way are dropped from here on: the I/O context is about to go.
    std::scoped_lock lock(d_->answers->mu);
    d_->answers->open = false;
  }
  d_->ioc.stop();
  for (auto& t : d_->threads) t.join();
}

}  // namespace corv::transport
