// A full connection table against a busy network and against many small ones, over loopback from many
// addresses: a campus behind one /24 keeps its rooms and its players while idle connections from many
// networks, each holding fewer than the campus, fill the table; a player from elsewhere still gets in and
// takes its seat back by its token; and connections that never finish their handshake hold a small part
// of the server, however many networks send them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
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
#include "tests/timescale.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::Lobby;
using network::LobbyMsg;
using testtime::Scaled;

// A TCP connection from source to the server on port; -1 when it could not be made. Blocking, with reads
// that give up after a while.
int busyConnect(uint16_t port, const std::string& source) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(port);
  const timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What a client sends first: a lobby handshake, or a request for a ladder page.
const std::string kLobbyRequest =
    "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
const std::string kPageRequest = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Sends request on fd and reads the head of the answer: its status (101 for a lobby handshake, 200 for a
// page), 0 when the server closed the connection unanswered.
int busyAsk(int fd, const std::string& request) {
  std::string got;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[512];
    while (got.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  // "HTTP/1.1 101 Switching Protocols"
  return got.size() > 12 && got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
}

// An idle WebSocket from source, cheaper than a client of its own (one descriptor): the handshake and
// nothing after it. -1 when the server did not take it.
int busySocket(uint16_t port, const std::string& source) {
  const int fd = busyConnect(port, source);
  if (fd < 0) return -1;
  if (busyAsk(fd, kLobbyRequest) != 101) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed fd (its close frame, or the end of the stream, has come).
bool busyGone(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// Connections a test opened itself, closed with it.
struct openFds {
  std::vector<int> fds;
  ~openFds() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

// The CPU time of the whole process, every thread's, and its resident memory in MB.
double busyCPU() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double busyRSS() {
  long pages = 0, resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Idle WebSockets from `networks` /24s, `each` from every one (fewer than 254), each from an address of
// its own; they hold their places and, when the server drops one, open another.
struct idleNetworks {
  uint16_t port;
  int networks, each;
  std::vector<int> fds;

  static std::string address(int i, int networks) {
    const int net = i % networks;
    return fmt::format("127.{}.{}.{}", 100 + net / 250, net % 250, i / networks + 1);
  }
  idleNetworks(uint16_t p, int n, int e) : port(p), networks(n), each(e), fds(n * e, -1) {}
  ~idleNetworks() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  // One round: every place not held (never taken, or dropped) is tried again; reopen: every place is
  // given up and taken again.
  void round(bool reopen) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] >= 0 && (reopen || busyGone(fds[i]))) {
        close(fds[i]);
        fds[i] = -1;
      }
      if (fds[i] < 0) fds[i] = busySocket(port, address(static_cast<int>(i), networks));
    }
  }
};

// The next message of op, skipping the others; false once the connection has gone.
bool busyRead(rawClient& c, const char* op, LobbyMsg* out = nullptr) {
  for (;;) {
    const LobbyMsg m = c.Read();
    if (m.Op == "(closed)") return false;
    if (m.Op == op) {
      if (out) *out = m;
      return true;
    }
  }
}

// A campus player: a connection from its own address of the campus /24, seated in a room or not.
struct campusPlayer {
  std::unique_ptr<rawClient> c;
  std::string address;
  std::string code, token;
  int slot = -1;
};

// Whether a seated player's connection still carries its seat: it picks a race and hears its room's lobby
// with it. Else why not.
bool stillSeated(campusPlayer& p, int race, std::string* why) {
  if (!p.c->Send(fmt::format(R"({{"op":"race","race":{},"slot":{},"winner":0}})", race, p.slot))) {
    *why = "the connection failed";
    return false;
  }
  LobbyMsg l;
  while (busyRead(*p.c, "lobby", &l)) {
    if (static_cast<int>(l.Seats.size()) > p.slot && l.Seats[p.slot].Race == race) return true;
  }
  *why = "closed: " + p.c->Raw().CloseReason();
  return false;
}

struct campusCase {
  int networks;  // /24s of idle connections
  int each;      // connections of each, fewer than the campus holds
};

// A campus: 30 players behind one /24, 24 of them in 12 rooms of two whose seat holds are over, 6 in the
// lobby. Idle WebSockets from many /24s, each holding fewer connections than the campus, fill the table of
// 2,048 and keep reopening (the proportions of 60 players in 24 rooms against 4,096 connections). The
// campus keeps every room and no seated player of it is dropped; one who loses its connection and comes
// back by its token never takes another campus player's place. A host from elsewhere waits alone in its
// room through it all, and two friends behind one address still host, join and start their match.
TEST(BusyNetworkTest, ACampusKeepsItsRoomsWhileIdleNetworksFillTheTable) {
  for (const campusCase& k : {campusCase{70, 29}, campusCase{128, 16}, campusCase{253, 8}}) {
    SCOPED_TRACE(fmt::format("{} /24s of {}", k.networks, k.each));
    sweptClock sc;
    Config cfg = sc.on(testConfig());
    cfg.MaxConnections = 2048;
    testServer srv(cfg);
    const auto started = std::chrono::steady_clock::now();
    const double cpu0 = busyCPU();

    std::vector<campusPlayer> campus(24);
    for (int i = 0; i < 24; ++i) {
      campusPlayer& p = campus[i];
      p.address = fmt::format("127.40.0.{}", i + 1);
      p.c = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", p.address);
    }
    openFds inLobby;
    for (int i = 24; i < 30; ++i) {
      inLobby.fds.push_back(busySocket(srv.port(), fmt::format("127.40.0.{}", i + 1)));
      ASSERT_GE(inLobby.fds.back(), 0);
    }
    for (int r = 0; r < 12; ++r) {
      campusPlayer& host = campus[2 * r];
      campusPlayer& guest = campus[2 * r + 1];
      ASSERT_TRUE(host.c->Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
      LobbyMsg j;
      ASSERT_TRUE(busyRead(*host.c, "joined", &j));
      ASSERT_FALSE(j.Code.empty()) << j.Msg;
      host.code = j.Code, host.token = j.Token, host.slot = 0;
      ASSERT_TRUE(guest.c->Send(network::EncodeLobbyMsg(hello("join", j.Code, "", 1))));
      LobbyMsg g;
      ASSERT_TRUE(busyRead(*guest.c, "joined", &g));
      guest.code = g.Code, guest.token = g.Token, guest.slot = 1;
    }
    ASSERT_EQ(srv.hub->Stats().Rooms, 12);
    campusPlayer lone;
    lone.address = "127.42.0.1";
    lone.c = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", lone.address);
    ASSERT_TRUE(lone.c->Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
    ASSERT_TRUE(busyRead(*lone.c, "joined"));
    lone.slot = 0;
    sc.pass(cfg.SeatHold + 1s);  // the seats' holds are over: a full server may take them

    idleNetworks idle(srv.port(), k.networks, k.each);
    idle.round(false);
    for (int i = 0; i < 3; ++i) idle.round(true);
    idle.round(false);

    // A guest loses its connection and its game comes back by its token, while the table is full.
    campusPlayer& back = campus[23];
    back.c.reset();
    LobbyMsg gone;
    while (busyRead(*campus[22].c, "lobby", &gone) && gone.Seats.size() == 2 && gone.Seats[1].Connected) {
    }
    ASSERT_EQ(gone.Seats.size(), 2u) << "the host heard nothing of its guest going";
    idle.round(false);
    rawClient again(srv.port(), 0, "127.0.0.1", back.address);
    ASSERT_TRUE(again.Send(network::EncodeLobbyMsg(hello("rejoin", back.code, back.token, 0))));
    const LobbyMsg r = again.Read();
    const std::string rejoined = r.Op == "(closed)" ? "turned away: " + again.Raw().CloseReason() : r.Op;
    idle.round(false);

    int dropped = 0;
    std::string why;
    for (int i = 0; i < 24; ++i) {
      if (i == 23) continue;
      std::string w;
      if (!stillSeated(campus[i], 2, &w)) {
        ++dropped;
        why = w;
      }
    }
    std::string lonely;
    EXPECT_TRUE(stillSeated(lone, 2, &lonely)) << "the host waiting alone: " << lonely;
    int lobby = 0;
    for (int fd : inLobby.fds) lobby += busyGone(fd) ? 0 : 1;
    const HubStats st = srv.hub->Stats();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "[ figure   ] " << k.networks << " /24s of " << k.each << " idle connections: campus seated "
              << "players dropped " << dropped << " of 23, campus players in the lobby still open " << lobby
              << " of 6, rooms " << st.Rooms << ", lobby connections " << st.Connections
              << ", the rejoin: " << rejoined << "; " << took << " s, test process " << busyRSS()
              << " MB resident, " << (busyCPU() - cpu0) / took << " cores (server and clients together)\n";
    EXPECT_EQ(dropped, 0) << "the last: " << why;
    EXPECT_EQ(st.Rooms, 13);  // the campus's and the lone host's

    idle.round(false);
    auto host = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 1); });
    ASSERT_TRUE(host) << dialErr;
    idle.round(false);
    auto guest = dial(
        srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 2, host->Lobby().Code); });
    ASSERT_TRUE(guest) << dialErr;
    idle.round(false);
    ASSERT_TRUE(guest->SetReady(true).ok());
    ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Ready; }));
    ASSERT_TRUE(host->Start(true).ok());
    EXPECT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Started; })) << host->Lobby().Err;
    EXPECT_TRUE(waitLobby(*guest, [](const Lobby& l) { return l.Started; })) << guest->Lobby().Err;
  }
}

