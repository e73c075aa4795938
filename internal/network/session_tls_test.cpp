// The session over wss:// against a TLS lobby server on loopback. The test makes its own certificate
// authority and server certificate, and the dialer trusts that authority through ExtraAuthorities.
#include <utility>  // before any Boost header (C++20)

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "internal/network/answerer_test.h"
#include "internal/network/session.h"

namespace corv::network {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// ---- certificates made here ----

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
  ASSERT_NE(ext, nullptr) << value;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key, named cn, signed by issuerKey (issuer null: by itself).
certPtr makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, const char* names) {
  certPtr cert(X509_new());
  X509_set_version(cert.get(), 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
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
  addExt(cert.get(), by, NID_subject_key_identifier, "hash");
  X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
  return cert;
}

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string s(data, n);
  BIO_free(bio);
  return s;
}

std::string pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string s(data, n);
  BIO_free(bio);
  return s;
}

// An authority, a server certificate it signed (for localhost and 127.0.0.1 unless told otherwise), and
// a second authority that signed nothing here. The authorities' PEM files sit in a folder of the test's.
struct testPKI {
  keyPtr caKey{EVP_EC_gen("P-256")};
  certPtr ca = makeCert(caKey.get(), "Corvalinth test authority", nullptr, nullptr, true, nullptr);
  keyPtr otherKey{EVP_EC_gen("P-256")};
  certPtr other = makeCert(otherKey.get(), "Some other authority", nullptr, nullptr, true, nullptr);
  std::filesystem::path dir;

  testPKI() {
    dir = std::filesystem::temp_directory_path() /
          ("corv-tls-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ca.pem") << pem(ca.get());
    std::ofstream(dir / "other.pem") << pem(other.get());
  }
  ~testPKI() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string CAFile() const { return (dir / "ca.pem").string(); }
  std::string OtherFile() const { return (dir / "other.pem").string(); }

  // The server's context with a fresh key and a certificate for names, signed by the authority.
  std::shared_ptr<net::ssl::context> ServerContext(const char* names = "DNS:localhost,IP:127.0.0.1") const {
    keyPtr key(EVP_EC_gen("P-256"));
    certPtr cert = makeCert(key.get(), "lobby", ca.get(), caKey.get(), false, names);
    auto ctx = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
    const std::string c = pem(cert.get()), k = pem(key.get());
    ctx->use_certificate(net::buffer(c), net::ssl::context::pem);
    ctx->use_private_key(net::buffer(k), net::ssl::context::pem);
    return ctx;
  }
};

// A TLS lobby server on loopback: one connection at a time; it records the texts it receives and whether
// a TLS handshake failed, answers the hello with "joined" and reads until the client goes.
class tlsServer {
 public:
  explicit tlsServer(std::shared_ptr<net::ssl::context> ssl) : ssl_(std::move(ssl)) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~tlsServer() {
    stopping_ = true;
    // Wakes a blocked accept; the acceptor belongs to its thread until that has ended.
    beast::error_code ec;
    tcp::socket s(ioc_);
    s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), ec);
    thread_.join();
  }

  std::string URL(const std::string& host) const { return "wss://" + host + ":" + std::to_string(port_) + "/ws"; }
  std::vector<std::string> Texts() {
    std::scoped_lock lock(mu_);
    return texts_;
  }
  // Waits until a connection has ended (its handshake failed or the client went).
  bool WaitEnded(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return ended_ >= n; });
  }
  int FailedHandshakes() {
    std::scoped_lock lock(mu_);
    return failedHandshakes_;
  }

 private:
  void serve() {
    while (!stopping_) {
      tcp::socket s(ioc_);
      beast::error_code ec;
      acceptor_.accept(s, ec);
      if (ec || stopping_) return;
      websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(s), *ssl_);
      ws.next_layer().handshake(net::ssl::stream_base::server, ec);
      if (!ec) ws.accept(ec);
      if (ec) {
        std::scoped_lock lock(mu_);
        ++failedHandshakes_;
        ++ended_;
        cv_.notify_all();
        continue;
      }
      for (bool first = true;; first = false) {
        beast::flat_buffer buf;
        ws.read(buf, ec);
        if (ec) break;
        {
          std::scoped_lock lock(mu_);
          texts_.push_back(beast::buffers_to_string(buf.data()));
          cv_.notify_all();
        }
        if (first) {
          ws.text(true);
          ws.write(net::buffer(std::string(R"({"op":"joined","code":"AB12","token":"t1","slot":1})")), ec);
        }
      }
      std::scoped_lock lock(mu_);
      ++ended_;
      cv_.notify_all();
    }
  }

  std::shared_ptr<net::ssl::context> ssl_;
  net::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
  int ended_ = 0;
  int failedHandshakes_ = 0;
};

