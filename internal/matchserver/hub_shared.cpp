/*
 * Gives the hub's parts their shared plumbing. Randomness flows from secureRandom into randomBelow
 * and newToken, and outgoing lobby messages are encoded in sendTo. Slow work is put in hubLock's
 * list under the lock and run after its release, while ladder work passes a gate that close()
 * shuts for good.
 */
#include "internal/matchserver/hub_shared.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include "internal/matchserver/store.h"

namespace corv::matchserver {

void logLine(const std::string& msg) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  fmt::print(stderr, "{:%Y/%m/%d %H:%M:%S} {}\n", tm, msg);
}

void secureRandom(void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    // A call may be interrupted or fill only part of the buffer, so the loop continues from the
    // bytes already written.
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      logLine("the system's random source failed; stopping");
      std::abort();
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

// n must not be zero. The limit is a multiple of n: for n = 10, UINT64_MAX % 10 is 5, so the top
// six values are redrawn and each remainder stays equally likely.
uint64_t randomBelow(uint64_t n) {
  // Rejection keeps every value equally likely.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  for (;;) {
    uint64_t v = 0;
    secureRandom(&v, sizeof v);
    if (v < limit) return v % n;
  }
}

std::string newToken() {
  uint8_t b[16];
  secureRandom(b, sizeof b);
  std::string out;
  for (const uint8_t x : b) out += fmt::format("{:02x}", x);
  return out;
}

bool sameToken(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

network::LobbyMsg lobbyOp(const char* name) {
  network::LobbyMsg m;
  m.Op = name;
  return m;
}

void sendTo(const std::shared_ptr<Client>& c, const network::LobbyMsg& m) {
  if (c) c->Send(network::EncodeLobbyMsg(m));
}

void sendError(const std::shared_ptr<Client>& c, const std::string& msg) {
  network::LobbyMsg m = lobbyOp("error");
  m.Msg = msg;
  sendTo(c, m);
}

void taskGroup::add() {
  std::scoped_lock lock(mu);
  ++running;
}

void taskGroup::done() {
  std::scoped_lock lock(mu);
  if (--running == 0) idle.notify_all();
}

void taskGroup::wait() {
  std::unique_lock lock(mu);
  idle.wait(lock, [&] { return running == 0; });
}

void hubLock::run(const std::function<void()>& fn) {
  std::vector<std::function<void()>> work;
  {
    std::scoped_lock lock(mu);
    fn();
    // Swapping under mu gives each piece of work to one caller. It runs unlocked, so it may take
    // mu again; fn must not.
    work.swap(after);
  }
  for (auto& w : work) w();
}

std::vector<std::function<void()>> hubLock::takeAfter() {
  std::vector<std::function<void()>> work;
  work.swap(after);
  return work;
}

void ladderAccess::post(std::function<void(Store&)> fn) {
  // The task shares the gate instead of capturing this, so it can outlive this object. Holding the
  // gate's mutex throughout fn makes close() wait, so fn must not call close(). Call post only
  // when open() is true.
  store_->Post([g = gate_, fn = std::move(fn)](Store& st) {
    std::scoped_lock lock(g->mu);
    if (g->live) fn(st);
  });
}

void ladderAccess::close() {
  std::scoped_lock lock(gate_->mu);
  gate_->live = false;
}

}  // namespace corv::matchserver
