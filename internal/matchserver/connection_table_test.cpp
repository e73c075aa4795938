// The lobby's connection table against one network and against the open-file limit, over loopback from
// many addresses: what a player from elsewhere still gets while one network holds or churns connections,
// and while the process is out of descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/listener.h"
#include "internal/matchserver/server.h"
#include "internal/matchserver/server_testing.h"
#include "tests/loopback/loopback.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::LobbyMsg;

// A WebSocket from source that never says who it is; null when the server turned it away.
std::unique_ptr<loopback::Client> silentFrom(uint16_t port, const std::string& source) {
  auto c = std::make_unique<loopback::Client>(port, loopback::ClientOptions{.Source = source});
  if (!c->Ok()) return nullptr;
  return c;
}

// Hosts a room from source; the room's code, or "" with why not in *why.
std::string hostFrom(rawClient& c, std::string* why) {
  if (!c.Send(network::EncodeLobbyMsg(hello("host", "", "", 0)))) {
    *why = "the connection failed";
    return "";
  }
  const LobbyMsg j = c.Read();
  if (j.Op != "joined") *why = j.Op + " " + j.Msg;
  return j.Op == "joined" ? j.Code : "";
}

// The next message of op, skipping the others; false once the connection has gone.
bool readOp(rawClient& c, const char* op, LobbyMsg* out = nullptr) {
  for (;;) {
    const LobbyMsg m = c.Read();
    if (m.Op == "(closed)") return false;
    if (m.Op == op) {
      if (out) *out = m;
      return true;
    }
  }
}

// One network's addresses fill the table with connections younger than --hello and keep reopening them: a
// host from elsewhere still gets in, keeps its room past its seat hold and --hello, and a friend behind
// the same address joins it.
TEST(ConnectionTableTest, ANetworkFillingTheTableMakesRoomForOthers) {
  Config cfg = testConfig();
  cfg.MaxConnections = 48;
  cfg.SeatHold = 300ms;
  ListenOptions o;
  o.Hello = 1s;
  testServer srv(cfg, o);
  const auto attacker = [](int i) { return fmt::format("127.20.0.{}", i % 16 + 1); };
  std::vector<std::unique_ptr<loopback::Client>> attack(48);
  for (int i = 0; i < 48; ++i) attack[i] = silentFrom(srv.port(), attacker(i));
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 48; }, 10s));

  rawClient host(srv.port(), 0, "127.0.0.1", "127.21.0.1");
  std::string why;
  const std::string code = hostFrom(host, &why);
  ASSERT_FALSE(code.empty()) << "a full table of one network's young connections turned the host away: "
                             << why;

  // The attackers reopen every connection, over and over, for longer than the seat hold and --hello.
  const auto until = std::chrono::steady_clock::now() + 2 * o.Hello;
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 48; ++i) {
      attack[i].reset();
      attack[i] = silentFrom(srv.port(), attacker(i));
    }
  }

  rawClient guest(srv.port(), 0, "127.0.0.1", "127.21.0.1");
  ASSERT_TRUE(guest.Send(network::EncodeLobbyMsg(hello("join", code, "", 1))));
  LobbyMsg g;
  ASSERT_TRUE(readOp(guest, "joined", &g)) << "the host's friend behind the same address was turned away";
  ASSERT_TRUE(host.Send(R"({"op":"race","race":2,"slot":0,"winner":0})"));
  LobbyMsg l;
  while (readOp(host, "lobby", &l) && !(l.Seats.size() == 2 && l.Seats[0].Race == 2)) {
  }
  ASSERT_EQ(l.Seats.size(), 2u) << "the host lost its connection";
  EXPECT_EQ(l.Seats[0].Race, 2);
  EXPECT_TRUE(l.Seats[1].Connected);
}

// With the defaults, 250 addresses of one /24 opening three connections each hold only their network's
// share: a bystander from another network hosts a room at once, as long as the attack goes on.
TEST(ConnectionTableTest, OneNetworkHoldsOnlyItsShareWithTheDefaults) {
  testServer srv;
  std::vector<std::unique_ptr<loopback::Client>> attack;
  const auto wave = [&] {
    attack.clear();
    for (int i = 0; i < 750; ++i) {
      if (auto c = silentFrom(srv.port(), fmt::format("127.22.0.{}", i % 250 + 1)))
        attack.push_back(std::move(c));
    }
  };
  for (int round = 0; round < 3; ++round) {
    wave();
    EXPECT_LE(static_cast<int>(attack.size()), ListenOptions{}.MaxPerNetwork);
    const auto asked = std::chrono::steady_clock::now();
    rawClient by(srv.port(), 0, "127.0.0.1", fmt::format("127.23.{}.1", round));
    std::string why;
    EXPECT_FALSE(hostFrom(by, &why).empty()) << "round " << round << ": " << why;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  }
}