Dialer tlsDialer(std::vector<std::string> authorities) {
  Dialer d;
  d.As = Identity{"Ann", "k-1"};
  d.WebRTC = LoopbackWebRTC();
  d.Timeouts.Hello = 10s;
  d.ExtraAuthorities = std::move(authorities);
  return d;
}

TEST(SessionTLSTest, AServerSignedByAnAddedAuthorityIsTrustedByNameAndByAddress) {
  testPKI pki;
  tlsServer server(pki.ServerContext());
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    auto s = tlsDialer({pki.OtherFile(), pki.CAFile()}).Join(grevel::task::Context::Background(), server.URL(host), 2,
                                                              "AB12");
    ASSERT_TRUE(s.ok()) << s.error().Message();
    EXPECT_EQ((*s)->Lobby().Code, "AB12");
    ASSERT_TRUE((*s)->SetRace(1).ok());
    (*s)->Close();
  }
  ASSERT_TRUE(server.WaitEnded(2));
  const std::vector<std::string> hello = {
      R"({"op":"join","v":4,"code":"AB12","race":2,"slot":0,"winner":0,"name":"Ann","key":"k-1"})",
      R"({"op":"race","race":1,"slot":0,"winner":0})"};
  auto texts = server.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 2), hello);
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()), hello);
  EXPECT_EQ(server.FailedHandshakes(), 0);
}

// A certificate that fails its check ends the dial with the reason, and the player's key is never sent.
TEST(SessionTLSTest, AnUntrustedCertificateIsRefusedWithItsReason) {
  testPKI pki;
  struct Case {
    const char* name;
    const char* certNames;  // what the server's certificate names
    std::string host;       // dialled
    bool trustTheAuthority;
    std::string reason;
  };
  const Case cases[] = {
      {"an authority nobody added", "DNS:localhost,IP:127.0.0.1", "localhost", false,
       "unable to get local issuer certificate"},
      {"a certificate for another host", "DNS:lobby.invalid", "localhost", true, "hostname mismatch"},
      {"a certificate for another address", "DNS:localhost,IP:127.0.0.2", "127.0.0.1", true, "IP address mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tlsServer server(pki.ServerContext(c.certNames));
    std::vector<std::string> authorities = {pki.OtherFile()};
    if (c.trustTheAuthority) authorities.push_back(pki.CAFile());
    const std::string url = server.URL(c.host);
    auto s = tlsDialer(authorities).Host(grevel::task::Context::Background(), url, 0);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Message(),
              "cannot reach the match server at " + url + " (the server's certificate is not trusted: " + c.reason + ")");
    EXPECT_FALSE(IsRefusal(s.error()));
    ASSERT_TRUE(server.WaitEnded(1));
    EXPECT_EQ(server.FailedHandshakes(), 1);
    EXPECT_TRUE(server.Texts().empty());
  }
}

TEST(SessionTLSTest, AnAuthorityFileThatCannotBeReadIsNamed) {
  testPKI pki;
  const std::string missing = (pki.dir / "missing.pem").string();
  auto s = tlsDialer({missing}).Host(grevel::task::Context::Background(), "wss://localhost:1/ws", 0);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Message().starts_with("cannot load the certificate authority " + missing + ": "))
      << s.error().Message();
}

}  // namespace
}  // namespace corv::network