// One busy network's idle connections fill the table: a player from elsewhere hosts, a friend behind the
// same address joins by the code and both start their match, as the game does; and a player whose
// connection drops takes its seat back by its token while the busy network keeps the table full.
TEST(BusyNetworkTest, APlayerStillGetsInAndTakesItsSeatBackWhenOneNetworkFillsTheTable) {
  sweptClock sc;
  Config cfg = sc.on(testConfig());
  cfg.MaxConnections = 48;
  testServer srv(cfg);
  idleNetworks busy(srv.port(), 1, 60);  // more than the table: they keep trying for the rest
  busy.round(false);
  ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 48; }, Scaled(10s)));

  auto host = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 1); });
  ASSERT_TRUE(host) << dialErr;
  const std::string code = host->Lobby().Code;
  busy.round(false);
  auto guest = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 2, code); });
  ASSERT_TRUE(guest) << dialErr;
  busy.round(false);
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Connected; }));
  ASSERT_TRUE(guest->SetReady(true).ok());
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Ready; }));
  ASSERT_TRUE(host->Start(true).ok());
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Started; })) << host->Lobby().Err;
  ASSERT_TRUE(waitLobby(*guest, [](const Lobby& l) { return l.Started; })) << guest->Lobby().Err;

  // Another player hosts and waits; past its seat's hold its connection drops, the busy network takes the
  // slot, and its game comes back by its token.
  campusPlayer p;
  p.address = "127.41.0.1";
  p.c = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", p.address);
  ASSERT_TRUE(p.c->Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  LobbyMsg j;
  ASSERT_TRUE(busyRead(*p.c, "joined", &j));
  sc.pass(cfg.SeatHold + 1s);
  p.c.reset();
  ASSERT_TRUE(waitFor(
      [&] {
        busy.round(false);
        return srv.hub->Stats().Connections == 48;
      },
      Scaled(10s)));
  p.c = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", p.address);
  ASSERT_TRUE(p.c->Send(network::EncodeLobbyMsg(hello("rejoin", j.Code, j.Token, 0))));
  LobbyMsg r = p.c->Read();
  EXPECT_EQ(r.Op, "joined") << r.Msg << p.c->Raw().CloseReason();
  p.slot = 0;
  std::string why;
  EXPECT_TRUE(stillSeated(p, 2, &why)) << why;
  EXPECT_TRUE(host->Lobby().Started && !host->Lobby().Ended) << host->Lobby().Err;
}

