// The lobby's transport under abuse, over loopback: clients that never read, that hold connections
// without saying anything, that trickle a message; and the ladder's reads, which must not hold up the
// lobby however slow the database is.
#include <utility>  // before any Boost header (C++20)

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/matchserver/hub.h"
#include "internal/matchserver/ladder_http.h"
#include "internal/matchserver/listener.h"
#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store.h"
#include "internal/network/session.h"

namespace corv::matchserver {
namespace {

using namespace std::chrono_literals;
using network::Lobby;
using network::LobbyMsg;
using Clock = std::chrono::steady_clock;

// One lobby round trip on a fresh connection: a room hosted and "joined" back.
void roundTrip(const testServer& srv) {
  rawClient c(srv.port());
  ASSERT_TRUE(c.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
  const LobbyMsg j = c.Read();
  EXPECT_EQ(j.Op, "joined") << j.Msg;
}

// Every message below earns an error reply that the client never reads: its queue overflows while a
// write is in flight, and the server drops it without touching what that write still owns.
TEST(ListenerTest, AClientThatFloodsAndNeverReadsIsDroppedAndTheServerPlaysOn) {
  testServer srv;
  for (int round = 0; round < 3; ++round) {
    rawClient flood(srv.port(), 4096);
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 1; }, 10s));
    int sent = 0;
    const auto end = Clock::now() + 20s;
    while (sent < 200000 && Clock::now() < end && flood.Send("not json")) ++sent;
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s)) << "after " << sent << " messages";
    roundTrip(srv);
    ASSERT_TRUE(waitFor([&] { return srv.hub->Stats().Connections == 0; }, 10s));
  }
}

TEST(ListenerTest, ASlowReadingHostIsDroppedWhileItsGuestFloodsReadyToggles) {
  testServer srv;
  for (int round = 0; round < 3; ++round) {
    rawClient host(srv.port(), 4096);
    ASSERT_TRUE(host.Send(network::EncodeLobbyMsg(hello("host", "", "", 0))));
    const LobbyMsg j = host.Read();
    ASSERT_EQ(j.Op, "joined") << j.Msg;
    auto guest = dial(srv, "Bo", [&](const network::Dialer& d) { return d.Join(bg(), srv.URL(), 0, j.Code); });
    ASSERT_TRUE(guest) << dialErr;
    auto hostGone = [](const Lobby& l) { return l.Seats.size() == 2 && !l.Seats[0].Connected; };
    int toggles = 0;
    const auto end = Clock::now() + 30s;
    while (toggles < 200000 && Clock::now() < end && !(toggles % 64 == 0 && hostGone(guest->Lobby()))) {
      if (!guest->SetReady(toggles % 2 == 0).ok()) std::this_thread::sleep_for(5ms);
      ++toggles;
    }
    ASSERT_TRUE(waitLobby(*guest, hostGone, 10s)) << "after " << toggles << " toggles";
    // The guest plays on in its room.
    ASSERT_TRUE(guest->SetRace(2).ok());
    EXPECT_TRUE(waitLobby(*guest, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[1].Race == 2; }, 10s));
    roundTrip(srv);
    guest->Close();
  }
}


