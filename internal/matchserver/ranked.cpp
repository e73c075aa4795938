#include "internal/matchserver/ranked.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "internal/matchserver/connections.h"
#include "internal/matchserver/names.h"
#include "internal/matchserver/rating.h"
#include "internal/matchserver/rooms.h"
#include "internal/matchserver/store.h"

namespace corv::matchserver {

namespace {

using network::LobbyMsg;

int secondsSince(Clock::time_point since, Clock::time_point now) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
}

}  // namespace

void rankedQueue::hello(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m,
                        const std::string& name) {
  if (name.empty() || m.Key.empty()) return sendError(c, "ranked play needs a player name and key");
  const std::string addr = cs.address;
  base::Result<std::string> fold = FoldName(name);
  if (!fold.ok()) {
    conns_.logFrom(addr, "ladder: " + fold.error().Message());
    return sendError(c, "the ladder is not available right now; try again shortly");
  }
  // The address's hellos still waiting on the store count with its places in the queue, so that no burst
  // of them gets past its share.
  if (const std::string why = full(cs.keys(), conns_.ladderWaits(addr)); !why.empty()) {
    return sendError(c, why);
  }
  // The store's work for one address, and for one name from one address, stays bounded, whatever a client
  // sends: a flood of new keys under one name waits no longer than its own few requests, never holds up
  // others, and never keeps the name's own player (from another address) out.
  const auto byName = waitsByName_.find({*fold, addr});
  if (conns_.ladderBusy(addr) ||
      (byName != waitsByName_.end() && byName->second >= cfg_.LadderWaitsPerName)) {
    return sendError(c, "the ladder is busy; try again shortly");
  }
  const bool mayCreate = conns_.beginLadderWait(addr);
  ++waitsByName_[{*fold, addr}];
  cs.queuing = true;
  // The key goes no further than its hash.
  const std::string hash = KeyHash(m.Key);
  const int race = m.Race;
  ladder_.post([this, c, name, fold = *fold, addr, hash, race, mayCreate](Store& st) {
    {
      // A connection that has hung up costs the store nothing more.
      std::scoped_lock lock(lock_.mu);
      if (!conns_.find(c) || lock_.stopping) return ladderDone(addr, fold, mayCreate, false);
    }
    const found f = lookUp(st, name, hash, mayCreate);
    lock_.run([&] {
      ladderDone(addr, fold, mayCreate, f.created);
      enqueue(c, race, f.profile, f.id, f.refusal);
    });
  });
}

rankedQueue::found rankedQueue::lookUp(Store& st, const std::string& name, const std::string& hash,
                                       bool mayCreate) {
  found f;
  if (auto p = st.Player(name, hash, mayCreate); !p.ok()) {
    f.profile = p.error();
    if (p.error().Is(ErrNameFull())) f.refusal = "every tag of that name is taken; choose another name";
    if (p.error().Is(ErrNameNotVisible())) f.refusal = p.error().Message();
  } else if (p->ID == 0) {
    f.profile = base::Error("new players refused");
    f.refusal = "too many new ladder players from your address; try again later";
  } else {
    f.id = p->ID;
    f.created = p->Created;
    f.profile = st.ProfileOf(f.id);
  }
  return f;
}

void rankedQueue::ladderDone(const std::string& addr, const std::string& fold, bool tookNew, bool created) {
  if (auto n = waitsByName_.find({fold, addr}); n != waitsByName_.end() && --n->second <= 0)
    waitsByName_.erase(n);
  conns_.endLadderWait(addr, tookNew, created);
}

void rankedQueue::enqueue(const std::shared_ptr<Client>& c, int race, const base::Result<network::Profile>& p,
                          int64_t id, const std::string& refusal) {
  conn* cs = conns_.find(c);
  if (!cs || lock_.stopping) return;  // gone while the store looked
  cs->queuing = false;
  if (!refusal.empty()) return sendError(c, refusal);
  if (!p.ok()) {
    conns_.logFrom(cs->address, "ladder: " + p.error().Message());
    return sendError(c, "the ladder is not available right now; try again shortly");
  }
  if (!cs->code.empty()) return;
  LobbyMsg q = lobbyOp("queued");
  q.Profile = *p;
  for (waiting& w : queue_) {
    if (w.id != id) continue;
    // The same player again, on a new connection (the game reconnected): it takes the old one's place.
    if (w.client != c) w.client->Close("your place was taken back on another connection");
    w.client = c;
    w.race = race;
    const int waited = secondsSince(w.since, cfg_.Time->Now());
    q.Queue = network::QueueStatus{waited, size(), QueueWindow(waited)};
    return sendTo(c, q);
  }
  if (rooms_.inRankedMatch(id)) return sendError(c, "you are in a ranked match already");
  if (const std::string why = full(cs->keys()); !why.empty()) return sendError(c, why);
  queue_.push_back(waiting{c, cs->keys(), id, race, p->Name, *p, cfg_.Time->Now()});
  conns_.logFrom(cs->address, fmt::format("ranked queue: a player joined ({} waiting)", queue_.size()));
  q.Queue = network::QueueStatus{0, size(), QueueWindow(0)};
  sendTo(c, q);
}

bool rankedQueue::leave(const std::shared_ptr<Client>& c) {
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const waiting& w) { return w.client == c; });
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

