// The client's WebSocket: once closed, no pool task keeps a share of it, so the connection and its TLS
// state go with its owner's last share, on the owner's thread, and never on a pool thread while the
// program exits and the TLS library is torn down beneath it.
#include "internal/transport/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "grevel/task/context.h"
#include "tests/loopback/loopback.h"

namespace corv::transport {
namespace {

TEST(ClientWebSocket, AClosedConnectionIsLeftToItsOwnerAlone) {
  auto trust = Trust::Load({});
  ASSERT_TRUE(trust.ok()) << trust.error().Message();
  uint16_t port = 0;
  {
    loopback::Server s({});
    port = s.Port();
  }  // closed again: nothing listens there now
  for (const bool tls : {true, false}) {
    for (int round = 0; round < 20; ++round) {
      auto ws = WebSocket::New(tls ? &*trust : nullptr);
      Target t;
      t.Host = "127.0.0.1";
      t.Port = std::to_string(port);
      t.HostHeader = t.Host + ":" + t.Port;
      EXPECT_FALSE(ws->Dial(t, grevel::task::Context::Background(), std::chrono::seconds(5), 1 << 20).ok());
      ws->Close(1000, "");
      EXPECT_EQ(ws.use_count(), 1) << (tls ? "wss" : "ws") << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace corv::transport
