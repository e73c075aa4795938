// The session over wss:// against a TLS lobby server on loopback. The test makes its own certificate
// authority and server certificate, and the dialer trusts that authority through ExtraAuthorities.
#include <gtest/gtest.h>

#include "internal/network/answerer_test.h"
#include "internal/network/session.h"
#include "tests/loopback/loopback.h"

namespace corv::network {
namespace {

using namespace std::chrono_literals;

// A TLS lobby server on loopback with a certificate for names from the authority: it records the texts
// it receives and whether a TLS handshake failed, answers the hello with "joined" and reads until the
// client goes.
struct tlsServer {
  loopback::Server server;

  tlsServer(const loopback::Authority& pki, const char* names = "DNS:localhost,IP:127.0.0.1")
      : server(options(pki, names)) {}
  static loopback::ServerOptions options(const loopback::Authority& pki, const char* names) {
    loopback::ServerOptions o;
    o.Script = [](loopback::ServerConn& c) {
      for (bool first = true; c.Read(); first = false) {
        if (first) c.Send(R"({"op":"joined","code":"AB12","token":"t1","slot":1})");
      }
    };
    o.TLS = pki.Issue(names);
    return o;
  }

  std::string URL(const std::string& host) const {
    return "wss://" + host + ":" + std::to_string(server.Port()) + "/ws";
  }
  // Every text, connection by connection.
  std::vector<std::string> Texts() {
    std::vector<std::string> all;
    for (int n = 0; n < 4; ++n) {
      auto t = server.Texts(n, 0, 0ms);
      all.insert(all.end(), t.begin(), t.end());
    }
    return all;
  }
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
  loopback::Authority pki;
  tlsServer server(pki);
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    auto s = tlsDialer({pki.OtherFile(), pki.CAFile()})
                 .Join(grevel::task::Context::Background(), server.URL(host), 2, "AB12");
    ASSERT_TRUE(s.ok()) << s.error().Message();
    EXPECT_EQ((*s)->Lobby().Code, "AB12");
    ASSERT_TRUE((*s)->SetRace(1).ok());
    (*s)->Close();
  }
  ASSERT_TRUE(server.server.WaitEnded(2));
  const std::vector<std::string> hello = {
      R"({"op":"join","v":4,"code":"AB12","race":2,"slot":0,"winner":0,"name":"Ann","key":"k-1"})",
      R"({"op":"race","race":1,"slot":0,"winner":0})"};
  auto texts = server.Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 2), hello);
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()), hello);
  EXPECT_EQ(server.server.FailedHandshakes(), 0);
}

// A certificate that fails its check ends the dial with the reason, and the player's key is never sent.
TEST(SessionTLSTest, AnUntrustedCertificateIsRefusedWithItsReason) {
  loopback::Authority pki;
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
      {"a certificate for another address", "DNS:localhost,IP:127.0.0.2", "127.0.0.1", true,
       "IP address mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tlsServer server(pki, c.certNames);
    std::vector<std::string> authorities = {pki.OtherFile()};
    if (c.trustTheAuthority) authorities.push_back(pki.CAFile());
    const std::string url = server.URL(c.host);
    auto s = tlsDialer(authorities).Host(grevel::task::Context::Background(), url, 0);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Message(), "cannot reach the match server at " + url +
                                       " (the server's certificate is not trusted: " + c.reason + ")");
    EXPECT_FALSE(IsRefusal(s.error()));
    ASSERT_TRUE(server.server.WaitEnded(1));
    EXPECT_EQ(server.server.FailedHandshakes(), 1);
    EXPECT_TRUE(server.Texts().empty());
  }
}

TEST(SessionTLSTest, AnAuthorityFileThatCannotBeReadIsNamed) {
  loopback::Authority pki;
  const std::string missing = pki.Dir() + "/missing.pem";
  auto s = tlsDialer({missing}).Host(grevel::task::Context::Background(), "wss://localhost:1/ws", 0);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Message().starts_with("cannot load the certificate authority " + missing + ": "))
      << s.error().Message();
}

}  // namespace
}  // namespace corv::network
