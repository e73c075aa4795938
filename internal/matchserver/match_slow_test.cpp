// Whole online matches on one machine: two Sessions in the test process against the match server on
// loopback, to "over" by a scripted victory, by leaving and against the computer; over wss with a
// certificate the clients trust; and once with the program's own time-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include "internal/domain/fog/fog.h"
#include "internal/domain/world/world.h"
#include "internal/matchserver/faulty_link_test.h"
#include "internal/matchserver/server_testing.h"

namespace corv::matchserver {
namespace {

using network::Lobby;

struct pair2 {
  std::shared_ptr<network::Session> a, b;
};

// Watches a whole match for enemy units that a client's mirror shows outside its player's vision.
//
// The server's side: before each step the world still holds the state the last views were built from,
// so the hook notes, for that tick and each slot, the enemy units standing where the slot sees them.
// The clients' side: a thread reads both mirrors over and over and notes the enemy units each holds
// at the tick of its last view. Check then holds every mirror's enemies against the world's own vision.
class visionWatch {
 public:
  // Chains the watch in front of the config's own test hook (which may strike the world afterwards).
  void Install(Config& cfg) {
    auto rec = rec_;
    cfg.TestOnTick = [rec, next = cfg.TestOnTick](const std::string& code, world::World& w) {
      if (w.Fog) {
        std::array<std::set<uint64_t>, 2> seen;
        for (int p = 0; p < 2; ++p) {
          fog::Grid& g = w.Fog->Grid(p);
          for (const auto& [id, u] : w.Units) {
            if (!u.Alive || u.OwnerID == p) continue;
            const auto [cx, cy] = u.Center();
            if (g.IsVisible(cx, cy) && w.VisibleTo(p, u)) seen[p].insert(id);
          }
        }
        std::scoped_lock lock(rec->mu);
        rec->seen.insert_or_assign(w.TickNum, std::move(seen));
      }
      if (next) next(code, w);
    };
  }

  // Starts reading the mirrors of the sessions in slots 0 and 1 (b is null against the computer).
  void Watch(const pair2& p) {
    stop_ = false;
    reader_ = std::thread([this, a = p.a, b = p.b] {
      const std::shared_ptr<network::Session> slots[2] = {a, b};
      uint32_t last[2] = {0, 0};
      while (!stop_) {
        for (int slot = 0; slot < 2; ++slot) {
          if (!slots[slot]) continue;  // a computer player
          slots[slot]->Client->ReadWorld([&](const world::World* m) {
            if (m == nullptr || m->TickNum == 0) return;
            if (m->TickNum == last[slot]) {
              // The server notes a tick only as its next step begins.
              std::scoped_lock lock(rec_->mu);
              if (rec_->seen.contains(m->TickNum)) checkable_ = true;
              return;
            }
            if (m->TickNum < last[slot]) ++regressions_;
            last[slot] = m->TickNum;
            std::set<uint64_t> enemies;
            for (const auto& [id, u] : m->Units) {
              if (u.Alive && u.OwnerID != slot) enemies.insert(id);
            }
            {
              std::scoped_lock lock(rec_->mu);
              if (rec_->seen.contains(m->TickNum)) checkable_ = true;
            }
            samples_.push_back({slot, m->TickNum, std::move(enemies)});
          });
        }
        std::this_thread::sleep_for(2ms);
      }
    });
  }

  // Stops the reader and checks every sample whose tick the server noted. Returns how many enemy
  // sightings the mirrors held (all of them in vision when no failure was added).
  int Check() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    std::scoped_lock lock(rec_->mu);
    int checked = 0, sightings = 0;
    for (const sample& s : samples_) {
      const auto it = rec_->seen.find(s.tick);
      if (it == rec_->seen.end()) continue;  // the match ended before the server stepped past it
      ++checked;
      for (const uint64_t id : s.enemies) {
        ++sightings;
        EXPECT_TRUE(it->second[s.slot].contains(id))
            << "slot " << s.slot << "'s mirror shows enemy unit " << id << " out of sight at tick " << s.tick;
      }
    }
    EXPECT_GT(checked, 0) << "no mirror was read at a tick the server noted";
    return sightings;
  }
  // Waits until a mirror has been read at a tick the server noted, so that Check has something to check.
  bool WaitCheckable() {
    return waitFor([this] { return checkable_.load(); });
  }
  // How often a mirror's tick went back (read once Check has run).
  int Regressions() const { return regressions_; }
  ~visionWatch() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