// One plain HTTP GET on loopback; the status, or 0 when the connection failed.
int httpGet(uint16_t port, const std::string& target) {
  namespace net = boost::asio;
  namespace http = boost::beast::http;
  net::io_context ioc;
  net::ip::tcp::socket s(ioc);
  boost::beast::error_code ec;
  s.connect({net::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return 0;
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(s, req, ec);
  if (ec) return 0;
  boost::beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res, ec);
  return ec ? 0 : res.result_int();
}

// A ladder whose store is stuck in a slow write: another connection holds the database's write lock,
// so a result being recorded waits in its transaction, holding the store (as a slow query would), and
// every read waits behind it until release().
struct heldStore {
  std::filesystem::path dir;
  std::shared_ptr<Store> store;
  std::unique_ptr<SQLEngine> holder;
  std::thread writer;

  heldStore() {
    char tmpl[] = "/tmp/corv-listener-XXXXXX";
    dir = mkdtemp(tmpl);
    const std::string path = (dir / "ladder.db").string();
    auto s = Store::Open("sqlite:" + path);
    if (!s.ok()) {
      ADD_FAILURE() << s.error().Message();
      return;
    }
    store = std::move(*s);
    RankedResult r;
    r.Player[0] = store->Player("Ann", KeyHash("a"))->ID;
    r.Player[1] = store->Player("Bo", KeyHash("b"))->ID;
    r.Winner = 0;
    r.Map = "Heartwood";
    r.At = "2026-12-15T06:00:00Z";
    auto h = OpenSQLite(path);
    if (!h.ok() || !(*h)->Exec("BEGIN IMMEDIATE").ok()) {
      ADD_FAILURE() << "could not hold the database";
      return;
    }
    holder = std::move(*h);
    writer = std::thread([st = store, r] { (void)st->Record(r); });
    std::this_thread::sleep_for(200ms);  // the writer is in its transaction
  }
  void release() {
    if (holder) (void)holder->Exec("ROLLBACK");
    holder.reset();
    if (writer.joinable()) writer.join();
  }
  ~heldStore() {
    release();
    if (store) store->Close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The ladder's reads wait on the store while the lobby answers at once; once the store is free they are
// answered too.
TEST(ListenerTest, ASlowLadderDoesNotHoldUpTheLobby) {
  heldStore held;
  ASSERT_TRUE(held.holder);
  auto reader = std::make_shared<LadderReader>(held.store, [] { return network::ServerStatus{}; });
  ListenOptions o;
  o.HTTP = [reader](std::string_view method, std::string_view target, std::function<void(HTTPAnswer)> answer) {
    reader->Serve(method, target, std::move(answer));
  };
  testServer srv(testConfig(), o);

  // More slow requests than the listener has I/O threads.
  std::vector<std::thread> gets;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    gets.emplace_back([&] { ok += httpGet(srv.port(), "/api/leaderboard?limit=5") == 200; });
  }
  std::this_thread::sleep_for(300ms);
  const auto start = Clock::now();
  auto a = dial(srv, "Ann", [&](const network::Dialer& d) { return d.Host(bg(), srv.URL(), 0); });
  const auto took = Clock::now() - start;
  EXPECT_TRUE(a) << dialErr;
  EXPECT_LT(took, 2s);
  EXPECT_EQ(ok, 0) << "the store was free too soon for the test to show anything";

  held.release();
  for (auto& t : gets) t.join();
  EXPECT_EQ(ok, 4);
  if (a) a->Close();
  reader->Close();
}

// One request in hand and at most maxWaiting behind it: the rest are told at once that the ladder is busy.
TEST(ListenerTest, TheLadderReaderTurnsAwayWhatItCannotHold) {
  heldStore held;
  ASSERT_TRUE(held.holder);
  LadderReader reader(held.store, [] { return network::ServerStatus{}; }, 2);
  std::mutex mu;
  std::vector<int> statuses;
  for (int i = 0; i < 7; ++i) {
    reader.Serve("GET", "/api/leaderboard", [&](HTTPAnswer a) {
      std::scoped_lock lock(mu);
      statuses.push_back(a.Status);
    });
  }
  {
    std::scoped_lock lock(mu);
    EXPECT_GE(statuses.size(), 4u);
    for (int st : statuses) EXPECT_EQ(st, 503);
  }
  held.release();
  ASSERT_TRUE(waitFor([&] {
    std::scoped_lock lock(mu);
    return statuses.size() == 7;
  }, 10s));
  std::scoped_lock lock(mu);
  EXPECT_GE(std::count(statuses.begin(), statuses.end(), 200), 2);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200) + std::count(statuses.begin(), statuses.end(), 503), 7);
}

}  // namespace
}  // namespace corv::matchserver
