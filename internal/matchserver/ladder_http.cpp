/*
 * Turns ladder requests into JSON answers and queues them for one worker thread. Serve files a
 * request under its network or refuses one, run takes requests out in turn and passes each to
 * ServeLadder, which checks path and method before it asks the store. The queues, the turn order
 * and the count of waiting requests change together under one mutex, while callbacks and store
 * queries run outside it. Close must end the worker before the leftover requests are answered.
 */
#include "internal/matchserver/ladder_http.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/json_writer.h"
#include "internal/matchserver/connections.h"
#include "internal/matchserver/hub_shared.h"

namespace corv::matchserver {

namespace {

HTTPAnswer failure(int status, std::string_view msg) {
  base::JsonWriter w;
  w.BeginObject().Member("error", msg).EndObject();
  return HTTPAnswer{status, "application/json", w.str()};
}

// The value of `key` in a query string, unescaped; nullopt when absent or badly escaped.
std::optional<std::string> param(std::string_view query, std::string_view key) {
  // The first pair with the key wins. A key without '=' counts as present with an empty value, so
  // "?limit" is not the same as no limit at all.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    auto v = network::QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!v.ok()) return std::nullopt;
    return *v;
  }
  return std::nullopt;
}

// A store that has failed fails every request alike, and anyone may send requests: the first failure is
// written, the same one again only counted, and the count goes with the next failure that differs.
HTTPAnswer unavailable(const base::Error& e) {
  // Shared by every caller in the process, hence the lock of its own.
  static std::mutex mu;
  static std::string last;
  static int64_t repeats = 0;
  const std::string line = "ladder: " + e.Message();
  {
    std::scoped_lock lock(mu);
    // The whole line is compared, so 500 equal failures write one line and leave repeats at 499
    // for the next different one to report.
    if (line == last) {
      ++repeats;
    } else {
      logLine(repeats > 0 ? fmt::format("{} (the failure before it came {} more times)", line, repeats)
                          : line);
      last = line;
      repeats = 0;
    }
  }
  return failure(500, "the ladder is not available right now");
}

}  // namespace

HTTPAnswer ServeLadder(Store& store, const StatusFunc& status, std::string_view method,
                       std::string_view target) {
  const size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  // Checked before the method, so a POST to an unknown path gets 404, not 405.
  if (path != "/api/leaderboard" && path != "/api/profile" && path != "/api/status") {
    return failure(404, "no such page");
  }
  if (method != "GET") return failure(405, "only GET is served here");

  if (path == "/api/leaderboard") {
    int limit = 100;
    if (auto v = param(query, "limit")) {
      long long n = 0;
      const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      // On overflow from_chars leaves n untouched, so the sign alone picks the end of the range: a
      // 1 followed by twenty zeros becomes 100. Empty text is an invalid argument and falls
      // through to the 400.
      if (ec == std::errc::result_out_of_range && !v->empty()) {
        n = (*v)[0] == '-' ? 1 : 100;
      } else if (ec != std::errc() || end != v->data() + v->size()) {
        return failure(400, "limit must be a whole number");
      }
      // Clamped while still a long long, so the narrowing to int cannot change the value.
      limit = static_cast<int>(std::clamp<long long>(n, 1, 100));
    }
    auto entries = store.Leaderboard(limit);
    if (!entries.ok()) return unavailable(entries.error());
    return HTTPAnswer{200, "application/json", network::EncodeLeaderboard({std::move(*entries)})};
  }
  if (path == "/api/profile") {
    auto player = param(query, "player");
    if (!player || player->empty()) return failure(400, "name the player as name#tag");
    // The last '#' splits name from tag, so an earlier one stays in the name.
    const size_t hash = player->rfind('#');
    if (hash == std::string::npos) return failure(404, "no such player");
    auto page = store.Page(player->substr(0, hash), player->substr(hash + 1));
    if (!page.ok()) return unavailable(page.error());
    if (!*page) return failure(404, "no such player");
    return HTTPAnswer{200, "application/json", network::EncodeProfilePage(**page)};
  }
  return HTTPAnswer{200, "application/json",
                    network::EncodeServerStatus(status ? status() : network::ServerStatus{})};
}

