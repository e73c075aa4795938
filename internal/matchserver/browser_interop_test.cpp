// Our game link against an independent WebRTC peer: headless Chromium, on a test page of our own
// (testdata/interop.html) that it drives through the browser's debugging protocol. As a player the page
// joins a room through the lobby, links to the match server's game host, reads its views, answers pings
// and moves its unit in the server's world; as a host it answers our GameClient's offer, pings it and
// sends it views. Run through scripts/interop.sh, in a private network namespace with only loopback.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/matchserver/server_testing.h"
#include "internal/network/client.h"
#include "internal/network/view.h"
#include "internal/transport/client.h"

extern char** environ;

namespace corv::matchserver {
namespace {

using json = nlohmann::json;
using network::Lobby;
namespace fs = std::filesystem;

// The longest any one step may take: the browser's start, one negotiation, one wait on the page.
constexpr std::chrono::milliseconds kLimit = 30s;

std::string chromiumPath() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path p = fs::path(d) / name;
      if (!d.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
    }
  }
  return "";
}

// Why the browser cannot be run here, or empty when it can.
std::string whyNot() {
  if (const char* r = std::getenv("CORV_INTEROP_NO_NETNS")) return r;
  if (!std::getenv("CORV_PRIVATE_NETNS")) {
    return "not in a private network namespace with only loopback: run it through scripts/interop.sh (ctest "
           "does)";
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "cannot list the network interfaces";
  bool onlyLoopback = true;
  for (ifaddrs* i = list; i; i = i->ifa_next) onlyLoopback = onlyLoopback && std::string(i->ifa_name) == "lo";
  freeifaddrs(list);
  if (!onlyLoopback) return "the network namespace has interfaces besides loopback";
  if (chromiumPath().empty()) return "chromium is not installed (scripts/setup.sh installs it)";
  return "";
}

// The browser's debugging endpoint on loopback.
transport::Target devtools(uint16_t port, const std::string& path) {
  return transport::Target{"127.0.0.1", std::to_string(port), "127.0.0.1", path};
}

base::Result<std::string> httpGet(uint16_t port, const std::string& target) {
  auto [ctx, cancel] = grevel::task::WithTimeout(grevel::task::Context::Background(), kLimit);
  auto res = transport::Get(ctx, devtools(port, target), nullptr, 64 << 20);
  cancel();
  if (!res.ok()) return base::Error("GET " + target + ": " + res.error().Message());
  return res->Body;
}

// Headless Chromium on the test page, and a debugging-protocol connection to that page.
class browser {
 public:
  ~browser() { stop(); }

  base::Result<void> Start() {
    static std::atomic<int> n{0};
    dir_ = fs::temp_directory_path() / fmt::format("corv-interop-{}-{}", ::getpid(), n++);
    fs::create_directories(dir_);
    const std::string log = (dir_ / "chromium.log").string();
    // The browser runs as root inside the namespace, where its own sandbox cannot start; it loads only
    // our page and can reach nothing but loopback.
    std::vector<std::string> args = {chromiumPath(),
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-extensions",
                                     "--user-data-dir=" + (dir_ / "profile").string(),
                                     "--remote-debugging-port=0",
                                     "--allow-loopback-in-peer-connection",
                                     "--disable-features=WebRtcHideLocalIpsWithMdns",
                                     std::string("file://") + CORV_INTEROP_PAGE};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // its own group: stopped whole at the end
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = posix_spawn(&pid_, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      pid_ = 0;
      return base::Error(fmt::format("cannot start {}: {}", args[0], std::strerror(rc)));
    }

    // The browser writes its debugging port into the profile folder once it listens.
    uint16_t port = 0;
    if (!waitFor(
            [&] {
              std::ifstream f(dir_ / "profile" / "DevToolsActivePort");
              int p = 0;
              if (f >> p && p > 0 && p < 65536) port = static_cast<uint16_t>(p);
              return port != 0 || exited();
            },
            kLimit) ||
        port == 0) {
      return base::Error("the browser did not open its debugging port" + Log());
    }
    std::string wsPath;
    waitFor(
        [&] {
          auto list = httpGet(port, "/json/list");
          if (!list.ok()) return false;
          json targets = json::parse(*list, nullptr, false);
          if (!targets.is_array()) return false;
          for (const json& t : targets) {
            if (t.value("type", "") == "page" && t.value("url", "").ends_with("interop.html")) {
              const std::string url = t.value("webSocketDebuggerUrl", "");
              if (const size_t at = url.find("/devtools/"); at != std::string::npos) wsPath = url.substr(at);
            }
          }
          return !wsPath.empty();
        },
        kLimit);
    if (wsPath.empty()) return base::Error("the browser never showed the test page" + Log());

    ws_ = transport::WebSocket::New(nullptr);
    if (auto ok = ws_->Dial(devtools(port, wsPath), grevel::task::Context::Background(), kLimit, 16 << 20);
        !ok.ok()) {
      return base::Error("cannot reach the page's debugging connection: " + ok.error().Message());
    }
    // The page is ready once its script has run.
    bool ready = false;
    waitFor(
        [&] {
          auto r =
              Eval("document.readyState === 'complete' && !!window.interop && window.interop.ready === true");
          ready = r.ok() && r->is_boolean() && r->get<bool>();
          return ready;
        },
        kLimit);
    if (!ready) return base::Error("the test page did not load" + Log());
    return base::Ok();
  }

  // Evaluates a JavaScript expression on the page and waits for its value (a promise is awaited). A thrown
  // error or a rejected promise is an error with its text.
  base::Result<json> Eval(const std::string& expr, std::chrono::milliseconds limit = kLimit) {
    std::scoped_lock lock(mu_);
    const int id = ++next_;
    const std::string req =
        json{{"id", id},
             {"method", "Runtime.evaluate"},
             {"params", {{"expression", expr}, {"awaitPromise", true}, {"returnByValue", true}}}}
            .dump();
    if (!ws_->Write(req, grevel::task::Context::Background(), limit).ok()) {
      return base::Error("debugging connection: cannot send");
    }
    auto [ctx, cancel] = grevel::task::WithTimeout(grevel::task::Context::Background(), limit);
    struct guard {
      grevel::task::CancelFunc f;
      ~guard() { f(); }
    } g{cancel};
    for (;;) {
      auto text = ws_->Read(ctx);
      if (!text.ok()) {
        if (ctx.Err().ok()) return base::Error("debugging connection: " + text.error().Message());
        return base::Error("timed out evaluating " + expr);
      }
      json m = json::parse(*text, nullptr, false);
      if (!m.is_object() || m.value("id", -1) != id) continue;  // an event, or an answer to another call
      if (m.contains("error")) return base::Error("the browser refused: " + m["error"].dump());
      const json& r = m["result"];
      if (r.contains("exceptionDetails")) {
        const json& d = r["exceptionDetails"];
        std::string why = d.value("text", "");
        if (d.contains("exception")) why = d["exception"].value("description", why);
        return base::Error("the page failed: " + why);
      }
      return r["result"].value("value", json());
    }
  }

  // The browser's own output, for failure messages.
  std::string Log() const {
    std::ifstream f(dir_ / "chromium.log");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    if (s.size() > 4000) s = "…" + s.substr(s.size() - 4000);
    return "\nbrowser output:\n" + s;
  }

 private:
  bool exited() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      return true;
    }
    return pid_ == 0;
  }

  void stop() {
    if (ws_) ws_->Close(1000, "");
    if (pid_ > 0) {
      const pid_t group = pid_;  // the browser leads its own group
      ::kill(-group, SIGTERM);
      if (!waitFor([&] { return exited(); }, 10s)) {
        ::kill(-group, SIGKILL);
        ::waitpid(group, nullptr, 0);
      }
      ::kill(-group, SIGKILL);  // whatever of its group is left
      pid_ = 0;
    }
    if (!dir_.empty()) {
      std::error_code fec;
      fs::remove_all(dir_, fec);
    }
  }

  fs::path dir_;
  pid_t pid_ = 0;
  std::mutex mu_;
  int next_ = 0;
  std::shared_ptr<transport::WebSocket> ws_;
};

