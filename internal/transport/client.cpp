// The clients over Boost.Beast, TLS through OpenSSL. A WebSocket runs its own I/O context on a pool task
// until it is closed; callers hand it operations and wait on a signal with their time-out, closing the
// socket when the time runs out. A GET runs its own I/O context on the caller's task.
#include <utility>  // before any Boost header (C++20)

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "grevel/task/pool.h"
#include "grevel/task/wait.h"
#include "internal/transport/client.h"

namespace corv::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using grevel::task::Context;
using grevel::task::Signal;

struct Trust::impl {
  net::ssl::context ssl{net::ssl::context::tls_client};
};

base::Result<Trust> Trust::Load(const std::vector<std::string>& extraAuthorities) {
  Trust t;
  t.d = std::make_shared<impl>();
  boost::system::error_code ec;
  t.d->ssl.set_default_verify_paths(ec);
  for (const auto& f : extraAuthorities) {
    t.d->ssl.load_verify_file(f, ec);
    if (ec) return base::Errorf("cannot load the certificate authority {}: {}", f, ec.message());
  }
  return t;
}

const base::Error& ClosedByServer() {
  static const base::Error e("the server closed the connection");
  return e;
}

const base::Error& Untrusted() {
  static const base::Error e("the server's certificate is not trusted");
  return e;
}

namespace {

// ---- the certificate check ----

// Readies one connection before its handshake: the host's name goes out for the server to pick its
// certificate, and the certificate must chain to a trusted authority and name the host (or the IP
// address) dialled, no partial wildcards. OpenSSL checks both during the handshake, so a failure comes
// back with its reason.
template <typename Stream>
boost::system::error_code prepareTLS(Stream& tls, const std::string& host) {
  SSL* ssl = tls.native_handle();
  const auto failed = [] {
    return boost::system::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category());
  };
  if (!SSL_set_tlsext_host_name(ssl, host.c_str())) return failed();
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 &&
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) {
    return failed();
  }
  tls.set_verify_mode(net::ssl::verify_peer);
  return {};
}

// After a failed handshake: the certificate's fault when it is the reason.
template <typename Stream>
std::optional<base::Error> untrusted(Stream& tls) {
  const long verified = SSL_get_verify_result(tls.native_handle());
  if (verified == X509_V_OK) return std::nullopt;
  return base::Error(
      fmt::format("the server's certificate is not trusted: {}", X509_verify_cert_error_string(verified)),
      Untrusted());
}

// ---- the WebSocket ----

template <typename Stream>
class beastSocket : public WebSocket, public std::enable_shared_from_this<beastSocket<Stream>> {
 public:
  static constexpr bool kTLS = !std::is_same_v<Stream, websocket::stream<beast::tcp_stream>>;

  explicit beastSocket(std::shared_ptr<Trust::impl> trust)
      : trust_(std::move(trust)), guard_(net::make_work_guard(ioc_)), ws_(make()) {}

  ~beastSocket() override { stop(); }

  // The I/O context runs on a pool task until the connection is closed. The task lets go of its share
  // before it says it has ended, so a closer that waited for that end (Close does) holds the last share
  // itself: the connection's TLS state then goes on the closer's thread, never on a pool thread while the
  // program exits and the TLS library is torn down.
  void Run() {
    auto self = this->shared_from_this();
    Signal ended = ended_;
    grevel::task::Go([self, ended]() mutable {
      grevel::task::BlockingScope blocking;
      self->ioc_.run();
      self.reset();
      ended.Close();
    });
  }

  base::Result<void> Dial(const Target& t, const Context& ctx, grevel::task::Duration d,
                          size_t readLimit) override {
    auto op = std::make_shared<opState>();
    auto self = this->shared_from_this();
    net::post(ioc_, [self, op, t, readLimit] {
      self->ws_.read_message_max(readLimit);
      self->resolver_.async_resolve(t.Host, t.Port,
                                    [self, op, t](beast::error_code ec, tcp::resolver::results_type r) {
                                      if (ec) return op->Finish(ec, "resolve");
                                      beast::get_lowest_layer(self->ws_).async_connect(
                                          r, [self, op, t](beast::error_code ec, tcp::endpoint) {
                                            if (ec) return op->Finish(ec, "connect");
                                            self->afterConnect(op, t);
                                          });
                                    });
    });
    if (!grevel::task::WaitAny({op->done, ctx.Done()}, d) || !op->done.IsClosed()) {
      cancel();
      op->done.WaitFor(std::chrono::seconds(5));
      if (auto err = ctx.Err(); !err.ok()) return err.error();
      return base::Error("timed out");
    }
    return op->Result();
  }

