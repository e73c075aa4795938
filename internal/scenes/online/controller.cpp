/*
 * Runs the online screen's state: button actions come in through Do, slow work goes to tasks, and
 * results are filed under mu_ for State to copy. A successful dial installs sess_ with a send
 * queue of its own; State then reads that session's lobby and keeps it, closes an ended session,
 * or moves a started one to started_ for TakeStarted. gen_ tells a current connection attempt from
 * one given up. The private helpers that need mu_ lock it themselves, so they are called with it
 * free.
 */
#include "internal/scenes/online/controller.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <random>
#include <utility>

#include "base/random.h"
#include "grevel/task/pool.h"
#include "internal/scenes/handover/handover.h"
#include "internal/scenes/online/panels.h"

namespace corv::online {

namespace {

using grevel::task::Context;

constexpr int kLadderLimit = 100;  // entries asked for

// Blanks trimmed from both ends (ASCII white space).
std::string trimmed(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  // [b, e) is the part kept; a text of blanks alone ends with b == e and gives an empty string.
  size_t b = 0;
  size_t e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The program's session behind the controller's seam.
class netSession final : public LobbySession {
 public:
  explicit netSession(std::shared_ptr<network::Session> s) : s_(std::move(s)) {}
  network::Lobby Lobby() const override { return s_->Lobby(); }
  base::Result<void> SetRace(int race) override { return s_->SetRace(race); }
  base::Result<void> SetReady(bool ready) override { return s_->SetReady(ready); }
  base::Result<void> Start() override { return s_->Start(false); }
  base::Result<void> StartVsBots(int difficulty) override { return s_->StartVsBots(difficulty); }
  void Leave() override { s_->Leave(); }
  void Close() override { s_->Close(); }
  std::shared_ptr<network::Session> Net() const override { return s_; }

 private:
  std::shared_ptr<network::Session> s_;
};

base::Result<std::shared_ptr<LobbySession>> wrap(base::Result<std::shared_ptr<network::Session>> r) {
  // Errors pass through unchanged. A null session without an error stays null, and dial then ends
  // the attempt without opening anything.
  if (!r) return r.error();
  return sessionFor(std::move(r).value());
}

// The shared generator of resolveRace.
struct raceSource {
  std::mutex mu;
  base::Random rng = base::Random::RaceChoice(std::random_device{}());
};

raceSource& races() {
  // Not deleted on purpose: no static destructor can take the generator from a late caller.
  static raceSource* s = new raceSource;  // lives for the whole process
  return *s;
}

}  // namespace

std::string_view String(Page p) {
  switch (p) {
    case PageRanked:
      return "Ranked Quick Match";
    case PageCustom:
      return "Custom Game";
    case PageLadder:
      return "Ladder";
    case PageProfile:
      return "My Profile";
    default:
      return "Name & Server";
  }
}

network::Lobby emptyLobby() {
  network::Lobby l;
  l.Winner = -1;
  return l;
}

std::shared_ptr<LobbySession> sessionFor(std::shared_ptr<network::Session> s) {
  if (!s) return nullptr;
  return std::make_shared<netSession>(std::move(s));
}

Dials networkDials() {
  Dials d;
  d.Queue = [](const Context& ctx, const network::Dialer& dialer, const std::string& server, int race) {
    return wrap(dialer.Queue(ctx, server, race));
  };
  d.Host = [](const Context& ctx, const network::Dialer& dialer, const std::string& server, int race) {
    return wrap(dialer.Host(ctx, server, race));
  };
  d.Join = [](std::string code) -> dialFunc {
    // The code moves into the returned function, so it stays alive for the task that dials later.
    return
        [code = std::move(code)](const Context& ctx, const network::Dialer& dialer, const std::string& server,
                                 int race) { return wrap(dialer.Join(ctx, server, race, code)); };
  };
  return d;
}

int resolveRace(int race) {
  if (race != RaceRandom) return race;
  raceSource& s = races();
  // Nothing else is locked while this mutex is held, so dial can call here under the controller's
  // mutex without a lock cycle.
  std::scoped_lock lock(s.mu);
  return static_cast<int>(s.rng.Below(3));
}

void seedRaces(uint64_t seed) {
  raceSource& s = races();
  std::scoped_lock lock(s.mu);
  s.rng = base::Random::RaceChoice(seed);
}

ai::Difficulty nextLevel(ai::Difficulty level) {
  const auto& order = ai::DifficultyOrder;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == level) return order[(i + 1) % order.size()];
  }
  return ai::DifficultyMedium;
}

