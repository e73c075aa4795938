// Over Boost.Beast's blocking calls, a thread per connection; certificates through OpenSSL.
#include <utility>  // before any Boost header (C++20)

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/loopback/loopback.h"

namespace corv::loopback {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// ---- the server ----

struct Server::impl {
  ServerOptions opts;
  // Nothing ever runs this context. The calls here block, so it only has to exist for the sockets
  // built on it.
  net::io_context ioc;
  std::shared_ptr<net::ssl::context> ssl;
  tcp::acceptor acceptor{ioc};
  uint16_t port = 0;
  std::thread accepter;
  // Only the accepting thread appends here. The destructor touches the list after joining that
  // thread, so it needs no lock.
  std::vector<std::thread> threads;
  std::atomic<bool> stopping{false};
  // Guards got, targets and the three counters. cv is notified when got, accepted or ended
  // changes, the values the waits below test.
  std::mutex mu;
  std::condition_variable cv;
  std::map<int, std::vector<std::string>> got;
  std::vector<std::string> targets;
  int accepted = 0;
  int ended = 0;
  int failedHandshakes = 0;

  void acceptLoop() {
    // The number goes to every accepted connection, plain HTTP ones and failed TLS handshakes
    // included: after one Get, the next WebSocket client is connection 1.
    for (int i = 0;; ++i) {
      tcp::socket s(ioc);
      beast::error_code ec;
      acceptor.accept(s, ec);
      // The destructor's wake-up connection leaves here, before it is counted or given a thread.
      if (ec || stopping) return;
      {
        std::scoped_lock lock(mu);
        ++accepted;
        cv.notify_all();
      }
      threads.emplace_back([this, i, s = std::move(s)]() mutable {
        if (ssl) {
          serve(websocket::stream<beast::ssl_stream<tcp::socket>>(std::move(s), *ssl), i);
        } else {
          serve(websocket::stream<tcp::socket>(std::move(s)), i);
        }
        // Reached however serve returned. The stream was its parameter and is gone by now, so a
        // connection counted as ended has its socket closed.
        std::scoped_lock lock(mu);
        ++ended;
        cv.notify_all();
      });
    }
  }

  // Gives a script one interface over the plain and the TLS stream. It sits on serve's stack and
  // refers to the stream there, so a script must not keep it after returning.
  template <typename WS>
  struct conn : ServerConn {
    WS& ws;
    impl* server;
    int index;
    conn(WS& w, impl* s, int i) : ws(w), server(s), index(i) {}
    int Index() const override { return index; }
    std::optional<std::string> Read() override {
      beast::flat_buffer buf;
      beast::error_code ec;
      ws.read(buf, ec);
      if (ec) return std::nullopt;
      std::string text = beast::buffers_to_string(buf.data());
      // Taken only after the blocking read, so a silent client never holds up the other
      // connections. The text is recorded before the script gets it, so Texts may show it before
      // the script has acted on it.
      std::scoped_lock lock(server->mu);
      server->got[index].push_back(text);
      server->cv.notify_all();
      return text;
    }
    void Send(const std::string& text) override {
      beast::error_code ec;
      ws.text(true);
      ws.write(net::buffer(text), ec);
    }
    void Close(const std::string& reason) override {
      beast::error_code ec;
      ws.close(websocket::close_reason(websocket::close_code::normal, reason), ec);
    }
  };

  template <typename WS>
  void serve(WS ws, int i) {
    beast::error_code ec;
    // The plain stream's next layer is a bare socket with no handshake method, so this branch must
    // be dropped at compile time.
    if constexpr (!std::is_same_v<WS, websocket::stream<tcp::socket>>) {
      ws.next_layer().handshake(net::ssl::stream_base::server, ec);
      if (ec) {
        // Counted before the thread raises ended, so a test that has waited with WaitEnded reads a
        // count that includes this failure.
        std::scoped_lock lock(mu);
        ++failedHandshakes;
        return;
      }
    }
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    // The request is read here rather than by the WebSocket accept, so that one port can serve
    // both kinds. An upgrade request is then handed on to accept.
    http::read(ws.next_layer(), buf, req, ec);
    if (ec) return;
    if (websocket::is_upgrade(req)) {
      ws.accept(req, ec);
      if (!ec && opts.Script) {
        conn<WS> c(ws, this, i);
        opts.Script(c);
      }
      // Also reached when there is no script or the accept failed. If the script has already
      // closed the connection, this only sets ec, which is ignored.
      ws.close(websocket::close_code::normal, ec);
      return;
    }
    const std::string target(req.target());
    {
      // Recorded before the reply is written, so once Get has returned a reply, Targets already
      // holds its target, query included.
      std::scoped_lock lock(mu);
      targets.push_back(target);
    }
    // With no '?' find gives npos and the whole target is kept; "/top?n=5" becomes "/top".
    const std::string path = target.substr(0, target.find('?'));
    Reply r{404, "404 page not found\n"};
    if (auto it = opts.HTTP.find(path); it != opts.HTTP.end()) r = it->second;
    http::response<http::string_body> res{static_cast<http::status>(r.Status), 11};
    res.set(http::field::content_type, "application/json");
    res.body() = r.Body;
    // Sets Content-Length from the body, so it must follow the body's assignment.
    res.prepare_payload();
    http::write(ws.next_layer(), res, ec);
    beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, ec);
  }
};

