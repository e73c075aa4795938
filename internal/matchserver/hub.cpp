#include "internal/matchserver/hub.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include "grevel/task/pool.h"
#include "internal/ai/bot.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/matchserver/names.h"
#include "internal/matchserver/rating.h"
#include "internal/matchserver/store.h"
#include "internal/network/server.h"

namespace corv::matchserver {

namespace {

using Clock = std::chrono::steady_clock;
using network::LobbyMsg;

constexpr int kProtocolVersion = 4;
constexpr int kSeats = 2;
constexpr int kRaces = 3;
// Room codes: five characters from an alphabet without the look-alikes 0, O, 1 and I.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr size_t kCodeLength = 5;
// A new link starts with a full allowance of orders, so a player may offer at most once in the time
// the allowance takes to fill.
constexpr auto kOfferEvery = std::chrono::milliseconds(static_cast<int>(1000 * network::kGateBurst / network::kGateRate));

// A line of the server's log. Keys, tokens and session descriptions never reach it.
void logLine(const std::string& msg) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  fmt::print(stderr, "{:%Y/%m/%d %H:%M:%S} {}\n", tm, msg);
}

// Bytes from the system's secure random source.
void secureRandom(void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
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

// Constant time over the token's bytes; the length is no secret.
bool sameToken(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string trimUpper(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string out(s.substr(b, e - b));
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

LobbyMsg op(const char* name) {
  LobbyMsg m;
  m.Op = name;
  return m;
}

void sendTo(const std::shared_ptr<Client>& c, const LobbyMsg& m) {
  if (c) c->Send(network::EncodeLobbyMsg(m));
}

void sendError(const std::shared_ptr<Client>& c, const std::string& msg) {
  LobbyMsg m = op("error");
  m.Msg = msg;
  sendTo(c, m);
}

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

struct seat {
  bool taken = false;
  bool ready = false;
  bool bot = false;
  bool connected = false;
  int race = 0;
  int difficulty = 0;
  std::string name{};
  std::string token{};
  std::shared_ptr<Client> client{};
};

struct Hub::match : std::enable_shared_from_this<Hub::match> {
  enum class Phase { Waiting, Countdown, Running, Over };

  // One player's game link. gen rises with every offer; callbacks of an older link change nothing.
  struct link {
    int gen = 0;
    std::shared_ptr<network::Peer> pc;
    std::shared_ptr<network::Channel> reliable;
    std::shared_ptr<network::Channel> state;
    std::shared_ptr<network::commandGate> gate;
    Clock::time_point lastOffer{};
    Clock::time_point heard{};  // the last message on "reliable"
  };

  network::MatchStart start;
  std::shared_ptr<network::GameServer> server;
  Phase phase = Phase::Waiting;
  Clock::time_point matchAt{};
  Clock::time_point startAt{};
  std::array<Clock::time_point, kSeats> alive{};
  std::array<bool, kSeats> human{};
  int winner = -1;
  bool draw = false;
  // Each player's rating change once a ranked result is written.
  std::array<std::optional<network::RatingDelta>, kSeats> rated{};

  std::mutex lm;  // guards links
  std::array<link, kSeats> links;

  // A data channel of the link numbered gen of slot.
  void channel(int slot, int gen, const std::shared_ptr<network::Channel>& ch) {
    const std::string label = ch->Label();
    if (label != "reliable" && label != "state") return;
    if (label == "reliable") {
      std::weak_ptr<match> wm = weak_from_this();
      ch->OnMessage([wm, slot, gen](std::span<const uint8_t> data) {
        if (auto m = wm.lock()) m->frame(slot, gen, data);
      });
    }
    std::scoped_lock lock(lm);
    link& l = links[slot];
    if (l.gen != gen) return;
    (label == "reliable" ? l.reliable : l.state) = ch;
    l.heard = Clock::now();
    auto conn = std::make_shared<network::PlayerConn>();
    conn->Slot = slot;
    conn->Reliable = l.reliable;
    conn->State = l.state;
    conn->PC = l.pc;
    conn->gate = l.gate;
    server->AddPlayer(conn);
  }

  // One message on "reliable": a pong only says the player is there; anything else goes through the gate.
  void frame(int slot, int gen, std::span<const uint8_t> data) {
    std::scoped_lock lock(lm);
    if (links[slot].gen != gen) return;
    links[slot].heard = Clock::now();
    if (data.size() >= network::kCommandHeaderSize && data[4] == network::MsgPong) return;
    server->ReceiveFrame(slot, data);
  }

  // Every peer connection of the match, for closing outside every lock.
  std::vector<std::shared_ptr<network::Peer>> takePeers() {
    std::scoped_lock lock(lm);
    std::vector<std::shared_ptr<network::Peer>> out;
    for (link& l : links) {
      if (l.pc) out.push_back(l.pc);
      ++l.gen;
      l.pc.reset();
      l.reliable.reset();
      l.state.reset();
    }
    return out;
  }
};

struct Hub::room {
  std::string code;
  std::array<seat, kSeats> seats;
  std::shared_ptr<match> m;
  Clock::time_point emptySince{};
  std::string owner{};  // private rooms: the address key of the connection that opened it
  bool ranked = false;
  std::array<int64_t, kSeats> ids{};  // ranked: the players' ladder IDs
};

Hub::Hub(Config cfg) : cfg_(std::move(cfg)) {
  alive_->hub = this;
  if (!cfg_.WebRTC) cfg_.WebRTC = network::DefaultWebRTC();
  sweeper_ = std::thread([this] { sweepLoop(); });
}

Hub::~Hub() { Stop(); }

void Hub::Stop() {
  std::vector<std::string> codes;
  std::vector<std::shared_ptr<Client>> clients;
  {
    // The store's task no longer reaches this hub (it waits for a callback already running).
    std::scoped_lock lock(alive_->mu);
    alive_->hub = nullptr;
  }
  {
    std::scoped_lock lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    queue_.clear();
    for (const auto& [code, r] : rooms_) codes.push_back(code);
    for (const auto& [c, cs] : conns_) clients.push_back(c);
  }
  wake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
  std::vector<std::function<void()>> work;
  {
    std::scoped_lock lock(mu_);
    for (const std::string& code : codes) closeRoom(code);
    conns_.clear();
    addrs_.clear();
    work.swap(after_);
  }
  for (auto& fn : work) fn();
  for (auto& c : clients) c->Close();
}

bool Hub::Open(const std::shared_ptr<Client>& c) {
  std::scoped_lock lock(mu_);
  if (stopping_ || static_cast<int>(conns_.size()) >= cfg_.MaxConnections) return false;
  conn cs;
  cs.address = addressKey(c->Address());
  conns_[c] = cs;
  const std::string addr = c->Address();
  addrs_[c] = addr;
  ++sources_[addr].conns;
  // Addresses long gone, whose allowances have filled again, are forgotten.
  if (sources_.size() > 2 * static_cast<size_t>(cfg_.MaxConnections)) {
    const Clock::time_point now = Clock::now();
    for (auto it = sources_.begin(); it != sources_.end();) {
      source& src = it->second;
      const bool idle = src.conns == 0 && src.ladderWaits == 0 &&
                        src.newPlayers.Full(now, cfg_.NewPlayersPerAddress, cfg_.NewPlayerEvery) &&
                        src.logLines.Full(now, cfg_.LogLinesPerAddress, cfg_.LogLineEvery);
      it = idle ? sources_.erase(it) : std::next(it);
    }
  }
  return true;
}

void Hub::Message(const std::shared_ptr<Client>& c, std::string_view text) {
  std::vector<std::function<void()>> work;
  {
    std::scoped_lock lock(mu_);
    const auto it = conns_.find(c);
    if (it == conns_.end()) return;
    base::Result<LobbyMsg> m = network::DecodeLobbyMsg(text);
    if (!m.ok()) {
      sendError(c, "the server could not read that message");
    } else if (m->Op == "host" || m->Op == "join" || m->Op == "queue" || m->Op == "rejoin") {
      hello(c, it->second, *m);
    } else if (!it->second.code.empty()) {
      inRoom(c, it->second, *m);
    } else if (m->Op == "leave" && dequeue(c)) {
      // out of the ranked queue
    } else {
      sendError(c, "host or join a room first");
    }
    work.swap(after_);
  }
  for (auto& fn : work) fn();
}

void Hub::Closed(const std::shared_ptr<Client>& c) {
  std::scoped_lock lock(mu_);
  const auto it = conns_.find(c);
  if (it == conns_.end()) return;
  const conn cs = it->second;
  conns_.erase(it);
  if (const auto a = addrs_.find(c); a != addrs_.end()) {
    const std::string addr = a->second;
    addrs_.erase(a);
    if (auto src = sources_.find(addr); src != sources_.end()) --src->second.conns;
    dropSource(addr);
  }
  dequeue(c);
  const auto r = rooms_.find(cs.code);
  if (r == rooms_.end() || cs.slot < 0) return;
  room& rm = *r->second;
  seat& s = rm.seats[cs.slot];
  if (s.client != c) return;
  if (cs.slot == 0 && !rm.m && !rm.seats[1].taken) {
    // Nobody joined: nobody is left to wait for the host, and the room would hold its place for nothing.
    logLine(fmt::format("room {}: the host has gone; closed", rm.code));
    closeRoom(rm.code);
    return;
  }
  s.client.reset();
  s.connected = false;
  sendLobby(rm);
}

bool Hub::Seated(const std::shared_ptr<Client>& c) {
  std::scoped_lock lock(mu_);
  const auto it = conns_.find(c);
  if (it == conns_.end()) return false;
  const conn& cs = it->second;
  if (cs.queuing || (!cs.code.empty() && rooms_.contains(cs.code))) return true;
  return std::any_of(queue_.begin(), queue_.end(), [&](const waiting& w) { return w.client == c; });
}

void Hub::hello(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m) {
  if (++cs.hellos > cfg_.HellosPerConnection) {
    logFrom(addressOf(c), "a connection sent too many hellos; closing it");
    c->Close();
    return;
  }
  if (!cs.code.empty()) return sendError(c, "this connection is in a room already");
  if (cs.queuing || std::any_of(queue_.begin(), queue_.end(), [&](const waiting& w) { return w.client == c; })) {
    return sendError(c, "this connection is in the ranked queue already");
  }
  if (m.Version != kProtocolVersion) {
    return sendError(c, fmt::format("this server speaks protocol version {}; update the game", kProtocolVersion));
  }
  std::string name;
  if (!m.Name.empty()) {
    base::Result<std::string> clean = CleanName(m.Name);
    if (!clean.ok()) return sendError(c, clean.error().Message());
    name = *clean;
  }
  if (m.Op == "queue" && !cfg_.Ladder) return sendError(c, "the ranked queue is not open on this server yet");
  if (m.Op != "rejoin" && (m.Race < 0 || m.Race >= kRaces)) return sendError(c, "unknown race");
  if (m.Op == "queue") return queueHello(c, cs, m, name);

  auto joined = [&](room& r, int slot, const std::string& token) {
    cs.code = r.code;
    cs.slot = slot;
    LobbyMsg j = op("joined");
    j.Code = r.code;
    j.Token = token;
    j.Slot = slot;
    j.Host = slot == 0;
    j.ICE = cfg_.ICE;
    sendTo(c, j);
    sendLobby(r);
  };

  if (m.Op == "host") {
    if (static_cast<int>(rooms_.size()) >= cfg_.MaxRooms) {
      return sendError(c, "the server has no room free; try again shortly");
    }
    if (!cs.address.empty()) {
      const auto held = std::count_if(rooms_.begin(), rooms_.end(), [&](const auto& kv) {
        return !kv.second->ranked && kv.second->owner == cs.address;
      });
      if (held >= cfg_.RoomsPerAddress) {
        return sendError(c, "too many rooms are open from your address; close one and try again");
      }
    }
    std::string code;
    do {
      code.clear();
      for (size_t i = 0; i < kCodeLength; ++i) code += kCodeAlphabet[randomBelow(kCodeAlphabet.size())];
    } while (rooms_.contains(code));
    auto r = std::make_shared<room>();
    r->code = code;
    seat& s = r->seats[0];
    s = seat{.taken = true, .connected = true, .race = m.Race, .name = name, .token = newToken(), .client = c};
    r->owner = cs.address;
    rooms_[code] = r;
    logFrom(addressOf(c), fmt::format("room {} opened", code));
    return joined(*r, 0, s.token);
  }

  const std::string code = trimUpper(m.Code);
  const auto it = rooms_.find(code);
  if (m.Op == "join") {
    if (!mayJoin(cs)) return sendError(c, "too many wrong room codes; wait a minute and try again");
    if (it == rooms_.end()) {
      missedJoin(cs);
      return sendError(c, "there is no room with that code");
    }
    room& r = *it->second;
    seat& s = r.seats[1];
    if (s.taken || r.m) return sendError(c, "that room is full");
    s = seat{.taken = true, .connected = true, .race = m.Race, .name = name, .token = newToken(), .client = c};
    return joined(r, 1, s.token);
  }

  // rejoin: the seat whose token matches, whoever held its connection before.
  int slot = -1;
  if (it != rooms_.end()) {
    for (int i = 0; i < kSeats; ++i) {
      const seat& s = it->second->seats[i];
      if (s.taken && !s.bot && sameToken(s.token, m.Token)) slot = i;
    }
  }
  if (slot < 0) return sendError(c, "that room has gone, or the seat is not yours");
  room& r = *it->second;
  seat& s = r.seats[slot];
  if (s.client && s.client != c) {
    if (auto old = conns_.find(s.client); old != conns_.end()) old->second.outOfRoom();
    s.client->Close();
  }
  s.client = c;
  s.connected = true;
  joined(r, slot, s.token);
  if (r.m) {
    sendMatch(r, slot);
    if (r.m->phase == match::Phase::Over) {
      LobbyMsg o = op("over");
      o.Winner = r.m->winner;
      o.Draw = r.m->draw;
      o.Rated = r.m->rated[slot];
      // A ranked result still on its way to the store is sent when it is written.
      if (!r.ranked || o.Rated) sendTo(c, o);
    }
  }
}

double Hub::missesLeft(const missAllowance& a, grevel::task::TimePoint now) const {
  const double every = std::chrono::duration<double>(cfg_.JoinMissEvery).count();
  const double earned =
      every > 0 ? std::chrono::duration<double>(now - a.at).count() / every : cfg_.JoinMissesPerAddress;
  return std::min<double>(cfg_.JoinMissesPerAddress, a.left + earned);
}

bool Hub::mayJoin(const conn& cs) {
  if (cs.joinMisses >= cfg_.JoinMissesPerConnection) return false;
  const auto it = joinMisses_.find(cs.address);
  return it == joinMisses_.end() || missesLeft(it->second, cfg_.Time->Now()) >= 1;
}

void Hub::missedJoin(conn& cs) {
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

void Hub::inRoom(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m) {
  const auto it = rooms_.find(cs.code);
  if (it == rooms_.end()) {
    cs.outOfRoom();
    return sendError(c, "host or join a room first");
  }
  room& r = *it->second;
  seat& s = r.seats[cs.slot];
  if (m.Op == "race" || m.Op == "ready") {
    if (r.m) return sendError(c, "the match has started");
    if (m.Op == "race") {
      if (m.Race < 0 || m.Race >= kRaces) return sendError(c, "unknown race");
      s.race = m.Race;
    } else {
      s.ready = m.Ready;
    }
    return sendLobby(r);
  }
  if (m.Op == "start") {
    if (r.m) return sendError(c, "the match has started");
    if (cs.slot != 0) return sendError(c, "only the host can start the match");
    int matches = 0;
    for (const auto& [code, other] : rooms_) matches += other->m && other->m->phase != match::Phase::Over;
    if (m.Bots) {
      if (r.seats[1].taken) return sendError(c, "the room is full: computer players take free seats only");
    } else {
      if (!r.seats[1].taken) return sendError(c, "a match needs two players, or start against the computer");
      for (const seat& t : r.seats) {
        if (t.taken && !t.ready) return sendError(c, "every player must be ready");
      }
    }
    if (matches >= cfg_.MaxMatches) return sendError(c, "the server is busy; try again shortly");
    return startMatch(r, m.Bots, m.Difficulty);
  }
  if (m.Op == "offer") {
    if (!r.m || r.m->phase == match::Phase::Over || m.SDP.empty()) return;
    return offer(c, r, cs.slot, m.SDP);
  }
  if (m.Op == "leave") return leave(c, cs);
  // Anything else is not for the server.
}

void Hub::startMatch(room& r, bool bots, int difficulty) {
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
  auto m = std::make_shared<match>();
  std::vector<std::string> maps;
  for (const mapgen::Info& i : mapgen::Catalogue()) {
    if (i.Players == kSeats) maps.push_back(i.Name);
  }
  m->start.Map = maps.empty() ? mapgen::ForPlayers(kSeats) : maps[randomBelow(maps.size())];
  secureRandom(&m->start.Seed, sizeof m->start.Seed);
  for (const seat& s : r.seats) m->start.Races.push_back(static_cast<unit::Race>(s.race));
  m->server = network::NewGameServer(*cfg_.Time);
  m->server->World = m->start.NewWorld();
  m->server->SetPace(cfg_.Pace);
  std::shared_ptr<ai::BotSet> botSet;
  std::vector<int> botSlots;
  for (int i = 0; i < kSeats; ++i) {
    m->human[i] = !r.seats[i].bot;
    if (r.seats[i].bot) botSlots.push_back(i);
  }
  if (!botSlots.empty()) {
    botSet = std::make_shared<ai::BotSet>(*m->server->World, botSlots,
                                          static_cast<ai::Difficulty>(r.seats[botSlots[0]].difficulty));
  }
  const auto testHook = cfg_.TestOnTick;
  world::World* w = m->server->World.get();
  m->server->OnTick = [botSet, testHook, code = r.code, w] {
    if (botSet) botSet->Tick();
    if (testHook) testHook(code, *w);
  };
  if (cfg_.TestAfterStep) {
    m->server->OnPayload = [hook = cfg_.TestAfterStep, code = r.code](const state::StatePayload&) { hook(code); };
  }
  const double worldW = m->server->World->WorldW, worldH = m->server->World->WorldH;
  for (auto& l : m->links) l.gate = std::make_shared<network::commandGate>(network::commandGate{worldW, worldH});
  m->matchAt = cfg_.Time->Now();
  r.m = m;
  logLine(fmt::format("room {}: match on {}{}", r.code, m->start.Map, bots ? " against the computer" : ""));
  sendLobby(r);
  for (int i = 0; i < kSeats; ++i) sendMatch(r, i);
}

void Hub::sendLobby(room& r) {
  LobbyMsg m = op("lobby");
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

void Hub::sendMatch(room& r, int slot) {
  const seat& s = r.seats[slot];
  if (!s.client || !r.m) return;
  LobbyMsg m = op("match");
  m.Match = r.m->start;
  m.Match->Slot = slot;
  m.ICE = cfg_.ICE;
  sendTo(s.client, m);
}

void Hub::leave(const std::shared_ptr<Client>& c, conn& cs) {
  const auto it = rooms_.find(cs.code);
  const int slot = cs.slot;
  cs.outOfRoom();
  if (it == rooms_.end() || slot < 0) return;
  room& r = *it->second;
  seat& s = r.seats[slot];
  if (s.client != c) return;
  if (r.m) {
    s.client.reset();
    s.connected = false;
    if (r.ranked && r.m->phase == match::Phase::Waiting) {
      // The players never linked together: nothing was played, so nothing is rated (else a throwaway
      // key that concedes at once would hand out rating for free).
      cancelRanked(r, slot);
      closeRoom(r.code);
      return;
    }
    // Leaving a match that is still on concedes it.
    if (r.m->phase != match::Phase::Over) endMatch(r, 1 - slot, false);
    sendLobby(r);
    return;
  }
  if (slot == 0) {
    LobbyMsg m = op("cancelled");
    m.Msg = "The host closed the room";
    sendTo(r.seats[1].client, m);
    closeRoom(r.code);
    return;
  }
  s = seat{};
  if (!r.seats[0].connected) {
    // The host has gone too: nobody is left to start a match in it.
    logLine(fmt::format("room {}: the guest left after the host; closed", r.code));
    closeRoom(r.code);
    return;
  }
  sendLobby(r);
}

void Hub::endMatch(room& r, int winner, bool draw) {
  match& m = *r.m;
  if (m.phase == match::Phase::Over) return;
  m.phase = match::Phase::Over;
  m.winner = draw ? -1 : winner;
  m.draw = draw;
  logLine(draw ? fmt::format("room {}: match drawn", r.code) : fmt::format("room {}: slot {} won", r.code, winner));
  if (r.ranked) {
    // "over" waits for the ratings: each player hears their own change.
    recordRanked(rooms_.at(r.code), m.winner, draw);
  } else {
    LobbyMsg o = op("over");
    o.Winner = m.winner;
    o.Draw = draw;
    for (const seat& s : r.seats) sendTo(s.client, o);
  }
  auto server = m.server;
  auto peers = m.takePeers();
  after_.push_back([server, peers] {
    server->Stop();
    for (const auto& pc : peers) pc->Close();
  });
}

void Hub::cancelMatch(room& r, const std::string& msg) {
  LobbyMsg m = op("cancelled");
  m.Msg = msg;
  for (const seat& s : r.seats) sendTo(s.client, m);
  logLine(fmt::format("room {}: match called off", r.code));
}

void Hub::closeRoom(const std::string& code) {
  const auto it = rooms_.find(code);
  if (it == rooms_.end()) return;
  std::shared_ptr<room> r = it->second;
  rooms_.erase(it);
  for (seat& s : r->seats) {
    if (!s.client) continue;
    if (auto c = conns_.find(s.client); c != conns_.end()) c->second.outOfRoom();
    s.client.reset();
  }
  if (r->m) {
    auto server = r->m->server;
    auto peers = r->m->takePeers();
    r->m->phase = match::Phase::Over;
    after_.push_back([server, peers] {
      server->Stop();
      for (const auto& pc : peers) pc->Close();
    });
  }
}

void Hub::offer(const std::shared_ptr<Client>& c, room& r, int slot, const std::string& sdp) {
  std::shared_ptr<match> m = r.m;
  std::chrono::milliseconds wait{0};
  {
    std::scoped_lock lock(m->lm);
    match::link& l = m->links[slot];
    const Clock::time_point now = Clock::now();
    if (l.lastOffer != Clock::time_point{} && now - l.lastOffer < kOfferEvery) {
      wait = std::chrono::ceil<std::chrono::milliseconds>(kOfferEvery - (now - l.lastOffer));
    } else {
      l.lastOffer = now;
    }
  }
  if (wait > std::chrono::milliseconds::zero()) {
    // Told when, the game offers again then instead of waiting out its time-out for an answer.
    logLine(fmt::format("room {}: slot {} offered again too soon; told to wait {} ms", r.code, slot,
                        wait.count()));
    LobbyMsg again = op("retry");
    again.Ms = static_cast<int>(wait.count());
    return sendTo(c, again);
  }
  const auto api = cfg_.WebRTC;
  std::vector<network::WebRTCServer> servers;
  for (const network::ICEServer& s : cfg_.ICE) servers.push_back({s.URLs, s.Username, s.Credential});
  const auto gathering = cfg_.Gathering;
  const std::string code = r.code;
  grevel::task::Go([m, c, api, servers, gathering, slot, sdp, code] {
    grevel::task::BlockingScope blocking;
    base::Result<std::shared_ptr<network::Peer>> p = api->NewPeer(servers);
    if (!p.ok()) {
      logLine(fmt::format("room {}: no peer connection for slot {}: {}", code, slot, p.error().Message()));
      return;
    }
    std::shared_ptr<network::Peer> pc = *p;
    std::shared_ptr<network::Peer> old;
    int gen = 0;
    {
      std::scoped_lock lock(m->lm);
      match::link& l = m->links[slot];
      old = l.pc;
      gen = ++l.gen;
      l.pc = pc;
      l.reliable.reset();
      l.state.reset();
      // A new link numbers its orders from 1 again; its allowance starts full (offers are spaced).
      const double w = l.gate->worldW, h = l.gate->worldH;
      l.gate = std::make_shared<network::commandGate>(network::commandGate{w, h});
    }
    if (old) old->Close();
    std::weak_ptr<match> wm = m;
    pc->OnDataChannel([wm, slot, gen](std::shared_ptr<network::Channel> ch) {
      if (auto mm = wm.lock()) mm->channel(slot, gen, ch);
    });
    auto fail = [&](const base::Error& e) {
      logLine(fmt::format("room {}: answering slot {} failed: {}", code, slot, e.Message()));
      pc->Close();
    };
    if (auto r = pc->SetRemoteDescription("offer", sdp); !r.ok()) return fail(r.error());
    base::Result<std::string> answer = pc->CreateAnswer();
    if (!answer.ok()) return fail(answer.error());
    if (auto r = pc->SetLocalDescription("answer", *answer); !r.ok()) return fail(r.error());
    pc->GatheringComplete().WaitFor(gathering);
    LobbyMsg a = op("answer");
    a.SDP = pc->LocalDescription();
    sendTo(c, a);
  });
}

void Hub::sweepLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    wake_.wait_for(lock, cfg_.Sweep, [&] { return stopping_; });
    if (stopping_) return;
    sweep();
    std::vector<std::function<void()>> work;
    work.swap(after_);
    lock.unlock();
    for (auto& fn : work) fn();
    lock.lock();
  }
}

void Hub::sweep() {
  const Clock::time_point now = Clock::now();
  if (!queue_.empty() && now - lastPairing_ >= cfg_.QueueTick) {
    lastPairing_ = now;
    pairQueue(now);
  }
  if (!joinMisses_.empty()) {
    const grevel::task::TimePoint t = cfg_.Time->Now();
    std::erase_if(joinMisses_,
                  [&](const auto& kv) { return missesLeft(kv.second, t) >= cfg_.JoinMissesPerAddress; });
  }
  std::vector<std::string> idle;
  for (auto& [code, rp] : rooms_) {
    room& r = *rp;
    bool anyone = false;
    for (const seat& s : r.seats) anyone = anyone || (s.taken && !s.bot && s.connected);
    if (anyone) {
      r.emptySince = {};
    } else if (r.emptySince == Clock::time_point{}) {
      r.emptySince = now;
    } else if (now - r.emptySince > cfg_.RoomIdle) {
      idle.push_back(code);
      continue;
    }
    if (!r.m) continue;
    match& m = *r.m;
    switch (m.phase) {
      case match::Phase::Waiting: {
        bool all = true;
        for (int i = 0; i < kSeats; ++i) all = all && (!m.human[i] || m.server->Linked(i));
        if (all) {
          LobbyMsg cd = op("countdown");
          cd.Seconds = cfg_.CountdownSeconds;
          for (const seat& s : r.seats) sendTo(s.client, cd);
          m.phase = match::Phase::Countdown;
          m.startAt = now + std::chrono::seconds(cfg_.CountdownSeconds);
          logLine(fmt::format("room {}: every player linked", code));
        } else if (cfg_.Time->Now() - m.matchAt > cfg_.LinkWait) {
          // The room goes with the match (closed after this walk).
          if (r.ranked) {
            cancelRanked(r);
          } else {
            cancelMatch(r, "A player did not connect in time, so the match was called off");
          }
          idle.push_back(code);
        }
        break;
      }
      case match::Phase::Countdown:
        if (now >= m.startAt) {
          m.alive.fill(now);
          {
            std::scoped_lock lock(m.lm);
            for (auto& l : m.links) l.heard = now;
          }
          m.server->Start();
          m.phase = match::Phase::Running;
        }
        break;
      case match::Phase::Running: {
        int winner = -1;
        m.server->ReadWorld([&](const world::World& w) { winner = w.WinnerID; });
        if (winner >= 0) {
          endMatch(r, winner, false);
          break;
        }
        std::array<bool, kSeats> gone{};
        for (int i = 0; i < kSeats; ++i) {
          if (!m.human[i]) continue;
          Clock::time_point heard;
          {
            std::scoped_lock lock(m.lm);
            heard = m.links[i].heard;
          }
          if (m.server->Linked(i) && now - heard < cfg_.Silent) m.alive[i] = now;
          gone[i] = now - m.alive[i] > cfg_.Absent;
        }
        if (gone[0] && gone[1]) {
          endMatch(r, -1, true);
        } else if (gone[0] || gone[1]) {
          endMatch(r, gone[0] ? 1 : 0, false);
        }
        break;
      }
      case match::Phase::Over:
        break;
    }
  }
  for (const std::string& code : idle) closeRoom(code);
}

HubStats Hub::Stats() {
  std::vector<std::shared_ptr<match>> ms;
  HubStats st;
  {
    std::scoped_lock lock(mu_);
    st.Connections = static_cast<int>(conns_.size());
    st.Rooms = static_cast<int>(rooms_.size());
    for (const auto& [code, r] : rooms_) {
      if (r->m) ms.push_back(r->m);
      st.Matches += r->m && r->m->phase != match::Phase::Over;
    }
  }
  for (const auto& m : ms) {
    std::vector<std::shared_ptr<network::commandGate>> gates;
    {
      std::scoped_lock lock(m->lm);
      for (const auto& l : m->links) gates.push_back(l.gate);
    }
    // The gates' counts change under the server's lock.
    m->server->ReadWorld([&](const world::World&) {
      for (const auto& g : gates) st.RefusedFrames += g->refused;
    });
  }
  return st;
}

bool Hub::ReadMatchWorld(const std::string& code, const std::function<void(const world::World&)>& fn) {
  std::shared_ptr<match> m;
  {
    std::scoped_lock lock(mu_);
    const auto it = rooms_.find(code);
    if (it == rooms_.end() || !it->second->m) return false;
    m = it->second->m;
  }
  m->server->ReadWorld(fn);
  return true;
}

bool Hub::Linked(const std::string& code, int slot) {
  std::shared_ptr<match> m;
  {
    std::scoped_lock lock(mu_);
    const auto it = rooms_.find(code);
    if (it == rooms_.end() || !it->second->m) return false;
    m = it->second->m;
  }
  return slot >= 0 && slot < kSeats && m->server->Linked(slot);
}

// ---- the ranked queue ----

void Hub::onStore(std::function<void(Store&, Hub&)> fn) {
  std::shared_ptr<alive> token = alive_;
  cfg_.Ladder->Post([token, fn = std::move(fn)](Store& st) {
    std::scoped_lock lock(token->mu);
    if (token->hub) fn(st, *token->hub);
  });
}

void Hub::queueHello(const std::shared_ptr<Client>& c, conn& cs, const LobbyMsg& m, const std::string& name) {
  if (name.empty() || m.Key.empty()) return sendError(c, "ranked play needs a player name and key");
  const std::string addr = addressOf(c);
  base::Result<std::string> fold = FoldName(name);
  if (!fold.ok()) {
    logFrom(addr, "ladder: " + fold.error().Message());
    return sendError(c, "the ladder is not available right now; try again shortly");
  }
  // The store's work for one address and one name stays bounded, whatever a client sends: a flood of
  // new keys under one name waits no longer than its own few requests, and never holds up others.
  source& src = sources_[addr];
  const auto byName = ladderWaitsByName_.find(*fold);
  if (src.ladderWaits >= cfg_.LadderWaitsPerAddress ||
      (byName != ladderWaitsByName_.end() && byName->second >= cfg_.LadderWaitsPerName)) {
    return sendError(c, "the ladder is busy; try again shortly");
  }
  const bool mayCreate = src.newPlayers.Take(Clock::now(), cfg_.NewPlayersPerAddress, cfg_.NewPlayerEvery);
  ++src.ladderWaits;
  ++ladderWaitsByName_[*fold];
  cs.queuing = true;
  // The key goes no further than its hash.
  const std::string hash = KeyHash(m.Key);
  const int race = m.Race;
  onStore([c, name, fold = *fold, addr, hash, race, mayCreate](Store& st, Hub& hub) {
    {
      // A connection that has hung up costs the store nothing more.
      std::scoped_lock lock(hub.mu_);
      if (!hub.conns_.contains(c) || hub.stopping_) return hub.ladderDone(addr, fold, mayCreate, false);
    }
    int64_t id = 0;
    bool created = false;
    std::string refusal;
    base::Result<network::Profile> prof = base::Error("");
    if (auto p = st.Player(name, hash, mayCreate); !p.ok()) {
      prof = p.error();
      if (p.error().Is(ErrNameFull())) refusal = "every tag of that name is taken; choose another name";
    } else if (p->ID == 0) {
      prof = base::Error("new players refused");
      refusal = "too many new ladder players from your address; try again later";
    } else {
      id = p->ID;
      created = p->Created;
      prof = st.ProfileOf(id);
    }
    std::vector<std::function<void()>> work;
    {
      std::scoped_lock lock(hub.mu_);
      hub.ladderDone(addr, fold, mayCreate, created);
      hub.enqueue(c, race, prof, id, refusal);
      work.swap(hub.after_);
    }
    for (auto& fn : work) fn();
  });
}

void Hub::ladderDone(const std::string& addr, const std::string& fold, bool tookNew, bool created) {
  if (auto n = ladderWaitsByName_.find(fold); n != ladderWaitsByName_.end() && --n->second <= 0) {
    ladderWaitsByName_.erase(n);
  }
  const auto it = sources_.find(addr);
  if (it == sources_.end()) return;
  --it->second.ladderWaits;
  // The new player this hello was allowed was not made (a known key, or it went): it is given back.
  if (tookNew && !created) it->second.newPlayers.Give(cfg_.NewPlayersPerAddress);
  dropSource(addr);
}

bool Hub::allowance::Take(Clock::time_point now, int cap, std::chrono::milliseconds every) {
  (void)Full(now, cap, every);
  if (tokens < 1) return false;
  tokens -= 1;
  return true;
}

void Hub::allowance::Give(int cap) { tokens = std::min<double>(cap, tokens + 1); }

bool Hub::allowance::Full(Clock::time_point now, int cap, std::chrono::milliseconds every) {
  if (tokens < 0) {
    tokens = cap;
  } else if (every.count() > 0 && now > at) {
    tokens = std::min<double>(cap, tokens + std::chrono::duration<double>(now - at) / every);
  }
  at = now;
  return tokens >= cap;
}

std::string Hub::addressOf(const std::shared_ptr<Client>& c) const {
  const auto it = addrs_.find(c);
  return it == addrs_.end() ? std::string() : it->second;
}

// Forgets an address with nothing open and nothing spent; one that has spent some keeps its record, so
// that coming back does not refill its allowances.
void Hub::dropSource(const std::string& addr) {
  const auto it = sources_.find(addr);
  if (it == sources_.end()) return;
  source& src = it->second;
  const Clock::time_point now = Clock::now();
  if (src.conns <= 0 && src.ladderWaits <= 0 && src.heldBack == 0 &&
      src.newPlayers.Full(now, cfg_.NewPlayersPerAddress, cfg_.NewPlayerEvery) &&
      src.logLines.Full(now, cfg_.LogLinesPerAddress, cfg_.LogLineEvery)) {
    sources_.erase(it);
  }
}

void Hub::logFrom(const std::string& addr, const std::string& msg) {
  source& src = sources_[addr];
  if (!src.logLines.Take(Clock::now(), cfg_.LogLinesPerAddress, cfg_.LogLineEvery)) {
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

void Hub::enqueue(const std::shared_ptr<Client>& c, int race, const base::Result<network::Profile>& p, int64_t id,
                  const std::string& refusal) {
  const auto it = conns_.find(c);
  if (it == conns_.end() || stopping_) return;  // gone while the store looked
  it->second.queuing = false;
  if (!refusal.empty()) return sendError(c, refusal);
  if (!p.ok()) {
    logFrom(addressOf(c), "ladder: " + p.error().Message());
    return sendError(c, "the ladder is not available right now; try again shortly");
  }
  if (!it->second.code.empty()) return;
  LobbyMsg q = op("queued");
  q.Profile = *p;
  for (waiting& w : queue_) {
    if (w.id != id) continue;
    // The same player again, on a new connection (the game reconnected): it takes the old one's place.
    if (w.client != c) w.client->Close();
    w.client = c;
    w.race = race;
    const int waited = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - w.since).count());
    q.Queue = network::QueueStatus{waited, static_cast<int>(queue_.size()), QueueWindow(waited)};
    return sendTo(c, q);
  }
  for (const auto& [code, r] : rooms_) {
    if (!r->ranked || !r->m || r->m->phase == match::Phase::Over) continue;
    for (int i = 0; i < kSeats; ++i) {
      if (r->ids[i] == id && r->seats[i].connected) return sendError(c, "you are in a ranked match already");
    }
  }
  waiting w{c, id, race, p->Name, *p, Clock::now()};
  queue_.push_back(w);
  logFrom(addressOf(c), fmt::format("ranked queue: a player joined ({} waiting)", queue_.size()));
  q.Queue = network::QueueStatus{0, static_cast<int>(queue_.size()), QueueWindow(0)};
  sendTo(c, q);
}

bool Hub::dequeue(const std::shared_ptr<Client>& c) {
  const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const waiting& w) { return w.client == c; });
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

void Hub::pairQueue(Clock::time_point now) {
  int matches = 0;
  for (const auto& [code, r] : rooms_) matches += r->m && r->m->phase != match::Phase::Over;
  std::vector<bool> paired(queue_.size(), false);
  std::vector<std::pair<size_t, size_t>> pairs;
  // The oldest waiting first; each takes the oldest other player within its window.
  for (size_t i = 0; i < queue_.size(); ++i) {
    if (paired[i]) continue;
    if (matches >= cfg_.MaxMatches || static_cast<int>(rooms_.size() + pairs.size()) >= cfg_.MaxRooms) break;
    const int waited = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - queue_[i].since).count());
    const int window = QueueWindow(waited);
    for (size_t j = i + 1; j < queue_.size(); ++j) {
      if (paired[j] || queue_[j].id == queue_[i].id) continue;
      if (std::abs(queue_[i].profile.Rating - queue_[j].profile.Rating) > window) continue;
      paired[i] = paired[j] = true;
      pairs.emplace_back(i, j);
      ++matches;
      break;
    }
  }
  for (auto& [i, j] : pairs) startRanked(queue_[i], queue_[j]);
  std::vector<waiting> rest;
  for (size_t i = 0; i < queue_.size(); ++i) {
    if (!paired[i]) rest.push_back(std::move(queue_[i]));
  }
  queue_ = std::move(rest);
  for (const waiting& w : queue_) {
    const int waited = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - w.since).count());
    LobbyMsg q = op("queued");
    q.Queue = network::QueueStatus{waited, static_cast<int>(queue_.size()), QueueWindow(waited)};
    sendTo(w.client, q);
  }
}