std::string ms(std::chrono::milliseconds d) { return std::to_string(d.count()); }
std::string quoted(const std::string& s) { return json(s).dump(); }

// The server's side of slot 1's units: their positions before each step, that is at the tick of the last
// views, so the page's reading of a view can be held against the world it was built from.
struct unitLog {
  std::mutex mu;
  std::map<uint32_t, std::map<uint64_t, std::pair<double, double>>> at;
};

TEST(BrowserInteropTest, APageJoinsThroughTheLobbyReadsViewsAnswersPingsAndMovesItsUnit) {
  if (const std::string why = whyNot(); !why.empty()) GTEST_SKIP() << why;
  auto units = std::make_shared<unitLog>();
  Config cfg = testConfig();
  cfg.TestOnTick = [units](const std::string&, world::World& w) {
    std::map<uint64_t, std::pair<double, double>> mine;
    for (const auto& [id, u] : w.Units) {
      if (u.Alive && u.OwnerID == 1) mine[id] = {u.X, u.Y};
    }
    std::scoped_lock lock(units->mu);
    units->at[w.TickNum] = std::move(mine);
  };
  testServer srv(cfg);
  browser page;
  auto started = page.Start();
  ASSERT_TRUE(started.ok()) << started.error().Message();

  // Ann hosts with the game's own Session; the page joins her room by its code and says it is ready.
  auto ann = dialer("Ann").Host(bg(), srv.URL(), 0);
  ASSERT_TRUE(ann.ok()) << ann.error().Message();
  const std::string code = (*ann)->Lobby().Code;
  auto joined =
      page.Eval(fmt::format("interop.player.join({}, {}, {})", quoted(srv.URL()), quoted(code), ms(kLimit)));
  ASSERT_TRUE(joined.ok()) << joined.error().Message();
  EXPECT_EQ(joined->value("slot", -1), 1);
  EXPECT_EQ(joined->value("code", ""), code);
  ASSERT_TRUE(waitLobby(**ann, [](const Lobby& l) {
    return l.Seats.size() == 2 && l.Seats[1].Taken && l.Seats[1].Ready && l.Seats[1].Name == "Page";
  })) << "the page's seat never showed as taken and ready";
  ASSERT_TRUE((*ann)->SetReady(true).ok());
  ASSERT_TRUE(waitLobby(**ann, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[0].Ready; }));
  ASSERT_TRUE((*ann)->Start(true).ok());

  // The page offers "reliable" and "state" through the lobby and the host answers.
  auto linked = page.Eval(fmt::format("interop.player.link({})", ms(kLimit)));
  ASSERT_TRUE(linked.ok()) << linked.error().Message() << page.Log();
  ASSERT_TRUE(waitLobby(
      **ann, [](const Lobby& l) { return l.Linked; }, kLimit));

  // Views arrive, decode and are the page's; the host's ping is answered.
  auto played = page.Eval(fmt::format("interop.player.play(20, {})", ms(kLimit)));
  ASSERT_TRUE(played.ok()) << played.error().Message();
  const json& v = *played;
  EXPECT_EQ(v.value("badViews", -1), 0) << v.value("lastError", "");
  EXPECT_GE(v.value("pings", 0), 1);
  EXPECT_EQ(v["players"], json::array({0, 1}));
  ASSERT_TRUE(v["own"].is_array() && !v["own"].empty()) << v.dump();
  {
    // The page's units at that tick are the server's, each within a quarter unit.
    // The server notes a tick as its next step begins.
    const uint32_t tick = v.value("tick", 0u);
    ASSERT_TRUE(waitFor([&] {
      std::scoped_lock lock(units->mu);
      return units->at.contains(tick);
    })) << "the server noted no tick "
        << tick;
    std::scoped_lock lock(units->mu);
    const auto it = units->at.find(tick);
    EXPECT_EQ(it->second.size(), v["own"].size());
    for (const json& u : v["own"]) {
      const auto s = it->second.find(u.value("id", 0u));
      ASSERT_NE(s, it->second.end()) << "the page holds unit " << u.dump() << ", which the server does not";
      EXPECT_LE(std::abs(s->second.first - u.value("x", 0.0)), 0.25) << u.dump();
      EXPECT_LE(std::abs(s->second.second - u.value("y", 0.0)), 0.25) << u.dump();
    }
  }

  // A move for the page's first unit, 120 units towards the middle of the map, moves it in the server's
  // world (halfway there at least: the target may stand inside something).
  const uint64_t id = v["own"][0].value("id", 0u);
  const double x0 = v["own"][0].value("x", 0.0), y0 = v["own"][0].value("y", 0.0);
  double cx = 0, cy = 0;
  ASSERT_TRUE(srv.hub->ReadMatchWorld(code, [&](const world::World& w) {
    cx = w.WorldW / 2.0;
    cy = w.WorldH / 2.0;
  }));
  const double d = std::hypot(cx - x0, cy - y0);
  ASSERT_GT(d, 120);
  const double tx = x0 + (cx - x0) / d * 120, ty = y0 + (cy - y0) / d * 120;
  auto sent = page.Eval(fmt::format("interop.player.move({}, {}, {})", id, tx, ty));
  ASSERT_TRUE(sent.ok()) << sent.error().Message();
  double left = d;
  EXPECT_TRUE(waitFor(
      [&] {
        srv.hub->ReadMatchWorld(code, [&](const world::World& w) {
          if (const auto it = w.Units.find(id); it != w.Units.end())
            left = std::hypot(tx - it->second.X, ty - it->second.Y);
        });
        return left <= 60;
      },
      kLimit))
      << "the unit is still " << left << " from where the page sent it";
  auto seen = page.Eval(fmt::format("interop.player.arrives({}, {}, {}, 60, {})", id, tx, ty, ms(kLimit)));
  EXPECT_TRUE(seen.ok()) << seen.error().Message();
  EXPECT_EQ(srv.hub->Stats().RefusedFrames, 0u) << "the server refused a frame of the page's";

  // The host leaves: the page hears that it won.
  (*ann)->Leave();
  auto over = page.Eval(fmt::format("until('over', () => interop.player.lobbyMsg('over'), {})", ms(kLimit)));
  ASSERT_TRUE(over.ok()) << over.error().Message();
  EXPECT_EQ(over->value("winner", -1), 1);
  (*ann)->Close();
}

