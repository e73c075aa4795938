// The world of one match: the map's size and obstacles, every unit, building and resource node,
// each unit's orders, each player's resources and statistics, the pathfinding grid and the fog of
// war, and the simulation rules that change them.
//
// Upper-case fields are the world's saved state: save files and replays write them under these
// names, in this order, and every part of the game may read them. Everything else a caller needs
// goes through the front door below: spawning, orders, the step, placement, production, abilities,
// visibility and the read-outs. The rules and their caches are private, grouped by the part of the
// game they belong to; tests that must drive one rule alone go through WorldTestAccess.
//
// A World has no lock. Its owner (the game server, or the client's mirror) serialises every
// change, and readers read a const World inside the owner's read callback. The caches a const
// read fills (the target index, the sight answers, the detector lists) sit behind lazyMu, so two
// readers under the owner's shared lock never fill them at once. Every map of entities is
// ordered, so passes over it run in ascending ID order and the simulation repeats exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "internal/domain/combat/attack_state.h"
#include "internal/domain/pathfinding/grid.h"
#include "internal/domain/world/caches.h"
#include "internal/domain/world/types.h"

namespace corv::world {

struct WorldTestAccess;

class World {
 public:
  World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- saved state, in its written order ----
  int WorldW = 0;
  int WorldH = 0;
  std::map<uint64_t, unit::Unit> Units;                  // alive, or killed this step
  std::map<uint64_t, command::Command> Commands;         // current order; none means no order
  std::map<uint64_t, combat::AttackState> AttackStates;  // weapon or harvest timer
  std::map<uint64_t, resource::Node> Nodes;
  std::map<uint64_t, building::Building> Buildings;    // standing, or destroyed this step
  std::map<uint64_t, production::Producer> Producers;  // by building ID
  std::map<int, resource::PlayerResources> Players;    // its keys are the match's players
  pathfinding::Grid Grid;
  std::unique_ptr<fog::Manager> Fog;
  uint64_t NextID = 0;                              // last entity ID handed out
  int WinnerID = -1;                                // -1 while undecided
  std::optional<std::map<int, PlayerStats>> Stats;  // made on first use
  std::optional<std::map<int, bool>> Exposed;       // structures but no headquarters
  int64_t TerrainSeed = 0;
  uint32_t TickNum = 0;
  std::optional<std::vector<Blocker>> Blockers;
  std::optional<std::vector<Plateau>> Plateaus;
  std::optional<std::vector<Vec2>> BaseSites;
  std::optional<std::map<uint64_t, std::vector<command::Command>>> Queued;  // at most 16 each
  std::map<uint64_t, uint64_t> ResumeNode;  // node a worker left to build; not written when empty
  std::optional<std::vector<state::CombatEvent>> CombatEvents;  // attacks of the current step
  std::optional<std::map<uint64_t, double>> Cooldowns;          // seconds until the ability is ready
  std::optional<std::vector<AbilityCast>> AbilityCasts;         // casts of the current step
  std::map<int, upgrade::Levels> Upgrades;
  std::map<uint64_t, ResearchJob> Research;                            // by building ID
  std::optional<std::map<int, std::map<unit::UnitType, int>>> Memory;  // kills per enemy type
  std::optional<std::vector<Strand>> Strands;
  std::optional<std::vector<Canopy>> Canopies;

  // ---- entities ----

  // A unit of type t for owner with its top-left corner at (x, y), with the owner's researched
  // upgrades applied. No cost, supply or placement check: callers pay and allocate supply.
  unit::Unit* SpawnUnit(unit::UnitType t, int owner, double x, double y);
  // A construction site of type t for owner at (x, y): full hit points, 0% built, a production
  // queue for headquarters and unit factories, its footprint blocked in the grid.
  building::Building* SpawnBuilding(building::BuildingType t, int owner, double x, double y);
  // A resource node centred on (x, y).
  resource::Node* SpawnNode(resource::ResourceType t, double x, double y, int amount);
  // Finishes a building at once (start bases, the editor): full progress, its creep radius, the
  // owner's supply, the faction terrain rebuilt. Nothing for an absent or complete building.
  void CompleteBuilding(building::Building* b);
  // Deletes a unit and everything kept about it, freeing no supply and counting nothing (the
  // editor's eraser; deaths go through the step).
  void RemoveUnit(uint64_t id);
  // Players[p], made zeroed when missing.
  resource::PlayerResources& EnsurePlayer(int p);

