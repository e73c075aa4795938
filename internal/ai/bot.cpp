/*
 * Sets up a bot from a difficulty row and seeded draws, runs its decision pass at a fixed tick
 * interval, and supplies the scans its managers share. Each pass raises the pass number, which
 * makes the cached ID lists stale; the first scan that needs them rebuilds them through
 * refreshOrder. Scans then walk those sorted IDs and look each record up in the world, testing for
 * dead ones as they go. BotSet owns the bots of a match, which all act on one shared world.
 */
#include "internal/ai/bot.h"

#include <algorithm>
#include <cmath>

namespace corv::ai {

using building::BuildingType;

skill skillFor(Difficulty d) {
  switch (DifficultyOf(d)) {
    case DifficultyEasy:
      // The values fill the fields of skill in declaration order, so a field added in the middle
      // shifts the meaning of every row.
      return {90, 12, 2, 3, 10, 250, false, false, false, false};
    case DifficultyHard:
      return {15, 16, 4, 12, 28, 150, true, true, true, true};
    case DifficultyMedium:
      break;
  }
  // Medium leaves the switch to land here, and so does any value without a case, so every input
  // gets a playable row.
  return {30, 16, 4, 12, 28, 250, true, true, true, false};
}

bool isBarracks(BuildingType t) {
  return t == BuildingType::SilkMill || t == BuildingType::StemCellCluster || t == BuildingType::AssemblyLine;
}

bool isExtractor(BuildingType t) {
  return t == BuildingType::SilkExtractor || t == BuildingType::HemoglobinPump || t == BuildingType::DrillRig;
}

std::vector<uint64_t> sortedUnitIDs(const world::World& w) { return world::sortedIDs(w.Units); }
std::vector<uint64_t> sortedBuildingIDs(const world::World& w) { return world::sortedIDs(w.Buildings); }
std::vector<uint64_t> sortedNodeIDs(const world::World& w) { return world::sortedIDs(w.Nodes); }

bool hasAnyHQ(const world::World& w, int owner) {
  // A yes or no: the order of the walk does not matter, so the map is not sorted for it.
  for (const auto& [id, b] : w.Buildings) {
    if (b.Alive && b.OwnerID == owner && building::IsHQ(b.Type)) return true;
  }
  return false;
}

double dist(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

Bot NewBotAt(int playerID, world::World& w, Difficulty d) {
  // The seed wraps as signed 64-bit arithmetic would; unsigned arithmetic wraps the same bits
  // without the undefined overflow.
  const uint64_t seed = static_cast<uint64_t>(w.TerrainSeed) * 7919ULL +
                        static_cast<uint64_t>(static_cast<int64_t>(playerID)) * 104729ULL + 1ULL;
  Bot b;
  // Difficulty is not part of the seed: one terrain seed and player draw the same numbers on every
  // row. Terrain seed 1 and player 2 give 7919 + 209458 + 1 = 217378.
  b.rng = base::Random::Bot(seed);
  b.skill = skillFor(d);
  // Five draws, always, in this order, whatever the row.
  b.opening = static_cast<opening>(b.rng.Below(3));
  // A draw of 0.5 gives a pushScale of 1.0 and, on the next line, a forward of 270.
  b.pushScale = 0.8 + 0.4 * b.rng.Float64();
  b.forward = 200 + 140 * b.rng.Float64();
  b.scoutAt = static_cast<uint32_t>(400 + 20 * b.rng.Below(60));
  b.raidSize = static_cast<int>(2 + b.rng.Below(2));
  b.PlayerID = playerID;
  // Only the address is kept, so the world must outlive the bot and must not move.
  b.World = &w;
  b.Difficulty = d;
  b.UpdateInterval = b.skill.interval;
  b.TargetWorkers = b.skill.targetWorkers;
  b.ArmyThreshold = 5;
  // The rush is replaced after the draws, not redrawn, so the later values stay the same whether
  // or not the row allows it.
  if (b.opening == OpeningRush && !b.skill.rush) b.opening = OpeningStandard;
  b.raidDone = !b.skill.raid;
  return b;
}

void Bot::Tick() {
  TickCounter++;
  // With an interval of 30 the passes fall on counts 30, 60, 90. The first test also keeps a zero
  // interval from reaching the modulo, where it would divide by zero.
  if (UpdateInterval > 0 && TickCounter % UpdateInterval == 0) RunOnce();
}

void Bot::RunOnce() {
  pass++;
  inferRace();
  scout();
  useAbilities();
  manageEconomy();
  manageBuild();
  manageResearch();
  manageProduction();
  manageMilitary();
  if (skill.focusFire) {
    std::vector<uint64_t> units = ownedCombatUnits();
    // The list is a fresh copy, so erasing from it touches neither the cache nor the world.
    if (retreating) {
      std::erase_if(units, [&](uint64_t id) { return retreating->contains(id); });
    }
    focusFire(units);
  }
}

void Bot::inferRace() {
  // Without a headquarters Race keeps its last value.
  if (!hasAnyHQ(*World, PlayerID)) return;
  if (const building::Building* hq = findOwnHQ()) Race = hq->Race;
}

// ---- the cache and the scans ----

void Bot::refreshOrder() {
  // The sizes catch entities added or removed in mid-pass, such as spawned units, and force a full
  // rebuild. Pass 0 never counts as cached, so scans made before the first RunOnce rebuild on
  // every call.
  if (order.pass == pass && pass != 0 && World->Units.size() == order.units.size() &&
      World->Buildings.size() == order.buildings.size() && World->Nodes.size() == order.nodes.size()) {
    return;
  }
  order.units = sortedUnitIDs(*World);
  order.buildings = sortedBuildingIDs(*World);
  order.nodes = sortedNodeIDs(*World);
  order.standing.clear();
  order.hqs.clear();
  order.extractors.clear();
  // Clearing the flags makes the lazily filled parts rebuild on their next use; facts runs
  // parallel to nodes and would not match a new node list.
  order.landmarksOK = false;
  order.facts.clear();
  order.seen.clear();
  order.seenOK = false;
  order.reach.ok = false;
  for (const uint64_t id : order.buildings) {
    const building::Building& b = World->Buildings.at(id);
    if (b.Alive) order.standing.push_back({b.X, b.Y, b.Width, b.Height});
  }
  // The sites own workers are walking to count as standing: two sites chosen a pass apart would
  // otherwise both be free of each other, and the ground lets footprints that share no whole grid
  // cell overlap.
  for (const uint64_t id : order.units) {
    const unit::Unit& u = World->Units.at(id);
    const command::Command* c = orderOf(id);
    if (!own(u) || c == nullptr || c->Type != command::CommandType::Build) continue;
    const building::BuildingStats s = building::StatsFor(static_cast<building::BuildingType>(c->BuildType));
    // The order's target is taken as the top-left corner, like the X and Y of a building.
    order.standing.push_back(
        {c->TargetX, c->TargetY, static_cast<double>(s.Width), static_cast<double>(s.Height)});
  }
  order.pass = pass;
}

const unit::Unit* Bot::unitByID(uint64_t id) const {
  const auto it = World->Units.find(id);
  return it == World->Units.end() ? nullptr : &it->second;
}

const building::Building* Bot::buildingByID(uint64_t id) const {
  const auto it = World->Buildings.find(id);
  return it == World->Buildings.end() ? nullptr : &it->second;
}

const resource::Node* Bot::nodeByID(uint64_t id) const {
  const auto it = World->Nodes.find(id);
  return it == World->Nodes.end() ? nullptr : &it->second;
}

const command::Command* Bot::orderOf(uint64_t id) const {
  const auto it = World->Commands.find(id);
  return it == World->Commands.end() ? nullptr : &it->second;
}

// Const covers only the bot, not the world behind its pointer, so callers get a record they can
// write to.
resource::PlayerResources* Bot::resources() const {
  const auto it = World->Players.find(PlayerID);
  return it == World->Players.end() ? nullptr : &it->second;
}

void Bot::give(uint64_t id, const command::Command& c) { World->SetCommand(id, c); }

std::vector<uint64_t> Bot::ownedWorkers() {
  refreshOrder();
  std::vector<uint64_t> out;
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    if (u != nullptr && own(*u) && u->MaxCargo > 0) out.push_back(id);
  }
  return out;
}

std::vector<uint64_t> Bot::ownedCombatUnits() {
  refreshOrder();
  std::vector<uint64_t> out;
  for (const uint64_t id : order.units) {
    const unit::Unit* u = unitByID(id);
    // Cargo room marks a worker, even an armed one. A unit with neither cargo nor attack is in
    // neither this list nor ownedWorkers.
    if (u != nullptr && own(*u) && u->MaxCargo == 0 && u->Attack > 0) out.push_back(id);
  }
  return out;
}

// Returns the own headquarters with the lowest ID, even one still under construction; completeHQs
// counts only finished ones.
const building::Building* Bot::findOwnHQ() {
  refreshOrder();
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b != nullptr && own(*b) && building::IsHQ(b->Type)) return b;
  }
  return nullptr;
}

