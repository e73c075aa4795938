// A minute of a busy online screen: a frame task takes the State every 16 ms and builds the rows, the
// player's clicks arrive from another task, and dials, lobby snapshots and ladder answers land from
// several tasks at once. Run under the thread sanitizer it finds races; anywhere it finds hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/scenes/online/controller.h"
#include "internal/scenes/online/panels.h"

namespace corv::online {
namespace {

using namespace std::chrono_literals;

// A session whose lobby changes under the frames and whose sends sometimes fail.
class busySession final : public LobbySession {
 public:
  network::Lobby Lobby() const override {
    std::scoped_lock lock(mu_);
    return lobby_;
  }
  // Derives the fields from i with different divisors, so their combinations keep shifting. At i =
  // 49 the lobby is started and linked with "error 4"; at i = 60 it has ended without being
  // started. Both hold together first at i = 3049, which takes about 15 seconds of 5 ms pauses, so
  // a shorter run misses it.
  void Change(int i) {
    std::scoped_lock lock(mu_);
    lobby_.Code = "AB3K9";
    lobby_.Slot = i % 2;
    lobby_.Host = i % 2 == 0;
    lobby_.Searching = i % 3 == 0;
    lobby_.Queue.Seconds = i;
    lobby_.Err = i % 7 == 0 ? "error " + std::to_string(i % 5) : "";
    lobby_.Status = "tick " + std::to_string(i % 4);
    lobby_.Seats.resize(2);
    lobby_.Seats[1].Taken = i % 2 == 0;
    lobby_.Seats[1].Ready = i % 4 == 0;
    lobby_.Started = i % 50 == 49;
    lobby_.Linked = lobby_.Started;
    lobby_.Ended = i % 61 == 60;
  }
  base::Result<void> SetRace(int) override { return sent(); }
  base::Result<void> SetReady(bool) override { return sent(); }
  base::Result<void> Start() override { return sent(); }
  base::Result<void> StartVsBots(int) override { return sent(); }
  void Leave() override { std::this_thread::sleep_for(2ms); }
  void Close() override {}
  std::shared_ptr<network::Session> Net() const override { return nullptr; }

 private:
  // Fails the 5th, 10th, 15th send and so on of this session. The counter is atomic and mu_ is not
  // taken, so a send neither waits for Change nor holds it up.
  base::Result<void> sent() {
    if (++sends_ % 5 == 0) return base::Error("not connected to the server");
    return base::Ok();
  }
  mutable std::mutex mu_;
  network::Lobby lobby_;
  std::atomic<int> sends_{0};
};

// Answers at once, from whichever task asks, after a short pause.
class quickAPI final : public API {
 public:
  base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context&, const std::string&,
                                                int) override {
    std::this_thread::sleep_for(1ms);
    // The counter is shared with Profile and Status, so which ladder requests fail depends on how
    // the three kinds of request interleave.
    if (++n_ % 3 == 0) return base::Error("server said 503 Service Unavailable");
    online::Leaderboard l;
    for (int i = 0; i < 40; ++i) l.Entries.push_back({i + 1, "P", "T", 2000 - i, "Gold", i, i});
    return l;
  }
  base::Result<online::ProfilePage> Profile(const grevel::task::Context&, const std::string&,
                                            const std::string&) override {
    std::this_thread::sleep_for(1ms);
    online::ProfilePage p;
    p.History.resize(static_cast<size_t>(++n_ % 20));
    return p;
  }
  base::Result<ServerStatus> Status(const grevel::task::Context&, const std::string&) override {
    std::this_thread::sleep_for(1ms);
    if (++n_ % 4 == 0) return base::Error("cannot reach the server: refused");
    return ServerStatus{n_.load(), 1, 2};
  }