void Hub::startRanked(waiting& a, waiting& b) {
  std::string code;
  do {
    code.clear();
    for (size_t i = 0; i < kCodeLength; ++i) code += kCodeAlphabet[randomBelow(kCodeAlphabet.size())];
  } while (rooms_.contains(code));
  auto r = std::make_shared<room>();
  r->code = code;
  r->ranked = true;
  waiting* players[kSeats] = {&a, &b};
  for (int i = 0; i < kSeats; ++i) {
    waiting& w = *players[i];
    // A ranked player is shown with the tag: only name and tag together tell players apart.
    const std::string shown = w.profile.Tag.empty() ? w.name : w.name + "#" + w.profile.Tag;
    r->seats[i] = seat{.taken = true, .ready = true, .connected = true, .race = w.race, .name = shown,
                       .token = newToken(), .client = w.client};
    r->ids[i] = w.id;
    if (auto c = conns_.find(w.client); c != conns_.end()) {
      c->second.code = code;
      c->second.slot = i;
    }
  }
  rooms_[code] = r;
  logLine(fmt::format("room {}: ranked pairing, ratings {} and {}", code, a.profile.Rating, b.profile.Rating));
  for (int i = 0; i < kSeats; ++i) {
    LobbyMsg j = op("joined");
    j.Code = code;
    j.Token = r->seats[i].token;
    j.Slot = i;
    j.Host = i == 0;
    j.ICE = cfg_.ICE;
    j.Ranked = true;
    j.Profile = players[i]->profile;
    sendTo(r->seats[i].client, j);
  }
  startMatch(*r, false, 0);
}