TEST(BrowserInteropTest, OurGameClientLinksToAPageThatAnswersPingsItAndSendsViews) {
  if (const std::string why = whyNot(); !why.empty()) GTEST_SKIP() << why;
  browser page;
  auto started = page.Start();
  ASSERT_TRUE(started.ok()) << started.error().Message();

  auto client = std::make_shared<network::GameClient>(network::LoopbackWebRTC());
  network::MatchStart start;
  start.Map = "Capillary Crossing";
  start.Seed = 7;
  start.Races = {unit::Race::Rivuziva, unit::Race::Vavuzoviv};
  start.Slot = 0;
  client->StartMirror(start);
  auto linked = client->ConnectPeer(
      bg(), {}, [&](const grevel::task::Context&, const std::string& offer) -> base::Result<std::string> {
        auto a = page.Eval(fmt::format("interop.host.answer({}, {})", quoted(offer), ms(kLimit)));
        if (!a.ok()) return a.error();
        if (!a->is_string()) return base::Error("the page's answer is not a text");
        return a->get<std::string>();
      });
  ASSERT_TRUE(linked.ok()) << linked.error().Message() << page.Log();
  EXPECT_TRUE(client->PeerHealthy());

  // The page pings and our client answers; the page sees the channels as the game made them.
  auto pinged = page.Eval(fmt::format("interop.host.ping({})", ms(kLimit)));
  ASSERT_TRUE(pinged.ok()) << pinged.error().Message();
  EXPECT_GE(pinged->value("pongs", 0), 1);
  const json& ch = (*pinged)["channels"];
  EXPECT_EQ(ch["reliable"], (json{{"open", true}, {"ordered", true}, {"maxRetransmits", nullptr}}));
  EXPECT_EQ(ch["state"], (json{{"open", true}, {"ordered", false}, {"maxRetransmits", 0}}));

  // A plain view and then compressed ones (the browser's own DEFLATE) are taken into the mirror; one for
  // another slot is not (had it been, the older view of tick 6 after it would be refused). "state" may lose
  // a message, so a view for the mirror is sent again until the mirror shows it.
  auto mirrorTick = [&] {
    uint32_t t = 0;
    client->ReadWorld([&](const world::World* m) {
      if (m != nullptr) t = m->TickNum;
    });
    return t;
  };
  auto sendView = [&](uint32_t tick, int viewer, bool compressed) {
    auto r = page.Eval(fmt::format("interop.host.sendView({}, {}, {})", tick, viewer, compressed));
    EXPECT_TRUE(r.ok()) << r.error().Message();
    if (r.ok()) {
      EXPECT_EQ(r->value("format", -1), compressed ? 1 : 0);
    }
  };
  struct step {
    uint32_t tick;
    bool compressed;
  };
  for (const step s : {step{5, false}, step{6, true}, step{12, true}}) {
    if (s.tick == 6) sendView(9, 1, false);
    EXPECT_TRUE(waitFor(
        [&] {
          sendView(s.tick, 0, s.compressed);
          return waitFor([&] { return mirrorTick() >= s.tick; }, 200ms);
        },
        kLimit))
        << "the view of tick " << s.tick << " never reached the mirror";
    EXPECT_EQ(mirrorTick(), s.tick);
  }
  EXPECT_GT(client->SinceLastView(), 0s);
  client->Close();
}

}  // namespace
}  // namespace corv::matchserver