 private:
  struct record {
    std::mutex mu;
    std::map<uint32_t, std::array<std::set<uint64_t>, 2>> seen;
  };
  struct sample {
    int slot;
    uint32_t tick;
    std::set<uint64_t> enemies;
  };
  std::shared_ptr<record> rec_ = std::make_shared<record>();
  std::vector<sample> samples_;  // the reader's until Check joins it
  std::atomic<bool> stop_{false};
  std::atomic<int> regressions_{0};
  std::atomic<bool> checkable_{false};
  std::thread reader_;
};

// Hosts a room, joins it, readies both and starts; both linked when it returns.
// hostStack, when given, makes the host's game links.
pair2 startRoomMatch(testServer& srv, const std::string& scheme,
                     const std::vector<std::string>& authorities = {},
                     std::shared_ptr<network::WebRTC> hostStack = nullptr) {
  pair2 p;
  auto withCA = [&](const std::string& name) {
    network::Dialer d = dialer(name);
    d.ExtraAuthorities = authorities;
    if (hostStack && name == "Ann") d.WebRTC = hostStack;
    return d;
  };
  auto a = withCA("Ann").Host(bg(), srv.URL(scheme.c_str()), 0);
  if (!a.ok()) {
    ADD_FAILURE() << a.error().Message();
    return p;
  }
  p.a = *a;
  auto b = withCA("Bo").Join(bg(), srv.URL(scheme.c_str()), 1, p.a->Lobby().Code);
  if (!b.ok()) {
    ADD_FAILURE() << b.error().Message();
    return p;
  }
  p.b = *b;
  EXPECT_TRUE(p.a->SetReady(true).ok());
  EXPECT_TRUE(p.b->SetReady(true).ok());
  EXPECT_TRUE(waitLobby(
      *p.a, [](const Lobby& l) { return l.Seats.size() == 2 && l.Seats[0].Ready && l.Seats[1].Ready; }));
  EXPECT_TRUE(p.a->Start(true).ok());
  EXPECT_TRUE(waitLobby(
      *p.a, [](const Lobby& l) { return l.Linked; }, 40s))
      << p.a->Lobby().Link;
  EXPECT_TRUE(waitLobby(
      *p.b, [](const Lobby& l) { return l.Linked; }, 40s))
      << p.b->Lobby().Link;
  return p;
}

TEST(MatchSlowTest, AScriptedVictoryEndsTheMatchForBoth) {
  auto strike = std::make_shared<std::atomic<bool>>(false);
  auto visited = std::make_shared<std::atomic<bool>>(false);
  Config cfg = testConfig();
  // The test's hand: once both mirrors have views, one of slot 1's units stands beside slot 0's first
  // structure for 40 steps and then goes home, out of its sight again; on the strike slot 1's
  // structures fall at once.
  struct visit {
    uint64_t unit = 0;
    double homeX = 0, homeY = 0;
    int steps = 0;
  };
  auto going = std::make_shared<std::atomic<bool>>(false);
  cfg.TestOnTick = [strike, visited, going, v = std::make_shared<visit>()](const std::string&,
                                                                           world::World& w) {
    if (going->load() && !visited->load()) {
      if (v->unit == 0) {
        const building::Building* target = nullptr;
        for (const auto& [id, b] : w.Buildings) {
          if (b.Alive && b.OwnerID == 0) {
            target = &b;
            break;
          }
        }
        for (auto& [id, u] : w.Units) {
          if (target != nullptr && u.Alive && u.OwnerID == 1) {
            v->unit = id;
            v->homeX = u.X;
            v->homeY = u.Y;
            u.X = target->X + target->Width + 8;
            u.Y = target->Y;
            break;
          }
        }
      } else if (++v->steps == 40) {
        if (const auto it = w.Units.find(v->unit); it != w.Units.end()) {
          it->second.X = v->homeX;
          it->second.Y = v->homeY;
        }
      } else if (v->steps >= 80) {
        visited->store(true);
      }
    }
    if (!strike->load()) return;
    for (auto& [id, b] : w.Buildings) {
      if (b.OwnerID == 1) {
        b.HP = 0;
        b.Alive = false;
      }
    }
  };
  visionWatch watch;
  watch.Install(cfg);
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws");
  ASSERT_TRUE(p.a && p.b);
  watch.Watch(p);
  ASSERT_TRUE(
      waitFor([&] { return p.a->Client->SinceLastView() > 0s && p.b->Client->SinceLastView() > 0s; }));
  going->store(true);
  ASSERT_TRUE(waitFor([&] { return visited->load(); }));
  strike->store(true);
  for (auto* s : {p.a.get(), p.b.get()}) {
    ASSERT_TRUE(waitLobby(*s, [](const Lobby& l) { return l.Over; }));
    EXPECT_EQ(s->Lobby().Winner, 0);
    EXPECT_FALSE(s->Lobby().Draw);
  }
  // The visitor was seen while it stood in sight, and never once it had gone.
  EXPECT_GT(watch.Check(), 0);
  p.a->Close();
  p.b->Close();
}

TEST(MatchSlowTest, AHostThatLeavesLosesAndTheGuestWins) {
  Config cfg = testConfig();
  visionWatch watch;
  watch.Install(cfg);
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws");
  ASSERT_TRUE(p.a && p.b);
  watch.Watch(p);
  ASSERT_TRUE(watch.WaitCheckable());
  p.a->Leave();
  ASSERT_TRUE(waitLobby(*p.b, [](const Lobby& l) { return l.Over; }));
  EXPECT_EQ(p.b->Lobby().Winner, 1);
  watch.Check();
  p.b->Close();
}

TEST(MatchSlowTest, APlayerGoneTooLongLoses) {
  Config cfg = testConfig();
  cfg.Absent = 1500ms;
  cfg.Silent = 6s;  // the host pings every 5 s
  visionWatch watch;
  watch.Install(cfg);
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws");
  ASSERT_TRUE(p.a && p.b);
  watch.Watch(p);
  ASSERT_TRUE(waitFor([&] { return p.b->Client->SinceLastView() > 0s; }));
  // The guest's game goes away without a word: its link and its lobby connection drop.
  p.b->Close();
  ASSERT_TRUE(waitLobby(
      *p.a, [](const Lobby& l) { return l.Over; }, 30s));
  EXPECT_EQ(p.a->Lobby().Winner, 0);
  watch.Check();
  p.a->Close();
}

// A certificate for 127.0.0.1 made for the test, and the key beside it.
struct selfSigned {
  std::filesystem::path dir;
  std::string cert, key;
  bool ok = false;

