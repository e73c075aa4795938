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
  // The owner's side; null until the WebSocket handshake is done.
  virtual Peer* peer() = 0;
};

// The connections alive, so that Stop can close them and a full server can make room; and how many
// come from each address and network.
struct registry {
  struct entry {
    Clock::time_point at;  // accepted; for a WebSocket, taken by the owner
    source from;
    bool socket = false;  // a WebSocket the owner took; else still a handshake or an HTTP request
  };
  // The caps of the shares; 0: none.
  struct caps {
    int address = 0, network = 0, home = 0, site = 0;
  };

  std::mutex mu;
  std::map<std::weak_ptr<conn>, entry, std::owner_less<std::weak_ptr<conn>>> all;
  // Connections from each address (prefix 128), IPv4 /24 (24), IPv6 /56 (56) and /48 (48).
  std::map<std::pair<int, addressKey>, int> shares;
  int open = 0;  // connections counted, of every kind

  static std::array<std::pair<std::pair<int, addressKey>, int>, 3> keys(const source& s, const caps& c) {
    if (!s.v6) return {{{{128, s.address}, c.address}, {{24, s.network}, c.network}, {{0, {}}, 0}}};
    return {{{{128, s.address}, c.address}, {{56, s.home}, c.home}, {{48, s.network}, c.site}}};
  }
  int heldBy(const addressKey& network, bool v6) const {
    const auto it = shares.find({v6 ? 48 : 24, network});
    return it == shares.end() ? 0 : it->second;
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

  // The server is full and a newcomer from `from` (counted already) wants in: drops a connection to make
  // room, and says whether it did. Only WebSockets make room for a WebSocket; for a connection of any
  // kind (sockets false), one that is not yet a WebSocket goes first. The one dropped comes from the
  // network holding the most connections, whatever their age, when that holds more than the newcomer's
  // own (with the newcomer): within it, from the address holding the most, the one that has not become
  // a WebSocket, else the longest-open. Else it is the longest-open WebSocket that opened before `before`
  // from a network holding as many as the newcomer's own (its own among them): a network holding the most
  // makes room only from itself. WebSockets the owner holds (Peer::Held) are never dropped.
  bool makeRoom(const source& from, bool sockets, Clock::time_point before) {
    struct candidate {
      int network, address;  // connections their network and address hold
      bool socket;
      Clock::time_point at;
      std::weak_ptr<conn> c;
    };
    std::vector<candidate> others, even;
    {
      std::scoped_lock lock(mu);
      const int mine = heldBy(from.network, from.v6);
      for (const auto& [w, e] : all) {
        if (sockets && !e.socket) continue;
        const bool same = e.from.v6 == from.v6 && e.from.network == from.network;
        const int held = same ? mine : heldBy(e.from.network, e.from.v6);
        if (held > mine) {
          const auto a = shares.find({128, e.from.address});
          others.push_back({held, a == shares.end() ? 0 : a->second, e.socket, e.at, w});
        } else if (held == mine && e.socket && e.at <= before) {
          even.push_back({held, 0, true, e.at, w});
        }
      }
    }
    std::sort(others.begin(), others.end(), [](const candidate& a, const candidate& b) {
      return std::tie(b.network, b.address, a.socket, a.at) < std::tie(a.network, a.address, b.socket, b.at);
    });
    std::sort(even.begin(), even.end(), [](const candidate& a, const candidate& b) { return a.at < b.at; });
    for (const auto* list : {&others, &even}) {
      for (const candidate& k : *list) {
        std::shared_ptr<conn> c = k.c.lock();
        if (!c || (k.socket && c->peer()->Held())) continue;
        {
          std::scoped_lock lock(mu);
          const auto it = all.find(k.c);
          // Gone, taken by another newcomer, or become a WebSocket meanwhile.
          if (it == all.end() || it->second.socket != k.socket) continue;
          all.erase(it);
        }
        c->Drop(k.socket);
        return true;
      }
    }
    return false;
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
    // The peer's address, for the owner's allowances per address; fixed before the owner hears of this one.
    beast::error_code aec;
    const auto peer = beast::get_lowest_layer(ws_).socket().remote_endpoint(aec);
    if (!aec) addr_ = peer.address().to_string();
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTimeout);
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
      // A full server makes room by dropping a connection that has had time to take a seat and has not.
      self->peer_ = self->accept_(self);
      const bool in =
          self->peer_->Open() ||
          (self->reg_->makeRoom(self->from_, true, Clock::now() - self->hello_) && self->peer_->Open());
      if (!in) {
        self->opened_ = true;
        self->closeWith(websocket::close_code::try_again_later, kFull);
        return;
      }
      self->opened_ = true;
      {
        std::scoped_lock lock(self->reg_->mu);
        const auto it = self->reg_->all.find(self);
        if (it != self->reg_->all.end()) it->second = registry::entry{Clock::now(), self->from_, true};
        if (it == self->reg_->all.end()) self->forgotten_ = true;
      }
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
      if (self->peer_->Seated()) {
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
    if (!forgotten_) {
      forgotten_ = true;
      std::scoped_lock lock(reg_->mu);
      reg_->all.erase(this->weak_from_this());
    }
    if (opened_ && !told_) {
      told_ = true;
      peer_->Closed();  // nothing when Drop has told it already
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
    {
      std::scoped_lock lock(reg->mu);
      reg->all.emplace(c, registry::entry{Clock::now(), from, false});
    }
    c->Run();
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
