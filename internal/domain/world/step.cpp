// The fixed simulation step: every rule of the game in its fixed order, once per 0.05 s of game
// time. Every pass that can change the outcome walks entities in ascending ID order, so the same
// world and the same orders always give the same next world.
#include <algorithm>
#include <cmath>

#include "internal/domain/building/building.h"
#include "internal/domain/victory/victory.h"
#include "internal/domain/world/rules.h"
#include "internal/domain/world/world.h"

namespace corv::world {

namespace {

// Biomass per second an extractor draws from its deposit.
constexpr double kExtractorRate = 3;
// Steps between two counts of every player's army.
constexpr uint32_t kTallyEvery = 20;

bool isHQ(building::BuildingType t) { return building::IsHQ(t); }

// Resets the step flag on every way out of the step.
struct tickingGuard {
  // Refers to the caller's flag instead of copying it, so the flag has to outlive the guard.
  bool& flag;
  explicit tickingGuard(bool& f) : flag(f) { flag = true; }
  ~tickingGuard() { flag = false; }
};

}  // namespace

// What the passes after collectPayload change, such as separation or a queued order becoming
// current, is not in the returned payload. The dead are removed only after it is made, so their
// last state still goes out.
state::StatePayload World::Tick(double dt) {
  ++TickNum;
  tickingGuard guard(ticking);
  invalidateUnitOrder();
  invalidateBuildingOrder();
  // Taken before the passes below can kill: actsThisTick consults this set, so a unit alive when
  // the step began still gets its turn in autoAcquire even if it was killed earlier in the step.
  markStanding();
  CombatEvents.emplace();  // a new list: the previous step's payload keeps its own
  renewCasts();
  for (auto& [id, a] : AttackStates) a.Tick(dt);
  tickEffects(dt);
  tickCooldowns(dt);
  spreadCreep(dt);
  updateSpeeds();
  // Remembered before production and movement, for keepOffTerrain to use once separateUnits has
  // pushed units about. A unit made later in the step has no entry.
  const std::unordered_map<uint64_t, Vec2> start = positions();
  const std::map<uint64_t, Vec2> braced = braceStarts();
  tickStructures(dt);
  tickResearch(dt);
  regenerate(dt);
  knitTissue(dt);
  dissolve(dt);
  pulseAuras(dt);
  fireDefenses();
  autoAcquire(dt);
  executeOrders(dt);
  state::StatePayload payload = collectPayload();
  resolveDeathBlasts();
  removeDeadUnits();
  removeDestroyedBuildings();
  updateExposed();
  tallyArmies();
  checkVictory();
  separateUnits();
  keepOffTerrain(start);
  updateBraces(braced, dt);
  weave(dt);
  ageCanopies(dt);
  digest(dt);
  // Comes after executeOrders, so an order taken from the queue here is first carried out in the
  // next step.
  startQueuedOrders();
  updateFog();
  castsShown = AbilityCasts ? AbilityCasts->size() : 0;
  return payload;
}

void World::markStanding() {
  standing.clear();
  for (const auto& [id, u] : Units) {
    if (u.Alive) standing.insert(standing.end(), id);
  }
}

std::unordered_map<uint64_t, Vec2> World::positions() const {
  std::unordered_map<uint64_t, Vec2> out;
  out.reserve(Units.size());
  for (const auto& [id, u] : Units) out.emplace(id, Vec2{u.X, u.Y});
  return out;
}

// Creates the statistics on first use, so callers need no check of their own. Players is not
// consulted, so an owner without a player record can be counted too.
PlayerStats& World::stat(int p) {
  if (!Stats) Stats.emplace();
  return (*Stats)[p];
}

void World::tickStructures(double dt) {
  const IDList ids = sortedBuildingIDs();
  for (const uint64_t id : *ids) {
    const auto it = Buildings.find(id);
    if (it == Buildings.end()) continue;
    building::Building& b = it->second;
    // Read before BuildTick, so the supply is added only in the step that crosses into completion.
    const bool wasComplete = b.IsComplete();
    // The building record rounds a sum that ends within a hair of 1 up to 1, so a site finishes
    // in the step its build time runs out instead of one step late.
    b.BuildTick(dt);
    if (!wasComplete && b.IsComplete()) {
      EnsurePlayer(b.OwnerID).MaxSupply += building::StatsFor(b.Type).SupplyProvided;
    }
    // A site that finished just above passes this check and can already produce and mine in the
    // same step.
    if (!b.IsComplete()) continue;
    produce(b, dt);
    mineExtractor(b, dt);
  }
}

// Only the head of the queue gains time, at most one unit leaves per step, and time beyond
// TimeTotal is not passed on to the next item. Without power the head keeps its elapsed time and
// waits.
void World::produce(building::Building& b, double dt) {
  const auto pit = Producers.find(b.ID);
  if (pit == Producers.end() || pit->second.Queue.empty() || !Powered(b)) return;
  auto& queue = pit->second.Queue;
  production::QueueItem& head = queue.front();
  head.TimeElapsed += dt;
  if (head.TimeElapsed < head.TimeTotal) return;
  // Copied out first, because head refers to the element that the erase below removes.
  const unit::UnitType type = head.UnitType;
  queue.erase(queue.begin());
  const Vec2 at = spawnPoint(b, type);
  const building::Building owner = b;  // SpawnUnit does not touch buildings; a copy keeps it simple
  unit::Unit* u = SpawnUnit(type, owner.OwnerID, at[0], at[1]);
  applyRally(owner, *u);
  stat(owner.OwnerID).UnitsTrained++;
}

// Whole units are paid out and the fraction is carried over in extractorAccum. At 0.05 s a step
// adds 0.15: the seventh brings 1.05, pays 1 and leaves 0.05. The deposit is looked up first, so
// nothing builds up while none is in reach.
void World::mineExtractor(building::Building& b, double dt) {
  if (!building::IsExtractor(b.Type)) return;
  resource::Node* n = depositAt(resource::ResourceType::Biomass, b.CenterX(), b.CenterY());
  if (n == nullptr) return;
  double& acc = extractorAccum[b.ID];
  acc += kExtractorRate * dt;
  const int whole = static_cast<int>(std::trunc(acc));
  if (whole <= 0) return;
  const int got = n->Harvest(whole);
  EnsurePlayer(b.OwnerID).Biomass += got;
  stat(b.OwnerID).Gathered += got;
  acc -= whole;
}

// Starting bestD at the reach lets one comparison do two jobs: it rejects deposits that are too
// far and keeps the nearest so far. A deposit exactly at the reach still counts; an empty one is
// passed over.
const resource::Node* World::depositAt(resource::ResourceType kind, double x, double y) const {
  const resource::Node* best = nullptr;
  double bestD = kDepositReach;
  for (const auto& [id, n] : Nodes) {
    if (n.Type != kind || n.Amount <= 0) continue;
    const double d = std::hypot(n.X - x, n.Y - y);
    if (d <= bestD) {  // an equal distance goes to the later node
      bestD = d;
      best = &n;
    }
  }
  return best;
}

Vec2 World::spawnPoint(const building::Building& b, unit::UnitType t) const {
  const double cx = b.CenterX(), cy = b.CenterY();
  double tx = WorldW / 2.0, ty = WorldH / 2.0;
  if (b.RallySet) {
    tx = b.RallyX;
    ty = b.RallyY;
  }
  // Kept when the target is the building's own centre, where there is no direction to normalise:
  // the unit then leaves toward larger y.
  double dx = 0, dy = 1;
  const double len = std::hypot(tx - cx, ty - cy);
  if (len > 0) {
    dx = (tx - cx) / len;
    dy = (ty - cy) / len;
  }
  const unit::Stats s = unit::StatsFor(t);
  const double w = s.Width, h = s.Height;
  double dist = INFINITY;
  if (dx != 0) dist = std::min(dist, ((b.Width + w) / 2 + 10) / std::abs(dx));
  if (dy != 0) dist = std::min(dist, ((b.Height + h) / 2 + 10) / std::abs(dy));
  return Vec2{cx + dist * dx - w / 2, cy + dist * dy - h / 2};
}

// A rally on a node that no longer exists gives no order at all. On an existing node, units that
// can carry cargo gather there; the others fall through and move to the rally point.
void World::applyRally(const building::Building& b, unit::Unit& u) {
  if (!b.RallySet) return;
  command::Command c;
  if (b.RallyNodeID != 0) {
    if (!Nodes.contains(b.RallyNodeID)) return;
    if (u.MaxCargo > 0) {
      c.Type = command::CommandType::Gather;
      c.TargetID = b.RallyNodeID;
      SetCommand(u.ID, c);
      return;
    }
  }
  c.Type = command::CommandType::Move;
  c.TargetX = b.RallyX;
  c.TargetY = b.RallyY;
  c.OriginX = u.X;
  c.OriginY = u.Y;
  SetCommand(u.ID, c);
}

void World::executeOrders(double dt) {
  const IDList ids = sortedUnitIDs();
  for (const uint64_t id : *ids) {
    if (!Commands.contains(id)) continue;
    executeOrder(id, dt);
  }
}

// Lists entities with a non-zero DirtyMask and then cleans them, so an unchanged entity is left
// out of the next payload. Aliveness is not checked, which is how a death gets reported.
state::StatePayload World::collectPayload() {
  state::StatePayload p;
  p.TickNum = TickNum;
  p.CombatEvents = CombatEvents ? *CombatEvents : std::vector<state::CombatEvent>{};
  for (auto& [id, u] : Units) {
    if (u.DirtyMask == 0) continue;
    p.UnitDeltas.push_back(state::UnitDelta{static_cast<uint16_t>(id), u.DirtyMask,
                                            static_cast<uint16_t>(static_cast<int>(u.Type)), u.X, u.Y, u.HP});
    u.Clean();
  }
  for (auto& [id, b] : Buildings) {
    if (b.DirtyMask == 0) continue;
    p.BuildingDeltas.push_back(
        state::BuildingDelta{static_cast<uint16_t>(id), b.DirtyMask, b.X, b.Y, b.HP, b.BuiltPercent});
    b.Clean();
  }
  return p;
}

void World::removeDeadUnits() {
  // IDs are gathered first because removing entries while walking Units would invalidate the walk.
  // A unit that dies after this scan stays until the next step's removal.
  std::vector<uint64_t> dead;
  for (const auto& [id, u] : Units) {
    if (!u.Alive) dead.push_back(id);
  }
  for (const uint64_t id : dead) {
    auto it = Units.find(id);
    if (it == Units.end()) continue;
    unit::Unit& u = it->second;
    const auto pr = Players.find(u.OwnerID);
    if (pr != Players.end()) pr->second.FreeSupply(unit::StatsFor(u.Type).Supply);
    burst(u);
    salvage(u);
    const int owner = u.OwnerID;
    stat(owner).UnitsLost++;
    RemoveUnit(id);
  }
  if (!dead.empty() && targets) targets->built = false;  // the index must not outlive its units
}

void World::removeDestroyedBuildings() {
  std::vector<uint64_t> dead;
  for (const auto& [id, b] : Buildings) {
    if (!b.Alive) dead.push_back(id);
  }
  for (const uint64_t id : dead) {
    auto it = Buildings.find(id);
    if (it == Buildings.end()) continue;
    const building::Building b = it->second;
    extractorAccum.erase(id);
    const auto pr = Players.find(b.OwnerID);
    if (pr != Players.end()) {
      resource::PlayerResources& r = pr->second;
      // A site never added its supply, so only a complete building takes it away again; the total
      // stops at 0.
      if (b.IsComplete()) r.MaxSupply = std::max(0, r.MaxSupply - building::StatsFor(b.Type).SupplyProvided);
      const auto q = Producers.find(id);
      if (q != Producers.end()) {
        // Units still in the queue hold supply, which would stay taken for good if it were not
        // freed along with the building.
        for (const auto& item : q->second.Queue) r.FreeSupply(unit::StatsFor(item.UnitType).Supply);
      }
    }
    if (!sold.contains(id)) stat(b.OwnerID).StructuresLost++;
    sold.erase(id);
    stampFootprint(b, false);
    Buildings.erase(id);
    invalidateBuildingOrder();
    Producers.erase(id);
    AttackStates.erase(id);
  }
  if (!dead.empty() && targets) targets->built = false;
}

// Rebuilt from nothing each step. An owner is exposed with at least one living building and no
// living headquarters; unfinished ones count on both sides, and an owner without buildings is not
// listed.
void World::updateExposed() {
  std::map<int, int> standingCount, hqs;
  for (const auto& [id, b] : Buildings) {
    if (!b.Alive) continue;
    standingCount[b.OwnerID]++;
    if (isHQ(b.Type)) hqs[b.OwnerID]++;
  }
  if (!Exposed) Exposed.emplace();
  Exposed->clear();
  for (const auto& [owner, n] : standingCount) {
    if (n > 0 && hqs[owner] == 0) (*Exposed)[owner] = true;
  }
}

// Counts armed non-workers once a second of game time (20 steps of 0.05 s), so a peak that rises
// and falls between two counts is not recorded.
void World::tallyArmies() {
  if (TickNum % kTallyEvery != 0) return;
  std::map<int, int> army;
  for (const auto& [id, u] : Units) {
    if (!u.Alive || unit::IsWorker(u.Type) || u.Attack <= 0) continue;
    army[u.OwnerID]++;
  }
  for (const auto& [owner, n] : army) {
    PlayerStats& s = stat(owner);
    if (n > s.PeakArmy) s.PeakArmy = n;
  }
}

// The first winner found is final, and a world with one player never gets one. Buildings are
// counted for every owner, so one belonging to a non-player can still stand in the way of a win.
void World::checkVictory() {
  if (WinnerID != -1 || Players.size() <= 1) return;
  std::map<int, int> alive;
  for (const auto& [id, b] : Buildings) {
    if (b.Alive) alive[b.OwnerID]++;
  }
  for (const auto& [p, r] : Players) {
    if (victory::CheckVictory(p, alive) == victory::VictoryState::Won) {
      WinnerID = p;
      return;
    }
  }
}

void World::ageCanopies(double dt) {
  if (!Canopies) return;
  std::erase_if(*Canopies, [dt](Canopy& c) {
    c.Left -= dt;
    // Written as a negation so that a NaN also removes the canopy, as does a time left of exactly
    // 0.
    return !(c.Left > 0);
  });
}

void World::startQueuedOrders() {
  if (!Queued) return;
  // A separate list of IDs, because the loop erases entries from Queued.
  std::vector<uint64_t> ids = sortedIDs(*Queued);
  for (const uint64_t id : ids) {
    const auto u = Units.find(id);
    if (u == Units.end() || !u->second.Alive) {
      Queued->erase(id);
      continue;
    }
    if (Commands.contains(id)) continue;
    auto& q = (*Queued)[id];
    if (q.empty()) {
      Queued->erase(id);
      continue;
    }
    command::Command c = q.front();
    // The origin is where the unit stands now, since it may have moved since the order was queued.
    c.OriginX = u->second.X;
    c.OriginY = u->second.Y;
    q.erase(q.begin());
    Commands.insert_or_assign(id, c);
    if (q.empty()) Queued->erase(id);
  }
}

}  // namespace corv::world
