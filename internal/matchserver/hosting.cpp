/*
 * Runs one hosted match from its seats to the end of its links. The match starts with a
 * placeholder world; each offer taken leads to a peer connection, whose channels are registered
 * with the game server and whose messages pass through a gate. The room's sweep calls advance,
 * which builds the real world once the humans are linked, counts down, starts the server and then
 * looks for a result. Network callbacks carry their link's generation number, so those of a
 * replaced or ended link are dropped. Closing a connection is left until lm is released, because
 * the stack's callbacks take that mutex.
 */
#include "internal/matchserver/hosting.h"

#include <algorithm>

#include <fmt/format.h>

#include "grevel/task/pool.h"
#include "internal/ai/bot.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/matchserver/rooms.h"

namespace corv::matchserver {

namespace {

// A new link starts with a full allowance of orders, so a player may offer at most once in the time
// the allowance takes to fill.
constexpr auto kOfferEvery =
    std::chrono::milliseconds(static_cast<int>(1000 * network::kGateBurst / network::kGateRate));

}  // namespace

std::shared_ptr<match> match::make(const Config& cfg, const std::string& code,
                                   const std::array<seat, kSeats>& seats) {
  auto m = std::make_shared<match>();
  m->code_ = code;
  std::vector<std::string> maps;
  for (const mapgen::Info& i : mapgen::Catalogue()) {
    if (i.Players == kSeats) maps.push_back(i.Name);
  }
  m->start.Map = maps.empty() ? mapgen::ForPlayers(kSeats) : maps[randomBelow(maps.size())];
  secureRandom(&m->start.Seed, sizeof m->start.Seed);
  for (const seat& s : seats) m->start.Races.push_back(static_cast<unit::Race>(s.race));
  m->server = network::NewGameServer(*cfg.Time);
  m->server->SetPace(cfg.Pace);
  for (int i = 0; i < kSeats; ++i) {
    m->human[i] = !seats[i].bot;
    if (seats[i].bot) {
      // One difficulty serves the whole bot set: the first bot seat's value is kept, and later
      // ones are not read.
      if (m->botSlots_.empty()) m->botDifficulty_ = seats[i].difficulty;
      m->botSlots_.push_back(i);
    }
  }
  // Sized for the placeholder world until the match's own is built.
  const double worldW = m->server->World->WorldW, worldH = m->server->World->WorldH;
  // Gates exist from here on, so build, answer and refused can dereference them before a link has
  // come up.
  for (auto& l : m->links)
    l.gate = std::make_shared<network::commandGate>(network::commandGate{worldW, worldH});
  m->matchAt = cfg.Time->Now();
  return m;
}

void match::build(const Config& cfg) {
  if (built()) return;
  std::unique_ptr<world::World> world = start.NewWorld();
  std::shared_ptr<ai::BotSet> botSet;
  if (!botSlots_.empty()) {
    botSet = std::make_shared<ai::BotSet>(*world, botSlots_, static_cast<ai::Difficulty>(botDifficulty_));
  }
  const auto testHook = cfg.TestOnTick;
  // Taken before the world moves to the server; the move transfers ownership without relocating
  // the world, so the tick hook's pointer stays good.
  world::World* w = world.get();
  server->OnTick = [botSet, testHook, code = code_, w] {
    if (botSet) botSet->Tick();
    if (testHook) testHook(code, *w);
  };
  if (cfg.TestAfterStep) {
    server->OnPayload = [hook = cfg.TestAfterStep, code = code_](const state::StatePayload&) { hook(code); };
  }
  {
    // Every frame passes its gate under lm (see frame), and a new link's gate copies the size.
    std::scoped_lock lock(lm);
    // Order targets are clamped to the gate's size, so the placeholder's would bend orders on the
    // real map. A connection already registered shares its gate by pointer and sees the new size
    // too.
    for (auto& l : links) {
      l.gate->worldW = w->WorldW;
      l.gate->worldH = w->WorldH;
    }
  }
  // Nobody reads the server's world before built() says so (see refused, and the hub's readers).
  server->World = std::move(world);
  // Must come last: the release store pairs with the acquire in built(), so a thread that sees
  // true also sees the world set above.
  built_.store(true, std::memory_order_release);
}

std::chrono::milliseconds match::offer(const Config& cfg, const std::shared_ptr<Client>& c,
                                       const std::string& code, int slot, const std::string& sdp,
                                       const std::shared_ptr<taskGroup>& tasks, logFn log) {
  std::chrono::milliseconds wait{0};
  {
    std::scoped_lock lock(lm);
    link& l = links[slot];
    const Clock::time_point now = Clock::now();
    // With a burst of 60 and 30 orders a second, offers are spaced 2000 ms apart: one coming 1500
    // ms after the last taken is told to wait 500. A refused offer leaves lastOffer alone, so
    // asking early does not lengthen the wait.
    if (l.lastOffer != Clock::time_point{} && now - l.lastOffer < kOfferEvery) {
      wait = std::chrono::ceil<std::chrono::milliseconds>(kOfferEvery - (now - l.lastOffer));
    } else {
      l.lastOffer = now;
    }
  }
  if (wait > std::chrono::milliseconds::zero()) {
    // Told when, the game offers again then instead of waiting out its time-out for an answer.
    network::LobbyMsg again = lobbyOp("retry");
    again.Ms = static_cast<int>(wait.count());
    sendTo(c, again);
    return wait;
  }
  std::vector<network::WebRTCServer> servers;
  for (const network::ICEServer& s : cfg.ICE) servers.push_back({s.URLs, s.Username, s.Credential});
  // Counted before the task is launched, so that a stop waiting on the group cannot miss one that
  // has yet to run.
  tasks->add();
  // The task holds the connection only to send the answer, and is done once it has let go of it.
  grevel::task::Go([m = shared_from_this(), to = std::weak_ptr<Client>(c), api = cfg.WebRTC, servers,
                    gathering = cfg.Gathering, slot, sdp, code, tasks, log = std::move(log)] {
    {
      grevel::task::BlockingScope blocking;
      m->answer(*api, servers, gathering, to, code, slot, sdp, log);
    }
    tasks->done();
  });
  return std::chrono::milliseconds::zero();
}

void match::answer(network::WebRTC& api, const std::vector<network::WebRTCServer>& servers,
                   std::chrono::milliseconds gathering, const std::weak_ptr<Client>& to,
                   const std::string& code, int slot, const std::string& sdp, const logFn& log) {
  base::Result<std::shared_ptr<network::Peer>> p = api.NewPeer(servers);
  if (!p.ok()) {
    log(fmt::format("room {}: no peer connection for slot {}: {}", code, slot, p.error().Message()));
    return;
  }
  std::shared_ptr<network::Peer> pc = *p;
  std::shared_ptr<network::Peer> old;
  int gen = 0;
  {
    std::scoped_lock lock(lm);
    link& l = links[slot];
    old = l.pc;
    // Raising the number in the same locked step that swaps the connection makes the old link's
    // callbacks stale at once. Both channels are cleared with it, or channel() could pair an old
    // one with the new connection.
    gen = ++l.gen;
    l.pc = pc;
    l.reliable.reset();
    l.state.reset();
    // A new link numbers its orders from 1 again; its allowance starts full (offers are spaced).
    const double w = l.gate->worldW, h = l.gate->worldH;
    l.gate = std::make_shared<network::commandGate>(network::commandGate{w, h});
  }
  if (old) old->Close();
  // The match owns the peer and the peer owns this callback; a strong pointer here would be a
  // cycle.
  std::weak_ptr<match> wm = weak_from_this();
  pc->OnDataChannel([wm, slot, gen](std::shared_ptr<network::Channel> ch) {
    if (auto mm = wm.lock()) mm->channel(slot, gen, ch);
  });
  // A failed connection is closed but stays in the slot until the next offer replaces it or the
  // links are dropped.
  auto fail = [&](const base::Error& e) {
    log(fmt::format("room {}: answering slot {} failed: {}", code, slot, e.Message()));
    pc->Close();
  };
  if (auto r = pc->SetRemoteDescription("offer", sdp); !r.ok()) return fail(r.error());
  base::Result<std::string> answer = pc->CreateAnswer();
  if (!answer.ok()) return fail(answer.error());
  if (auto r = pc->SetLocalDescription("answer", *answer); !r.ok()) return fail(r.error());
  // A time-out is no failure: the description is read after the wait, and goes out with whatever
  // candidates have been gathered by then.
  pc->GatheringComplete().WaitFor(gathering);
  network::LobbyMsg a = lobbyOp("answer");
  a.SDP = pc->LocalDescription();
  sendTo(to.lock(), a);
}

bool match::linkedAll() {
  // Links come over peer connections, and a match waiting for links makes those only once it has had a
  // slot for them (rooms::linkSlot): until then it has none to look at, and takes no lock of its server's.
  if (!hadPeers) return false;
  for (int i = 0; i < kSeats; ++i) {
    if (human[i] && !server->Linked(i)) return false;
  }
  return true;
}

match::turn match::advance(const Config& cfg, Clock::time_point now, bool slotFree) {
  switch (phase) {
    case Phase::Waiting: {
      if (linkedAll()) {
        // Returning here skips the link-wait check below, so a fully linked match does not expire
        // while it waits for a running slot.
        if (!slotFree) return {};
        build(cfg);
        phase = Phase::Countdown;
        startAt = now + std::chrono::seconds(cfg.CountdownSeconds);
        return {turn::Linked};
      }
      if (cfg.Time->Now() - matchAt > cfg.LinkWait) return {turn::LinkWaitOver};
      return {};
    }
    case Phase::Countdown:
      if (now >= startAt) {
        // Absence is measured from the start of play; left at their initial value, these times
        // would make a human not yet heard from count as long gone.
        alive.fill(now);
        {
          std::scoped_lock lock(lm);
          for (auto& l : links) l.heard = now;
        }
        server->Start();
        phase = Phase::Running;
      }
      return {};
    case Phase::Running:
      return running(cfg, now);
    case Phase::Over:
      return {};
  }
  return {};
}

match::turn match::running(const Config& cfg, Clock::time_point now) {
  int won = -1;
  server->ReadWorld([&](const world::World& w) { won = w.WinnerID; });
  // A winner in the world is looked for first, so it stands even if a player has also vanished.
  if (won >= 0) return {turn::Ended, won, false};
  std::array<bool, kSeats> gone{};
  for (int i = 0; i < kSeats; ++i) {
    if (!human[i]) continue;
    Clock::time_point heard;
    {
      std::scoped_lock lock(lm);
      heard = links[i].heard;
    }
    // Silence and absence add up. With Silent at 5 s and Absent at 30 s, a player last heard at
    // 100 s is refreshed until just before 105 s, and counts as gone at a sweep after about 135 s.
    // Bots are skipped above and never count as gone.
    if (server->Linked(i) && now - heard < cfg.Silent) alive[i] = now;
    gone[i] = now - alive[i] > cfg.Absent;
  }
  if (gone[0] && gone[1]) return {turn::Ended, -1, true};
  if (gone[0] || gone[1]) return {turn::Ended, gone[0] ? 1 : 0, false};
  return {};
}

std::function<void()> match::windDown() {
  // The links end now, under the caller's lock; the returned function holds its own shares of the
  // server and peers, so it can outlive the match.
  std::function<void()> closePeers = dropPeers();
  return [server = server, closePeers] {
    server->Stop();
    closePeers();
  };
}

bool match::peering() {
  std::scoped_lock lock(lm);
  // Looks at lastOffer rather than pc, so an offer whose task has not yet made its connection
  // counts too.
  return std::any_of(links.begin(), links.end(),
                     [](const link& l) { return l.lastOffer != Clock::time_point{}; });
}

std::function<void()> match::dropPeers() {
  std::vector<std::shared_ptr<network::Peer>> peers;
  {
    std::scoped_lock lock(lm);
    for (link& l : links) {
      if (l.pc) peers.push_back(l.pc);
      ++l.gen;
      // Cleared so that the next offer is taken at once instead of being told to wait. The gate is
      // kept, since answer() copies the world's size from it.
      l.lastOffer = {};
      l.pc.reset();
      l.reliable.reset();
      l.state.reset();
    }
  }
  peersAt.reset();
  return [peers] {
    for (const auto& pc : peers) pc->Close();
  };
}

uint64_t match::refused() {
  std::vector<std::shared_ptr<network::commandGate>> gates;
  {
    std::scoped_lock lock(lm);
    for (const auto& l : links) gates.push_back(l.gate);
  }
  // The gates' counts change under the server's lock, and under lm too (see frame): the server's world is
  // not read before it is built.
  uint64_t n = 0;
  if (!built()) {
    std::scoped_lock lock(lm);
    for (const auto& l : links) n += l.gate->refused;
    return n;
  }
  // The world itself is not used; the call is made for the lock it holds while the counts are
  // read.
  server->ReadWorld([&](const world::World&) {
    for (const auto& g : gates) n += g->refused;
  });
  return n;
}

void match::channel(int slot, int gen, const std::shared_ptr<network::Channel>& ch) {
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
  // The link may have been replaced since this channel was announced; its message handler, set
  // above, makes the same check in frame().
  if (l.gen != gen) return;
  (label == "reliable" ? l.reliable : l.state) = ch;
  l.heard = Clock::now();
  // Runs once per channel: the first connection registered has the other channel null, the second
  // has both. They share one gate, so order numbers and allowance carry over between them.
  auto conn = std::make_shared<network::PlayerConn>();
  conn->Slot = slot;
  conn->Reliable = l.reliable;
  conn->State = l.state;
  conn->PC = l.pc;
  conn->gate = l.gate;
  server->AddPlayer(conn);
}

void match::frame(int slot, int gen, std::span<const uint8_t> data) {
  std::scoped_lock lock(lm);
  if (links[slot].gen != gen) return;
  // Noted before the gate decides, so even a refused frame shows that the player is there.
  links[slot].heard = Clock::now();
  // Byte 4 is the message type, read only once the size is known to reach it. The gate refuses
  // pongs, so one passed on would use up allowance and count as refused.
  if (data.size() >= network::kCommandHeaderSize && data[4] == network::MsgPong) return;
  server->ReceiveFrame(slot, data);
}

}  // namespace corv::matchserver