bool rankedQueue::holds(const std::shared_ptr<Client>& c) const {
  return std::any_of(queue_.begin(), queue_.end(), [&](const waiting& w) { return w.client == c; });
}

void rankedQueue::requeue(const std::shared_ptr<Client>& c, int64_t id, int race) {
  if (id == 0 || std::any_of(queue_.begin(), queue_.end(), [&](const waiting& w) { return w.id == id; }))
    return;
  ladder_.post([this, c, race, id](Store& st) {
    auto p = st.ProfileOf(id);
    lock_.run([&] {
      const conn* cs = conns_.find(c);
      if (p.ok()) {
        if (!cs || !cs->code.empty()) return;
        if (const std::string why = full(cs->keys()); !why.empty()) return sendError(c, why);
        queue_.push_back(waiting{c, cs->keys(), id, race, p->Name, *p, cfg_.Time->Now()});
      } else {
        conns_.logFrom(cs ? cs->address : std::string(), "ladder: " + p.error().Message());
        sendError(c, "the ladder is not available right now; try again shortly");
      }
    });
  });
}

std::string rankedQueue::full(const sourceKeys& from, int pending) const {
  const char* level = shareFull(
      from, {cfg_.QueuedPerAddress, cfg_.QueuedPerNetwork, cfg_.QueuedPerSite}, [&](const std::string& key) {
        const auto queued =
            std::count_if(queue_.begin(), queue_.end(), [&](const waiting& w) { return w.from.within(key); });
        return static_cast<int>(queued) + (key == from.address ? pending : 0);
      });
  if (!level) return {};
  return fmt::format("too many players are in the ranked queue from {}; try again when one is paired", level);
}

void rankedQueue::tick(Clock::time_point now) {
  if (queue_.empty() || now - lastPairing_ < cfg_.QueueTick) return;
  lastPairing_ = now;
  pair(now);
}

void rankedQueue::pair(Clock::time_point now) {
  std::vector<bool> paired(queue_.size(), false);
  // Ranked pairings have rooms of their own, as many as the private rooms: however many hosts wait in
  // those for their friends, a pair is not kept waiting.
  int rooms = rooms_.count(true);
  // The oldest waiting first; each takes the oldest other player within its window. A player whose address
  // plays as many matches as it may, or who failed to link lately, waits on.
  for (size_t i = 0; i < queue_.size(); ++i) {
    if (paired[i]) continue;
    if (rooms >= cfg_.MaxRooms) break;
    if (!rooms_.mayStart({queue_[i].from}, {queue_[i].id}).empty()) continue;
    const int window = QueueWindow(secondsSince(queue_[i].since, now));
    for (size_t j = i + 1; j < queue_.size(); ++j) {
      if (paired[j] || queue_[j].id == queue_[i].id) continue;
      if (std::abs(queue_[i].profile.Rating - queue_[j].profile.Rating) > window) continue;
      const std::vector<sourceKeys> addresses = {queue_[i].from, queue_[j].from};
      const std::vector<int64_t> ids = {queue_[i].id, queue_[j].id};
      if (!rooms_.mayStart(addresses, ids).empty()) continue;
      if (!rooms_.matchSlot(!rooms_.struck(addresses, ids))) break;
      paired[i] = paired[j] = true;
      ++rooms;
      startRanked(queue_[i], queue_[j]);
      break;
    }
  }
  std::vector<waiting> rest;
  for (size_t i = 0; i < queue_.size(); ++i) {
    if (!paired[i]) rest.push_back(std::move(queue_[i]));
  }
  queue_ = std::move(rest);
  for (const waiting& w : queue_) {
    const int waited = secondsSince(w.since, now);
    LobbyMsg q = lobbyOp("queued");
    q.Queue = network::QueueStatus{waited, size(), QueueWindow(waited)};
    sendTo(w.client, q);
  }
}

void rankedQueue::startRanked(waiting& a, waiting& b) {
  std::shared_ptr<room> r = rooms_.open(true);
  if (const conn* c = conns_.find(a.client)) r->owner = c->keys();
  waiting* players[kSeats] = {&a, &b};
  for (int i = 0; i < kSeats; ++i) {
    waiting& w = *players[i];
    // A ranked player is shown with the tag: only name and tag together tell players apart.
    const std::string shown = w.profile.Tag.empty() ? w.name : w.name + "#" + w.profile.Tag;
    r->seats[i] = seat{.taken = true,
                       .ready = true,
                       .connected = true,
                       .race = w.race,
                       .name = shown,
                       .token = newToken(),
                       .client = w.client};
    r->ids[i] = w.id;
    if (conn* c = conns_.find(w.client)) {
      c->code = r->code;
      c->slot = i;
      c->seatedAt = cfg_.Time->Now();
      r->seats[i].from = c->keys();
    }
  }
  rooms_.log(r->owner.address, *r,
             fmt::format("ranked pairing, ratings {} and {}", a.profile.Rating, b.profile.Rating));
  for (int i = 0; i < kSeats; ++i) {
    LobbyMsg j = rooms_.joinedMsg(*r, i);
    j.Ranked = true;
    j.Profile = players[i]->profile;
    sendTo(r->seats[i].client, j);
  }
  rooms_.startMatch(*r, false, 0);
}

}  // namespace corv::matchserver
