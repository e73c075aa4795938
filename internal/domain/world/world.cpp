/*
 * Creates worlds, adds and removes their entities, and answers simple questions about players,
 * units and nodes. The spawn methods draw an ID from one shared counter, store the entity by value
 * in its ordered map and return a pointer into that map. Adding or removing a unit, or adding a
 * building, also drops the cached ID order that a running step iterates over. The read-outs scan
 * those maps directly, so their results come out in ascending ID order.
 */
#include "internal/domain/world/world.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "internal/domain/world/rules.h"

namespace corv::world {

namespace {

// The construction-site creep radius a finished structure lays at once.
constexpr double kSilkSpread = 380;
constexpr double kTissueSpread = 340;

}  // namespace

// Grid cells are 16 units wide, and the extra row and column give a point on the far edge a cell
// too: 320 units make 320 / 16 + 1 = 21 columns.
std::unique_ptr<World> NewSized(int w, int h) {
  auto world = std::make_unique<World>();
  world->WorldW = w;
  world->WorldH = h;
  world->Grid = pathfinding::NewGrid(w / 16 + 1, h / 16 + 1);
  world->Fog = std::make_unique<fog::Manager>(fog::NewManager(w, h));
  world->WinnerID = -1;
  // Both sides are widened to 64 bits before the arithmetic, so a large map cannot overflow int. A
  // 320 by 200 world gets 200 + 7919 * 320 = 2534280.
  world->TerrainSeed = static_cast<int64_t>(h) + 7919 * static_cast<int64_t>(w);
  return world;
}

std::unique_ptr<World> New() { return NewSized(2000, 2000); }

// The returned pointer survives later spawns, because map entries do not move, but it dangles once
// the unit is erased.
unit::Unit* World::SpawnUnit(unit::UnitType t, int owner, double x, double y) {
  const uint64_t id = takeID();
  auto [it, fresh] = Units.insert_or_assign(id, unit::New(id, t, owner, x, y));
  assert(fresh && "a spawn never replaces an entity");
  (void)fresh;
  // Without this, a spawn during a step would be absent from the cached order until something else
  // dropped it.
  invalidateUnitOrder();
  applyUpgradesTo(it->second);
  return &it->second;
}

building::Building* World::SpawnBuilding(building::BuildingType t, int owner, double x, double y) {
  const uint64_t id = takeID();
  const building::BuildingStats s = building::StatsFor(t);
  building::Building b;
  b.ID = id;
  b.Type = t;
  b.Race = s.Race;
  b.OwnerID = owner;
  b.X = x;
  b.Y = y;
  b.HP = s.MaxHP;
  b.MaxHP = s.MaxHP;
  b.Width = s.Width;
  b.Height = s.Height;
  b.BuildTime = s.BuildTime;
  b.Sight = s.Sight;
  b.BuiltPercent = 0;
  b.Alive = true;
  b.DirtyMask = state::DirtyNew;
  auto [it, fresh] = Buildings.insert_or_assign(id, b);
  assert(fresh && "a spawn never replaces an entity");
  (void)fresh;
  invalidateBuildingOrder();
  // Other building types get no entry, so a lookup in Producers by building ID can come up empty.
  if (building::IsProducer(t)) Producers.insert_or_assign(id, production::NewProducer(id));
  stampFootprint(it->second, true);
  return &it->second;
}

resource::Node* World::SpawnNode(resource::ResourceType t, double x, double y, int amount) {
  const uint64_t id = takeID();
  resource::Node n;
  n.ID = id;
  n.Type = t;
  n.X = x;
  n.Y = y;
  n.Amount = amount;
  n.DirtyMask = state::DirtyNew;
  auto [it, fresh] = Nodes.insert_or_assign(id, n);
  assert(fresh && "a spawn never replaces an entity");
  (void)fresh;
  return &it->second;
}

void World::CompleteBuilding(building::Building* b) {
  // This check keeps a repeated call from adding the supply twice.
  if (b == nullptr || b->IsComplete()) return;
  b->BuiltPercent = 1;
  b->DirtyMask |= state::DirtyMoved;
  if (b->Race == unit::Race::Rivuziva) {
    b->Spread = kSilkSpread;
  } else if (b->Race == unit::Race::RirudiViruzezo) {
    b->Spread = kTissueSpread;
  }
  EnsurePlayer(b->OwnerID).MaxSupply += building::StatsFor(b->Type).SupplyProvided;
  // Must follow the assignment of Spread, so that the rebuilt terrain can use the new radius.
  spreadCreep(0);
}

// Pointers to the unit dangle afterwards. An unknown ID is harmless, since erasing a missing key
// does nothing.
void World::RemoveUnit(uint64_t id) {
  if (targets) targets->built = false;  // the spatial index holds references to units
  Units.erase(id);
  Commands.erase(id);
  ResumeNode.erase(id);
  AttackStates.erase(id);
  autoAnchors.erase(id);
  lastHits.erase(id);
  effects.erase(id);
  regenAccum.erase(id);
  dissolveAccum.erase(id);
  blockedSince.erase(id);
  invalidateUnitOrder();
}

// Calling this for a new number adds a key to Players, and so a player to the match.
resource::PlayerResources& World::EnsurePlayer(int p) { return Players[p]; }

// The flag tells a player without statistics from one whose counts are all zero.
std::pair<PlayerStats, bool> World::StatsFor(int p) const {
  if (!Stats) return {PlayerStats{}, false};
  const auto it = Stats->find(p);
  if (it == Stats->end()) return {PlayerStats{}, false};
  return {it->second, true};
}

bool World::IsExposed(int p) const {
  if (!Exposed) return false;
  const auto it = Exposed->find(p);
  return it != Exposed->end() && it->second;
}

std::vector<unit::Unit*> World::UnitsInRect(double minX, double minY, double maxX, double maxY) {
  std::vector<unit::Unit*> out;
  for (auto& [id, u] : Units) {
    if (!u.Alive) continue;
    // A unit at X 100 with width 20 matches a rectangle that starts at 120, but not one that
    // starts at 120.001.
    if (minX <= u.X + u.Width && maxX >= u.X && minY <= u.Y + u.Height && maxY >= u.Y) out.push_back(&u);
  }
  return out;
}

std::vector<uint64_t> World::IdleWorkerIDs(int p) const {
  std::vector<uint64_t> out;
  for (const auto& [id, u] : Units) {
    if (!u.Alive || u.OwnerID != p || !unit::IsWorker(u.Type)) continue;
    const auto c = Commands.find(id);
    if (c == Commands.end() || c->second.Type == command::CommandType::Stop) out.push_back(id);
  }
  return out;
}

std::vector<command::Command> World::QueuedCommands(uint64_t id) const {
  if (!Queued) return {};
  const auto it = Queued->find(id);
  if (it == Queued->end()) return {};
  return it->second;
}

std::vector<building::BuildingType> World::GetActiveBuildings(int p) const {
  std::vector<building::BuildingType> out;
  for (const auto& [id, b] : Buildings) {
    if (b.Alive && b.OwnerID == p && b.IsComplete()) out.push_back(b.Type);
  }
  return out;
}

// The list is cached only while a step runs. It is shared and constant, so a caller can keep
// looping over it while spawns make a newer one.
IDList World::sortedUnitIDs() {
  if (ticking && unitOrder.valid && unitOrder.ids) return unitOrder.ids;
  auto ids = std::make_shared<const std::vector<uint64_t>>(sortedIDs(Units));
  if (ticking) {
    unitOrder.ids = ids;
    unitOrder.valid = true;
  }
  return ids;
}

IDList World::sortedBuildingIDs() {
  if (ticking && buildingOrder.valid && buildingOrder.ids) return buildingOrder.ids;
  auto ids = std::make_shared<const std::vector<uint64_t>>(sortedIDs(Buildings));
  if (ticking) {
    buildingOrder.ids = ids;
    buildingOrder.valid = true;
  }
  return ids;
}

// Distance runs from the unit's (X, Y) to the node's centre. The bound shrinks to the best
// distance so far, and because equality passes, a later node wins a tie: of nodes 3 and 5, both
// 100 away, 5 is returned. Null means none was in reach.
resource::Node* World::nearestNode(const unit::Unit& u, resource::ResourceType t, double maxDist) {
  resource::Node* best = nullptr;
  double bound = maxDist;
  for (auto& [id, n] : Nodes) {
    if (n.Type != t || n.Amount <= 0) continue;
    const double d = std::hypot(n.X - u.X, n.Y - u.Y);
    if (d <= bound) {
      bound = d;
      best = &n;
    }
  }
  return best;
}

// Starts again from the type's base stats, so calling it repeatedly does not stack bonuses. Rank
// is applied on top of the upgraded stats.
void World::applyUpgradesTo(unit::Unit& u) {
  unit::Stats s = unit::StatsFor(u.Type);
  static const upgrade::Levels kNone;
  const auto lv = Upgrades.find(u.OwnerID);
  upgrade::ApplyUpgrades(lv == Upgrades.end() ? kNone : lv->second, s, u.Type);
  unit::ApplyRank(u.Rank(), s);
  // With 30 of 40 hit points, a new maximum of 50 gives 50 + (30 - 40) = 40. A new maximum of 5
  // would give -5, which is raised to 1.
  if (s.MaxHP != u.MaxHP) {
    // The unit keeps the hit points it was missing.
    u.HP = std::max(1, s.MaxHP + (u.HP - u.MaxHP));
    u.MaxHP = s.MaxHP;
    u.HP = std::min(u.HP, u.MaxHP);
  }
  u.BaseSpeed = s.Speed;
  u.Attack = u.KillBonus + s.Attack;
  u.Range = s.AttackRange;
  u.Armor = s.Armor;
  // Comes last because the assignments above have just overwritten the braced values.
  if (u.Braced) applyBrace(u);
}

}  // namespace corv::world
