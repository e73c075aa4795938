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
#include <vector>

#include <fmt/format.h>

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

// The address a connection counts against: IPv4 (mapped or not) as it is, IPv6 by its /64, the least
// a single site is given.
using addressKey = std::array<unsigned char, 16>;

addressKey keyOf(const net::ip::address& a) {
  if (a.is_v4()) return net::ip::make_address_v6(net::ip::v4_mapped, a.to_v4()).to_bytes();
  addressKey k = a.to_v6().to_bytes();
  if (!a.to_v6().is_v4_mapped()) std::fill(k.begin() + 8, k.end(), 0);
  return k;
}

// A connection as the server keeps it.
class conn : public Conn {
 public:
  // Ends the connection from any thread to make room for a newcomer: the owner forgets it at once, the
  // connection closes on its own strand.
  virtual void Drop() = 0;
  // The owner's side; null until the WebSocket handshake is done.
  virtual Peer* peer() = 0;
};

// The connections alive, so that Stop can close them and a full server can make room; and the
// connections from each address.
struct registry {
  std::mutex mu;
  // WebSockets the owner took, with the moment each opened.
  std::map<std::weak_ptr<conn>, Clock::time_point, std::owner_less<std::weak_ptr<conn>>> all;
  std::map<addressKey, int> perAddress;

  // Counts a new connection from key unless that address has `limit` already (0: no limit).
  bool admit(const addressKey& key, int limit) {
    std::scoped_lock lock(mu);
    int& n = perAddress[key];
    if (limit > 0 && n >= limit) return false;
    ++n;
    return true;
  }
  void release(const addressKey& key) {
    std::scoped_lock lock(mu);
    const auto it = perAddress.find(key);
    if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
  }

  // The owner is full: drops the longest-open connection that opened before `before` and is not Held.
  // False when every such connection is.
  bool makeRoom(Clock::time_point before) {
    std::vector<std::pair<Clock::time_point, std::weak_ptr<conn>>> old;
    {
      std::scoped_lock lock(mu);
      for (const auto& [w, at] : all) {
        if (at <= before) old.emplace_back(at, w);
      }
    }
    std::sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, w] : old) {
      std::shared_ptr<conn> c = w.lock();
      if (!c || c->peer()->Held()) continue;
      {
        std::scoped_lock lock(mu);
        if (all.erase(w) == 0) continue;  // another newcomer took it
      }
      c->Drop();
      return true;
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
         const ServerOptions& o, const addressKey& from, Args&&... args)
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

  void Drop() override {
    peer_->Closed();
    auto self = this->shared_from_this();
    net::post(ws_.get_executor(),
              [self] { self->closeWith(websocket::close_code::try_again_later, kMadeRoom); });
  }

  void Run() {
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
          self->peer_->Open() || (self->reg_->makeRoom(Clock::now() - self->hello_) && self->peer_->Open());
      if (!in) {
        self->opened_ = true;
        self->closeWith(websocket::close_code::try_again_later, kFull);
        return;
      }
      self->opened_ = true;
      {
        std::scoped_lock lock(self->reg_->mu);
        self->reg_->all.emplace(self, Clock::now());
      }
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
    if (opened_ && !told_) {
      told_ = true;
      peer_->Closed();  // nothing when Drop has told it already
      std::scoped_lock lock(reg_->mu);
      reg_->all.erase(this->weak_from_this());
    }
  }

  Server::Accept accept_;
  std::shared_ptr<Peer> peer_;
  std::shared_ptr<registry> reg_;
  std::shared_ptr<gate> gate_;
  addressKey from_;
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
};

}  // namespace

struct Server::impl {
  Server::Accept take;
  ServerOptions opts;
  net::io_context ioc;
  // On a strand of its own: Stop closes it while an accept's completion may be starting the next.
  tcp::acceptor acceptor{net::make_strand(ioc)};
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
      } else {
        beast::error_code ignored;
        const tcp::endpoint peer = s.remote_endpoint(ec);
        const addressKey from = keyOf(peer.address());
        if (ec || !reg->admit(from, opts.MaxPerAddress)) {
          // Gone already, or its address has all the connections it may have: closed unanswered.
          s.close(ignored);
        } else {
          s.set_option(tcp::no_delay(true), ignored);
          if (tls) {
            std::make_shared<wsConn<beast::ssl_stream<plainStream>>>(take, reg, answers, opts, from,
                                                                     std::move(s), *tls)
                ->Run();
          } else {
            std::make_shared<wsConn<plainStream>>(take, reg, answers, opts, from, std::move(s))->Run();
          }
        }
      }
      accept();
    });
  }
};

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
