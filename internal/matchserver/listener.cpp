#include <utility>  // before any Boost header (C++20)

#include "internal/matchserver/listener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <optional>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace corv::matchserver {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

using namespace std::chrono_literals;

constexpr auto kHandshakeTimeout = 10s;

// The connections alive, so that Stop can close them.
struct registry {
  std::mutex mu;
  std::set<std::weak_ptr<Client>, std::owner_less<std::weak_ptr<Client>>> all;
};

template <typename Next>
class wsConn : public Client, public std::enable_shared_from_this<wsConn<Next>> {
 public:
  static constexpr bool kTLS = !std::is_same_v<Next, beast::tcp_stream>;

  template <typename... Args>
  wsConn(std::shared_ptr<Hub> hub, std::shared_ptr<registry> reg, const ListenOptions& o, Args&&... args)
      : hub_(std::move(hub)), reg_(std::move(reg)), maxMessage_(o.MaxMessage), maxQueued_(o.MaxQueued),
        http_(o.HTTP), ws_(std::forward<Args>(args)...) {}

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
        self->shut();
        return;
      }
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->writeNext();
    });
  }

  std::string Address() const override { return address_; }

  // Set once, before Run.
  void SetAddress(std::string a) { address_ = std::move(a); }

  void Close() override {
    auto self = this->shared_from_this();
    net::post(ws_.get_executor(), [self] {
      if (self->closing_) return;
      self->closing_ = true;
      if (!self->opened_) return self->shut();
      self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) { self->shut(); });
    });
  }

 private:
  void start() {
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
      const HTTPAnswer a = http_(std::string_view(req.method_string().data(), req.method_string().size()), target);
      auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(a.Status),
                                                                     req.version());
      res->set(http::field::content_type, a.ContentType);
      res->set(http::field::server, "corvalinth-server");
      if (a.Status == 405) res->set(http::field::allow, "GET");
      res->keep_alive(false);
      res->body() = a.Body;
      res->prepare_payload();
      http::async_write(ws_.next_layer(), *res, [self, res](beast::error_code, size_t) { self->shut(); });
      return;
    }
    if (!websocket::is_upgrade(req) || path != "/ws") {
      auto res = std::make_shared<http::response<http::string_body>>(http::status::not_found, req.version());
      res->set(http::field::content_type, "text/plain");
      res->body() = "the lobby is at /ws\n";
      res->prepare_payload();
      http::async_write(ws_.next_layer(), *res, [self, res](beast::error_code, size_t) { self->shut(); });
      return;
    }
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "corvalinth-server"); }));
    ws_.read_message_max(maxMessage_);
    ws_.async_accept(req, [self](beast::error_code ec) {
      if (ec) return self->shut();
      if (!self->hub_->Open(self)) {
        self->opened_ = true;
        self->closing_ = true;
        self->ws_.async_close(websocket::close_reason(websocket::close_code::try_again_later, "server full"),
                              [self](beast::error_code) { self->shut(); });
        return;
      }
      self->opened_ = true;
      {
        std::scoped_lock lock(self->reg_->mu);
        self->reg_->all.insert(self);
      }
      self->readNext();
    });
  }

  void readNext() {
    auto self = this->shared_from_this();
    buf_.clear();
    ws_.async_read(buf_, [self](beast::error_code ec, size_t) {
      if (ec) return self->shut();
      if (self->ws_.got_text()) self->hub_->Message(self, beast::buffers_to_string(self->buf_.data()));
      self->readNext();
    });
  }

  void writeNext() {
    auto self = this->shared_from_this();
    ws_.text(true);
    ws_.async_write(net::buffer(queue_.front()), [self](beast::error_code ec, size_t) {
      if (ec) return self->shut();
      self->queue_.pop_front();
      if (!self->queue_.empty() && !self->closing_) self->writeNext();
    });
  }

  // Ends the connection at once; the hub hears of it once.
  void shut() {
    closing_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    queue_.clear();
    if (opened_ && !told_) {
      told_ = true;
      hub_->Closed(this->shared_from_this());
      std::scoped_lock lock(reg_->mu);
      reg_->all.erase(this->weak_from_this());
    }
  }

  std::shared_ptr<Hub> hub_;
  std::shared_ptr<registry> reg_;
  size_t maxMessage_;
  size_t maxQueued_;
  std::function<HTTPAnswer(std::string_view, std::string_view)> http_;
  websocket::stream<Next> ws_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::deque<std::string> queue_;
  std::string address_;
  bool opened_ = false;
  bool closing_ = false;
  bool told_ = false;
};

}  // namespace

struct Listener::impl {
  std::shared_ptr<Hub> hub;
  ListenOptions opts;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::shared_ptr<net::ssl::context> tls;
  std::shared_ptr<registry> reg = std::make_shared<registry>();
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
        s.set_option(tcp::no_delay(true), ignored);
        beast::error_code peerErr;
        const tcp::endpoint peer = s.remote_endpoint(peerErr);
        const std::string address = peerErr ? std::string() : peer.address().to_string();
        if (tls) {
          using tlsConn = wsConn<beast::ssl_stream<beast::tcp_stream>>;
          auto c = std::make_shared<tlsConn>(hub, reg, opts, std::move(s), *tls);
          c->SetAddress(address);
          c->Run();
        } else {
          auto c = std::make_shared<wsConn<beast::tcp_stream>>(hub, reg, opts, std::move(s));
          c->SetAddress(address);
          c->Run();
        }
      }
      accept();
    });
  }
};

Listener::Listener(std::unique_ptr<impl> d) : d_(std::move(d)) {}

Listener::~Listener() { Stop(); }

base::Result<std::unique_ptr<Listener>> Listener::Start(std::shared_ptr<Hub> hub, ListenOptions o) {
  auto d = std::make_unique<impl>();
  d->hub = std::move(hub);
  d->opts = o;
  if (!o.CertFile.empty() || !o.KeyFile.empty()) {
    if (o.CertFile.empty() || o.KeyFile.empty()) return base::Errorf("wss needs both --cert and --key");
    d->tls = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
    d->tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                        net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1);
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
  return std::unique_ptr<Listener>(new Listener(std::move(d)));
}

uint16_t Listener::Port() const {
  beast::error_code ec;
  return d_->acceptor.local_endpoint(ec).port();
}

void Listener::Stop() {
  if (!d_ || d_->stopped.exchange(true)) return;
  net::post(d_->ioc, [p = d_.get()] {
    beast::error_code ignored;
    p->acceptor.close(ignored);
  });
  std::vector<std::shared_ptr<Client>> live;
  {
    std::scoped_lock lock(d_->reg->mu);
    for (const auto& w : d_->reg->all) {
      if (auto c = w.lock()) live.push_back(c);
    }
  }
  for (const auto& c : live) c->Close();
  // Connections get a moment to close cleanly; then whatever is left is abandoned.
  {
    std::unique_lock lock(d_->doneMu);
    d_->doneCv.wait_for(lock, 2s, [&] { return d_->running == 0; });
  }
  d_->ioc.stop();
  for (auto& t : d_->threads) t.join();
}

}  // namespace corv::matchserver