int Bot::completeHQs() {
  refreshOrder();
  int n = 0;
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b != nullptr && own(*b) && building::IsHQ(b->Type) && b->IsComplete()) n++;
  }
  return n;
}

// Gives one entry per finished building, so a type owned twice appears twice.
std::vector<BuildingType> Bot::activeBuildingTypes() {
  refreshOrder();
  std::vector<BuildingType> out;
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b != nullptr && own(*b) && b->IsComplete()) out.push_back(b->Type);
  }
  return out;
}

void Bot::refreshLandmarks() {
  // Must come before the flag is tested, because a rebuild resets it.
  refreshOrder();
  if (order.landmarksOK) return;
  order.hqs.clear();
  order.extractors.clear();
  for (const uint64_t id : order.buildings) {
    const building::Building* b = buildingByID(id);
    if (b == nullptr || !b->Alive) continue;
    if (own(*b) && building::IsHQ(b->Type)) order.hqs.push_back({b->CenterX(), b->CenterY()});
    if (isExtractor(b->Type)) order.extractors.push_back({b->CenterX(), b->CenterY()});
  }
  order.landmarksOK = true;
}

double nearestOf(const std::vector<passOrder::centre>& centres, double x, double y) {
  double best = std::numeric_limits<double>::max();
  for (const passOrder::centre& c : centres) best = std::min(best, dist(x, y, c.x, c.y));
  return best;
}

