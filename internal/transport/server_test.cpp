// The server against an owner whose table is full: a connection that ends gives its place to a newcomer,
// whenever it ends and however long its owner takes to hear of it.
#include "internal/transport/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tests/loopback/loopback.h"

namespace corv::transport {
namespace {

using namespace std::chrono_literals;

// An owner with room for `cap` connections, each counted from its Open until it is Closed, as the lobby
// counts them. A connection that says "hold" is Held. The first Closed of one that says "slow" waits
// until the test lets it go on (or 10 s pass): a busy owner, whose lock another thread holds, hears of an
// ending late. onFull, when set, runs once in the first Open refused.
struct owner {
  std::mutex mu;
  std::condition_variable cv;
  int cap = 0;
  int open = 0;
  int gone = 0;  // peers the server has let go of
  bool slowEntered = false;
  bool slowReleased = false;
  std::function<void()> onFull;

  void release() {
    {
      std::scoped_lock lock(mu);
      slowReleased = true;
    }
    cv.notify_all();
  }
  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, done);
  }
};

class peer : public Peer {
 public:
  peer(std::shared_ptr<owner> o, const std::shared_ptr<Conn>& c) : o_(std::move(o)), c_(c) {}
  ~peer() override {
    {
      std::scoped_lock lock(o_->mu);
      ++o_->gone;
    }
    o_->cv.notify_all();
  }
  bool Open() override {
    std::function<void()> full;
    {
      std::scoped_lock lock(o_->mu);
      if (o_->open < o_->cap) {
        ++o_->open;
        counted_ = true;
        send("in");
        return true;
      }
      full.swap(o_->onFull);
    }
    if (full) full();
    return false;
  }
  void Message(std::string_view text) override {
    if (text == "hold") held_ = true;
    if (text == "slow") slow_ = true;
    send("ok");
  }
  void Closed() override {
    std::unique_lock lock(o_->mu);
    if (slow_ && !slowSeen_) {
      slowSeen_ = true;
      o_->slowEntered = true;
      o_->cv.notify_all();
      o_->cv.wait_for(lock, 10s, [&] { return o_->slowReleased; });
    }
    if (counted_) --o_->open;
    counted_ = false;
  }
  bool Seated() override { return held_; }
  bool Held() override { return held_; }

 private:
  void send(std::string text) {
    if (auto c = c_.lock()) c->Send(std::move(text));
  }

  std::shared_ptr<owner> o_;
  std::weak_ptr<Conn> c_;  // the connection owns its peer
  std::atomic<bool> held_{false}, slow_{false};
  bool counted_ = false;  // under o_->mu
  bool slowSeen_ = false;
};

// A server whose owner has room for two, filled: one player holds its place, the other does not and is
// about to leave. Each client comes from a loopback address (and network) of its own.
class FullServer : public testing::Test {
 protected:
  void SetUp() override {
    o_->cap = 2;
    ServerOptions opts;
    opts.Host = "127.0.0.1";
    opts.Threads = 2;
    opts.Hello = 0ms;
    auto srv = Server::Start(
        opts, [o = o_](const std::shared_ptr<Conn>& c) { return std::make_shared<peer>(o, c); });
    ASSERT_TRUE(srv.ok()) << srv.error().Message();
    srv_ = std::move(*srv);
    keeper_ = dial("127.0.31.1", "hold");
    leaver_ = dial("127.0.32.1", "slow");
  }
  void TearDown() override {
    o_->release();
    keeper_.reset();
    leaver_.reset();
    srv_.reset();
  }

  // A client that says `says` once it is in; null when it is not.
  std::unique_ptr<loopback::Client> dial(const std::string& source, const std::string& says) {
    auto c = std::make_unique<loopback::Client>(srv_->Port(), loopback::ClientOptions{.Source = source});
    EXPECT_EQ(c->Read(), "in");
    EXPECT_TRUE(c->Send(says));
    EXPECT_EQ(c->Read(), "ok");
    return HasFailure() ? nullptr : std::move(c);
  }

  // A newcomer comes: true once it is in, else false with why it was turned away. The place it took is
  // the leaver's: the keeper is still in, and the owner counts the two.
  testing::AssertionResult newcomerGetsIn() {
    loopback::Client c(srv_->Port(), loopback::ClientOptions{.Source = "127.0.33.1"});
    const std::optional<std::string> first = c.Read();
    if (first != "in") return testing::AssertionFailure() << "turned away: " << c.CloseReason();
    o_->release();
    if (!keeper_->Send("hold") || keeper_->Read() != "ok")
      return testing::AssertionFailure() << "keeper dropped";
    std::scoped_lock lock(o_->mu);
    if (o_->open != 2) return testing::AssertionFailure() << "the owner counts " << o_->open;
    return testing::AssertionSuccess();
  }

  std::shared_ptr<owner> o_ = std::make_shared<owner>();
  std::unique_ptr<Server> srv_;
  std::unique_ptr<loopback::Client> keeper_, leaver_;
};

// The leaver's connection ends while the owner is slow to hear of it: a newcomer that comes meanwhile
// still finds the ended connection to take the place of.
TEST_F(FullServer, ANewcomerGetsThePlaceOfAnEndedConnectionItsOwnerHasNotHeardOfYet) {
  ASSERT_TRUE(leaver_);
  leaver_->HangUp();
  ASSERT_TRUE(o_->waitFor([&] { return o_->slowEntered; }));
  EXPECT_TRUE(newcomerGetsIn());
}

// The owner turns a newcomer away, and before the server looks for a connection to drop for it, the
// leaver's connection ends and is gone: the place it left is the newcomer's.
TEST_F(FullServer, ANewcomerGetsThePlaceOfAConnectionThatEndedAfterItWasTurnedAway) {
  ASSERT_TRUE(leaver_);
  o_->release();  // the owner hears of the ending at once
  o_->onFull = [this] {
    leaver_->HangUp();
    o_->waitFor([&] { return o_->gone == 1; });
  };
  EXPECT_TRUE(newcomerGetsIn());
}

}  // namespace
}  // namespace corv::transport
