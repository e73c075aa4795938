/*
 * Turns client addresses into limit keys, keeps the table of open connections, and meters joins,
 * log lines and ladder hellos with token buckets held per key. A mutating path gets a key's record
 * through sourceOf, changes it, and hands it to settle, which keeps it, queues it in idle_ by
 * refill time, or erases it. Buckets refill by arithmetic on the clock when read, so no timer
 * runs; open and sweep discard the records that are due.
 */
#include "internal/matchserver/connections.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace corv::matchserver {

sourceKeys keysOf(const std::string& address) {
  char text[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  const auto v4Keys = [&]() -> sourceKeys {
    // The text is copied into addr before the second inet_ntop call overwrites the shared buffer.
    const std::string addr = inet_ntop(AF_INET, &v4, text, sizeof text) ? std::string(text) : address;
    in_addr net = v4;
    // s_addr is in network byte order, so byte 3 is the last octet on every host.
    reinterpret_cast<uint8_t*>(&net.s_addr)[3] = 0;
    const char* n = inet_ntop(AF_INET, &net, text, sizeof text);
    return {addr, n ? std::string(n) + "/24" : std::string(), ""};
  };
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return v4Keys();
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return {address, "", ""};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return v4Keys();
  }
  // Zeroes whole bytes from bits / 8 on, so bits must be a multiple of 8. "2001:db8:1:2ff::5"
  // gives "2001:db8:1:2ff::/64", "2001:db8:1:200::/56" and "2001:db8:1::/48". The suffix keeps
  // levels apart in one map when their zeroed text is the same.
  const auto network = [&](size_t bits, const char* suffix) {
    in6_addr net = v6;
    std::fill(std::begin(net.s6_addr) + static_cast<std::ptrdiff_t>(bits / 8), std::end(net.s6_addr),
              uint8_t{0});
    return inet_ntop(AF_INET6, &net, text, sizeof text) ? std::string(text) + suffix : address;
  };
  return {network(64, "/64"), network(56, "/56"), network(48, "/48")};
}

const char* shareFull(const sourceKeys& keys, const levelCaps& caps,
                      const std::function<int(const std::string&)>& count) {
  const std::pair<const std::string*, int> levels[] = {
      {&keys.address, caps.address}, {&keys.network, caps.network}, {&keys.site, caps.site}};
  const char* names[] = {"your address", "your network", "your site"};
  // Goes from narrowest to widest, so a source that is full at several levels is told of the
  // closest one.
  for (size_t i = 0; i < std::size(levels); ++i) {
    const auto& [key, cap] = levels[i];
    if (!key->empty() && count(*key) >= cap) return names[i];
  }
  return nullptr;
}

bool connections::open(const std::shared_ptr<Client>& c) {
  if (static_cast<int>(conns_.size()) >= cfg_.MaxConnections) return false;
  forget(cfg_.Time->Now());
  const sourceKeys keys = keysOf(c->Address());
  conn cs;
  cs.address = keys.address;
  cs.network = keys.network;
  cs.site = keys.site;
  // Only the address key counts connections; network and site records exist just for their join
  // misses.
  ++sourceOf(cs.address).conns;
  conns_[c] = cs;
  return true;
}

// The pointer is into the map: it stays good while other clients come and go, and dies when this
// one is closed or the table is cleared.
conn* connections::find(const std::shared_ptr<Client>& c) {
  const auto it = conns_.find(c);
  return it == conns_.end() ? nullptr : &it->second;
}

std::optional<conn> connections::close(const std::shared_ptr<Client>& c) {
  const auto it = conns_.find(c);
  if (it == conns_.end()) return std::nullopt;
  // Copied out because the erase destroys the record, while its address is still needed below and
  // the caller gets the rest.
  const conn cs = it->second;
  conns_.erase(it);
  source& src = sourceOf(cs.address);
  --src.conns;
  settle(cs.address, src);
  return cs;
}

std::vector<std::shared_ptr<Client>> connections::clients() const {
  std::vector<std::shared_ptr<Client>> out;
  for (const auto& [c, cs] : conns_) out.push_back(c);
  return out;
}

