#include "internal/matchserver/rooms.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "internal/ai/bot.h"
#include "internal/matchserver/connections.h"
#include "internal/matchserver/results.h"

namespace corv::matchserver {

namespace {

using network::LobbyMsg;

// Room codes: eight characters (what the game's code field holds) from an alphabet without the
// look-alikes 0, O, 1 and I: 32^8 = 2^40 codes, so that guessing one of the open rooms takes years at the
// pace the wrong codes of an address and of an IPv6 site are held to (see Config::JoinMissesPerSite).
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr size_t kCodeLength = 8;

std::string trimUpper(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string out(s.substr(b, e - b));
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// The keys a failure to link holds back before the next match: each known address and ladder key.
std::vector<std::string> waitKeys(const std::vector<sourceKeys>& from, const std::vector<int64_t>& ids) {
  std::vector<std::string> keys;
  for (const sourceKeys& k : from) {
    if (!k.address.empty()) keys.push_back("a" + k.address);
  }
  for (const int64_t id : ids) {
    if (id != 0) keys.push_back("k" + std::to_string(id));
  }
  return keys;
}

// The keys a failure to link is remembered under: those, and the networks and sites of the addresses
// (whose other addresses are then no clean starters either; see rooms::matchSlot).
std::vector<std::string> strikeKeys(const std::vector<sourceKeys>& from, const std::vector<int64_t>& ids) {
  std::vector<std::string> keys = waitKeys(from, ids);
  for (const sourceKeys& k : from) {
    if (!k.network.empty()) keys.push_back("n" + k.network);
    if (!k.site.empty()) keys.push_back("s" + k.site);
  }
  return keys;
}

// What a match waiting for links counts under in the table of such matches: its starter's network, or
// its address when it has none.
std::string groupOf(const sourceKeys& k) { return k.network.empty() ? k.address : k.network; }

// The wait a player whose offer found no slot for peers is told, and how long after its last offer it
// keeps its place in the line for one (the game offers again when told).
constexpr int kSlotRetryMs = 1000;
constexpr auto kInLineFor = std::chrono::milliseconds(3 * kSlotRetryMs);

// Whether m's players asked for a slot for peers lately and were told to wait.
bool inLine(const match& m, grevel::task::TimePoint now) {
  return m.slotWanted && now - m.askedAt <= kInLineFor;
}

// The sources a match's slot for peers counts under: its room's opener and its players.
std::vector<sourceKeys> sourcesOf(const room& r) {
  std::vector<sourceKeys> from{r.owner};
  for (const seat& s : r.seats) {
    if (s.taken && !s.bot) from.push_back(s.from);
  }
  return from;
}

// The seat a player takes in person: connected, with a new token, counted under its connection's address.
seat takenSeat(const std::shared_ptr<Client>& c, const conn& cs, const LobbyMsg& m, const std::string& name) {
  return seat{.taken = true,
              .connected = true,
              .race = m.Race,
              .name = name,
              .token = newToken(),
              .client = c,
              .from = cs.keys()};
}

}  // namespace

std::shared_ptr<room> rooms::open(bool ranked) {
  std::string code;
  do {
    code.clear();
    for (size_t i = 0; i < kCodeLength; ++i) code += kCodeAlphabet[randomBelow(kCodeAlphabet.size())];
  } while (rooms_.contains(code));
  auto r = std::make_shared<room>();
  r->code = code;
  r->ranked = ranked;
  rooms_[code] = r;
  recount(*r);
  return r;
}

void rooms::host(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m, const std::string& name) {
  // A network over its share takes no room, not even one of its own hosts' on a full server.
  if (const std::string why = roomShare(cs, nullptr); !why.empty()) return sendError(c, why);
  if (count(false) >= cfg_.MaxRooms && !giveWay(cs.keys())) {
    return sendError(c, "the server has no room free; try again shortly");
  }
  std::shared_ptr<room> r = open();
  r->seats[0] = takenSeat(c, cs, m, name);
  r->owner = cs.keys();
  recount(*r);
  conns_.logFrom(cs.address, fmt::format("room {} opened", r->code));
  joined(c, cs, *r, 0);
}

void rooms::join(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m, const std::string& name) {
  if (!conns_.mayJoin(cs)) return sendError(c, "too many wrong room codes; wait a minute and try again");
  room* r = find(trimUpper(m.Code));
  if (!r) {
    conns_.missedJoin(cs);
    return sendError(c, "there is no room with that code");
  }
  seat& s = r->seats[1];
  if (s.taken || r->m) return sendError(c, "that room is full");
  if (const std::string why = roomShare(cs, r); !why.empty()) return sendError(c, why);
  s = takenSeat(c, cs, m, name);
  recount(*r);
  joined(c, cs, *r, 1);
}

void rooms::rejoin(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m) {
  // The seat whose token matches, whoever held its connection before.
  room* r = find(trimUpper(m.Code));
  int slot = -1;
  for (int i = 0; r && i < kSeats; ++i) {
    const seat& s = r->seats[i];
    if (s.taken && !s.bot && sameToken(s.token, m.Token)) slot = i;
  }
  if (slot < 0) return sendError(c, "that room has gone, or the seat is not yours");
  seat& s = r->seats[slot];
  if (s.client && s.client != c) {
    if (conn* old = conns_.find(s.client)) old->outOfRoom();
    s.client->Close("your seat was taken back on another connection");
  }
  s.client = c;
  s.connected = true;
  s.from = cs.keys();
  recount(*r);
  lookForGone(*r);
  joined(c, cs, *r, slot);
  if (r->m) {
    sendMatch(*r, slot);
    if (r->m->phase == match::Phase::Over) results_.tell(*r, slot, c);
  }
}

void rooms::joined(const std::shared_ptr<Client>& c, conn& cs, room& r, int slot) {
  cs.code = r.code;
  cs.slot = slot;
  seat& s = r.seats[slot];
  if (!s.heldFrom) s.heldFrom = cfg_.Time->Now();
  cs.seatedAt = *s.heldFrom;
  sendTo(c, joinedMsg(r, slot));
  sendLobby(r);
}

LobbyMsg rooms::joinedMsg(const room& r, int slot) const {
  LobbyMsg j = lobbyOp("joined");
  j.Code = r.code;
  j.Token = r.seats[slot].token;
  j.Slot = slot;
  j.Host = slot == 0;
  j.ICE = cfg_.ICE;
  return j;
}

void rooms::race(const std::shared_ptr<Client>& c, conn& cs, room& r, const LobbyMsg& m) {
  if (r.m) return sendError(c, "the match has started");
  if (m.Race < 0 || m.Race >= kRaces) return sendError(c, "unknown race");
  r.seats[cs.slot].race = m.Race;
  sendLobby(r);
}

void rooms::ready(const std::shared_ptr<Client>& c, conn& cs, room& r, const LobbyMsg& m) {
  if (r.m) return sendError(c, "the match has started");
  r.seats[cs.slot].ready = m.Ready;
  sendLobby(r);
}

void rooms::start(const std::shared_ptr<Client>& c, conn& cs, room& r, const LobbyMsg& m) {
  if (r.m) return sendError(c, "the match has started");
  if (cs.slot != 0) return sendError(c, "only the host can start the match");
  if (m.Bots) {
    if (r.seats[1].taken) return sendError(c, "the room is full: computer players take free seats only");
  } else {
    if (!r.seats[1].taken) return sendError(c, "a match needs two players, or start against the computer");
    // The host's Start is its readiness (its page has no Ready of its own); every other player must be.
    for (int i = 0; i < kSeats; ++i) {
      const seat& t = r.seats[i];
      if (i != cs.slot && t.taken && !t.bot && !t.ready) return sendError(c, "every player must be ready");
    }
  }
  std::vector<sourceKeys> from;
  for (const seat& t : r.seats) {
    if (t.taken && !t.bot) from.push_back(t.from);
  }
  if (const std::string why = mayStart(from, {}); !why.empty()) return sendError(c, why);
  if (!matchSlot(!struck(from, {}), groupOf(r.owner))) {
    return sendError(c, "the server is busy; try again shortly");
  }
  startMatch(r, m.Bots, m.Difficulty);
}

void rooms::offer(const std::shared_ptr<Client>& c, conn& cs, room& r, const LobbyMsg& m) {
  if (!r.m || r.m->phase == match::Phase::Over || m.SDP.empty()) return;
  if (r.m->phase == match::Phase::Waiting && !r.m->peering() && !linkSlot(r)) {
    // Told when, the game offers again then.
    LobbyMsg again = lobbyOp("retry");
    again.Ms = kSlotRetryMs;
    return sendTo(c, again);
  }
  // The answer's task logs under the hub's lock, which it does not hold otherwise.
  match::logFn fromTask = [&lock = lock_, &conns = conns_, addr = cs.address](const std::string& line) {
    std::scoped_lock held(lock.mu);
    conns.logFrom(addr, line);
  };
  const auto wait = r.m->offer(cfg_, c, r.code, cs.slot, m.SDP, lock_.tasks, std::move(fromTask));
  if (wait > std::chrono::milliseconds::zero()) {
    log(cs.address, r,
        fmt::format("slot {} offered again too soon; told to wait {} ms", cs.slot, wait.count()));
  }
}

void rooms::leave(const std::shared_ptr<Client>& c, conn& cs, room& r, const LobbyMsg&) {
  const int slot = cs.slot;
  cs.outOfRoom();
  if (slot < 0) return;
  seat& s = r.seats[slot];
  if (s.client != c) return;
  if (r.m) {
    s.client.reset();
    s.connected = false;
    lookForGone(r);
    if (r.m->phase == match::Phase::Waiting && !r.m->server->Linked(slot) && !blameless(*r.m)) {
      strike(s.from, r.ids[slot]);
    }
    if (r.ranked && r.m->phase == match::Phase::Waiting) {
      // The players never linked together: nothing was played, so nothing is rated (else a throwaway
      // key that concedes at once would hand out rating for free).
      cancelRanked(r, slot);
      close(r.code);
      return;
    }
    // Leaving a match that is still on concedes it.
    if (r.m->phase != match::Phase::Over) endMatch(r, 1 - slot, false);
    sendLobby(r);
    return;
  }
  if (slot == 0) {
    LobbyMsg m = lobbyOp("cancelled");
    m.Msg = "The host closed the room";
    sendTo(r.seats[1].client, m);
    close(r.code);
    return;
  }
  s = seat{};
  recount(r);
  if (!r.seats[0].connected) {
    // The host has gone too: nobody is left to start a match in it.
    log(cs.address, r, "the guest left after the host; closed");
    close(r.code);
    return;
  }
  sendLobby(r);
}

void rooms::closed(const std::shared_ptr<Client>& c, const conn& cs) {
  room* r = find(cs.code);
  if (!r || cs.slot < 0) return;
  seat& s = r->seats[cs.slot];
  if (s.client != c) return;
  // The room waits RoomLeft for its player's return by token (see sweep), a lone host's too.
  s.client.reset();
  s.connected = false;
  lookForGone(*r);
  // The times from which a player's return and the room's are waited for.
  const grevel::task::TimePoint now = cfg_.Time->Now();
  s.goneSince = now;
  if (std::none_of(r->seats.begin(), r->seats.end(), [](const seat& t) { return t.connected && !t.bot; })) {
    r->emptySince = now;
  }
  sendLobby(*r);
}

void rooms::startMatch(room& r, bool bots, int difficulty) {
  if (bots) {
    seat& b = r.seats[1];
    b = seat{};
    b.taken = true;
    b.ready = true;
    b.bot = true;
    b.connected = true;
    b.race = static_cast<int>(randomBelow(kRaces));
    b.difficulty = ai::DifficultyOf(difficulty);
  }
  r.m = match::make(cfg_, r.code, r.seats);
  recount(r);
  waitingFrom(r);
  log(r.owner.address, r, fmt::format("match on {}{}", r.m->start.Map, bots ? " against the computer" : ""));
  sendLobby(r);
  for (int i = 0; i < kSeats; ++i) sendMatch(r, i);
}

void rooms::sendLobby(room& r) {
  LobbyMsg m = lobbyOp("lobby");
  for (int i = 0; i < kSeats; ++i) {
    const seat& s = r.seats[i];
    network::Seat out;
    out.Slot = i;
    out.Race = s.race;
    out.Ready = s.ready;
    out.Taken = s.taken;
    out.Connected = s.connected;
    out.Bot = s.bot;
    out.Name = s.name;
    out.Difficulty = s.difficulty;
    m.Seats.push_back(out);
  }
  const std::string text = network::EncodeLobbyMsg(m);
  for (const seat& s : r.seats) {
    if (s.client) s.client->Send(text);
  }
}

void rooms::sendMatch(room& r, int slot) {
  const seat& s = r.seats[slot];
  if (!s.client || !r.m) return;
  LobbyMsg m = lobbyOp("match");
  m.Match = r.m->start;
  m.Match->Slot = slot;
  m.ICE = cfg_.ICE;
  sendTo(s.client, m);
}

void rooms::endMatch(room& r, int winner, bool draw) {
  match& m = *r.m;
  if (m.phase == match::Phase::Over) return;
  m.phase = match::Phase::Over;
  recount(r);
  waitingOver(r.code);
  m.winner = draw ? -1 : winner;
  m.draw = draw;
  log(r.owner.address, r, draw ? std::string("match drawn") : fmt::format("slot {} won", winner));
  results_.over(rooms_.at(r.code));
  lock_.after.push_back(m.windDown());
}

void rooms::cancelMatch(room& r, const std::string& msg) {
  LobbyMsg m = lobbyOp("cancelled");
  m.Msg = msg;
  for (const seat& s : r.seats) sendTo(s.client, m);
  log(r.owner.address, r, "match called off");
}

void rooms::cancelRanked(room& r, int left) {
  const match& m = *r.m;
  for (int i = 0; i < kSeats; ++i) {
    const seat& s = r.seats[i];
    if (!s.client || i == left) continue;
    LobbyMsg c = lobbyOp("cancelled");
    if ((left >= 0 || m.server->Linked(i)) && conns_.find(s.client)) {
      // This player did link, or was left by the other: back to the queue, with the rating as the store
      // has it now.
      c.Msg = "Your opponent did not connect, so you are back in the queue";
      c.Requeue = true;
      sendTo(s.client, c);
      requeue_(s.client, r.ids[i], s.race);
    } else {
      c.Msg = "You did not connect to the match in time, so it was called off";
      sendTo(s.client, c);
    }
  }
  log(r.owner.address, r, "ranked match called off");
}

void rooms::callOff(room& r, int gone, const std::string& msg, bool blame) {
  // The player gone is the one to blame; when time ran out, each who had not linked. Not those who asked
  // for a slot for their peers all along and never had one.
  blame = blame && !blameless(*r.m);
  for (int i = 0; i < kSeats; ++i) {
    const seat& s = r.seats[i];
    if (!blame || !s.taken || s.bot) continue;
    if (gone < 0 ? !r.m->server->Linked(i) : i == gone) strike(s.from, r.ids[i]);
  }
  if (r.ranked) {
    cancelRanked(r, gone);
  } else {
    cancelMatch(r, msg);
  }
}

bool rooms::blameless(const match& m) const { return !m.hadPeers && inLine(m, cfg_.Time->Now()); }

bool rooms::overdue(const match& m, grevel::task::TimePoint now) const {
  // Its grace runs from when it got its peers: a match waiting in line for a slot is not late.
  if (m.peersAt) return now - *m.peersAt > cfg_.LinkGrace;
  if (inLine(m, now)) return false;
  return now - m.matchAt > cfg_.LinkGrace;
}

std::string rooms::mayStart(const std::vector<sourceKeys>& from, const std::vector<int64_t>& ids) const {
  const levelCaps caps{cfg_.MatchesPerAddress, cfg_.MatchesPerNetwork, cfg_.MatchesPerSite};
  for (const sourceKeys& k : from) {
    if (const char* full = shareFull(k, caps, [&](const std::string& key) { return matchesOf(key); })) {
      return fmt::format("too many matches are under way from {}; try again when one is over", full);
    }
  }
  const grevel::task::TimePoint now = cfg_.Time->Now();
  grevel::task::TimePoint until = now;
  for (const std::string& key : waitKeys(from, ids)) {
    const auto it = strikes_.find(key);
    if (it != strikes_.end()) until = std::max(until, it->second.until);
  }
  if (until == now) return {};
  const auto secs = std::chrono::ceil<std::chrono::seconds>(until - now).count();
  return fmt::format("your last match was called off before you connected; try again in {} s", secs);
}

bool rooms::struck(const std::vector<sourceKeys>& from, const std::vector<int64_t>& ids) const {
  // An address or ladder key until its strike is forgotten; its network or site while the wait its
  // strikes there add up to lasts.
  const grevel::task::TimePoint now = cfg_.Time->Now();
  for (const std::string& k : strikeKeys(from, ids)) {
    const auto it = strikes_.find(k);
    if (it == strikes_.end()) continue;
    if (k[0] == 'a' || k[0] == 'k' || it->second.until > now) return true;
  }
  return false;
}

bool rooms::matchSlot(bool clean, const std::string& group) {
  // A match that could not run once linked would only keep its players waiting.
  const int running = linked();
  if (running >= cfg_.MaxMatches) return false;
  if (matches() - running < cfg_.MaxUnlinked) return true;
  const grevel::task::TimePoint now = cfg_.Time->Now();
  // First a match whose player has gone before linking (it waits only for a rejoin), the one gone longest;
  // then, for starters whose network holds fewer matches waiting than another, the longest-waiting of the
  // network holding the most; then, for starters with a clean record, the one waiting longest whose links
  // are overdue. A full table is looked at by every start: only the matches with a player gone are looked
  // at for one, the network holding the most is looked up in the table's ranks, and the overdue are looked
  // for only when a clean start still wants the slot.
  std::shared_ptr<room> gonePick;
  int gone = -1;
  grevel::task::TimePoint goneAt{};
  for (const std::string& code : goneIn_) {
    const room& r = *waitingIn_.at(code).r;
    for (int i = 0; i < kSeats; ++i) {
      const seat& s = r.seats[i];
      if (!s.taken || s.bot || s.connected) continue;
      const grevel::task::TimePoint at = s.goneSince.value_or(now);
      if ((!gonePick || at < goneAt) && !r.m->server->Linked(i)) {
        gonePick = rooms_.at(code);
        gone = i;
        goneAt = at;
      }
    }
  }
  if (gonePick) {
    log(gonePick->owner.address, *gonePick, "its players had not linked when another match wanted the slot");
    callOff(*gonePick, gone, "The other player left before connecting, so the match was called off");
    close(gonePick->code);
    return true;
  }
  // The groups in the order of the matches they held when last counted; a group's count now (some may have
  // linked since) is never more, nor its longest-waiting match older, so the walk ends at the first group
  // that could not come before the one found.
  const auto standing = [](const stillWaiting& g) {
    return std::tuple<int, grevel::task::TimePoint, const std::string&>(-g.n, g.oldest->m->matchAt,
                                                                        g.oldest->code);
  };
  stillWaiting most;
  for (const auto& [minus, at, code, key] : busiest_) {
    if (most.oldest && std::tie(minus, at, code) >= standing(most)) break;
    const stillWaiting g = unlinked(waitingOf_.at(key));
    if (g.n > 0 && (!most.oldest || standing(g) < standing(most))) most = g;
  }
  const auto mine = waitingOf_.find(group);
  if (!group.empty() && most.n > (mine == waitingOf_.end() ? 0 : unlinked(mine->second).n)) {
    const std::shared_ptr<room> pick = rooms_.at(most.oldest->code);
    const bool late = overdue(*pick->m, now);
    log(pick->owner.address, *pick, "its network held the most matches waiting when another wanted the slot");
    callOff(*pick, -1,
            late ? "A player did not connect in time, so the match was called off"
                 : "The server is full, so the match was called off",
            late);
    close(pick->code);
    return true;
  }
  if (!clean) return false;
  std::shared_ptr<room> latePick;
  for (const auto& [code, w] : waitingIn_) {
    const room& r = *w.r;
    if (!overdue(*r.m, now) || (latePick && r.m->matchAt >= latePick->m->matchAt)) continue;
    if (!r.m->linkedAll()) latePick = rooms_.at(code);
  }
  if (!latePick) return false;
  log(latePick->owner.address, *latePick, "its players had not linked when another match wanted the slot");
  callOff(*latePick, -1, "A player did not connect in time, so the match was called off");
  close(latePick->code);
  return true;
}

rooms::stillWaiting rooms::unlinked(const byStart& ms) {
  stillWaiting g;
  for (const waitingMatch& w : ms) {
    if (w.r->m->linkedAll()) continue;
    ++g.n;
    if (!g.oldest) g.oldest = w.r;
  }
  return g;
}

rooms::groupRank rooms::rankOf(const std::string& group, const byStart& ms) {
  return {-static_cast<int>(ms.size()), ms.begin()->at, ms.begin()->code, group};
}

void rooms::waitingFrom(room& r) {
  const std::string group = groupOf(r.owner);
  byStart& ms = waitingOf_[group];
  if (!ms.empty()) busiest_.erase(rankOf(group, ms));
  ms.insert({r.m->matchAt, r.code, &r});
  busiest_.insert(rankOf(group, ms));
  waitingIn_[r.code] = {&r, group};
  lookForGone(r);
}

void rooms::lookForGone(const room& r) {
  const bool gone = waitingIn_.contains(r.code) &&
                    std::any_of(r.seats.begin(), r.seats.end(),
                                [](const seat& s) { return s.taken && !s.bot && !s.connected; });
  if (gone) {
    goneIn_.insert(r.code);
  } else {
    goneIn_.erase(r.code);
  }
}

void rooms::waitingOver(const std::string& code) {
  const auto in = waitingIn_.find(code);
  if (in == waitingIn_.end()) return;
  const std::string group = std::move(in->second.group);
  const room& r = *in->second.r;
  waitingIn_.erase(in);
  goneIn_.erase(code);
  const auto of = waitingOf_.find(group);
  byStart& ms = of->second;
  busiest_.erase(rankOf(group, ms));
  ms.erase({r.m->matchAt, r.code, nullptr});
  if (ms.empty()) {
    waitingOf_.erase(of);
  } else {
    busiest_.insert(rankOf(group, ms));
  }
}

bool rooms::linkSlot(room& r) {
  // Peer connections cost threads: matches waiting for links make them for as many matches as may run,
  // a network (and a site) for a share of them, and a slot that comes free goes to the match that has
  // waited longest for one.
  const grevel::task::TimePoint now = cfg_.Time->Now();
  match& m = *r.m;
  if (!m.slotWanted) m.slotWanted = now;
  m.askedAt = now;
  int holding = 0;
  std::map<std::string, int> held;  // slots held, by address, network and site
  match* late = nullptr;            // the holder overdue longest
  std::vector<room*> line;          // the others waiting in line
  for (const auto& [code, o] : rooms_) {
    if (!o->m || o->m->phase != match::Phase::Waiting) continue;
    if (o->m->peering()) {
      ++holding;
      std::set<std::string> keys;
      for (const sourceKeys& k : sourcesOf(*o)) keys.insert({k.address, k.network, k.site});
      keys.erase("");
      for (const std::string& k : keys) ++held[k];
      if (overdue(*o->m, now) && (!late || o->m->peersAt < late->peersAt)) late = o->m.get();
    } else if (o.get() != &r && inLine(*o->m, now)) {
      line.push_back(o.get());
    }
  }
  const levelCaps caps{cfg_.LinkSlotsPerNetwork, cfg_.LinkSlotsPerNetwork, cfg_.LinkSlotsPerSite};
  const auto shareLeft = [&](const room& o) {
    const std::vector<sourceKeys> from = sourcesOf(o);
    return std::none_of(from.begin(), from.end(), [&](const sourceKeys& k) {
      return shareFull(k, caps, [&](const std::string& key) {
               const auto it = held.find(key);
               return it == held.end() ? 0 : it->second;
             }) != nullptr;
    });
  };
  if (!shareLeft(r)) return false;
  const int ahead = static_cast<int>(std::count_if(line.begin(), line.end(), [&](const room* o) {
    return *o->m->slotWanted < *m.slotWanted && shareLeft(*o);
  }));
  const int free = cfg_.MaxMatches - holding;
  if (ahead >= std::max(free, 0) + (late ? 1 : 0)) return false;
  if (free <= 0) {
    if (!late) return false;
    lock_.after.push_back(late->dropPeers());
  }
  m.slotWanted.reset();
  m.peersAt = now;
  m.hadPeers = true;
  return true;
}

bool rooms::countsFor(const room& r, const std::string& key) const {
  const auto it = tallies_.find(r.code);
  return it != tallies_.end() &&
         std::find(it->second.keys.begin(), it->second.keys.end(), key) != it->second.keys.end();
}

int rooms::roomsOf(const std::string& key) const {
  const auto it = held_.find(key);
  return it == held_.end() ? 0 : it->second.rooms;
}

std::string rooms::roomShare(const conn& cs, const room* r) const {
  const char* full = shareFull(cs.keys(), {cfg_.RoomsPerAddress, cfg_.RoomsPerNetwork, cfg_.RoomsPerSite},
                               [&](const std::string& key) {
                                 // Joining a room that counts for the key already adds none to it.
                                 return r && countsFor(*r, key) ? 0 : roomsOf(key);
                               });
  if (!full) return {};
  return fmt::format("too many rooms are open from {}; close one and try again", full);
}

bool rooms::giveWay(const sourceKeys& from) {
  // The private rooms each key counts (each room once for a key, as roomsOf counts them), the newcomer's
  // room among its own.
  std::unordered_map<std::string, int> held;
  std::vector<std::string> keys;
  const auto addKeys = [&](const sourceKeys& k) {
    for (const std::string* key : {&k.address, &k.network, &k.site}) {
      if (!key->empty() && std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
    }
  };
  for (const auto& [code, r] : rooms_) {
    if (r->ranked) continue;
    keys.clear();
    addKeys(r->owner);
    for (const seat& s : r->seats) {
      if (s.taken && !s.bot) addKeys(s.from);
    }
    for (const std::string& key : keys) ++held[key];
  }
  keys.clear();
  addKeys(from);
  for (const std::string& key : keys) ++held[key];
  // How many its network (an IPv4 /24, an IPv6 /56 or /48; a source in no network: its address) and its
  // address hold.
  struct weight {
    int network = 0;
    int address = 0;
  };
  const auto weightOf = [&](const sourceKeys& k) {
    const auto of = [&](const std::string& key) {
      const auto it = key.empty() ? held.end() : held.find(key);
      return it == held.end() ? 0 : it->second;
    };
    const weight w{std::max(of(k.network), of(k.site)), of(k.address)};
    return k.network.empty() && k.site.empty() ? weight{w.address, w.address} : w;
  };
  const int mine = weightOf(from).network;
  const grevel::task::TimePoint now = cfg_.Time->Now();
  std::shared_ptr<room> pick;
  weight most{};
  grevel::task::TimePoint since{};
  for (const auto& [code, r] : rooms_) {
    const seat& host = r->seats[0];
    if (r->ranked || r->m || !host.taken || r->seats[1].taken) continue;
    // The host as it opened the room, or as it took its seat back since: whichever holds more.
    weight w = weightOf(r->owner);
    if (const weight back = weightOf(host.from);
        std::tie(back.network, back.address) > std::tie(w.network, w.address)) {
      w = back;
    }
    const grevel::task::TimePoint at = host.heldFrom.value_or(now);
    if (w.network < mine || (w.network == mine && now - at < cfg_.SeatHold)) continue;
    if (!pick || std::tie(w.network, w.address) > std::tie(most.network, most.address) ||
        (w.network == most.network && w.address == most.address && at < since)) {
      pick = r;
      most = w;
      since = at;
    }
  }
  if (!pick) return false;
  log(from.address, *pick, "the server is full: the room of a host waiting alone went to a newcomer");
  LobbyMsg m = lobbyOp("cancelled");
  m.Msg = "server full: your room went to a newcomer";
  for (const seat& s : pick->seats) sendTo(s.client, m);
  close(pick->code);
  return true;
}

int rooms::matchesOf(const std::string& key) const {
  const auto it = held_.find(key);
  return it == held_.end() ? 0 : it->second.matches;
}

void rooms::recount(const room& r, bool gone) {
  tally now;
  if (!gone) {
    now.privateRoom = !r.ranked;
    now.matchOn = r.m && r.m->phase != match::Phase::Over;
    // Its opener's keys and its human players', each once (countsFor looks them up).
    const auto add = [&](const sourceKeys& k) {
      for (const std::string* key : {&k.address, &k.network, &k.site}) {
        if (!key->empty() && std::find(now.keys.begin(), now.keys.end(), *key) == now.keys.end()) {
          now.keys.push_back(*key);
        }
      }
    };
    add(r.owner);
    for (const seat& s : r.seats) {
      if (s.taken && !s.bot) add(s.from);
    }
  }
  const auto count = [&](const tally& t, int by) {
    privateRooms_ += t.privateRoom ? by : 0;
    matchesOn_ += t.matchOn ? by : 0;
    for (const std::string& key : t.keys) {
      held& h = held_[key];
      h.rooms += t.privateRoom ? by : 0;
      h.matches += t.matchOn ? by : 0;
      if (h.rooms == 0 && h.matches == 0) held_.erase(key);
    }
  };
  const auto it = tallies_.find(r.code);
  if (it != tallies_.end()) {
    count(it->second, -1);
    tallies_.erase(it);
  }
  if (gone) return;
  count(now, 1);
  tallies_.emplace(r.code, std::move(now));
}

void rooms::strike(const sourceKeys& from, int64_t id) {
  const grevel::task::TimePoint now = cfg_.Time->Now();
  for (const std::string& key : strikeKeys({from}, {id})) {
    strikes& s = strikes_[key];
    s.count = std::min(s.count + 1, 7);
    s.until = now + cfg_.LinkRetry * (1 << (s.count - 1));
  }
}

void rooms::clearStrikes(const sourceKeys& from, int64_t id) {
  // Its network's and site's strikes stay: one player's link does not clear the others'.
  for (const std::string& key : waitKeys({from}, {id})) strikes_.erase(key);
}

void rooms::close(const std::string& code) {
  const auto it = rooms_.find(code);
  if (it == rooms_.end()) return;
  std::shared_ptr<room> r = it->second;
  recount(*r, true);
  waitingOver(code);
  rooms_.erase(it);
  for (seat& s : r->seats) {
    if (!s.client) continue;
    if (conn* c = conns_.find(s.client)) c->outOfRoom();
    s.client.reset();
  }
  if (r->m) {
    std::function<void()> windDown = r->m->windDown();
    r->m->phase = match::Phase::Over;
    lock_.after.push_back(std::move(windDown));
  }
}

void rooms::sweep(Clock::time_point now) {
  const grevel::task::TimePoint at = cfg_.Time->Now();
  std::vector<std::string> idle;
  // Matches that link take the slots of MaxMatches left, in turn; the rest wait, linked, for one.
  int running = linked();
  for (auto& [code, rp] : rooms_) {
    room& r = *rp;
    bool anyone = false;
    for (const seat& s : r.seats) anyone = anyone || (s.taken && !s.bot && s.connected);
    // A room nobody plays in yet holds its place only for the players' return after a drop (a match
    // waiting for links is looked after below).
    const bool waiting = r.m && r.m->phase == match::Phase::Waiting;
    if (anyone || waiting) {
      r.emptySince.reset();
    } else if (!r.emptySince) {
      r.emptySince = at;
    } else if (at - *r.emptySince > (r.m ? cfg_.RoomIdle : cfg_.RoomLeft)) {
      idle.push_back(code);
      continue;
    }
    if (!r.m) continue;
    if (r.m->phase == match::Phase::Waiting) {
      // A player gone before linking, and not back by the token within RoomLeft, will not link: the match
      // gives its slot back rather than wait out LinkWait.
      int gone = -1;
      for (int i = 0; i < kSeats; ++i) {
        seat& s = r.seats[i];
        if (s.connected || !s.taken || s.bot || r.m->server->Linked(i)) {
          s.goneSince.reset();
        } else if (!s.goneSince) {
          s.goneSince = at;
        } else if (at - *s.goneSince > cfg_.RoomLeft) {
          gone = i;
        }
      }
      if (gone >= 0) {
        callOff(r, gone, "The other player left before connecting, so the match was called off");
        idle.push_back(code);
        continue;
      }
    }
    const match::turn t = r.m->advance(cfg_, now, running < cfg_.MaxMatches);
    switch (t.kind) {
      case match::turn::Linked: {
        ++running;
        waitingOver(code);
        LobbyMsg cd = lobbyOp("countdown");
        cd.Seconds = cfg_.CountdownSeconds;
        for (const seat& s : r.seats) sendTo(s.client, cd);
        for (int i = 0; i < kSeats; ++i) {
          if (r.seats[i].taken && !r.seats[i].bot) clearStrikes(r.seats[i].from, r.ids[i]);
        }
        log(r.owner.address, r, "every player linked");
        break;
      }
      case match::turn::LinkWaitOver:
        // The room goes with the match (closed after this walk).
        callOff(r, -1, "A player did not connect in time, so the match was called off");
        idle.push_back(code);
        break;
      case match::turn::Ended:
        endMatch(r, t.winner, t.draw);
        break;
      case match::turn::Nothing:
        break;
    }
  }
  for (const std::string& code : idle) close(code);
  // A strike is forgotten once its longest wait has passed again.
  std::erase_if(strikes_, [&](const auto& kv) { return at - kv.second.until > 64 * cfg_.LinkRetry; });
}

void rooms::log(const std::string& addr, const room& r, const std::string& what) {
  conns_.logFrom(addr, fmt::format("room {}: {}", r.code, what));
}

room* rooms::find(const std::string& code) {
  const auto it = rooms_.find(code);
  return it == rooms_.end() ? nullptr : it->second.get();
}

bool rooms::inRankedMatch(int64_t id) const {
  for (const auto& [code, r] : rooms_) {
    if (!r->ranked || !r->m || r->m->phase == match::Phase::Over) continue;
    for (int i = 0; i < kSeats; ++i) {
      if (r->ids[i] == id) return true;
    }
  }
  return false;
}

}  // namespace corv::matchserver