  selfSigned() {
    dir = std::filesystem::temp_directory_path() / ("corv-wss-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    cert = (dir / "cert.pem").string();
    key = (dir / "key.pem").string();
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
  }
  ~selfSigned() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TEST(MatchSlowTest, OverWssWithACertificateTheClientsTrust) {
  selfSigned tls;
  if (!tls.ok) GTEST_SKIP() << "the openssl command could not make a certificate";
  ListenOptions o;
  o.CertFile = tls.cert;
  o.KeyFile = tls.key;
  Config cfg = testConfig();
  visionWatch watch;
  watch.Install(cfg);
  testServer srv(cfg, o);
  // Without the certificate's authority the client refuses the server.
  auto refused = dialer("Ann").Host(bg(), srv.URL("wss"), 0);
  ASSERT_FALSE(refused.ok());
  pair2 p = startRoomMatch(srv, "wss", {tls.cert});
  ASSERT_TRUE(p.a && p.b);
  watch.Watch(p);
  ASSERT_TRUE(
      waitFor([&] { return p.a->Client->SinceLastView() > 0s && p.b->Client->SinceLastView() > 0s; }));
  ASSERT_TRUE(watch.WaitCheckable());
  p.b->Leave();
  ASSERT_TRUE(waitLobby(*p.a, [](const Lobby& l) { return l.Over; }));
  EXPECT_EQ(p.a->Lobby().Winner, 0);
  watch.Check();
  p.a->Close();
}

TEST(MatchSlowTest, WithTheProgramsOwnTimeOuts) {
  Config cfg;  // the defaults of the program, the loopback stack aside
  cfg.WebRTC = network::LoopbackWebRTC();
  visionWatch watch;
  watch.Install(cfg);
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws");
  ASSERT_TRUE(p.a && p.b);
  EXPECT_EQ(p.a->Lobby().Status, "Both players connected — the match begins in 3 s");
  watch.Watch(p);
  ASSERT_TRUE(
      waitFor([&] { return p.a->Client->SinceLastView() > 0s && p.b->Client->SinceLastView() > 0s; }, 30s));
  ASSERT_TRUE(watch.WaitCheckable());
  p.b->Leave();
  ASSERT_TRUE(waitLobby(*p.a, [](const Lobby& l) { return l.Over; }));
  EXPECT_EQ(p.a->Lobby().Winner, 0);
  watch.Check();
  p.a->Close();
}

// One of the host's own units, as its mirror holds it: ID and centre.
struct ownUnit {
  uint64_t id = 0;
  double x = 0, y = 0;
};
ownUnit firstOwnUnit(network::Session& s, int slot) {
  ownUnit out;
  s.Client->ReadWorld([&](const world::World* m) {
    if (m == nullptr) return;
    for (const auto& [id, u] : m->Units) {
      if (u.Alive && u.OwnerID == slot) {
        out.id = id;
        std::tie(out.x, out.y) = u.Center();
        return;
      }
    }
  });
  return out;
}

uint32_t mirrorTick(network::Session& s) {
  uint32_t t = 0;
  s.Client->ReadWorld([&](const world::World* m) {
    if (m != nullptr) t = m->TickNum;
  });
  return t;
}

TEST(MatchSlowTest, ADroppedLinkRelinksAndTheHeldOrdersGoOutInOrderFromOne) {
  grevel::task::ManualTime frozen;  // held orders never grow too old to send
  auto stack = std::make_shared<faultyWebRTC>(network::LoopbackWebRTC());
  // What the server's world holds as the order of the watched unit.
  struct orderSeen {
    std::mutex mu;
    uint64_t unit = 0;
    std::optional<command::Command> order;
  };
  auto seen = std::make_shared<orderSeen>();
  Config cfg = testConfig();
  cfg.TestOnTick = [seen](const std::string&, world::World& w) {
    std::scoped_lock lock(seen->mu);
    if (seen->unit == 0) return;
    if (const auto it = w.Commands.find(seen->unit); it != w.Commands.end()) seen->order = it->second;
  };
  visionWatch watch;
  watch.Install(cfg);
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws", {}, stack);
  ASSERT_TRUE(p.a && p.b);
  watch.Watch(p);
  ASSERT_TRUE(waitFor([&] { return p.a->Client->SinceLastView() > 0s; }));
  p.a->Client->SetTimeSource(&frozen);
  const ownUnit u = firstOwnUnit(*p.a, 0);
  ASSERT_NE(u.id, 0u);
  {
    std::scoped_lock lock(seen->mu);
    seen->unit = u.id;
  }
  const std::vector<uint16_t> ids = {static_cast<uint16_t>(u.id & 0xffff)};

  // An order on the first link is its frame 1.
  ASSERT_TRUE(p.a->Client->SendCommand(network::MsgMove, ids, u.x + 5, u.y, 0).ok());
  ASSERT_TRUE(waitFor([&] { return stack->Sent(0).size() == 1; }));

  // The link drops and no new one may be made yet: three orders are held.
  stack->Refuse(true);
  stack->CutNewest();
  ASSERT_TRUE(waitFor([&] { return !p.a->Client->PeerHealthy(); }));
  const double xs[3] = {u.x + 10, u.x + 20, u.x + 30};
  for (const double x : xs) {
    auto r = p.a->Client->SendCommand(network::MsgMove, ids, x, u.y, 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), network::ErrOrderHeld().Message());
  }
  EXPECT_EQ(p.a->Client->PendingOrders(), 3);

  // The game relinks by itself; the held orders are the new link's frames 1, 2 and 3, in the order given.
  stack->Refuse(false);
  ASSERT_TRUE(waitFor([&] { return p.a->Client->PeerHealthy() && stack->Peers() >= 2; }, 40s));
  const int newest = stack->Peers() - 1;
  ASSERT_TRUE(waitFor([&] { return stack->Sent(newest).size() >= 3; }));
  const std::vector<network::CommandFrame> sent = stack->Sent(newest);
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].Sequence, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(sent[i].MsgType, network::MsgMove);
    EXPECT_DOUBLE_EQ(sent[i].X, xs[i]);
  }
  EXPECT_EQ(p.a->Client->PendingOrders(), 0);
  // The server took them: the unit's order is the last one given (had it refused the renumbered
  // frames, the first link's order would stand).
  EXPECT_TRUE(waitFor([&] {
    std::scoped_lock lock(seen->mu);
    return seen->order && seen->order->Type == command::CommandType::Move && seen->order->TargetX == xs[2];
  })) << "the server never applied the held orders";