void Hub::cancelRanked(room& r, int left) {
  const match& m = *r.m;
  for (int i = 0; i < kSeats; ++i) {
    const seat& s = r.seats[i];
    if (!s.client || i == left) continue;
    LobbyMsg c = op("cancelled");
    if ((left >= 0 || m.server->Linked(i)) && conns_.contains(s.client)) {
      // This player did link, or was left by the other: back to the queue, with the rating as the store
      // has it now.
      c.Msg = "Your opponent did not connect, so you are back in the queue";
      c.Requeue = true;
      sendTo(s.client, c);
      int64_t id = r.ids[i];
      for (const waiting& other : queue_) {
        if (other.id == id) id = 0;
      }
      if (id == 0) continue;
      onStore([client = s.client, race = s.race, id](Store& st, Hub& hub) {
        auto p = st.ProfileOf(id);
        std::vector<std::function<void()>> work;
        {
          std::scoped_lock lock(hub.mu_);
          if (p.ok()) {
            const auto it = hub.conns_.find(client);
            if (it != hub.conns_.end() && it->second.code.empty()) {
              hub.queue_.push_back(waiting{client, id, race, p->Name, *p, Clock::now()});
            }
          } else {
            logLine("ladder: " + p.error().Message());
            sendError(client, "the ladder is not available right now; try again shortly");
          }
          work.swap(hub.after_);
        }
        for (auto& fn : work) fn();
      });
    } else {
      c.Msg = "You did not connect to the match in time, so it was called off";
      sendTo(s.client, c);
    }
  }
  logLine(fmt::format("room {}: ranked match called off", r.code));
}