std::string ladderNetwork(std::string_view address) {
  const sourceKeys keys = keysOf(std::string(address));
  if (!keys.site.empty()) return keys.site;
  return keys.network.empty() ? keys.address : keys.network;
}

LadderReader::LadderReader(std::shared_ptr<Store> store, StatusFunc status, size_t maxWaiting)
    : store_(std::move(store)), status_(std::move(status)), maxWaiting_(maxWaiting) {
  // Started in the body, once every member that run uses has been initialised.
  worker_ = std::thread([this] { run(); });
}

LadderReader::~LadderReader() { Close(); }

void LadderReader::Serve(std::string_view from, std::string_view method, std::string_view target,
                         std::function<void(HTTPAnswer)> done) {
  const std::string network = ladderNetwork(from);
  std::function<void(HTTPAnswer)> refused;  // the one answered 503: this request, or one it displaced
  {
    std::scoped_lock lock(mu_);
    const auto mine = byNetwork_.find(network);
    const size_t held = mine == byNetwork_.end() ? 0 : mine->second.size();
    if (!closing_ && waiting_ >= maxWaiting_) {
      // Every place is taken: the network holding the most gives up its latest, if it holds more than
      // this one's would with it (so that two networks never take a place back and forth).
      const auto busiest = std::max_element(byNetwork_.begin(), byNetwork_.end(), [](auto& a, auto& b) {
        return a.second.size() < b.second.size();
      });
      // With 8 places all held by one network, a newcomer holding none displaces one, as 8 > 0 +
      // 1. If the busiest holds 1, the newcomer is refused instead. The busiest network's own
      // requests never pass this test, and the queue that loses one had at least two, so it stays
      // non-empty and its entry in turns_ stays valid.
      if (busiest != byNetwork_.end() && busiest->second.size() > held + 1) {
        refused = std::move(busiest->second.back().done);
        busiest->second.pop_back();
        --waiting_;
      }
    }
    if (closing_ || waiting_ >= maxWaiting_) {
      refused = std::move(done);
    } else {
      std::deque<request>& queue = byNetwork_[network];
      // A network stands in turns_ exactly once while its queue has requests; adding it on each
      // request would give it extra turns.
      if (queue.empty()) turns_.push_back(network);
      queue.push_back(request{std::string(method), std::string(target), std::move(done)});
      ++waiting_;
      cv_.notify_one();
    }
  }
  // Called after the lock is released, so a callback may call Serve again without deadlock.
  if (refused) refused(failure(503, "the ladder is busy; try again shortly"));
}

void LadderReader::Close() {
  std::map<std::string, std::deque<request>> left;
  {
    std::scoped_lock lock(mu_);
    // Set under the mutex, so the worker cannot miss it between testing its condition and going to
    // sleep.
    closing_ = true;
    left.swap(byNetwork_);
    turns_.clear();
    waiting_ = 0;
  }
  cv_.notify_all();
  // After an earlier Close the thread is no longer joinable, so the destructor's call passes
  // through.
  if (worker_.joinable()) worker_.join();
  for (auto& [network, queue] : left) {
    for (request& r : queue) r.done(failure(503, "the ladder is busy; try again shortly"));
  }
}

void LadderReader::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return closing_ || waiting_ > 0; });
    if (closing_) return;
    // The network whose turn it is gives its oldest request, and goes to the back of the line if it has
    // more.
    const std::string network = std::move(turns_.front());
    turns_.pop_front();
    // Always found, because a network in turns_ has a non-empty queue. With three requests from A
    // and one from B, the order is A, B, A, A.
    const auto queue = byNetwork_.find(network);
    request r = std::move(queue->second.front());
    queue->second.pop_front();
    --waiting_;
    if (queue->second.empty()) {
      byNetwork_.erase(queue);
    } else {
      turns_.push_back(network);
    }
    // The store may be slow; Serve can go on queueing and refusing meanwhile.
    lock.unlock();
    r.done(ServeLadder(*store_, status_, r.method, r.target));
    // Frees the callback and whatever it captured before the mutex is taken again.
    r = request{};
    lock.lock();
  }
}

}  // namespace corv::matchserver