// ---- the controller ----

// The lobby messages of one session, sent one after another by at most one task at a time. Once the
// session is left or has ended the queue is closed: what waits is dropped and failures are not shown.
struct Controller::sendQueue {
  // The queue holds its own reference, so a drain can finish after the controller has handed the
  // session on or dropped it.
  std::shared_ptr<LobbySession> session;
  std::mutex mu;
  std::deque<std::function<base::Result<void>(LobbySession&)>> waiting;
  // True from the send that starts a task until drain finds nothing left. It changes under mu
  // together with `waiting`; that is what keeps it to one task.
  bool draining = false;
  // Atomic because State and leave set it without taking the queue's mu, while drain may be in the
  // middle of a message.
  std::atomic<bool> closed{false};
};

std::shared_ptr<Controller> NewController(State initial, std::string key, network::Dialer dialer,
                                          std::shared_ptr<API> api, Dials dials) {
  // The tasks use shared_from_this, which needs a shared_ptr owner; creating the controller here
  // provides one.
  return std::make_shared<Controller>(Controller::token{}, std::move(initial), std::move(key),
                                      std::move(dialer), std::move(api), std::move(dials));
}

Controller::Controller(token, online::State initial, std::string key, network::Dialer dialer,
                       std::shared_ptr<API> api, Dials dials)
    : st_(std::move(initial)),
      key_(std::move(key)),
      dialer_(std::move(dialer)),
      api_(std::move(api)),
      dials_(std::move(dials)) {}

online::State Controller::State() {
  std::shared_ptr<LobbySession> ended;
  online::State copy;
  {
    std::scoped_lock lock(mu_);
    if (sess_) {
      // The session's own lock is taken under mu_ here, so session code must not call back into
      // the controller while holding it.
      network::Lobby lobby = sess_->Lobby();
      if (lobby.Profile) {
        st_.Profile = *lobby.Profile;
        // An empty tag does not wipe one already known; RefreshProfile needs it.
        if (!lobby.Profile->Tag.empty()) st_.Tag = lobby.Profile->Tag;
      }
      // A lobby error shows until an action; then only a new one does: another text, or the server's
      // refusal again (the player pressed Start again while the guest is still not ready).
      if (!lobby.Err.empty() && (lobby.Err != errSeen_ || lobby.Refusals != refusalsSeen_))
        st_.Err = lobby.Err;
      // Tested before Started, so a session that started and has since ended is closed, not handed
      // over. Its error text was filed just above and outlasts the emptied lobby.
      if (lobby.Ended) {
        ended = std::move(sess_);
        if (queue_) queue_->closed = true;
        queue_.reset();
        st_.InSession = false;
        st_.Lobby = emptyLobby();
      } else if (lobby.Started && lobby.Linked) {
        // The move empties sess_, so later calls no longer poll this session. Until it is taken,
        // started_ also keeps dial from opening another.
        started_ = std::move(sess_);
        queue_.reset();  // messages already queued still go out, to the session that now belongs to the match
        st_.InSession = false;
        st_.Lobby = std::move(lobby);
      } else {
        st_.Lobby = std::move(lobby);
      }
    }
    copy = st_;
  }
  // Closed from a task, with mu_ released, so the frame that noticed the end does not wait for it.
  if (ended) grevel::task::Go([s = std::move(ended)] { s->Close(); });
  return copy;
}

std::shared_ptr<LobbySession> Controller::TakeStarted() {
  (void)State();
  // State locks mu_ too and the mutex is not recursive, so it has to run before this lock. It is
  // called first so that a match started since the last frame is found; the move then makes a
  // second call return null.
  std::scoped_lock lock(mu_);
  return std::move(started_);
}