// A network's players open their connections at once and send their requests only afterwards (a slow link,
// a busy machine): the connections past the network's cap of handshakes wait their turn rather than being
// closed unanswered, lobby handshakes and ladder pages alike, two players behind one address among them;
// a player from another network is answered meanwhile.
TEST(BusyNetworkTest, ConnectionsPastANetworksHandshakeCapWaitTheirTurn) {
  tempLadder ladder("busyturns");
  ASSERT_TRUE(ladder.store);
  Config cfg = testConfig();
  cfg.Ladder = ladder.store;
  const ListenOptions o;  // the server's own caps
  testServer srv(cfg, o);
  ASSERT_TRUE(srv.server);
  const int n = o.MaxHalfOpenPerNetwork + 16;
  struct kind {
    const char* name;
    const std::string& request;
    int status;
  };
  const kind kinds[] = {{"lobby handshakes", kLobbyRequest, 101}, {"ladder pages", kPageRequest, 200}};
  for (int t = 0; t < 2; ++t) {
    const kind& k = kinds[t];
    SCOPED_TRACE(k.name);
    openFds campus;
    for (int i = 0; i < n; ++i) {
      // The last two behind one address.
      campus.fds.push_back(busyConnect(srv.port(), fmt::format("127.44.{}.{}", t, std::min(i, n - 2) + 1)));
      ASSERT_GE(campus.fds.back(), 0);
    }
    // The server takes connections in the order they came: once the bystander's is answered, it has
    // counted every one of the network's.
    openFds bystander{{busyConnect(srv.port(), fmt::format("127.45.{}.1", t))}};
    EXPECT_EQ(busyAsk(bystander.fds[0], k.request), k.status);
    std::string unanswered;
    for (int i = 0; i < n; ++i) {
      const int status = busyAsk(campus.fds[i], k.request);
      if (status != k.status) unanswered += fmt::format("#{}: {}; ", i, status);
    }
    EXPECT_EQ(unanswered, "");
  }
}

