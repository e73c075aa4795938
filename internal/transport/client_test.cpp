// The client's WebSocket: once closed, no pool task keeps a share of it, so the connection and its TLS
// state go with its owner's last share, on the owner's thread, and never on a pool thread while the
// program exits and the TLS library is torn down beneath it.
#include "internal/transport/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "grevel/task/context.h"

namespace corv::transport {
namespace {

// A loopback port that nothing listens on.
std::string closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ADD_FAILURE() << "no loopback port";
  }
  ::close(fd);
  return std::to_string(ntohs(a.sin_port));
}

TEST(ClientWebSocket, AClosedConnectionIsLeftToItsOwnerAlone) {
  auto trust = Trust::Load({});
  ASSERT_TRUE(trust.ok()) << trust.error().Message();
  for (const bool tls : {true, false}) {
    for (int round = 0; round < 20; ++round) {
      auto ws = WebSocket::New(tls ? &*trust : nullptr);
      Target t;
      t.Host = "127.0.0.1";
      t.Port = closedPort();
      t.HostHeader = t.Host + ":" + t.Port;
      EXPECT_FALSE(ws->Dial(t, grevel::task::Context::Background(), std::chrono::seconds(5), 1 << 20).ok());
      ws->Close(1000, "");
      EXPECT_EQ(ws.use_count(), 1) << (tls ? "wss" : "ws") << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace corv::transport