bool tappedBy(const std::vector<passOrder::centre>& extractors, double x, double y) {
  for (const passOrder::centre& c : extractors) {
    // The limit is strict: an offset of 36 and 48 is exactly 60 and does not tap, while 36 and 47
    // is about 59.2 and does.
    if (dist(c.x, c.y, x, y) < 60) return true;
  }
  return false;
}

double Bot::distanceToOwnHQ(double x, double y) {
  refreshLandmarks();
  return nearestOf(order.hqs, x, y);
}

// ---- the match's bots ----

BotSet::BotSet(world::World& w, std::vector<int> playerIDs, Difficulty d) {
  std::sort(playerIDs.begin(), playerIDs.end());
  // std::unique drops only adjacent repeats, hence the sort first: {3, 1, 3} becomes {1, 3}. A
  // repeated ID would put two bots on one player.
  playerIDs.erase(std::unique(playerIDs.begin(), playerIDs.end()), playerIDs.end());
  bots_.reserve(playerIDs.size());
  for (const int p : playerIDs) bots_.push_back(NewBotAt(p, w, d));
}

BotSet BotSet::ForMatch(world::World& w, int players, Difficulty d) {
  std::vector<int> ids;
  // Four players give bots 1, 2 and 3; one player or fewer gives an empty set.
  for (int p = 1; p < players; p++) ids.push_back(p);
  return BotSet(w, std::move(ids), d);
}

void BotSet::Tick() {
  // Orders go straight into the shared world, so a later bot can already see what an earlier one
  // did in the same tick.
  for (Bot& b : bots_) b.Tick();
}

}  // namespace corv::ai