// Silent TCP connections (and some that send one byte of their request and no more) from many /24s, each
// from an address of its own (fewer than 254 a /24), reopened as soon as the server closes them.
class silentNetworks {
 public:
  silentNetworks(uint16_t port, int networks, int each) : port_(port), networks_(networks) {
    fds_.assign(static_cast<size_t>(networks * each), -1);
  }
  ~silentNetworks() {
    stop();
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  void start() {
    run_ = true;
    thread_ = std::thread([this] {
      while (run_) pass();
    });
  }
  void stop() {
    run_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // How many the server holds once they are all opened again: open and not closed by it, once no more
  // than `most` are or a few seconds have passed.
  int held(int most) {
    stop();
    pass();
    int n = 0;
    waitFor(
        [&] {
          std::vector<pollfd> ps;
          for (int fd : fds_) {
            if (fd >= 0) ps.push_back({fd, POLLIN, 0});
          }
          poll(ps.data(), ps.size(), 0);
          n = 0;
          for (const pollfd& p : ps) n += (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 0 : 1;
          return n <= most;
        },
        Scaled(3s));
    return n;
  }

 private:
  // Every place the server closed is opened again.
  void pass() {
    std::vector<pollfd> ps;
    std::vector<size_t> at;
    for (size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0) {
        open(i);
        continue;
      }
      ps.push_back({fds_[i], POLLIN, 0});
      at.push_back(i);
    }
    poll(ps.data(), ps.size(), 1);
    for (size_t k = 0; k < ps.size(); ++k) {
      if (ps[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        close(fds_[at[k]]);
        fds_[at[k]] = -1;
        open(at[k]);
      }
    }
  }
  void open(size_t i) {
    const int net = static_cast<int>(i) % networks_;
    const std::string from =
        fmt::format("127.{}.{}.{}", 60 + net / 250, net % 250, static_cast<int>(i) / networks_ + 1);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a{}, to{};
    a.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(port_);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      close(fd);
      return;
    }
    // Half of the networks start their request, a byte of it, and send no more.
    if (net % 2 == 1) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 100) > 0) send(fd, "G", 1, MSG_NOSIGNAL);
    }
    fds_[i] = fd;
  }

  uint16_t port_;
  int networks_;
  std::vector<int> fds_;
  std::atomic<bool> run_{false};
  std::thread thread_;
};