  p.b->Leave();
  ASSERT_TRUE(waitLobby(*p.a, [](const Lobby& l) { return l.Over; }));
  watch.Check();
  p.a->Close();
}

TEST(MatchSlowTest, WithheldLateDuplicatedAndLostViewsNeverTakeTheMirrorBack) {
  auto stack = std::make_shared<faultyWebRTC>(network::LoopbackWebRTC());
  Config cfg = testConfig();
  visionWatch watch;
  watch.Install(cfg);
  testServer srv(cfg);
  pair2 p = startRoomMatch(srv, "ws", {}, stack);
  ASSERT_TRUE(p.a && p.b);
  watch.Watch(p);
  ASSERT_TRUE(waitFor([&] { return mirrorTick(*p.a) > 0; }));

  // Views withheld for more than two seconds: the game gives up on the link and makes a new one, and
  // the mirror goes on from the new link's views.
  stack->SetViews(faultyWebRTC::Views::Withhold);
  const int peers = stack->Peers();
  ASSERT_TRUE(waitFor([&] { return stack->Withheld() > 0; }));
  const uint32_t stuck = mirrorTick(*p.a);
  ASSERT_TRUE(waitFor([&] { return stack->Peers() > peers; }, 40s)) << "no new link after views stopped";
  ASSERT_TRUE(waitFor([&] { return mirrorTick(*p.a) > stuck + 5; }, 40s));

  // The withheld views arrive at last, newest first and each twice: all are older than the mirror.
  const uint32_t before = mirrorTick(*p.a);
  stack->ReleaseReversedTwice();
  EXPECT_GE(mirrorTick(*p.a), before);

  // Every view twice: the mirror keeps moving forward.
  stack->SetViews(faultyWebRTC::Views::Duplicate);
  uint32_t t = mirrorTick(*p.a);
  ASSERT_TRUE(waitFor([&] { return mirrorTick(*p.a) > t + 10; }));

  // Two views of every three lost: the mirror goes on from the views that arrive, on the same link.
  stack->SetViews(faultyWebRTC::Views::DropTwoOfThree);
  const int linksBeforeLoss = stack->Peers();
  t = mirrorTick(*p.a);
  ASSERT_TRUE(waitFor([&] { return stack->Dropped() >= 20 && mirrorTick(*p.a) > t + 30; }))
      << stack->Dropped() << " views lost, mirror at tick " << mirrorTick(*p.a) << ", " << stack->Peers()
      << " links made, link " << (p.a->Client->PeerHealthy() ? "up" : "down") << ": " << p.a->Lobby().Link;
  EXPECT_EQ(stack->Peers(), linksBeforeLoss) << "lost views made the game give up on a working link";
  stack->SetViews(faultyWebRTC::Views::Pass);

  p.b->Leave();
  ASSERT_TRUE(waitLobby(*p.a, [](const Lobby& l) { return l.Over; }));
  watch.Check();
  EXPECT_EQ(watch.Regressions(), 0) << "a mirror's tick went back";
  p.a->Close();
}

