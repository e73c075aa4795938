#include "internal/matchserver/hub.h"

#include <fmt/format.h>

#include "internal/matchserver/connections.h"
#include "internal/matchserver/hosting.h"
#include "internal/matchserver/hub_shared.h"
#include "internal/matchserver/names.h"
#include "internal/matchserver/ranked.h"
#include "internal/matchserver/results.h"
#include "internal/matchserver/rooms.h"

namespace corv::matchserver {

using network::LobbyMsg;

// A hello gives the connection its place; a room's operation acts on the room the connection sits in
// (what a room has no operation for is not for the server, and is let be); out of a room, an operation
// may still mean something to the ranked queue. Anything else out of a room is refused.
struct Hub::operation {
  void (Hub::*hello)(const std::shared_ptr<Client>&, conn&, const LobbyMsg&,
                     const std::string& name) = nullptr;
  void (rooms::*inRoom)(const std::shared_ptr<Client>&, conn&, room&, const LobbyMsg&) = nullptr;
  bool (rankedQueue::*inQueue)(const std::shared_ptr<Client>&) = nullptr;
};

const std::map<std::string_view, Hub::operation, std::less<>>& Hub::operations() {
  static const std::map<std::string_view, operation, std::less<>> ops = {
      {"host", {.hello = &Hub::hostRoom}},
      {"join", {.hello = &Hub::joinRoom}},
      {"rejoin", {.hello = &Hub::rejoinRoom}},
      {"queue", {.hello = &Hub::enterQueue}},
      {"race", {.inRoom = &rooms::race}},
      {"ready", {.inRoom = &rooms::ready}},
      {"start", {.inRoom = &rooms::start}},
      {"offer", {.inRoom = &rooms::offer}},
      {"leave", {.inRoom = &rooms::leave, .inQueue = &rankedQueue::leave}},
  };
  return ops;
}

Hub::Hub(Config cfg) : cfg_(std::move(cfg)) {
  if (!cfg_.WebRTC) cfg_.WebRTC = network::DefaultWebRTC();
  lock_ = std::make_unique<hubLock>();
  ladder_ = std::make_unique<ladderAccess>(cfg_.Ladder);
  conns_ = std::make_unique<connections>(cfg_);
  results_ = std::make_unique<results>(*lock_, *ladder_, *conns_);
  rooms_ = std::make_unique<rooms>(
      cfg_, *lock_, *conns_, *results_,
      [this](const std::shared_ptr<Client>& c, int64_t id, int race) { queue_->requeue(c, id, race); });
  queue_ = std::make_unique<rankedQueue>(cfg_, *lock_, *ladder_, *conns_, *rooms_);
  sweeper_ = std::thread([this] { sweepLoop(); });
}

Hub::~Hub() { Stop(); }

void Hub::Stop() {
  std::vector<std::string> codes;
  std::vector<std::shared_ptr<Client>> clients;
  // The store's task no longer reaches this hub (it waits for a callback already running).
  ladder_->close();
  {
    std::scoped_lock lock(lock_->mu);
    if (lock_->stopping) return;
    lock_->stopping = true;
    queue_->clear();
    for (const auto& [code, r] : rooms_->all()) codes.push_back(code);
    clients = conns_->clients();
  }
  wake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
  lock_->run([&] {
    for (const std::string& code : codes) rooms_->close(code);
    conns_->clear();
  });
  for (auto& c : clients) c->Close("the server is shutting down");
  // An answer under way holds its connection; the transport stops before the hub, so it waits here.
  lock_->tasks->wait();
}

bool Hub::Open(const std::shared_ptr<Client>& c) {
  std::scoped_lock lock(lock_->mu);
  return !lock_->stopping && conns_->open(c);
}

void Hub::Message(const std::shared_ptr<Client>& c, std::string_view text) {
  lock_->run([&] {
    conn* cs = conns_->find(c);
    if (!cs) return;
    base::Result<LobbyMsg> m = network::DecodeLobbyMsg(text);
    if (!m.ok()) return sendError(c, "the server could not read that message");
    dispatch(c, *cs, *m);
  });
}

void Hub::dispatch(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m) {
  const auto it = operations().find(m.Op);
  const operation* op = it == operations().end() ? nullptr : &it->second;
  if (op && op->hello) return hello(c, cs, m, *op);
  if (!cs.code.empty()) {
    room* r = rooms_->find(cs.code);
    if (!r) {
      cs.outOfRoom();
      return sendError(c, "host or join a room first");
    }
    if (op && op->inRoom) ((*rooms_).*(op->inRoom))(c, cs, *r, m);
    return;
  }
  if (op && op->inQueue && ((*queue_).*(op->inQueue))(c)) return;
  sendError(c, "host or join a room first");
}

void Hub::hello(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m, const operation& op) {
  if (++cs.hellos > cfg_.HellosPerConnection) {
    conns_->logFrom(cs.address, "a connection sent too many hellos; closing it");
    c->Close("too many requests on one connection");
    return;
  }
  if (!cs.code.empty()) return sendError(c, "this connection is in a room already");
  if (cs.queuing || queue_->holds(c)) return sendError(c, "this connection is in the ranked queue already");
  if (m.Version != kProtocolVersion) {
    return sendError(
        c, fmt::format("this server speaks protocol version {}; update the game", kProtocolVersion));
  }
  std::string name;
  if (!m.Name.empty()) {
    base::Result<std::string> clean = CleanName(m.Name);
    if (!clean.ok()) return sendError(c, clean.error().Message());
    name = *clean;
  }
  (this->*op.hello)(c, cs, m, name);
}

namespace {

bool knownRace(int race) { return race >= 0 && race < kRaces; }

// Why a room refuses a seat to this hello, empty when it does not: an unknown race, or a name that would
// show blank. A room stores no name, so each is a new one (no name at all is the game's own default).
std::string seatRefusal(const LobbyMsg& m, const std::string& name) {
  if (!knownRace(m.Race)) return "unknown race";
  if (name.empty()) return {};
  const base::Result<void> shown = CheckNewName(name);
  return shown.ok() ? std::string() : shown.error().Message();
}

}  // namespace

void Hub::hostRoom(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m, const std::string& name) {
  if (const std::string why = seatRefusal(m, name); !why.empty()) return sendError(c, why);
  rooms_->host(c, cs, m, name);
}

void Hub::joinRoom(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m, const std::string& name) {
  if (const std::string why = seatRefusal(m, name); !why.empty()) return sendError(c, why);
  rooms_->join(c, cs, m, name);
}

void Hub::rejoinRoom(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m, const std::string&) {
  rooms_->rejoin(c, cs, m);
}

void Hub::enterQueue(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m, const std::string& name) {
  if (!ladder_->open()) return sendError(c, "the ranked queue is not open on this server yet");
  if (!knownRace(m.Race)) return sendError(c, "unknown race");
  queue_->hello(c, cs, m, name);
}

void Hub::Closed(const std::shared_ptr<Client>& c) {
  std::scoped_lock lock(lock_->mu);
  const std::optional<conn> cs = conns_->close(c);
  if (!cs) return;
  queue_->leave(c);
  rooms_->closed(c, *cs);
}

Hub::place Hub::placeOf(const std::shared_ptr<Client>& c) {
  std::scoped_lock lock(lock_->mu);
  const conn* cs = conns_->find(c);
  if (!cs) return place::None;
  if (cs->queuing || queue_->holds(c)) return place::Held;
  const room* r = cs->code.empty() ? nullptr : rooms_->find(cs->code);
  if (!r) return place::None;
  // A match under way holds its players' connections. A seat in a room that has not started one is kept
  // as long as its player waits, but a full server may take its connection once its hold is over (taken
  // back by token, a seat's hold goes on from when it was first taken), so that rooms cannot hold every
  // slot of the server. A match over is looked at for a while, then let go.
  if (r->m && r->m->phase != match::Phase::Over) return place::Held;
  const bool holding = cfg_.Time->Now() - cs->seatedAt < cfg_.SeatHold;
  if (!r->m) return holding ? place::Held : place::Waiting;
  return holding ? place::Held : place::None;
}

bool Hub::Seated(const std::shared_ptr<Client>& c) { return placeOf(c) != place::None; }

bool Hub::Held(const std::shared_ptr<Client>& c) { return placeOf(c) == place::Held; }

void Hub::sweepLoop() {
  std::unique_lock lock(lock_->mu);
  while (!lock_->stopping) {
    wake_.wait_for(lock, cfg_.Sweep, [&] { return lock_->stopping; });
    if (lock_->stopping) return;
    const Clock::time_point now = Clock::now();
    queue_->tick(cfg_.Time->Now());
    conns_->sweep();
    rooms_->sweep(now);
    if (cfg_.TestAfterSweep) cfg_.TestAfterSweep();
    std::vector<std::function<void()>> work = lock_->takeAfter();
    lock.unlock();
    for (auto& fn : work) fn();
    lock.lock();
  }
}

HubStats Hub::Stats() {
  std::vector<std::shared_ptr<match>> ms;
  HubStats st;
  {
    std::scoped_lock lock(lock_->mu);
    st.Connections = conns_->count();
    st.Rooms = rooms_->count();
    st.Matches = rooms_->matches();
    for (const auto& [code, r] : rooms_->all()) {
      if (r->m) ms.push_back(r->m);
    }
  }
  for (const auto& m : ms) st.RefusedFrames += m->refused();
  return st;
}

network::ServerStatus Hub::Status() {
  std::scoped_lock lock(lock_->mu);
  network::ServerStatus st;
  st.Online = conns_->count();
  st.Queued = queue_->size();
  for (const auto& [code, r] : rooms_->all()) {
    if (!r->m || r->m->phase == match::Phase::Over) continue;
    for (int i = 0; i < kSeats; ++i) st.Playing += r->m->human[i];
  }
  return st;
}

bool Hub::ReadMatchWorld(const std::string& code, const std::function<void(const world::World&)>& fn) {
  std::shared_ptr<match> m;
  {
    std::scoped_lock lock(lock_->mu);
    const room* r = rooms_->find(code);
    if (!r || !r->m || !r->m->built()) return false;
    m = r->m;
  }
  m->server->ReadWorld(fn);
  return true;
}

bool Hub::Linked(const std::string& code, int slot) {
  std::shared_ptr<match> m;
  {
    std::scoped_lock lock(lock_->mu);
    const room* r = rooms_->find(code);
    if (!r || !r->m) return false;
    m = r->m;
  }
  return slot >= 0 && slot < kSeats && m->server->Linked(slot);
}

}  // namespace corv::matchserver
