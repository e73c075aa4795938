#include "internal/scenes/game/match.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "grevel/task/pool.h"
#include "internal/ai/bot.h"
#include "internal/domain/building/building.h"
#include "internal/domain/mapgen/mapgen.h"
#include "internal/domain/save/save.h"
#include "internal/domain/state/dirty.h"
#include "internal/scenes/handover/handover.h"
#include "internal/storage/storage.h"

namespace corv::game {

namespace {

// How deep this thread is inside match reads: close never waits for the server loop from inside
// one (the loop's next step waits for that read to end).
thread_local int readDepth = 0;

// The most names newRecorder tries within one second before it gives up.
constexpr int kMaxReplayNames = 1000;

int64_t wallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t wallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void logLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

bool knownRace(unit::Race r) {
  const int v = static_cast<int>(r);
  return v >= 0 && v <= 2;
}

// Marks every unit and building of a resumed world as new, so the first step's payload carries
// each one whole. A step reports only what changed since the last payload, and only a new unit's
// report says its type: the match's client, which has seen nothing of the world, would otherwise
// never learn of an idle unit and learn of a walking one without its type. A save keeps the marks
// of the step it was taken after (mostly none), which mean nothing to a client that did not see
// that step. A new match's world is all new already.
void showWhole(world::World& w) {
  for (auto& [id, u] : w.Units) u.DirtyMask = state::DirtyNew;
  for (auto& [id, b] : w.Buildings) b.DirtyMask = state::DirtyNew;
}

// The session of the program as a matchSession.
class realSession final : public matchSession {
 public:
  explicit realSession(std::shared_ptr<network::Session> s) : s_(std::move(s)) {}
  network::Lobby Lobby() const override { return s_->Lobby(); }
  std::shared_ptr<network::GameClient> Client() const override { return s_->Client; }