  // ---- orders ----

  // Replaces the unit's order and drops its queue. A worker sent from gathering to building
  // remembers its node in ResumeNode; any other change forgets it.
  void SetCommand(uint64_t id, const command::Command& c);
  // Appends to the unit's queue (at most 16 wait; more are dropped), or makes c the current
  // order when it has none.
  void QueueCommand(uint64_t id, const command::Command& c);

  // ---- the step, the terrain and the mirror ----

  // Advances the world by one step of dt seconds of game time and returns what changed.
  state::StatePayload Tick(double dt);
  void SetBlockers(std::vector<Blocker> list);
  void SetPlateaus(std::vector<Plateau> list);
  // Rebuilds what a world does not save: a fresh grid with blockers, plateaus and alive buildings
  // stamped, an unexplored fog, and the maps every rule expects to exist.
  void Restore();
  // Rewrites a client's mirror from one view for its player: units, buildings (keeping the enemy
  // structures v.Remembered keeps), node amounts, the viewer's orders, queues, research, upgrades,
  // resources, effects and memory, this step's events, faction terrain and the viewer's fog; the
  // grid is rebuilt when a building appeared, vanished or moved.
  void TakeView(MirrorUpdate v);
  // Replaces every unit's timed effects.
  void RestoreEffects(std::map<uint64_t, std::vector<ability::Effect>> m);
  // Rebuilds discs, platforms and power fields without growth.
  void SettleFields();

  // ---- placement, production, research and selling ----
  // The player operations change nothing when they fail.

  // Whether the ground takes a structure of type t with its top-left corner at (x, y): inside the
  // world, on free cells, and for an extractor over an untapped biomass deposit. None when it
  // does, else ErrBlocked or ErrNoDeposit. The same for every player.
  std::optional<base::Error> CanPlace(building::BuildingType t, double x, double y) const;
  // CanPlace, then the faction rules for player p: Rivuziva structures on p's own silk, Vavuzoviv
  // structures inside p's power. The ground's error wins.
  std::optional<base::Error> CanPlaceFor(int p, building::BuildingType t, double x, double y) const;
  // Queues unit type u at p's complete producer id, paying for it and taking its supply.
  bool QueueUnit(int p, uint64_t id, unit::UnitType u);
  // Takes the last queued unit off p's producer id, refunding its whole price and its supply.
  bool CancelProduction(int p, uint64_t id);
  // Points p's building id at a world point; nothing for a building that is not p's.
  void SetRallyPoint(int p, uint64_t id, double x, double y);
  // Points p's building id at node n, so trained workers gather from it.
  bool SetRallyNode(int p, uint64_t id, uint64_t n);
  // Starts researching upgrade k at p's complete building id, paying for the next level.
  bool StartResearch(int p, uint64_t id, upgrade::UpgradeType k);
  // Player p's current level of upgrade k; 0 when never researched.
  int UpgradeLevel(int p, upgrade::UpgradeType k) const;
  // What selling building id returns now: (energy, biomass); (0, 0) for a missing or dead one.
  std::pair<int, int> SellValue(uint64_t id) const;
  // Sells p's building id: refunds its value, its queue and its research; it is removed at the end
  // of the step without counting as lost.
  bool SellBuilding(int p, uint64_t id);

  // ---- abilities ----

  // Player p casts the active ability of its unit unitID, aimed at (x, y) or at building targetID
  // where the ability asks for it. True when the cast took effect; a refused cast changes nothing:
  // no cost, no cooldown, no cast record.
  bool UseAbility(int p, uint64_t unitID, uint64_t targetID, double x, double y);
  // The unit's active ability and the seconds left on its cooldown (0 when ready); Has is false,
  // and the ability empty, when the unit is missing, dead or has none.
  struct AbilityReadiness {
    ability::Active Ability;
    double Cooldown = 0;
    bool Has = false;
  };
  AbilityReadiness AbilityReady(uint64_t unitID) const;
  // The unit's timed effects, at most one per type, in the order they were first laid; empty when
  // it has none. The reference holds until the world next changes.
  const std::vector<ability::Effect>& EffectsOn(uint64_t unitID) const;

  // ---- visibility and terrain read-outs ----