void connections::clear() {
  conns_.clear();
  if (heldBack_ > 0)
    writeLine(fmt::format("{} log lines caused by clients were held back", heldBack_), cfg_.Time->Now());
}

bool connections::joinAllowed(const std::string& key, int cap, TimePoint now) const {
  // Looks the key up without sourceOf, so asking creates no record; an absent key has spent
  // nothing.
  const auto it = sources_.find(key);
  const double spent = it == sources_.end() ? 0 : it->second.joinMisses.spentBy(now, cfg_.JoinMissEvery);
  return spent + 1 <= cap;
}

bool connections::mayJoin(const conn& cs) const {
  // The connection's own count never refills, unlike the shared buckets checked after it.
  if (cs.joinMisses >= cfg_.JoinMissesPerConnection) return false;
  if (cs.address.empty()) return true;
  const TimePoint now = cfg_.Time->Now();
  return joinAllowed(cs.address, cfg_.JoinMissesPerAddress, now) &&
         (cs.network.empty() || joinAllowed(cs.network, cfg_.JoinMissesPerNetwork, now)) &&
         (cs.site.empty() || joinAllowed(cs.site, cfg_.JoinMissesPerSite, now));
}

void connections::missedJoin(conn& cs) {
  ++cs.joinMisses;
  if (cs.address.empty()) return;
  const TimePoint now = cfg_.Time->Now();
  const auto spend = [&](const std::string& key, int cap, const char* usedUp) {
    source& src = sourceOf(key);
    const bool had = src.joinMisses.take(now, cap, cfg_.JoinMissEvery);
    // True when no whole token is left. With a cap of 3, the third quick miss moves spent from 2
    // to 3 and is logged; a fourth fails take, so had is false and the log is not repeated. It is
    // read before settle, which may erase src.
    const bool held = src.joinMisses.spentBy(now, cfg_.JoinMissEvery) + 1 > cap;
    settle(key, src);
    if (had && held) logFrom(cs.address, usedUp);
  };
  spend(cs.address, cfg_.JoinMissesPerAddress,
        "an address has used up its wrong room codes; holding its joins");
  if (!cs.network.empty()) {
    spend(cs.network, cfg_.JoinMissesPerNetwork,
          "a network (IPv4 /24, IPv6 /56) has used up its wrong room codes; holding the joins of its "
          "addresses");
  }
  if (!cs.site.empty()) {
    spend(cs.site, cfg_.JoinMissesPerSite,
          "an IPv6 site (/48) has used up its wrong room codes; holding the joins of its addresses");
  }
}

void connections::sweep() {
  const TimePoint now = cfg_.Time->Now();
  forget(now);
  // Lines held back while nothing has been written for a while: their count is written on its own.
  if (heldBack_ > 0 && now - lastWritten_ >= cfg_.LogLineEvery &&
      serverLines_.take(now, cfg_.LogLinesPerServer, cfg_.LogLineServerEvery)) {
    // The token is taken last in the condition, so the server's log allowance is spent only when
    // there is a count to write.
    writeLine(fmt::format("{} log lines caused by clients were held back", heldBack_), now);
  }
}

void connections::logFrom(const std::string& addr, const std::string& msg) {
  const TimePoint now = cfg_.Time->Now();
  source& src = sourceOf(addr);
  const bool mine = src.logLines.take(now, cfg_.LogLinesPerAddress, cfg_.LogLineEvery);
  settle(addr, src);
  // The address's bucket is tried first, so a flood from one address that has run dry uses up none
  // of the server's shared allowance.
  if (!mine || !serverLines_.take(now, cfg_.LogLinesPerServer, cfg_.LogLineServerEvery)) {
    ++heldBack_;
    return;
  }
  writeLine(heldBack_ > 0 ? fmt::format("{} ({} more lines held back before it)", msg, heldBack_) : msg, now);
}

void connections::writeLine(const std::string& line, TimePoint now) {
  logLine(line);
  // Every caller with a nonzero count has already put it into the line, so resetting here loses
  // none.
  heldBack_ = 0;
  lastWritten_ = now;
}