Server::Server(ServerOptions o) : d_(std::make_unique<impl>()) {
  d_->opts = std::move(o);
  if (d_->opts.TLS) {
    d_->ssl = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
    d_->ssl->use_certificate(net::buffer(d_->opts.TLS->Cert), net::ssl::context::pem);
    d_->ssl->use_private_key(net::buffer(d_->opts.TLS->Key), net::ssl::context::pem);
  }
  d_->acceptor.open(tcp::v4());
  d_->acceptor.set_option(net::socket_base::reuse_address(true));
  // Port 0 has the system pick a free port; local_endpoint below tells which one.
  d_->acceptor.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  d_->acceptor.listen();
  d_->port = d_->acceptor.local_endpoint().port();
  // Comes last because the thread reads opts, ssl and the acceptor without a lock. The socket is
  // already listening, so clients can connect as soon as the constructor returns.
  d_->accepter = std::thread([p = d_.get()] { p->acceptLoop(); });
}

Server::~Server() {
  // Must be set before the connect below, or the loop could take that connection for a client and
  // block in accept again.
  d_->stopping = true;
  // Wakes a blocked accept; the acceptor belongs to its thread until that has ended.
  beast::error_code ec;
  tcp::socket s(d_->ioc);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), d_->port), ec);
  d_->accepter.join();
  // The accepting thread has ended, so the list can no longer grow. A script still blocked in Read
  // keeps this waiting until its client goes.
  for (auto& t : d_->threads) t.join();
}

uint16_t Server::Port() const { return d_->port; }

std::vector<std::string> Server::Texts(int n, size_t k, std::chrono::milliseconds limit) {
  std::unique_lock lock(d_->mu);
  // Indexing creates an empty entry for a connection not seen yet, so an unknown n yields an empty
  // list after the limit, and k = 0 returns at once.
  d_->cv.wait_for(lock, limit, [&] { return d_->got[n].size() >= k; });
  return d_->got[n];
}

bool Server::WaitConnections(int n, std::chrono::milliseconds limit) {
  std::unique_lock lock(d_->mu);
  return d_->cv.wait_for(lock, limit, [&] { return d_->accepted >= n; });
}

bool Server::WaitEnded(int n, std::chrono::milliseconds limit) {
  std::unique_lock lock(d_->mu);
  return d_->cv.wait_for(lock, limit, [&] { return d_->ended >= n; });
}

int Server::FailedHandshakes() {
  std::scoped_lock lock(d_->mu);
  return d_->failedHandshakes;
}

std::vector<std::string> Server::Targets() {
  std::scoped_lock lock(d_->mu);
  return d_->targets;
}

// ---- the clients ----

struct Client::impl {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  bool ok = false;
  std::string err;
};

// Each step runs only while ec is clear, so the later ones are skipped after a failure and Error
// tells of it. A Host that is not an IP address throws instead.
Client::Client(uint16_t port, const ClientOptions& o) : d_(std::make_unique<impl>()) {
  beast::error_code ec;
  const auto to = net::ip::make_address(o.Host);
  auto& s = d_->ws.next_layer();
  s.open(to.is_v6() ? tcp::v6() : tcp::v4(), ec);
  // Set before connecting, because TCP settles its window scaling during the connection's
  // handshake.
  if (!ec && o.ReceiveBuffer > 0) s.set_option(net::socket_base::receive_buffer_size(o.ReceiveBuffer), ec);
  if (!ec && !o.Source.empty()) s.bind({net::ip::make_address(o.Source, ec), 0}, ec);
  if (!ec) s.connect({to, port}, ec);
  const std::string h = o.Host;
  if (!ec) d_->ws.handshake(h.find(':') == std::string::npos ? h : "[" + h + "]", o.Path, ec);
  d_->ok = !ec;
  if (ec) d_->err = ec.message();
}

Client::~Client() { Close(); }

bool Client::Ok() const { return d_->ok; }
const std::string& Client::Error() const { return d_->err; }

bool Client::Send(const std::string& text) {
  beast::error_code ec;
  d_->ws.text(true);
  d_->ws.write(net::buffer(text), ec);
  return !ec;
}

std::optional<std::string> Client::Read() {
  beast::flat_buffer buf;
  beast::error_code ec;
  // Pings and close frames are dealt with inside this call, so the client answers them only while
  // it is reading. A close frame ends the read with an error and leaves its reason for
  // CloseReason.
  d_->ws.read(buf, ec);
  if (ec) return std::nullopt;
  return beast::buffers_to_string(buf.data());
}

