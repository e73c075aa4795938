// corvalinth-server: the match server. The lobby, private rooms, the ranked queue, the game host of online
// matches and the ladder.
//
//   corvalinth-server [--listen 127.0.0.1:7420] [--cert FILE --key FILE] [--ice URL]... [--db URL]
//                     [--max-rooms N] [--link-wait TIME] ...
//
// It listens on loopback unless told otherwise, on the port of the game's built-in server address.
// With a certificate and key it speaks wss. Each --ice adds a STUN or TURN server for the game links.
// --db names the ladder's database: sqlite:<path> (the default, sqlite:corvalinth-ladder.db) or a
// postgresql:// address shared by several instances. Every limit of the server is a flag of its own
// (--help lists them with their defaults).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "internal/matchserver/server.h"
#include "internal/matchserver/store.h"
#include "internal/network/session.h"

namespace {

using corv::matchserver::ListenOptions;
using corv::matchserver::ServerOptions;

// The port of the built-in server address ("ws://host:port/ws").
uint16_t defaultPort() {
  const std::string_view url = corv::network::DefaultServerURL;
  const size_t hostAt = url.find("://") + 3;
  const size_t colon = url.find(':', hostAt);
  const size_t slash = url.find('/', hostAt);
  return static_cast<uint16_t>(std::stoi(std::string(url.substr(colon + 1, slash - colon - 1))));
}

int usage(const std::string& why, const ServerOptions& defaults) {
  if (!why.empty()) fmt::print(stderr, "corvalinth-server: {}\n", why);
  fmt::print(stderr,
             "usage: corvalinth-server [--listen HOST:PORT] [--cert FILE --key FILE] [--ice URL]... "
             "[--db sqlite:PATH|postgresql://...] [--LIMIT VALUE]...\n");
  if (why.empty())
    fmt::print(stderr, "limits (per address: an IPv4 address or an IPv6 /64):\n{}",
               corv::matchserver::LimitHelp(defaults));
  return 2;
}

bool parseListen(std::string_view s, ListenOptions& o) {
  const size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(s.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string_view port = s.substr(colon + 1);
  if (host.empty() || port.empty() || port.size() > 5) return false;
  unsigned v = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return false;
  o.Host = host;
  o.Port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions o;
  ListenOptions& opts = o.Listen;
  opts.Port = defaultPort();
  const ServerOptions defaults = o;
  std::string db = "sqlite:corvalinth-ladder.db";
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") return usage("", defaults);
    if (!hasValue) return usage(fmt::format("{} needs a value", a), defaults);
    const std::string v = argv[++i];
    if (a == "--listen") {
      if (!parseListen(v, opts)) return usage(fmt::format("--listen takes HOST:PORT, not {}", v), defaults);
    } else if (a == "--cert") {
      opts.CertFile = v;
    } else if (a == "--key") {
      opts.KeyFile = v;
    } else if (a == "--db") {
      db = v;
    } else if (a == "--ice") {
      o.Hub.ICE.push_back(corv::network::ICEServer{{v}, "", ""});
    } else {
      const auto& flags = corv::matchserver::LimitFlags();
      const auto f = std::find_if(flags.begin(), flags.end(), [&](const auto& f) { return f.Name == a; });
      if (f == flags.end()) return usage(fmt::format("unknown option {}", a), defaults);
      if (!f->Set(o, v)) {
        const bool count = f->Value(defaults).back() <= '9';
        return usage(fmt::format("{} takes {}, not {}", a,
                                 count ? "a whole number" : "a time such as 500ms, 30s or 2m", v),
                     defaults);
      }
    }
  }

  if (opts.Threads < 1) return usage("--threads takes at least 1", defaults);

  // The signals that end the server are taken by sigwait below, on this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // The address may carry a password: it is never printed.
  auto store = corv::matchserver::Store::Open(db);
  if (!store.ok()) {
    fmt::print(stderr, "corvalinth-server: cannot open the ladder's database: {}\n", store.error().Message());
    return 1;
  }
  std::shared_ptr<corv::matchserver::Store> ladder = std::move(*store);
  o.Hub.Ladder = ladder;
  const bool tls = !opts.CertFile.empty();
  const bool v6 = opts.Host.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + opts.Host + "]" : opts.Host;
  auto server = corv::matchserver::Server::Start(std::move(o));
  if (!server.ok()) {
    fmt::print(stderr, "corvalinth-server: {}\n", server.error().Message());
    ladder->Close();
    return 1;
  }
  const std::string& note = (*server)->LimitNote();
  fmt::print(stderr, "corvalinth-server: the lobby is at {}://{}:{}/ws{}{}\n", tls ? "wss" : "ws", host,
             (*server)->Port(), note.empty() ? "" : "; ", note);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  fmt::print(stderr, "corvalinth-server: stopping\n");
  (*server)->Stop();
  ladder->Close();
  return 0;
}
