#include "internal/matchserver/connections.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace corv::matchserver {

namespace {

// What the limits per address count under: an IPv4 address as it is (also when written as IPv4-mapped
// IPv6), an IPv6 address by its /64 network, which one subscriber holds whole. Empty when unknown.
std::string addressKey(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return address;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  char text[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return inet_ntop(AF_INET, &v4, text, sizeof text) ? std::string(text) : address;
  }
  std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), uint8_t{0});
  return inet_ntop(AF_INET6, &v6, text, sizeof text) ? std::string(text) + "/64" : address;
}

}  // namespace

bool connections::open(const std::shared_ptr<Client>& c) {
  if (static_cast<int>(conns_.size()) >= cfg_.MaxConnections) return false;
  conn cs;
  cs.from = c->Address();
  cs.address = addressKey(cs.from);
  conns_[c] = cs;
  ++sources_[cs.from].conns;
  // Addresses long gone, whose allowances have filled again, are forgotten.
  if (sources_.size() > 2 * static_cast<size_t>(cfg_.MaxConnections)) {
    const Clock::time_point now = Clock::now();
    for (auto it = sources_.begin(); it != sources_.end();) {
      source& src = it->second;
      const bool idle = src.conns == 0 && src.ladderWaits == 0 &&
                        src.newPlayers.full(now, cfg_.NewPlayersPerAddress, cfg_.NewPlayerEvery) &&
                        src.logLines.full(now, cfg_.LogLinesPerAddress, cfg_.LogLineEvery);
      it = idle ? sources_.erase(it) : std::next(it);
    }
  }
  return true;
}

conn* connections::find(const std::shared_ptr<Client>& c) {
  const auto it = conns_.find(c);
  return it == conns_.end() ? nullptr : &it->second;
}

std::optional<conn> connections::close(const std::shared_ptr<Client>& c) {
  const auto it = conns_.find(c);
  if (it == conns_.end()) return std::nullopt;
  const conn cs = it->second;
  conns_.erase(it);
  if (auto src = sources_.find(cs.from); src != sources_.end()) --src->second.conns;
  dropSource(cs.from);
  return cs;
}

std::vector<std::shared_ptr<Client>> connections::clients() const {
  std::vector<std::shared_ptr<Client>> out;
  for (const auto& [c, cs] : conns_) out.push_back(c);
  return out;
}

double connections::missesLeft(const missAllowance& a, grevel::task::TimePoint now) const {
  const double every = std::chrono::duration<double>(cfg_.JoinMissEvery).count();
  const double earned =
      every > 0 ? std::chrono::duration<double>(now - a.at).count() / every : cfg_.JoinMissesPerAddress;
  return std::min<double>(cfg_.JoinMissesPerAddress, a.left + earned);
}

bool connections::mayJoin(const conn& cs) const {
  if (cs.joinMisses >= cfg_.JoinMissesPerConnection) return false;
  const auto it = joinMisses_.find(cs.address);
  return it == joinMisses_.end() || missesLeft(it->second, cfg_.Time->Now()) >= 1;
}

void connections::missedJoin(conn& cs) {
  ++cs.joinMisses;
  if (cs.address.empty()) return;
  const grevel::task::TimePoint now = cfg_.Time->Now();
  const missAllowance full{static_cast<double>(cfg_.JoinMissesPerAddress), now};
  missAllowance& a = joinMisses_.try_emplace(cs.address, full).first->second;
  const double before = missesLeft(a, now);
  a.left = before - 1;
  a.at = now;
  if (before >= 1 && a.left < 1) logLine("an address has used up its wrong room codes; holding its joins");
}

void connections::forgetMisses() {
  if (joinMisses_.empty()) return;
  const grevel::task::TimePoint t = cfg_.Time->Now();
  std::erase_if(joinMisses_,
                [&](const auto& kv) { return missesLeft(kv.second, t) >= cfg_.JoinMissesPerAddress; });
}

void connections::logFrom(const std::string& addr, const std::string& msg) {
  source& src = sources_[addr];
  if (!src.logLines.take(Clock::now(), cfg_.LogLinesPerAddress, cfg_.LogLineEvery)) {
    ++src.heldBack;
    return;
  }
  if (src.heldBack > 0) {
    logLine(fmt::format("{} ({} more lines from the same address held back)", msg, src.heldBack));
    src.heldBack = 0;
    return;
  }
  logLine(msg);
}

bool connections::ladderBusy(const std::string& addr) {
  return sources_[addr].ladderWaits >= cfg_.LadderWaitsPerAddress;
}

bool connections::beginLadderWait(const std::string& addr) {
  source& src = sources_[addr];
  const bool mayCreate = src.newPlayers.take(Clock::now(), cfg_.NewPlayersPerAddress, cfg_.NewPlayerEvery);
  ++src.ladderWaits;
  return mayCreate;
}

void connections::endLadderWait(const std::string& addr, bool tookNew, bool created) {
  const auto it = sources_.find(addr);
  if (it == sources_.end()) return;
  --it->second.ladderWaits;
  // The new player this hello was allowed was not made (a known key, or it went): it is given back.
  if (tookNew && !created) it->second.newPlayers.give(cfg_.NewPlayersPerAddress);
  dropSource(addr);
}

// Forgets an address with nothing open and nothing spent; one that has spent some keeps its record, so
// that coming back does not refill its allowances.
void connections::dropSource(const std::string& addr) {
  const auto it = sources_.find(addr);
  if (it == sources_.end()) return;
  source& src = it->second;
  const Clock::time_point now = Clock::now();
  if (src.conns <= 0 && src.ladderWaits <= 0 && src.heldBack == 0 &&
      src.newPlayers.full(now, cfg_.NewPlayersPerAddress, cfg_.NewPlayerEvery) &&
      src.logLines.full(now, cfg_.LogLinesPerAddress, cfg_.LogLineEvery)) {
    sources_.erase(it);
  }
}

bool connections::allowance::take(Clock::time_point now, int cap, std::chrono::milliseconds every) {
  (void)full(now, cap, every);
  if (tokens < 1) return false;
  tokens -= 1;
  return true;
}

void connections::allowance::give(int cap) { tokens = std::min<double>(cap, tokens + 1); }

bool connections::allowance::full(Clock::time_point now, int cap, std::chrono::milliseconds every) {
  if (tokens < 0) {
    tokens = cap;
  } else if (every.count() > 0 && now > at) {
    tokens = std::min<double>(cap, tokens + std::chrono::duration<double>(now - at) / every);
  }
  at = now;
  return tokens >= cap;
}

}  // namespace corv::matchserver