void Controller::SetPage(online::Page page) {
  {
    std::scoped_lock lock(mu_);
    st_.Page = page;
    st_.Err.clear();
  }
  // refresh locks mu_ itself, hence the call after the block.
  refresh(page);
}

void Controller::SetNotice(std::string text) {
  std::scoped_lock lock(mu_);
  st_.Notice = std::move(text);
}

base::Result<void> Controller::SetIdentity(const std::string& name, const std::string& server) {
  auto cleaned = CleanName(name);
  if (!cleaned) {
    fail(cleaned.error().Message());
    return cleaned.error();
  }
  std::string address = trimmed(server);
  if (address.empty()) address = network::DefaultServerURL;
  bool serverChanged = false;
  {
    std::scoped_lock lock(mu_);
    serverChanged = address != st_.Server;
    const bool nameChanged = *cleaned != st_.Name;
    // The profile page depends on both name and server, so a change of either drops the loaded
    // answers; the status belongs to the server alone and survives a new name.
    if (serverChanged || nameChanged) {
      st_.ProfilePage.reset();
      st_.Ladder.reset();
    }
    if (serverChanged) {
      st_.Status.reset();
      st_.StatusErr.clear();
    }
    st_.Name = std::move(cleaned).value();
    st_.Server = std::move(address);
    st_.Err.clear();
  }
  // Comes after the new address is stored, because RefreshStatus reads it from st_.
  if (serverChanged) RefreshStatus();
  return base::Ok();
}

void Controller::Do(const Button& button, const std::string& roomCode) {
  {
    std::scoped_lock lock(mu_);
    if (sess_) {
      // Marks the error of the last snapshot as seen. With Refusals at 1 when marked, the same
      // text at 1 stays hidden, while the same text at 2 shows again. An error that arrived after
      // that snapshot is not marked, so it still shows.
      errSeen_ = st_.Lobby.Err;
      refusalsSeen_ = st_.Lobby.Refusals;
    }
    st_.Err.clear();
  }
  switch (button.Act) {
    case ActRace: {
      bool ranked = true;
      bool open = false;
      {
        std::scoped_lock lock(mu_);
        // The choice is stored even without a session, for the next dial. It is sent on only to an
        // open session that is not ranked.
        st_.Race = button.Arg;
        open = sess_ != nullptr;
        // The session's own word: a ranked session opened since the last frame is still ranked.
        if (open) ranked = sess_->Lobby().Ranked;
      }
      if (open && !ranked) {
        // Random is settled before sending, so the session gets 0, 1 or 2 while st_.Race keeps -1
        // as the player's choice.
        const int race = resolveRace(button.Arg);
        send([race](LobbySession& s) { return s.SetRace(race); });
      }
      break;
    }
    case ActQueue:
      dial(dials_.Queue, "Connecting to the ranked queue…");
      break;
    case ActCancel:
    case ActLeaveRoom:
      // Both actions need the same path: leave gives up an attempt under way as well as an open
      // session.
      leave();
      break;
    case ActHost:
      dial(dials_.Host, "Opening a room…");
      break;
    case ActJoin: {
      // Typed " ab12 " becomes "AB12"; blanks alone become empty and are refused without dialling.
      const std::string code = upper(trimmed(roomCode));
      if (code.empty()) {
        fail("Type the room code your friend gave you");
        break;
      }
      dial(dials_.Join(code), "Joining room " + code + "…");
      break;
    }
    case ActReady: {
      const bool ready = button.Arg == 1;
      send([ready](LobbySession& s) { return s.SetReady(ready); });
      break;
    }
    case ActStart:
      send([](LobbySession& s) { return s.Start(); });
      break;
    case ActStartBots: {
      int level = 0;
      {
        std::scoped_lock lock(mu_);
        // Copied when the button is pressed, so a level change afterwards does not alter a message
        // still waiting.
        level = static_cast<int>(st_.BotLevel);
      }
      send([level](LobbySession& s) { return s.StartVsBots(level); });
      break;
    }
    case ActLadderPrev: {
      std::scoped_lock lock(mu_);
      // Stops at the first row: an offset smaller than a page goes to 0, not below.
      st_.LadderOffset = std::max(0, st_.LadderOffset - kLadderPage);
      break;
    }
    case ActLadderNext: {
      std::scoped_lock lock(mu_);
      // Unbounded here (the ladder page clamps what it shows), short of overflowing.
      if (st_.LadderOffset <= INT_MAX - kLadderPage) st_.LadderOffset += kLadderPage;
      break;
    }
    case ActRefresh: {
      online::Page page;
      {
        std::scoped_lock lock(mu_);
        page = st_.Page;
      }
      refresh(page);
      break;
    }
    case ActBotLevel: {
      std::scoped_lock lock(mu_);
      st_.BotLevel = nextLevel(st_.BotLevel);
      break;
    }
    case ActSaveIdentity:
    default:
      break;
  }
}