int connections::ladderWaits(const std::string& addr) const {
  const auto it = sources_.find(addr);
  return it == sources_.end() ? 0 : it->second.ladderWaits;
}

bool connections::ladderBusy(const std::string& addr) const {
  return ladderWaits(addr) >= cfg_.LadderWaitsPerAddress;
}

bool connections::beginLadderWait(const std::string& addr) {
  source& src = sourceOf(addr);
  const bool mayCreate =
      src.newPlayers.take(cfg_.Time->Now(), cfg_.NewPlayersPerAddress, cfg_.NewPlayerEvery);
  // The wait counts even when no new player is allowed. The returned value must come back as
  // tookNew in endLadderWait, or the refund there goes wrong.
  ++src.ladderWaits;
  return mayCreate;
}

void connections::endLadderWait(const std::string& addr, bool tookNew, bool created) {
  // Without this check sourceOf would create a record and its wait count would drop to -1.
  if (!sources_.contains(addr)) return;
  source& src = sourceOf(addr);
  --src.ladderWaits;
  // The new player this hello was allowed was not made (a known key, or it went): it is given back.
  if (tookNew && !created) src.newPlayers.give(cfg_.Time->Now(), cfg_.NewPlayerEvery);
  settle(addr, src);
}

connections::source& connections::sourceOf(const std::string& key) {
  source& src = sources_[key];
  if (src.idle) {
    // The set is ordered by time and key, so the entry can be found only with the idleUntil it was
    // queued under.
    idle_.erase({src.idleUntil, key});
    src.idle = false;
  }
  return src;
}

// An address with nothing open is forgotten once its allowances have filled again; until then it keeps its
// record, so that coming back does not refill them.
void connections::settle(const std::string& key, source& src) {
  // src must come from sourceOf, which has taken it out of idle_; otherwise an older entry could
  // erase it too early. Callers must not touch src afterwards, since it may be gone.
  if (src.conns > 0 || src.ladderWaits > 0) return;
  const TimePoint whole =
      std::max({src.newPlayers.fullAt(cfg_.NewPlayerEvery), src.logLines.fullAt(cfg_.LogLineEvery),
                src.joinMisses.fullAt(cfg_.JoinMissEvery)});
  if (whole <= cfg_.Time->Now()) {
    sources_.erase(key);
    return;
  }
  src.idle = true;
  src.idleUntil = whole;
  idle_.emplace(whole, key);
}

void connections::forget(TimePoint now) {
  while (!idle_.empty() && idle_.begin()->first <= now) {
    // A copy, because the next erase destroys the string that the sources_ lookup still needs.
    const std::string key = idle_.begin()->second;
    idle_.erase(idle_.begin());
    sources_.erase(key);
  }
}

// With 3 spent and a 10 s period, 5 s later 2.5 remain spent, and after 30 s or more 0. A clock
// reading before `at` earns nothing, and a period of zero or less means nothing stays spent.
double connections::allowance::spentBy(TimePoint now, std::chrono::milliseconds every) const {
  if (every.count() <= 0) return 0;
  const double earned = std::chrono::duration<double>(now - at) / every;
  return std::max(0.0, spent - std::max(0.0, earned));
}

bool connections::allowance::take(TimePoint now, int cap, std::chrono::milliseconds every) {
  const double was = spentBy(now, every);
  // A refusal changes neither spent nor at, so repeated attempts do not delay the refill.
  if (was + 1 > cap) return false;
  spent = was + 1;
  at = now;
  return true;
}

void connections::allowance::give(TimePoint now, std::chrono::milliseconds every) {
  spent = std::max(0.0, spentBy(now, every) - 1);
  at = now;
}

grevel::task::TimePoint connections::allowance::fullAt(std::chrono::milliseconds every) const {
  if (spent <= 0 || every.count() <= 0) return at;
  // Rounded up so the bucket is not reported full too soon: 2.5 spent at 10 s each is full 25 s
  // after `at`.
  return at + std::chrono::ceil<grevel::task::Duration>(every * spent);
}

}  // namespace corv::matchserver
