// Fakes for the controller's tests: a session whose lobby the test sets and whose sends and Leave it can
// hold, dials and ladder requests whose answers wait until the test gives them, and a wait on markers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "grevel/task/signal.h"
#include "internal/scenes/online/controller.h"

namespace corv::online::testing {

using namespace std::chrono_literals;

// How long a test waits for something that happens at once on a healthy controller; reaching it fails.
inline constexpr auto kPatience = 20s;

// Waits until pred holds, checking every millisecond; false when patience runs out.
inline bool eventually(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// One call a fake received, holding its caller until the test answers.
template <typename T>
struct Held {
  std::string args;
  grevel::task::Signal given;
  std::optional<T> answer;

  void Answer(T v) {
    answer.emplace(std::move(v));
    given.Close();
  }
  // Waits for the test's answer.
  T Wait() {
    given.Wait();
    return *answer;
  }
};

// The calls of one kind, in order.
template <typename T>
class Calls {
 public:
  std::shared_ptr<Held<T>> Add(std::string args) {
    auto h = std::make_shared<Held<T>>();
    h->args = std::move(args);
    {
      std::scoped_lock lock(mu_);
      calls_.push_back(h);
    }
    cv_.notify_all();
    return h;
  }
  // The i-th call (from 0), once it has come; null (and a failure) when it does not come.
  std::shared_ptr<Held<T>> At(size_t i) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, kPatience, [&] { return calls_.size() > i; })) {
      ADD_FAILURE() << "call " << i << " never came";
      return nullptr;
    }
    return calls_[i];
  }
  size_t Count() {
    std::scoped_lock lock(mu_);
    return calls_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Held<T>>> calls_;
};

class FakeSession final : public LobbySession {
 public:
  FakeSession() { lobby_.Winner = -1; }

  void SetLobby(const std::function<void(network::Lobby&)>& change) {
    std::scoped_lock lock(mu_);
    change(lobby_);
  }
  network::Lobby Lobby() const override {
    std::scoped_lock lock(mu_);
    return lobby_;
  }
  base::Result<void> SetRace(int race) override { return sent("race " + std::to_string(race)); }
  base::Result<void> SetReady(bool ready) override { return sent(ready ? "ready 1" : "ready 0"); }
  base::Result<void> Start() override { return sent("start"); }
  base::Result<void> StartVsBots(int difficulty) override {
    return sent("bots " + std::to_string(difficulty));
  }
  void Leave() override {
    leaveEntered.Close();
    if (holdLeave) leaveGate.Wait();
    left.Close();
  }
  void Close() override { closed.Close(); }
  std::shared_ptr<network::Session> Net() const override { return nullptr; }

  // The messages sent so far.
  std::vector<std::string> Sent() const {
    std::scoped_lock lock(mu_);
    return sent_;
  }
  // Sends fail with this text from now on; empty: they succeed.
  void FailSends(std::string text) {
    std::scoped_lock lock(mu_);
    failWith_ = std::move(text);
  }
  // The next send waits until sendGate closes.
  void HoldNextSend() {
    std::scoped_lock lock(mu_);
    holdNext_ = true;
  }

  grevel::task::Signal sendEntered;
  grevel::task::Signal sendGate;
  bool holdLeave = false;  // set before the session is handed to the controller
  grevel::task::Signal leaveGate;
  grevel::task::Signal leaveEntered;
  grevel::task::Signal left;
  grevel::task::Signal closed;

 private:
  base::Result<void> sent(std::string what) {
    bool hold = false;
    {
      std::scoped_lock lock(mu_);
      hold = holdNext_;
      holdNext_ = false;
    }
    if (hold) {
      sendEntered.Close();
      sendGate.Wait();
    }
    std::scoped_lock lock(mu_);
    sent_.push_back(std::move(what));
    if (!failWith_.empty()) return base::Error(failWith_);
    return base::Ok();
  }

  mutable std::mutex mu_;
  network::Lobby lobby_;
  std::vector<std::string> sent_;
  std::string failWith_;
  bool holdNext_ = false;
};

using DialAnswer = base::Result<std::shared_ptr<LobbySession>>;

// Dials that wait for the test's answer. Each call's args read "<how> <server> <race> <name>/<key>",
// with the room code after "join".
struct FakeDials {
  Calls<DialAnswer> calls;
};

inline Dials Make(std::shared_ptr<FakeDials> fake) {
  auto way = [fake](std::string how) -> dialFunc {
    return [fake, how](const grevel::task::Context&, const network::Dialer& dialer, const std::string& server,
                       int race) {
      auto h = fake->calls.Add(how + " " + server + " " + std::to_string(race) + " " + dialer.As.Name + "/" +
                               dialer.As.Key);
      return h->Wait();
    };
  };
  Dials d;
  d.Queue = way("queue");
  d.Host = way("host");
  d.Join = [way](std::string code) { return way("join " + code); };
  return d;
}

// A ladder service whose answers wait for the test.
class FakeAPI final : public API {
 public:
  Calls<base::Result<online::Leaderboard>> ladder;
  Calls<base::Result<online::ProfilePage>> profile;
  Calls<base::Result<ServerStatus>> status;

  base::Result<online::Leaderboard> Leaderboard(const grevel::task::Context&, const std::string& server,
                                                int limit) override {
    return ladder.Add(server + " " + std::to_string(limit))->Wait();
  }
  base::Result<online::ProfilePage> Profile(const grevel::task::Context&, const std::string& server,
                                            const std::string& player) override {
    return profile.Add(server + " " + player)->Wait();
  }
  base::Result<ServerStatus> Status(const grevel::task::Context&, const std::string& server) override {
    return status.Add(server)->Wait();
  }
};

}  // namespace corv::online::testing