void Controller::refresh(online::Page page) {
  std::string server;
  {
    std::scoped_lock lock(mu_);
    server = st_.Server;
  }
  if (page == PageLadder) {
    // `self` keeps the controller alive until the answer is filed, even if the screen has gone by
    // then.
    grevel::task::Go([self = shared_from_this(), server] {
      auto r = self->api_->Leaderboard(Context::Background(), server, kLadderLimit);
      std::scoped_lock lock(self->mu_);
      if (!r) {
        // A failed read leaves the ladder already loaded in place beside the error.
        self->st_.LadderErr = "Could not read the ladder: " + r.error().Message();
        return;
      }
      // A new object replaces the old one instead of changing it, so state copies already handed
      // out keep a consistent ladder.
      self->st_.Ladder = std::make_shared<const online::Leaderboard>(std::move(r).value());
      self->st_.LadderErr.clear();
    });
  } else if (page == PageProfile) {
    RefreshProfile();
  }
}

void Controller::RefreshProfile() {
  std::string server;
  std::string player;
  {
    std::scoped_lock lock(mu_);
    // Without both parts there is no player to ask for: "Ada" with tag "K7" is requested as
    // "Ada#K7".
    if (st_.Name.empty() || st_.Tag.empty()) return;
    server = st_.Server;
    player = st_.Name + "#" + st_.Tag;
  }
  grevel::task::Go([self = shared_from_this(), server, player] {
    auto r = self->api_->Profile(Context::Background(), server, player);
    std::scoped_lock lock(self->mu_);
    if (!r) {
      self->st_.ProfileErr = "Could not read your profile: " + r.error().Message();
      return;
    }
    auto page = std::make_shared<const online::ProfilePage>(std::move(r).value());
    // Copied before the next line moves `page` away and leaves it null.
    self->st_.Profile = page->Profile;
    self->st_.ProfilePage = std::move(page);
    self->st_.ProfileErr.clear();
  });
}

void Controller::RefreshStatus() {
  std::string server;
  {
    std::scoped_lock lock(mu_);
    server = st_.Server;
  }
  grevel::task::Go([self = shared_from_this(), server] {
    auto r = self->api_->Status(Context::Background(), server);
    std::scoped_lock lock(self->mu_);
    // If the player goes from server A to B, A's late answer is dropped here, whether it is a
    // status or an error, and cannot replace B's.
    if (self->st_.Server != server) return;  // the answer of a server no longer chosen
    if (!r) {
      // Unlike the ladder and the profile, an old status is cleared on failure.
      self->st_.Status.reset();
      self->st_.StatusErr = r.error().Message();
      return;
    }
    self->st_.Status = std::move(r).value();
    self->st_.StatusErr.clear();
  });
}

void Controller::Close() {
  // Goes first: it empties sess_ and outdates a running dial, so no State call can fill started_
  // after it is taken below.
  leave();
  std::shared_ptr<LobbySession> untaken;
  {
    std::scoped_lock lock(mu_);
    untaken = std::move(started_);
  }
  // A match that started as the screen closed: the player must not stay seated in it.
  if (untaken) untaken->Leave();
}

void Controller::report(const base::Error& e) { fail(e.Message()); }

void Controller::fail(std::string text) {
  std::scoped_lock lock(mu_);
  st_.Err = std::move(text);
}