  // Whether player p may see and target t.
  bool VisibleTo(int p, const unit::CombatTarget& t) const;
  // Whether a point lies on the map's high ground.
  bool HighGround(double x, double y) const;
  // Whether t stands high: not flying, and on a high-ground cell or on its own owner's platform.
  bool Elevated(const unit::CombatTarget& t) const;
  // Whether u's hit on t goes uphill: on a map with heights, a ground attacker below an elevated
  // target.
  bool Uphill(const unit::Unit& u, const unit::CombatTarget& t) const;
  // A Rivuziva ground unit resting unrevealed on its own silk.
  bool Shrouded(const unit::Unit& u) const;
  // Whether a structure works: one that needs power stands inside its owner's power.
  bool Powered(const building::Building& b) const;
  // Copies of this step's discs and power fields, which a renderer may keep after the lock.
  std::vector<world::Creep> Creep() const;
  std::vector<PowerField> PowerFields() const;

  // ---- players and units, read out ----

  // A copy of p's statistics, and whether there are any.
  std::pair<PlayerStats, bool> StatsFor(int p) const;
  bool IsExposed(int p) const;
  // Alive units whose box touches the rectangle, edges included, ascending. The caller orders
  // the corners.
  std::vector<unit::Unit*> UnitsInRect(double minX, double minY, double maxX, double maxY);
  // p's alive workers with no order or a Stop order, ascending.
  std::vector<uint64_t> IdleWorkerIDs(int p) const;
  // The unit's shift-queued orders.
  std::vector<command::Command> QueuedCommands(uint64_t id) const;
  // The type of each of p's alive, complete buildings, one entry per building.
  std::vector<building::BuildingType> GetActiveBuildings(int p) const;
  // Kills of type t by owner's Rirudi Viruzezo units, and the damage share they are worth: 0.03 a
  // kill, at most 0.3, whatever owner's faction.
  int Remembered(int owner, unit::UnitType t) const;
  double RememberedBonus(int owner, unit::UnitType t) const;
  // Alive, hurt and recovering out of combat.
  bool Recovering(const unit::Unit& u) const;
  // For each wire ID, the unit, building or node whose ID has those low 16 bits; 0 for a wire ID
  // of 0, one that names no entity, or one that names several (only a world loaded with clashing
  // IDs has those).
  std::vector<uint64_t> ResolveWireIDs(std::span<const uint16_t> wire) const;

 private:
  friend struct WorldTestAccess;

#include "internal/domain/world/parts.inc"
};

// How near its target a unit in a crowd counts as arrived.
double ArrivalSlack(const unit::Unit& u);
// Slot distance of a group order: room for the widest unit that is not a worker.
double FormationSpacing(const std::vector<const unit::Unit*>& units);
// Faction rules of unit types: Spinnerettes and Goliaths weave silk strands where they stand; the
// CTRL-ALT-DELETE and the Selfwright fire only when braced; the Phagocyte, the Macrophage and the
// Erythrocyte swallow prey; what a Vavuzoviv unit refunds when it dies, (energy, biomass), and
// (0, 0) for the others.
bool Weaves(unit::UnitType t);
bool MustBrace(unit::UnitType t);
bool Eats(unit::UnitType t);
std::pair<int, int> SalvageOf(unit::UnitType t);

// The refusals of building placement, compared by identity.
extern const base::Error ErrBlocked;    // "site is blocked"
extern const base::Error ErrNoDeposit;  // "extractor must be built on an untapped deposit"
extern const base::Error ErrNoSilk;     // "rivuziva must build on their own silk"
extern const base::Error ErrNoPower;    // "vavuzoviv must build inside a power field"

// An empty world of w × h world units, with its grid, fog and bookkeeping maps made.
std::unique_ptr<World> NewSized(int w, int h);
// A 2000 × 2000 empty world: a client mirror's or a new editor map's start.
std::unique_ptr<World> New();

// Ascending keys of an ordered map.
template <typename Map>
std::vector<typename Map::key_type> sortedIDs(const Map& m) {
  std::vector<typename Map::key_type> ids;
  ids.reserve(m.size());
  for (const auto& kv : m) ids.push_back(kv.first);
  return ids;
}

// ---- the JSON form ----

// Writes the world as one JSON object into w. Check w.ok(): a number that is not finite cannot be
// written.
void WriteJSON(base::JsonWriter& w, const World& world);
// The compact JSON form of a world.
base::Result<std::string> ToJSON(const World& world);
// Reads a world from its JSON text. Restore is not called.
base::Result<std::unique_ptr<World>> FromJSON(std::string_view text);

}  // namespace corv::world