void Hub::recordRanked(const std::shared_ptr<room>& r, int winner, bool draw) {
  const match& m = *r->m;
  RankedResult res;
  for (int i = 0; i < kSeats; ++i) {
    res.Player[i] = r->ids[i];
    res.Race[i] = r->seats[i].race;
  }
  res.Map = m.start.Map;
  const Clock::time_point now = Clock::now();
  res.Seconds = m.startAt == Clock::time_point{} || now < m.startAt
                    ? 0
                    : static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - m.startAt).count());
  res.Winner = draw ? -1 : winner;
  res.Draw = draw;
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  res.At = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", tm);
  onStore([r, res](Store& st, Hub& hub) {
    auto d = st.Record(res);
    std::scoped_lock lock(hub.mu_);
    hub.rated(r, d);
  });
}

void Hub::rated(const std::shared_ptr<room>& r, const base::Result<std::array<network::RatingDelta, 2>>& d) {
  if (!d.ok()) logLine(fmt::format("room {}: the ranked result was not written: {}", r->code, d.error().Message()));
  for (int i = 0; i < kSeats; ++i) {
    if (d.ok()) r->m->rated[i] = (*d)[i];
    LobbyMsg o = op("over");
    o.Winner = r->m->winner;
    o.Draw = r->m->draw;
    o.Rated = r->m->rated[i];
    sendTo(r->seats[i].client, o);
  }
  if (d.ok()) {
    logLine(fmt::format("room {}: ratings {} → {} and {} → {}", r->code, (*d)[0].Before, (*d)[0].After,
                        (*d)[1].Before, (*d)[1].After));
  }
}

network::ServerStatus Hub::Status() {
  std::scoped_lock lock(mu_);
  network::ServerStatus st;
  st.Online = static_cast<int>(conns_.size());
  st.Queued = static_cast<int>(queue_.size());
  for (const auto& [code, r] : rooms_) {
    if (!r->m || r->m->phase == match::Phase::Over) continue;
    for (int i = 0; i < kSeats; ++i) st.Playing += r->m->human[i];
  }
  return st;
}

}  // namespace corv::matchserver