  base::Result<void> Write(const std::string& text, const Context& ctx, grevel::task::Duration d) override {
    std::scoped_lock lock(writeMu_);  // one message at a time, each written whole
    auto op = std::make_shared<opState>();
    auto self = this->shared_from_this();
    auto data = std::make_shared<std::string>(text);
    net::post(ioc_, [self, op, data] {
      self->ws_.text(true);
      self->ws_.async_write(net::buffer(*data),
                            [op, data](beast::error_code ec, size_t) { op->Finish(ec, "write"); });
    });
    if (!grevel::task::WaitAny({op->done, ctx.Done()}, d) || !op->done.IsClosed()) {
      cancel();
      op->done.WaitFor(std::chrono::seconds(5));
      if (auto err = ctx.Err(); !err.ok()) return err.error();
      return base::Error("write: timed out");
    }
    return op->Result();
  }

  base::Result<std::string> Read(const Context& ctx) override {
    auto op = std::make_shared<opState>();
    auto self = this->shared_from_this();
    net::post(ioc_, [self, op] {
      self->ws_.async_read(self->rbuf_, [self, op](beast::error_code ec, size_t) {
        op->text = beast::buffers_to_string(self->rbuf_.data());
        self->rbuf_.consume(self->rbuf_.size());
        if (const auto& why = self->ws_.reason().reason; ec == websocket::error::closed && !why.empty()) {
          op->err = base::Error(std::string(why.data(), why.size()), ClosedByServer());
        }
        op->Finish(ec, "read");
      });
    });
    grevel::task::WaitAny({op->done, ctx.Done()}, std::chrono::hours(24 * 365));
    if (!op->done.IsClosed()) {
      cancel();
      op->done.WaitFor(std::chrono::seconds(5));
      if (auto err = ctx.Err(); !err.ok()) return err.error();
      return base::Error("read: cancelled");
    }
    if (auto r = op->Result(); !r.ok()) return r.error();
    return std::move(op->text);
  }