// Three minutes of game time against the computer, the mirror watched all through; step intervals, step
// times and view sizes are written out for the reader (nothing here asserts a speed).
TEST(MatchSlowTest, ThreeMinutesAgainstTheComputer) {
  constexpr int kSteps = static_cast<int>(180 / world::kStepSeconds);
  struct steps {
    std::mutex mu;
    std::vector<double> gapsMs;  // between one step's start and the next
    std::vector<double> stepMs;  // from a step's start until its views are built
    std::chrono::steady_clock::time_point last{};
    int count = 0;
  };
  auto st = std::make_shared<steps>();
  Config cfg = testConfig();
  cfg.TestOnTick = [st](const std::string&, world::World&) {
    const auto now = std::chrono::steady_clock::now();
    std::scoped_lock lock(st->mu);
    if (st->count++ > 0)
      st->gapsMs.push_back(std::chrono::duration<double, std::milli>(now - st->last).count());
    st->last = now;
  };
  cfg.TestAfterStep = [st](const std::string&) {
    const auto now = std::chrono::steady_clock::now();
    std::scoped_lock lock(st->mu);
    st->stepMs.push_back(std::chrono::duration<double, std::milli>(now - st->last).count());
  };
  visionWatch watch;
  watch.Install(cfg);
  testServer srv(cfg);
  auto stack = std::make_shared<faultyWebRTC>(network::LoopbackWebRTC());
  network::Dialer d = dialer("Ann");
  d.WebRTC = stack;
  auto s = d.Host(bg(), srv.URL(), 0);
  ASSERT_TRUE(s.ok()) << s.error().Message();
  std::shared_ptr<network::Session> ann = *s;
  ASSERT_TRUE(ann->StartVsBots(2).ok());
  ASSERT_TRUE(waitLobby(
      *ann, [](const Lobby& l) { return l.Linked; }, 40s))
      << ann->Lobby().Link;
  watch.Watch(pair2{ann, nullptr});
  const bool ran = waitFor(
      [&] {
        std::scoped_lock lock(st->mu);
        return st->count >= kSteps || ann->Lobby().Over;
      },
      15min);
  const int done = [&] {
    std::scoped_lock lock(st->mu);
    return st->count;
  }();
  EXPECT_TRUE(ran) << "only " << done << " of " << kSteps << " steps";
  EXPECT_TRUE(ann->Lobby().Online) << "the game link was down at the end";
  ann->Leave();
  watch.Check();
  EXPECT_EQ(watch.Regressions(), 0);

  auto pct = [](std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
  };
  std::vector<double> gaps, stepTimes;
  {
    std::scoped_lock lock(st->mu);
    gaps = st->gapsMs;
    stepTimes = st->stepMs;
  }
  EXPECT_GE(stepTimes.size() + 1, static_cast<size_t>(done)) << "a step went by without its after-step hook";
  std::vector<double> sizes;
  for (const size_t n : stack->ViewSizes()) sizes.push_back(static_cast<double>(n));
  std::printf("soak: %d steps; step interval ms: median %.1f, p99 %.1f, max %.1f\n", done, pct(gaps, 0.5),
              pct(gaps, 0.99), pct(gaps, 1.0));
  std::printf("soak: step time ms (step, bots and both views built): median %.2f, p99 %.2f, max %.2f\n",
              pct(stepTimes, 0.5), pct(stepTimes, 0.99), pct(stepTimes, 1.0));
  std::printf("soak: %zu views; bytes: median %.0f, p99 %.0f, max %.0f\n", sizes.size(), pct(sizes, 0.5),
              pct(sizes, 0.99), pct(sizes, 1.0));
  ann->Close();
}

}  // namespace
}  // namespace corv::matchserver
