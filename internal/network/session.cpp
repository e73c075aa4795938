// The match-server session: one WebSocket at a time (the transport's), a reader task per connection, a
// supervising task, and at most one game-link attempt at a time.
//
// Callers wait on each connection's operations with their time-out; no network operation runs under mu.
#include <arpa/inet.h>

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "base/quote.h"
#include "grevel/task/pool.h"
#include "grevel/task/wait.h"
#include "internal/network/session.h"
#include "internal/transport/client.h"
#include "internal/transport/url.h"

namespace corv::network {

using grevel::task::Context;
using grevel::task::Signal;

namespace {

const base::Error& refusalSentinel() {
  static const base::Error e("refused by the match server");
  return e;
}

base::Error refusal(const std::string& msg) { return base::Error(msg, refusalSentinel()); }

// The shortest wait before offering again after a "retry", so that no server can make the game offer in a
// tight loop.
constexpr std::chrono::milliseconds kRetryAtLeast{50};

struct wsTarget {
  bool tls = false;
  transport::Target to;
};

// The lobby's address: ws:// or wss://, no user name, a host and a port that can be dialled.
base::Result<wsTarget> lobbyTarget(const std::string& url) {
  wsTarget t;
  if (url.rfind("wss://", 0) == 0) {
    t.tls = true;
  } else if (url.rfind("ws://", 0) != 0) {
    return base::Error("the server address must start with ws:// or wss://");
  }
  auto u = transport::ParseURL(url);
  if (!u.ok()) {
    const base::Error& e = u.error();
    if (e.Is(transport::UnclosedBracket())) return base::Error("the server address has an unclosed [");
    if (e.Is(transport::JunkAfterHost())) return base::Error("the server address has junk after its host");
    if (e.Is(transport::BadPort())) return base::Error("the server address has a bad port");
    return base::Wrap(e, "the server address");
  }
  if (u->HasUser) return base::Error("the server address must not carry a user name");
  auto hp = transport::SplitHostPort(*u, t.tls ? "443" : "80");
  if (!hp.ok()) {
    if (hp.error().Is(transport::NoHost())) return base::Error("the server address has no host");
    return base::Error("the server address has a bad port");
  }
  t.to.Host = hp->Host;
  t.to.Port = hp->Port;
  const bool v6 = hp->Host.find(':') != std::string::npos;
  t.to.HostHeader = (v6 ? "[" + hp->Host + "]" : hp->Host) + ":" + hp->Port;
  t.to.Path = u->Path.empty() ? "/" : u->Path;
  if (u->HasQuery) t.to.Path += "?" + u->Query;
  return t;
}

bool loopbackHost(const std::string& host) {
  std::string h = host;
  std::transform(h.begin(), h.end(), h.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  if (h == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

base::Error unreachable(const std::string& url, const base::Error& err) {
  // Neither ending fits a certificate that fails its check: the server answered, and it is not down.
  if (err.Is(transport::Untrusted())) {
    return base::Error(fmt::format("cannot reach the match server at {} ({})", url, err.Message()), err);
  }
  const bool local =
      url.find("://localhost") != std::string::npos || url.find("://127.0.0.1") != std::string::npos;
  return base::Error(
      fmt::format("cannot reach the match server at {} ({}){}", url, err.Message(),
                  local ? " — this build has no online server set; enter one under Name & Server"
                        : " — the server may be down; try again shortly"),
      err);
}

}  // namespace

bool IsRefusal(const base::Error& e) { return e.Is(refusalSentinel()); }

std::vector<WebRTCServer> WebRTCServers(const std::vector<ICEServer>& ice) {
  std::vector<WebRTCServer> out;
  for (const auto& s : ice) out.push_back(WebRTCServer{s.URLs, s.Username, s.Credential});
  return out;
}

// ---- the session ----

struct Session::impl {
  Session* self;
  std::string url;
  wsTarget target;
  Dialer dialer;
  Context ctx = Context::Background();
  grevel::task::CancelFunc cancel;
  LobbyMsg hello;

  mutable std::mutex mu;
  std::shared_ptr<transport::WebSocket> cur;  // guarded by mu
  std::string token;                          // guarded by mu
  std::vector<ICEServer> ice;                 // guarded by mu
  network::Lobby lobby;                       // guarded by mu
  bool peering = false;                       // guarded by mu
  std::string lostStatus;  // guarded by mu: the Status shown since the connection was lost, until it is back
  std::string lostReason;  // guarded by mu: the server's last word on why, since the connection was lost
  // When the last link attempt succeeded (guarded by mu): a new link is given the views' full grace
  // before it is judged stale, however long the old one went without.
  std::chrono::steady_clock::time_point linkedAt{};
  std::condition_variable peeringDone;  // notified, under mu, when a link attempt ends

  // The answers queue, capacity 1, and the server's "retry" in its place (the time to wait before offering
  // again).
  std::mutex ansMu;
  std::optional<std::string> answer;
  std::optional<std::chrono::milliseconds> retry;
  Signal answerReady;

  const SessionTimeouts& T() const { return dialer.Timeouts; }

  base::Result<void> connect(const Context& c, LobbyMsg msg, const std::weak_ptr<Session>& weak);
  void receive(const LobbyMsg& m);  // mu held
  void resetMatchLocked();
  base::Result<void> send(const LobbyMsg& m);
  base::Result<std::string> signal(const Context& c, const std::string& offer);
  void dropConn(const char* reason);
  // Shows that the connection to the server was lost, with the server's reason when it gave one (mu held).
  void lost(const base::Error& why);

  static void startReader(std::weak_ptr<Session> weak, std::shared_ptr<transport::WebSocket> c, Context ctx);
  static void supervise(std::weak_ptr<Session> weak, Context ctx, grevel::task::Duration tick,
                        const grevel::task::TimeSource* clock);
  static void peerAttempt(std::shared_ptr<Session> s);
  static base::Result<std::shared_ptr<Session>> dial(const Dialer& dialer, const Context& ctx,
                                                     const std::string& rawURL, LobbyMsg hello);
};

base::Result<void> Session::impl::connect(const Context& parent, LobbyMsg msg,
                                          const std::weak_ptr<Session>& weak) {
  auto [c, cancelTimeout] = grevel::task::WithTimeout(parent, T().Hello);
  struct guard {
    grevel::task::CancelFunc f;
    ~guard() { f(); }
  } g{cancelTimeout};
  std::optional<transport::Trust> trust;
  if (target.tls) {
    auto loaded = transport::Trust::Load(dialer.ExtraAuthorities);
    if (!loaded.ok()) return loaded.error();
    trust = std::move(*loaded);
  }
  auto ws = transport::WebSocket::New(trust ? &*trust : nullptr);
  if (auto ok = ws->Dial(target.to, c, T().Hello, T().ReadLimit); !ok.ok()) {
    ws->Close(1000, "");
    return unreachable(url, ok.error());
  }
  msg.Version = 4;
  if (auto ok = ws->Write(EncodeLobbyMsg(msg), c, T().Write); !ok.ok()) {
    ws->Close(1000, "");
    return ok.error();
  }
  auto text = ws->Read(c);
  if (!text.ok()) {
    ws->Close(1000, "");
    if (text.error().Is(transport::ClosedByServer()))
      return base::Wrap(text.error(), "the server closed the connection");
    return base::Wrap(text.error(), "no answer from the server");
  }
  auto reply = DecodeLobbyMsg(*text);
  if (!reply.ok()) {
    ws->Close(1000, "");
    return base::Wrap(reply.error(), "no answer from the server");
  }
  if (reply->Op == "error" || reply->Op == "kicked") {
    ws->Close(1000, "");
    return refusal(reply->Msg);
  }
  if (reply->Op != "joined" && reply->Op != "queued") {
    ws->Close(1000, "");
    return base::Errorf("unexpected reply {}", base::Quote(reply->Op));
  }
  {
    std::scoped_lock lock(mu);
    cur = ws;
    // What was said about the connection lost no longer holds.
    if (!lostStatus.empty() && lobby.Status == lostStatus) lobby.Status.clear();
    lostStatus.clear();
    lostReason.clear();
    receive(*reply);
  }
  startReader(weak, ws, ctx);
  return base::Ok();
}

void Session::impl::resetMatchLocked() {
  token.clear();
  lobby.Code.clear();
  lobby.Seats.clear();
  lobby.Match = MatchStart{};
  lobby.StartsAt = {};
  lobby.Link.clear();
  lobby.Started = false;
  lobby.Linked = false;
  lobby.Online = false;
  self->Client->Reset();
}

void Session::impl::receive(const LobbyMsg& m) {
  auto& l = lobby;
  if (m.Op == "joined") {
    token = m.Token;
    l.Code = m.Code;
    l.Slot = m.Slot;
    l.Host = m.Host;
    l.Ranked = m.Ranked;
    l.Searching = false;
    if (m.Profile) l.Profile = m.Profile;
    if (!m.ICE.empty()) ice = m.ICE;
  } else if (m.Op == "queued") {
    l.Ranked = true;
    l.Searching = true;
    if (m.Queue) l.Queue = *m.Queue;
    if (m.Profile) l.Profile = m.Profile;
  } else if (m.Op == "error") {
    l.Err = m.Msg;
    ++l.Refusals;
  } else if (m.Op == "kicked") {
    l.Ended = true;
    l.Searching = false;
    l.Err = m.Msg;
  } else if (m.Op == "lobby") {
    l.Seats = m.Seats;
  } else if (m.Op == "status") {
    l.Status = m.Msg;
  } else if (m.Op == "match") {
    if (!m.Match) return;
    if (!m.ICE.empty()) ice = m.ICE;
    l.Started = true;
    l.Match = *m.Match;
    self->Client->StartMirror(*m.Match);
  } else if (m.Op == "answer") {
    std::scoped_lock lock(ansMu);
    if (!answer && !retry) {
      answer = m.SDP;
      answerReady.Close();
    }
  } else if (m.Op == "retry") {
    std::scoped_lock lock(ansMu);
    if (!answer && !retry) {
      retry = std::chrono::milliseconds(std::max(0, m.Ms));
      answerReady.Close();
    }
  } else if (m.Op == "countdown") {
    l.Linked = true;
    l.StartsAt = std::chrono::steady_clock::now() + std::chrono::seconds(m.Seconds);
    l.Link.clear();
    if (m.Seconds > 0) l.Status = fmt::format("Both players connected — the match begins in {} s", m.Seconds);
  } else if (m.Op == "cancelled") {
    resetMatchLocked();
    if (m.Requeue && hello.Op == "queue") {
      l.Searching = true;
      l.Status = m.Msg;
    } else {
      l.Ended = true;
      l.Err = m.Msg;
    }
  } else if (m.Op == "over") {
    l.Over = true;
    l.Winner = m.Winner;
    l.Rated = m.Rated;
    l.Draw = m.Draw;
  }
}

base::Result<void> Session::impl::send(const LobbyMsg& m) {
  std::shared_ptr<transport::WebSocket> c;
  {
    std::scoped_lock lock(mu);
    c = cur;
  }
  if (!c) return base::Error("not connected to the server");
  return c->Write(EncodeLobbyMsg(m), ctx, T().Write);
}

base::Result<std::string> Session::impl::signal(const Context& c, const std::string& offer) {
  for (;;) {
    Signal ready;
    {
      std::scoped_lock lock(ansMu);
      answer.reset();  // a stale answer from an earlier attempt
      retry.reset();
      answerReady = Signal();
      ready = answerReady;
    }
    LobbyMsg m;
    m.Op = "offer";
    m.SDP = offer;
    if (auto ok = send(m); !ok.ok()) return ok.error();
    grevel::task::WaitAny({c.Done(), ready}, T().Answer);
    std::optional<std::chrono::milliseconds> again;
    {
      std::scoped_lock lock(ansMu);
      if (answer) {
        std::string a = std::move(*answer);
        answer.reset();
        return a;
      }
      again = std::exchange(retry, std::nullopt);
    }
    if (auto err = c.Err(); !err.ok()) return err.error();
    if (!again) return base::Error("the server did not answer");
    // The server takes one offer in a while and said when the next is welcome (an offer right after a
    // link that failed fast). Never sooner than kRetryAtLeast, never longer than an answer is waited for.
    grevel::task::WaitAny({c.Done()},
                          std::clamp<std::chrono::milliseconds>(*again, kRetryAtLeast, T().Answer));
    if (auto err = c.Err(); !err.ok()) return err.error();
  }
}

void Session::impl::lost(const base::Error& why) {
  // The server's reason is the message of the error that wraps the transport's sentinel.
  std::string reason;
  for (const base::Error* at = &why; at && at->Cause() && reason.empty(); at = at->Cause()) {
    if (*at->Cause() == transport::ClosedByServer()) reason = at->Message();
  }
  // A retry that fails without a word from the server (a refused dial while it restarts) keeps the reason
  // the server gave, so that the player still reads why until the connection is back.
  if (reason.empty()) {
    reason = lostReason;
  } else {
    lostReason = reason;
  }
  lobby.Status = reason.empty() ? "Connection to the server lost — retrying…"
                                : fmt::format("Connection to the server lost ({}) — retrying…", reason);
  lostStatus = lobby.Status;
}

void Session::impl::dropConn(const char* reason) {
  std::shared_ptr<transport::WebSocket> c;
  {
    std::scoped_lock lock(mu);
    c = std::exchange(cur, nullptr);
  }
  if (c) c->Close(1000, reason);
  self->Client->Close();
}

void Session::impl::startReader(std::weak_ptr<Session> weak, std::shared_ptr<transport::WebSocket> c,
                                Context ctx) {
  grevel::task::Go([weak, c, ctx] {
    for (;;) {
      auto text = c->Read(ctx);
      auto s = weak.lock();
      if (!s) return;
      auto* d = s->d_.get();
      base::Result<LobbyMsg> m = text.ok() ? DecodeLobbyMsg(*text) : base::Result<LobbyMsg>(text.error());
      std::scoped_lock lock(d->mu);
      if (d->cur != c) return;  // replaced: a late reader changes nothing
      if (!m.ok()) {
        // A lost connection, or a malformed message, which ends the connection the same way. When the
        // server said why it closed it, the player is told while the game reconnects.
        d->cur = nullptr;
        if (m.error().Is(transport::ClosedByServer())) d->lost(m.error());
        grevel::task::Go([c] { c->Close(1000, ""); });
        return;
      }
      d->receive(*m);
    }
  });
}

// ---- supervision and the game link ----

void Session::impl::supervise(std::weak_ptr<Session> weak, Context ctx, grevel::task::Duration tick,
                              const grevel::task::TimeSource* clock) {
  grevel::task::Go([weak, ctx, tick, clock] {
    // Pauses for d on the supervisor's clock; true once the session's context has ended.
    auto pause = [&](grevel::task::Duration d) {
      grevel::task::BlockingScope blocking;
      clock->SleepUntil(clock->Now() + d, ctx.Done());
      return ctx.Done().IsClosed();
    };
    for (;;) {
      if (pause(tick)) return;
      auto s = weak.lock();
      if (!s) return;
      auto* d = s->d_.get();
      std::string code, token;
      bool connected, started, over, peering, ended;
      std::chrono::steady_clock::time_point linkedAt;
      {
        std::scoped_lock lock(d->mu);
        code = d->lobby.Code;
        token = d->token;
        connected = d->cur != nullptr;
        started = d->lobby.Started;
        over = d->lobby.Over;
        peering = d->peering;
        ended = d->lobby.Ended;
        linkedAt = d->linkedAt;
      }
      if (ended) {
        d->dropConn("ended");
        return;
      }
      if (over) continue;
      if (!connected) {
        LobbyMsg m = d->hello;
        if (!code.empty()) {
          m = LobbyMsg{};
          m.Op = "rejoin";
          m.Code = code;
          m.Token = token;
          m.Name = d->hello.Name;
          m.Key = d->hello.Key;
        }
        auto ok = d->connect(d->ctx, m, weak);
        if (!ok.ok()) {
          std::scoped_lock lock(d->mu);
          if (IsRefusal(ok.error())) {
            d->lobby.Ended = true;
            d->lobby.Searching = false;
            d->lobby.Err = ok.error().Message();
            continue;
          }
          d->lost(ok.error());
        }
        if (!ok.ok()) {
          const auto retry = d->T().Retry;
          s.reset();  // the pause holds no share of the session
          if (pause(retry)) return;
        }
        continue;
      }
      if (started && !peering) {
        const auto stale = d->T().StaleViews;
        const bool fresh =
            s->Client->SinceLastView() < stale || std::chrono::steady_clock::now() - linkedAt < stale;
        if (s->Client->PeerHealthy() && fresh) continue;
        {
          std::scoped_lock lock(d->mu);
          if (ctx.Done().IsClosed())
            return;  // closed meanwhile: Close waits only for attempts begun before it
          d->peering = true;
        }
        peerAttempt(s);
      }
    }
  });
}

void Session::impl::peerAttempt(std::shared_ptr<Session> s) {
  grevel::task::Go([s] {
    auto* d = s->d_.get();
    std::vector<ICEServer> ice;
    {
      std::scoped_lock lock(d->mu);
      ice = d->ice;
      if (!d->lobby.Linked) d->lobby.Link = "Connecting to the game server…";
    }
    auto [c, cancel] = grevel::task::WithTimeout(d->ctx, d->T().Link);
    const auto start = std::chrono::steady_clock::now();
    auto ok = s->Client->ConnectPeer(c, WebRTCServers(ice), [d](const Context& cc, const std::string& offer) {
      return d->signal(cc, offer);
    });
    {
      std::scoped_lock lock(d->mu);
      d->lobby.Online = ok.ok();
      if (ok.ok()) d->linkedAt = std::chrono::steady_clock::now();
      if (!ok.ok()) {
        d->lobby.Link = "Game connection failed, retrying: " + ok.error().Message();
        if (d->lobby.Linked) d->lobby.Status = "Game connection failed: " + ok.error().Message();
      } else if (!d->lobby.Linked) {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        d->lobby.Link = fmt::format("Connected in {:.1f} s — waiting for your opponent…", secs);
      }
    }
    cancel();
    std::scoped_lock lock(d->mu);
    d->peering = false;
    d->peeringDone.notify_all();
  });
}

Session::Session(std::string url, Dialer dialer)
    : Client(std::make_shared<GameClient>(dialer.WebRTC)), d_(std::make_unique<impl>()) {
  d_->self = this;
  d_->url = std::move(url);
  d_->dialer = std::move(dialer);
  auto [c, cancel] = grevel::task::WithCancel(Context::Background());
  d_->ctx = c;
  d_->cancel = cancel;
  d_->lobby.Winner = -1;
}

Session::~Session() { Close(); }

network::Lobby Session::Lobby() const {
  network::Lobby l;
  {
    std::scoped_lock lock(d_->mu);
    l = d_->lobby;
    l.Online = l.Online && Client->PeerHealthy();
  }
  return l;
}

base::Result<void> Session::SetRace(int race) {
  LobbyMsg m;
  m.Op = "race";
  m.Race = race;
  return d_->send(m);
}

base::Result<void> Session::SetReady(bool ready) {
  LobbyMsg m;
  m.Op = "ready";
  m.Ready = ready;
  return d_->send(m);
}

base::Result<void> Session::Start(bool) {
  LobbyMsg m;
  m.Op = "start";
  return d_->send(m);
}

base::Result<void> Session::StartVsBots(int difficulty) {
  LobbyMsg m;
  m.Op = "start";
  m.Bots = true;
  m.Difficulty = difficulty;
  return d_->send(m);
}

void Session::Leave() {
  LobbyMsg m;
  m.Op = "leave";
  (void)d_->send(m);
  Close();
}

void Session::Close() {
  d_->cancel();
  d_->dropConn("bye");
  // A link attempt still building its stack (keys, certificates) must not outlive the caller: a process
  // that exits under it tears the crypto library down beneath it. The attempt sees the cancelled context
  // and the closed client and ends; a stuck stack is waited for at most one attempt's time-out. (A session
  // whose last share is dropped by the attempt itself has no attempt left to wait for.)
  std::unique_lock lock(d_->mu);
  d_->peeringDone.wait_for(lock, d_->T().Link, [&] { return !d_->peering; });
}

base::Result<std::shared_ptr<Session>> Dialer::Join(const Context& ctx, const std::string& url, int race,
                                                    const std::string& code) const {
  LobbyMsg m;
  m.Op = "join";
  const auto b = code.find_first_not_of(" \t\r\n\v\f");
  const auto e = code.find_last_not_of(" \t\r\n\v\f");
  m.Code = b == std::string::npos ? "" : code.substr(b, e - b + 1);
  m.Race = race;
  return Session::impl::dial(*this, ctx, url, m);
}

base::Result<std::shared_ptr<Session>> Dialer::Queue(const Context& ctx, const std::string& url,
                                                     int race) const {
  LobbyMsg m;
  m.Op = "queue";
  m.Race = race;
  return Session::impl::dial(*this, ctx, url, m);
}

base::Result<std::shared_ptr<Session>> Dialer::Host(const Context& ctx, const std::string& url,
                                                    int race) const {
  LobbyMsg m;
  m.Op = "host";
  m.Race = race;
  return Session::impl::dial(*this, ctx, url, m);
}

base::Result<std::shared_ptr<Session>> Session::impl::dial(const Dialer& dialer, const Context& ctx,
                                                           const std::string& rawURL, LobbyMsg hello) {
  const std::string url = rawURL.empty() ? DefaultServerURL : rawURL;
  auto target = lobbyTarget(url);
  if (!target.ok()) return target.error();
  // The hello carries the player's key and the room token: never over plain text to another machine.
  if (!target->tls && !loopbackHost(target->to.Host)) {
    return base::Errorf("refusing to send the player key unencrypted to {}: use a wss:// address", url);
  }
  std::shared_ptr<Session> s(new Session(url, dialer));
  auto* d = s->d_.get();
  d->target = *target;
  hello.Name = dialer.As.Name;
  hello.Key = dialer.As.Key;
  d->hello = hello;
  if (auto ok = d->connect(ctx, hello, s); !ok.ok()) {
    d->cancel();
    s->Client->Close();
    return ok.error();
  }
  supervise(s, d->ctx, d->T().Supervise, d->T().Clock ? d->T().Clock : &grevel::task::SystemTime());
  return s;
}

}  // namespace corv::network