void Controller::dial(const dialFunc& how, std::string busy) {
  uint64_t mine = 0;
  network::Dialer dialer;
  std::string server;
  int race = 0;
  {
    std::scoped_lock lock(mu_);
    if (sess_ || started_ || !st_.Busy.empty()) return;  // one attempt, one session at a time
    // The attempt's number. With gen_ at 4 this one is 5; a cancel makes gen_ 6, and the result,
    // still carrying 5, is turned away. Since leave also clears Busy, a new dial may begin while
    // the old task is still running.
    mine = ++gen_;
    st_.Busy = std::move(busy);
    dialer = dialer_;
    // The name is read at each dial, so a changed identity applies to the next session; the shared
    // dialer_ itself stays untouched.
    dialer.As = network::Identity{st_.Name, key_};
    // Settled per attempt while st_.Race keeps -1, so Random is drawn anew for the next dial.
    race = resolveRace(st_.Race);
    server = st_.Server;
  }
  grevel::task::Go(
      [self = shared_from_this(), how, dialer = std::move(dialer), server = std::move(server), race, mine] {
        // Runs without mu_, since connecting can take long and State must still answer each frame.
        auto r = how(Context::Background(), dialer, server, race);
        std::shared_ptr<LobbySession> stale;
        {
          std::scoped_lock lock(self->mu_);
          if (self->gen_ != mine) {
            // Given up meanwhile: a session that still came is left, after the mutex is released.
            if (r) stale = std::move(r).value();
          } else {
            self->st_.Busy.clear();
            if (!r) {
              self->st_.Err = r.error().Message();
            } else if (r.value()) {
              self->sess_ = std::move(r).value();
              self->queue_ = std::make_shared<sendQueue>();
              self->queue_->session = self->sess_;
              // Marks from the previous session would hide an equal error text in this one.
              self->errSeen_.clear();
              self->refusalsSeen_ = 0;
              self->st_.InSession = true;
              self->st_.Notice.clear();
            }
          }
        }
        if (stale) stale->Leave();
      });
}

void Controller::leave() {
  std::shared_ptr<LobbySession> s;
  std::shared_ptr<sendQueue> q;
  {
    std::scoped_lock lock(mu_);
    s = std::move(sess_);
    q = std::move(queue_);
    // Raised in the same locked step that takes sess_, so a dial finishing now either installed
    // its session before and it is left below, or finds itself outdated.
    ++gen_;
    st_.InSession = false;
    st_.Busy.clear();
    st_.Lobby = emptyLobby();
  }
  // Closed before Leave, so a message that fails because the session is going away is not shown as
  // an error.
  if (q) q->closed = true;
  if (s) s->Leave();
}

void Controller::send(std::function<base::Result<void>(LobbySession&)> msg) {
  std::shared_ptr<sendQueue> q;
  {
    std::scoped_lock lock(mu_);
    q = queue_;
  }
  if (!q) return;  // nothing is sent without an open session
  bool start = false;
  {
    std::scoped_lock lock(q->mu);
    q->waiting.push_back(std::move(msg));
    // Two quick presses: the first finds draining false and starts a task, the second just adds
    // its message for that task to send after the first.
    start = !q->draining;
    q->draining = true;
  }
  if (start) grevel::task::Go([self = shared_from_this(), q] { drain(self, q); });
}

void Controller::drain(std::shared_ptr<Controller> self, std::shared_ptr<sendQueue> q) {
  for (;;) {
    std::function<base::Result<void>(LobbySession&)> msg;
    {
      std::scoped_lock lock(q->mu);
      // The check and the reset of draining share one lock with send's push. A message is
      // therefore either seen here or finds draining false and starts a new task; none is left
      // lying.
      if (q->waiting.empty() || q->closed) {
        q->waiting.clear();
        q->draining = false;
        return;
      }
      msg = std::move(q->waiting.front());
      q->waiting.pop_front();
    }
    // No lock is held while sending, so further messages can be queued and the screen can read its
    // state meanwhile.
    auto r = msg(*q->session);
    // Asked again because the session may have been left while the message was under way.
    if (!r && !q->closed) self->report(r.error());
  }
}

}  // namespace corv::online