// Connections that never finish their handshake, from 160 /24s at the server's descriptor limit, reopened
// as soon as they are closed (the proportions of 160 /24s x 128 against a limit of 20,000, at an eighth):
// they hold no more than the cap of connections not yet WebSockets, and a bystander from elsewhere
// connects and hosts within a second in 19 of 20 tries; a host waits alone in its room through it all,
// and two friends behind one address still host, join and start their match.
TEST(BusyNetworkTest, SilentConnectionsFromManyNetworksHoldASmallPartOfTheServer) {
  ListenOptions o;
  o.MaxOpen = 2432;
  o.MaxHalfOpen = 128;
  o.MaxHalfOpenPerNetwork = 4;
  testServer srv(testConfig(), o);
  campusPlayer lone;
  lone.address = "127.43.0.1";
  lone.c = std::make_unique<rawClient>(srv.port(), 0, "127.0.0.1", lone.address);
  ASSERT_TRUE(lone.c->Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  ASSERT_TRUE(busyRead(*lone.c, "joined"));
  lone.slot = 0;
  silentNetworks attack(srv.port(), 160, 16);
  const double cpu0 = busyCPU();
  const auto t0 = std::chrono::steady_clock::now();
  attack.start();
  std::this_thread::sleep_for(1s);

  int inTime = 0;
  std::string turnedAway;
  std::chrono::duration<double> worst{0};
  for (int i = 0; i < 20; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    loopback::Client by(srv.port(), loopback::ClientOptions{.Source = fmt::format("127.50.{}.1", i)});
    std::string why = by.Error();
    bool in = false;
    if (by.Ok() && by.Send(network::EncodeLobbyMsg(hello("host", "", "", 0)))) {
      const std::optional<std::string> text = by.Read();
      const auto j = network::DecodeLobbyMsg(text.value_or(""));
      in = text && j.ok() && j->Op == "joined";
      if (!in) why = text ? *text : "closed: " + by.CloseReason();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - asked;
    worst = std::max(worst, took);
    if (in && took <= Scaled(1s)) ++inTime;
    if (!in) turnedAway += fmt::format("try {}: {}; ", i, why);
  }

  auto host = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 1); });
  ASSERT_TRUE(host) << dialErr;
  auto guest = dial(srv, "Bo",
                    [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 2, host->Lobby().Code); });
  ASSERT_TRUE(guest) << dialErr;
  ASSERT_TRUE(guest->SetReady(true).ok());
  ASSERT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Ready; }));
  ASSERT_TRUE(host->Start(true).ok());
  EXPECT_TRUE(waitLobby(*host, [](const Lobby& l) { return l.Started; })) << host->Lobby().Err;
  EXPECT_TRUE(waitLobby(*guest, [](const Lobby& l) { return l.Started; })) << guest->Lobby().Err;
  std::string lonely;
  EXPECT_TRUE(stillSeated(lone, 2, &lonely)) << "the host waiting alone: " << lonely;

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = (busyCPU() - cpu0) / secs;
  const int held = attack.held(o.MaxHalfOpen + 16);
  std::cout << "[ figure   ] 160 /24s x 16 silent connections against " << o.MaxOpen << " places: " << inTime
            << " of 20 bystanders in within 1 s (slowest " << worst.count() << " s); the server "
            << "holds " << held << " of them; test process " << busyRSS() << " MB resident, " << cpu
            << " cores (server and attackers together)\n";
  EXPECT_GE(inTime, 19) << turnedAway;
  EXPECT_LE(held, o.MaxHalfOpen + 16) << "silent connections the server holds";
}

}  // namespace
}  // namespace corv::matchserver