std::string Client::CloseReason() const {
  const auto& why = d_->ws.reason().reason;
  return std::string(why.data(), why.size());
}

bool Client::Ping() {
  beast::error_code ec;
  d_->ws.ping({}, ec);
  return !ec;
}

bool Client::WriteRaw(const void* data, size_t n) {
  beast::error_code ec;
  net::write(d_->ws.next_layer(), net::buffer(data, n), ec);
  return !ec;
}

void Client::Close() {
  beast::error_code ec;
  // Skipped when the handshake failed or the closing handshake is already done; the socket is
  // closed either way.
  if (d_->ws.is_open()) d_->ws.close(websocket::close_code::normal, ec);
  d_->ws.next_layer().close(ec);
}

void Client::HangUp() {
  beast::error_code ec;
  d_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  d_->ws.next_layer().close(ec);
}

std::optional<Reply> Get(uint16_t port, const std::string& target) {
  net::io_context ioc;
  tcp::socket s(ioc);
  beast::error_code ec;
  s.connect({net::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return std::nullopt;
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(s, req, ec);
  if (ec) return std::nullopt;
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res, ec);
  // Any complete response counts as a reply, a 404 too; only a failed connect, write or read gives
  // nothing.
  if (ec) return std::nullopt;
  return Reply{static_cast<int>(res.result_int()), std::move(res.body())};
}

// ---- certificates ----

namespace {

struct keyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct certFree {
  void operator()(X509* c) const { X509_free(c); }
};
using keyPtr = std::unique_ptr<EVP_PKEY, keyFree>;
using certPtr = std::unique_ptr<X509, certFree>;

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error(std::string("bad certificate extension ") + value);
  // Appends a copy (-1 means at the end), so ext is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key, named cn, signed by issuerKey (issuer null: by itself).
certPtr makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                 const char* names) {
  certPtr cert(X509_new());
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  // Shared by all authorities in the process, so no two certificates made here carry the same
  // serial number.
  static std::atomic<long> serial{1};
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  // Points into the certificate, so the entry added next changes the subject in place. It must be
  // filled before a self-signed certificate copies it as its issuer.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  X509* by = issuer ? issuer : cert.get();
  if (ca) {
    addExt(cert.get(), by, NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert.get(), by, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExt(cert.get(), by, NID_basic_constraints, "critical,CA:FALSE");
    addExt(cert.get(), by, NID_ext_key_usage, "serverAuth");
    addExt(cert.get(), by, NID_subject_alt_name, names);
  }
  // "hash" is computed from the certificate's public key, so the key must have been set before
  // this.
  addExt(cert.get(), by, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension above.
  X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
  return cert;
}

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The data belongs to the BIO and has no terminating zero, so it is copied by length before the
  // BIO is freed.
  std::string s(data, n);
  BIO_free(bio);
  return s;
}

std::string pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no passphrase: the key is written unencrypted, so the server can load it without
  // asking.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string s(data, n);
  BIO_free(bio);
  return s;
}

}  // namespace

struct Authority::impl {
  keyPtr caKey{EVP_EC_gen("P-256")};
  // Members are initialised in declaration order, so each key must stay above the certificate made
  // from it.
  certPtr ca = makeCert(caKey.get(), "Corvalinth test authority", nullptr, nullptr, true, nullptr);
  keyPtr otherKey{EVP_EC_gen("P-256")};
  certPtr other = makeCert(otherKey.get(), "Some other authority", nullptr, nullptr, true, nullptr);
  std::filesystem::path dir;
};

Authority::Authority() : d_(std::make_unique<impl>()) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corv-tls-XXXXXX").string();
  // mkdtemp replaces the X's in tmpl itself, so tmpl holds the real folder name afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder for the certificates");
  d_->dir = tmpl;
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete when the constructor returns.
  std::ofstream(d_->dir / "ca.pem") << pem(d_->ca.get());
  std::ofstream(d_->dir / "other.pem") << pem(d_->other.get());
}

Authority::~Authority() {
  std::error_code ec;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(d_->dir, ec);
}

std::string Authority::Dir() const { return d_->dir.string(); }
std::string Authority::CAFile() const { return (d_->dir / "ca.pem").string(); }
std::string Authority::OtherFile() const { return (d_->dir / "other.pem").string(); }

Identity Authority::Issue(const char* names) const {
  keyPtr key(EVP_EC_gen("P-256"));
  certPtr cert = makeCert(key.get(), "lobby", d_->ca.get(), d_->caKey.get(), false, names);
  // Only PEM text leaves here; neither key nor certificate is written to the folder, and the
  // result stays usable after the authority is gone.
  return Identity{pem(cert.get()), pem(key.get())};
}

}  // namespace corv::loopback