 private:
  std::shared_ptr<network::Session> s_;
};

}  // namespace

std::shared_ptr<matchSession> sessionFor(std::shared_ptr<network::Session> s) {
  if (!s) return nullptr;
  return std::make_shared<realSession>(std::move(s));
}

// ---- the world of a new match ----

std::unique_ptr<world::World> newMatchWorld(unit::Race race, int players, std::string_view mapName,
                                            int64_t seed) {
  std::string name(mapName);
  if (name.empty()) name = players < 3 ? "Capillary Crossing" : "Four Chambers";
  const mapgen::Map m = mapgen::Build(name, seed);
  int n = players < 1 ? 1 : players;
  if (n > m.Info.Players) n = m.Info.Players;
  std::vector<unit::Race> races;
  races.reserve(static_cast<size_t>(n));
  races.push_back(race);
  auto next = [](unit::Race r) {
    switch (r) {
      case unit::Race::Rivuziva:
        return unit::Race::RirudiViruzezo;
      case unit::Race::RirudiViruzezo:
        return unit::Race::Vavuzoviv;
      default:
        return unit::Race::Rivuziva;
    }
  };
  while (static_cast<int>(races.size()) < n) {
    unit::Race r = next(races.back());
    if (r == race) r = next(r);
    races.push_back(r);
  }
  return mapgen::NewMatch(m, seed, races);
}

unit::Race localFaction(const world::World& w, unit::Race fallback) {
  // The maps are ordered by ID, so the first match of each walk is the lowest ID.
  const building::Building* anyBuilding = nullptr;
  for (const auto& [id, b] : w.Buildings) {
    if (!b.Alive || b.OwnerID != 0 || !knownRace(b.Race)) continue;
    if (building::IsHQ(b.Type)) return b.Race;
    if (!anyBuilding) anyBuilding = &b;
  }
  if (anyBuilding) return anyBuilding->Race;
  for (const auto& [id, u] : w.Units) {
    if (u.Alive && u.OwnerID == 0 && knownRace(u.Race)) return u.Race;
  }
  return fallback;
}

resource::PlayerResources resourcesOf(const world::World& w, int player) {
  auto it = w.Players.find(player);
  return it == w.Players.end() ? resource::PlayerResources{} : it->second;
}

// ---- the replay ----

std::shared_ptr<replay::Recorder> newRecorderIn(const std::string& dir, int64_t unixSeconds,
                                                std::string_view label, uint32_t spacing) {
  base::Error last("no free replay name");
  for (int n = 1; n <= kMaxReplayNames; ++n) {
    const std::string name = n == 1 ? fmt::format("replay-{}.jsonl", unixSeconds)
                                    : fmt::format("replay-{}-{}.jsonl", unixSeconds, n);
    auto rec = replay::NewRecorderExclusive(save::JoinPath(dir, name), label, spacing);
    if (rec.ok()) return std::shared_ptr<replay::Recorder>(std::move(*rec));
    last = rec.error();
    if (!storage::IsExist(last)) break;
  }
  logLine(fmt::format("replay recorder disabled: {}\n", last.Message()));
  return nullptr;
}

std::shared_ptr<replay::Recorder> newRecorder(std::string_view label, uint32_t spacing) {
  return newRecorderIn(replay::DefaultDir(), wallSeconds(), label, spacing);
}

// ---- a local match ----

std::shared_ptr<match> newLocalMatch() { return newLocalMatch(localSetup{}); }

std::shared_ptr<match> newLocalMatch(const localSetup& setup) {
  auto m = std::make_shared<match>();
  const grevel::task::TimeSource& time = setup.Time ? *setup.Time : grevel::task::SystemTime();
  auto server = network::NewGameServer(time);
  const unit::Race chosen = handover::PlayerRace();

  std::unique_ptr<save::Snapshot> snap = handover::TakePendingSnapshot();
  resource::PlayerResources mine;
  unit::Race race = chosen;
  if (snap && snap->World) {
    server->World = std::move(snap->World);
    world::World& w = *server->World;
    handover::SetBotDifficulty(ai::DifficultyOf(snap->Difficulty));
    mine = snap->Resources ? *snap->Resources : w.EnsurePlayer(0);
    // A save keeps no faction of its own: the resumed world's forces tell which one player 0 plays.
    race = localFaction(w, chosen);
    showWhole(w);
    m->loaded = true;
  } else {
    const int64_t seed = setup.UnixNanos ? setup.UnixNanos() : wallNanos();
    server->World = newMatchWorld(chosen, handover::PlayerCount(), handover::MapName(), seed);
    mine = server->World->EnsurePlayer(0);
  }
  world::World& w = *server->World;
  // Nothing else can reach the world yet: the server loop has not started.
  w.Players[0] = mine;

  m->player = player::New(0);
  m->player->Race = race;
  m->race = race;
  m->rivals = static_cast<int>(w.Players.size()) - 1;

  // One bot for every player after the local one, all of the match's level.
  auto bots = std::make_shared<ai::BotSet>(ai::BotSet::ForMatch(w, static_cast<int>(w.Players.size()),
                                                                ai::DifficultyOf(handover::BotDifficulty())));

  const std::string dir = setup.ReplayDir.empty() ? replay::DefaultDir() : setup.ReplayDir;
  m->recording_->rec = newRecorderIn(dir, setup.UnixSeconds ? setup.UnixSeconds() : wallSeconds(),
                                     "Auto-recorded session", 20);

  // Runs on the server loop under the server's write lock, after the step's orders.
  world::World* wp = &w;
  server->OnTick = [bots, wp, slot = m->recording_] {
    bots->Tick();
    std::scoped_lock lock(slot->mu);
    if (slot->rec) slot->rec->Snap(*wp);
  };

  m->client = network::NewGameClient();
  m->client->SetBufferDelay(1.25);
  server->OnPayload = [client = m->client](const state::StatePayload& p) { client->IngestPayload(p); };

  m->loop_ = std::make_shared<match::loopTask>();
  grevel::task::Go([server, loop = m->loop_] {
    loop->thread.store(std::this_thread::get_id());
    server->RunGameLoop();
    loop->done.Close();
  });

  m->server = server;
  m->sender = std::make_shared<input::InProcessSender>(server);
  return m;
}

// ---- an online match ----

base::Result<std::shared_ptr<match>> newOnlineMatch(std::shared_ptr<network::Session> s) {
  return newOnlineMatch(sessionFor(std::move(s)));
}

base::Result<std::shared_ptr<match>> newOnlineMatch(std::shared_ptr<matchSession> s,
                                                    const std::string& replayDir) {
  const base::Error notStarted("the online match has not started");
  if (!s) return notStarted;
  const network::Lobby lobby = s->Lobby();
  auto client = s->Client();
  bool mirror = false;
  if (client) client->ReadWorld([&](const world::World* w) { mirror = w != nullptr; });
  if (!lobby.Started || !mirror) return notStarted;

  auto m = std::make_shared<match>();
  const std::vector<unit::Race>& races = lobby.Match.Races;
  const unit::Race race = lobby.Slot >= 0 && lobby.Slot < static_cast<int>(races.size())
                              ? races[static_cast<size_t>(lobby.Slot)]
                              : handover::PlayerRace();
  m->player = player::New(lobby.Slot);
  m->player->Race = race;
  m->race = race;
  m->client = client;
  m->sender = std::make_shared<input::NetworkSender<network::GameClient>>(client);
  m->session = std::move(s);
  m->rivals = std::max(static_cast<int>(races.size()) - 1, 1);
  const std::string dir = replayDir.empty() ? replay::DefaultDir() : replayDir;
  m->recording_->rec = newRecorderIn(dir, wallSeconds(), "Online match", 1);
  return m;
}

// ---- world access and the end ----

match::~match() { close(); }

void match::read(const std::function<void(const world::World&)>& fn) const {
  ++readDepth;
  struct leave {
    ~leave() { --readDepth; }
  } guard;
  if (server) {
    server->ReadWorld(fn);
  } else if (client) {
    client->ReadWorld([&](const world::World* w) {
      if (w) fn(*w);
    });
  }
}

void match::recordMirror(const world::World& w) {
  if (!online()) return;
  std::scoped_lock lock(recording_->mu);
  if (!recording_->rec) return;
  // Both sides as unsigned 32-bit numbers, as the ticks are.
  if (w.TickNum >= static_cast<uint32_t>(recording_->recTick + 20u)) {
    recording_->recTick = w.TickNum;
    recording_->rec->Snap(w);
  }
}

void match::close() {
  if (closed_.exchange(true)) return;
  if (server) {
    server->Stop();
    // The loop finishes a running step and returns; waiting for it here, never from the loop itself
    // nor from inside a read (the step would wait for that read), means no step runs afterwards.
    if (loop_ && readDepth == 0 && loop_->thread.load() != std::this_thread::get_id()) loop_->done.Wait();
    if (client) client->Close();
  }
  std::scoped_lock lock(recording_->mu);
  if (recording_->rec) {
    if (auto r = recording_->rec->Close(); !r.ok()) {
      logLine(fmt::format("replay recorder failed: {}\n", r.error().Message()));
    }
  }
}

bool match::recording() const {
  std::scoped_lock lock(recording_->mu);
  return recording_->rec != nullptr;
}

std::string match::replayPath() const {
  std::scoped_lock lock(recording_->mu);
  return recording_->rec ? recording_->rec->Path() : std::string();
}

base::Result<void> match::stopRecording() {
  std::scoped_lock lock(recording_->mu);
  if (!recording_->rec) return base::Ok();
  return recording_->rec->Close();
}

}  // namespace corv::game
