// A ladder store whose queries can be held at a gate, for tests of what waits on a slow database.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "internal/matchserver/server_testing.h"
#include "internal/matchserver/store.h"
#include "internal/matchserver/store_cases_test.h"

namespace corv::matchserver {

// An engine whose queries wait while the test holds it, so that the reader's request in hand stays there.
class gateEngine : public wrappedEngine {
 public:
  using wrappedEngine::wrappedEngine;
  base::Result<std::vector<Row>> Query(const std::string& name, const std::vector<Value>& params) override {
    {
      std::unique_lock lock(mu_);
      ++Held;
      cv_.wait(lock, [&] { return !holding_; });
      --Held;
    }
    return wrappedEngine::Query(name, params);
  }
  void Hold(bool on) {
    {
      std::scoped_lock lock(mu_);
      holding_ = on;
    }
    cv_.notify_all();
  }

  std::atomic<int> Held{0};  // queries waiting at the gate

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool holding_ = false;
};

// A ladder in a fresh file whose every query passes the gate; on failure the test fails and store is null.
struct gatedLadder {
  tempLadder file{"ladderqueue"};
  gateEngine* gate = nullptr;
  std::shared_ptr<Store> store;

  gatedLadder() {
    if (!file.store) return;
    file.store->Close();
    auto raw = OpenSQLite(file.path);
    if (!raw.ok()) {
      ADD_FAILURE() << raw.error().Message();
      return;
    }
    auto owned = std::make_unique<gateEngine>(std::move(*raw));
    gate = owned.get();
    auto opened = Store::Open(std::move(owned));
    if (!opened.ok()) {
      ADD_FAILURE() << opened.error().Message();
      return;
    }
    store = std::move(*opened);
  }
  ~gatedLadder() {
    if (gate) gate->Hold(false);
    if (store) store->Close();
  }
};

}  // namespace corv::matchserver