 private:
  std::atomic<int> n_{0};
};

TEST(ControllerSoak, AMinuteOfFramesClicksAndAnswers) {
  // CORV_SOAK_SECONDS shortens the run by hand; the default is the minute.
  int seconds = 60;
  // Text that is no number reads as 0 and is raised to 1, so the tasks still get a second to run.
  if (const char* s = std::getenv("CORV_SOAK_SECONDS")) seconds = std::max(1, std::atoi(s));

  // Keeps the sessions ever dialled, so Change goes on reaching those the controller has dropped
  // or handed over. The dial functions append from other tasks, hence the mutex.
  std::vector<std::shared_ptr<busySession>> sessions;
  std::mutex sessionsMu;
  Dials dials;
  auto way = [&](int pause) -> dialFunc {
    // pause is copied because way has returned by the time a dial runs; the list and its mutex
    // outlive way and are held by reference.
    return [&, pause](const grevel::task::Context&, const network::Dialer&, const std::string&, int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      auto s = std::make_shared<busySession>();
      std::scoped_lock lock(sessionsMu);
      sessions.push_back(s);
      return base::Result<std::shared_ptr<LobbySession>>(std::shared_ptr<LobbySession>(s));
    };
  };
  dials.Queue = way(3);
  dials.Host = way(1);
  dials.Join = [&](std::string) { return way(2); };
  State initial;
  initial.Name = "Mira";
  // With a tag set from the start, profile requests have a player to ask for before a lobby brings
  // one.
  initial.Tag = "4F2";
  initial.Server = network::DefaultServerURL;
  auto c = NewController(initial, "key", network::Dialer{}, std::make_shared<quickAPI>(), dials);

  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::atomic<long> handedOver{0};
  std::thread frame([&] {
    while (!stop) {
      const State st = c->State();
      const auto rows = Panel(st);
      const std::string line = Header(st) + StatusLine(st);
      EXPECT_FALSE(rows.empty());
      EXPECT_FALSE(line.empty());
      if (c->TakeStarted()) ++handedOver;
      ++frames;
      std::this_thread::sleep_for(16ms);
    }
  });
  std::thread clicks([&] {
    const Action acts[] = {ActQueue,     ActRace, ActReady,     ActStart,      ActCancel,
                           ActHost,      ActRace, ActStartBots, ActBotLevel,   ActLadderNext,
                           ActLeaveRoom, ActJoin, ActReady,     ActLadderPrev, ActRefresh};
    int i = 0;
    while (!stop) {
      const Action a = acts[i % std::size(acts)];
      // The argument runs through -1, 0, 1, 2. Fifteen actions and four arguments share no
      // divisor, so 60 clicks pair each action with each argument: ActRace gets 0 at i = 1 and -1
      // at i = 16.
      c->Do(Button{"", a, (i % 4) - 1, false}, " ab3k9 ");
      if (i % 9 == 0) c->SetPage(static_cast<Page>(i % 5));
      if (i % 13 == 0) c->RefreshStatus();
      // Name and server follow different divisors, so i = 0, 17, 34 and 51 give the four pairs of
      // name and address.
      if (i % 17 == 0)
        (void)c->SetIdentity(i % 2 ? "Mira" : "Mira Vale", i % 3 ? "" : "ws://127.0.0.1:7420/ws");
      if (i % 19 == 0) c->SetNotice("notice " + std::to_string(i));
      ++i;
      std::this_thread::sleep_for(3ms);
    }
  });
  std::vector<std::thread> answers;
  for (int k = 0; k < 3; ++k) {
    answers.emplace_back([&, k] {
      int i = k;
      while (!stop) {
        std::vector<std::shared_ptr<busySession>> now;
        {
          // Only the list is copied under its lock; the Changes run outside it, so new dials are
          // not held up.
          std::scoped_lock lock(sessionsMu);
          now = sessions;
        }
        for (auto& s : now) s->Change(i);
        if (k == 0) c->RefreshProfile();
        ++i;
        std::this_thread::sleep_for(5ms);
      }
    });
  }

  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  // The three kinds of task are joined before Close, so none of them calls the controller while it
  // shuts down.
  frame.join();
  clicks.join();
  for (auto& t : answers) t.join();
  c->Close();
  EXPECT_GT(frames.load(), 0);
  std::printf("%ld frames, %ld matches handed over, %zu sessions\n", frames.load(), handedOver.load(),
              sessions.size());
}

}  // namespace
}  // namespace corv::online