// A cap per network for every address of an IPv4 /24 together; another /24 is not held by it, and a
// connection closed frees its place.
TEST(ConnectionTableTest, ConnectionsPerNetworkAreLimited) {
  ListenOptions o;
  o.MaxPerNetwork = 5;
  testServer srv(testConfig(), o);
  std::vector<std::unique_ptr<loopback::Client>> held;
  for (int i = 0; i < 5; ++i) {
    held.push_back(silentFrom(srv.port(), fmt::format("127.24.0.{}", i + 1)));
    ASSERT_TRUE(held.back());
  }
  EXPECT_FALSE(silentFrom(srv.port(), "127.24.0.100")) << "a sixth address of the same /24";
  EXPECT_TRUE(silentFrom(srv.port(), "127.24.1.1")) << "another /24";
  held.pop_back();
  EXPECT_TRUE(waitFor([&] { return silentFrom(srv.port(), "127.24.0.100") != nullptr; }, 10s));
}

// The connection tables stay within the open-file limit, beside what the matches and the rest need, and
// the start-up line says so when the hub's table does not fit.
TEST(ConnectionTableTest, TheTablesFitTheOpenFileLimit) {
  struct fitCase {
    uint64_t files;
    int maxConnections, maxMatches;
    int wantOpen, wantConnections;
    bool noted;
  };
  const int kept16 = kFilesBesideConnections + 16 * kFilesPerMatch;
  for (const fitCase& c : {
           fitCase{1024, 512, 16, 1024 - kept16, 1024 - kept16, true},  // the usual soft limit
           fitCase{524288, 512, 16, 524288 - kept16, 512, false},       // a raised one
           fitCase{100, 512, 16, 16, 16, true},                         // too low for the matches
       }) {
    SCOPED_TRACE(c.files);
    ServerOptions o;
    o.Hub.MaxConnections = c.maxConnections;
    o.Hub.MaxMatches = c.maxMatches;
    const std::string note = FitToFileLimit(o, c.files);
    EXPECT_EQ(o.Listen.MaxOpen, c.wantOpen);
    EXPECT_EQ(o.Hub.MaxConnections, c.wantConnections);
    EXPECT_EQ(!note.empty(), c.noted) << note;
    if (c.noted) {
      EXPECT_NE(note.find(std::to_string(c.maxConnections)), std::string::npos) << note;
    }
  }
}

// ---- the open-file limit ----

// A silent TCP connection from source to port (no handshake is ever sent); -1 when it could not be made.
int rawConnect(uint16_t port, const std::string& source) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The CPU time of the whole process, every thread's.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Out of descriptors (the game hosting or the database may take them), the server neither spins nor
// stops serving: silent connections from many addresses waiting to be accepted cost it next to no CPU,
// and once descriptors come back a bystander from elsewhere hosts a room at once.
TEST(ConnectionTableTest, OutOfDescriptorsTheServerNeitherSpinsNorStopsServing) {
  testServer srv;
  ASSERT_TRUE(srv.server);
  // Every free descriptor taken but a few, which the flood then takes: its connections wait to be
  // accepted with none left to accept them with.
  std::vector<int> hogs, flood;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hogs.push_back(fd);
  ASSERT_GT(hogs.size(), 64u);
  for (int i = 0; i < 64; ++i) {
    close(hogs.back());
    hogs.pop_back();
  }
  for (int i = 0; i < 64; ++i) {
    const int fd = rawConnect(srv.port(), fmt::format("127.30.{}.{}", i % 4, i / 4 + 1));
    if (fd >= 0) flood.push_back(fd);
  }
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hogs.push_back(fd);
  const double from = cpuSeconds();
  std::this_thread::sleep_for(1s);  // the measure's window
  const double used = cpuSeconds() - from;
  for (int fd : hogs) close(fd);
  EXPECT_GE(flood.size(), 32u) << "connections waiting to be accepted";
  EXPECT_LT(used, 0.1) << "CPU seconds the process spent in one second without descriptors";

  const auto asked = std::chrono::steady_clock::now();
  rawClient by(srv.port(), 0, "127.0.0.1", "127.31.0.1");
  std::string why;
  EXPECT_FALSE(hostFrom(by, &why).empty()) << why;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  for (int fd : flood) close(fd);
}

}  // namespace
}  // namespace corv::matchserver