  void Close(uint16_t code, const std::string& reason) override {
    auto op = std::make_shared<opState>();
    auto self = this->shared_from_this();
    net::post(ioc_, [self, op, code, reason] {
      if (!self->ws_.is_open()) return op->Finish({}, "close");
      self->ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), reason),
                            [op](beast::error_code ec) { op->Finish(ec, "close"); });
    });
    if (!op->done.WaitFor(std::chrono::seconds(2))) cancel();
    stop();
    ended_.WaitFor(std::chrono::seconds(2));
  }

 private:
  struct opState {
    Signal done;
    std::string text;
    std::string step;
    beast::error_code ec;
    std::optional<base::Error> err;  // a clearer error than the step's code, when there is one
    void Finish(beast::error_code e, const char* s) {
      ec = e;
      step = s;
      done.Close();
    }
    base::Result<void> Result() const {
      if (err) return *err;
      if (ec) return base::Error(step + ": " + ec.message());
      return base::Ok();
    }
  };

  Stream make() {
    if constexpr (kTLS) {
      return Stream(ioc_, trust_->ssl);
    } else {
      return Stream(ioc_);
    }
  }

  void afterConnect(const std::shared_ptr<opState>& op, const Target& t) {
    auto self = this->shared_from_this();
    auto wsHandshake = [self, op, t] {
      self->ws_.set_option(websocket::stream_base::decorator(
          [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "corvalinth"); }));
      self->ws_.async_handshake(t.HostHeader, t.Path,
                                [op](beast::error_code ec) { op->Finish(ec, "handshake"); });
    };
    if constexpr (kTLS) {
      auto& tls = ws_.next_layer();
      if (auto ec = prepareTLS(tls, t.Host)) return op->Finish(ec, "tls");
      tls.async_handshake(net::ssl::stream_base::client, [self, op, wsHandshake](beast::error_code ec) {
        if (ec) {
          op->err = untrusted(self->ws_.next_layer());
          return op->Finish(ec, "tls handshake");
        }
        wsHandshake();
      });
    } else {
      wsHandshake();
    }
  }

  // Closes the socket from the I/O thread: every pending operation ends with an error.
  void cancel() {
    auto self = this->shared_from_this();
    net::post(ioc_, [self] {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
  }

  void stop() {
    if (stopped_.exchange(true)) return;
    net::post(ioc_, [this] {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
      guard_.reset();
    });
  }

  std::shared_ptr<Trust::impl> trust_;
  net::io_context ioc_;
  net::executor_work_guard<net::io_context::executor_type> guard_;
  tcp::resolver resolver_{ioc_};
  Stream ws_;
  beast::flat_buffer rbuf_;
  std::mutex writeMu_;
  std::atomic<bool> stopped_{false};
  Signal ended_;
};

using plainSocket = websocket::stream<beast::tcp_stream>;
using tlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// ---- the GET ----

// One GET on its own I/O context. Whatever fails on the way comes back with the step that failed.
template <typename Stream>
class exchange : public std::enable_shared_from_this<exchange<Stream>> {
 public:
  exchange(net::io_context& ioc, std::shared_ptr<Trust::impl> trust, Target t, uint64_t bodyLimit)
      : trust_(std::move(trust)),
        resolver_(ioc),
        stream_(make(ioc)),
        t_(std::move(t)),
        bodyLimit_(bodyLimit) {}

  void Start() {
    auto self = this->shared_from_this();
    resolver_.async_resolve(t_.Host, t_.Port, [self](beast::error_code ec, tcp::resolver::results_type r) {
      if (ec) return self->finish(ec, "resolve");
      beast::get_lowest_layer(self->stream_).async_connect(r, [self](beast::error_code ec, tcp::endpoint) {
        if (ec) return self->finish(ec, "connect");
        self->afterConnect();
      });
    });
  }

  // Closes the socket: every pending operation ends with an error.
  void Cancel() {
    beast::error_code ignored;
    resolver_.cancel();
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  base::Result<Response> Result() {
    if (err_) return *err_;
    if (!done_) return base::Error("no answer");
    return std::move(answer_);
  }

 private:
  static constexpr bool kTLS = !std::is_same_v<Stream, beast::tcp_stream>;

  Stream make(net::io_context& ioc) {
    if constexpr (kTLS) {
      return Stream(ioc, trust_->ssl);
    } else {
      return Stream(ioc);
    }
  }

  void finish(beast::error_code ec, const char* step) {
    if (ec && !err_) err_ = base::Errorf("{} {}:{}: {}", step, t_.Host, t_.Port, ec.message());
  }

  void afterConnect() {
    auto self = this->shared_from_this();
    if constexpr (kTLS) {
      if (auto ec = prepareTLS(stream_, t_.Host)) return finish(ec, "tls");
      stream_.async_handshake(net::ssl::stream_base::client, [self](beast::error_code ec) {
        if (ec) {
          self->err_ = untrusted(self->stream_);
          return self->finish(ec, "tls handshake");
        }
        self->send();
      });
    } else {
      send();
    }
  }

  void send() {
    auto self = this->shared_from_this();
    req_.method(http::verb::get);
    req_.target(t_.Path);
    req_.version(11);
    req_.set(http::field::host, t_.HostHeader);
    req_.set(http::field::user_agent, "corvalinth");
    req_.set(http::field::accept, "application/json");
    req_.set(http::field::connection, "close");
    http::async_write(stream_, req_, [self](beast::error_code ec, size_t) {
      if (ec) return self->finish(ec, "write");
      self->parser_.body_limit(self->bodyLimit_);
      http::async_read(self->stream_, self->buf_, self->parser_, [self](beast::error_code ec, size_t) {
        if (ec) return self->finish(ec, "read");
        auto& res = self->parser_.get();
        self->answer_.Status = res.result_int();
        std::string reason(res.reason());
        if (reason.empty()) reason = std::string(http::obsolete_reason(res.result()));
        self->answer_.StatusLine = fmt::format("{} {}", res.result_int(), reason);
        self->answer_.Body = std::move(res.body());
        self->done_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    });
  }

  std::shared_ptr<Trust::impl> trust_;
  tcp::resolver resolver_;
  Stream stream_;
  Target t_;
  uint64_t bodyLimit_;
  http::request<http::empty_body> req_;
  beast::flat_buffer buf_;
  http::response_parser<http::string_body> parser_;
  Response answer_;
  bool done_ = false;
  std::optional<base::Error> err_;
};

template <typename Stream>
base::Result<Response> roundTrip(const Context& ctx, std::shared_ptr<Trust::impl> trust, const Target& t,
                                 uint64_t bodyLimit) {
  auto ioc = std::make_shared<net::io_context>();
  auto x = std::make_shared<exchange<Stream>>(*ioc, std::move(trust), t, bodyLimit);
  std::weak_ptr<exchange<Stream>> weak = x;
  x->Start();
  {
    // The context's end (time-out or the caller's cancel) closes the socket from the I/O loop.
    grevel::task::Subscription sub = ctx.Done().OnClose([ioc, weak] {
      net::post(*ioc, [weak] {
        if (auto live = weak.lock()) live->Cancel();
      });
    });
    grevel::task::BlockingScope blocking;
    ioc->run();
  }
  if (auto err = ctx.Err(); !err.ok()) return err.error();
  auto r = x->Result();
  x.reset();
  return r;
}

}  // namespace

std::shared_ptr<WebSocket> WebSocket::New(const Trust* trust) {
  if (!trust) {
    auto c = std::make_shared<beastSocket<plainSocket>>(nullptr);
    c->Run();
    return c;
  }
  auto c = std::make_shared<beastSocket<tlsSocket>>(trust->d);
  c->Run();
  return c;
}

base::Result<Response> Get(const Context& ctx, const Target& t, const Trust* trust, uint64_t bodyLimit) {
  if (trust) return roundTrip<beast::ssl_stream<beast::tcp_stream>>(ctx, trust->d, t, bodyLimit);
  return roundTrip<beast::tcp_stream>(ctx, nullptr, t, bodyLimit);
}

}  // namespace corv::transport
