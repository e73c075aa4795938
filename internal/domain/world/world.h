// The world of one match: the map's size and obstacles, every unit, building and resource node,
// each unit's orders, each player's resources and statistics, the pathfinding grid, the fog of war
// and the bookkeeping of every simulation rule.
//
// Upper-case fields are the world's saved state: save files and replays write them under these
// names, in this order. Lower-case fields are caches and per-step scratch of single rules; they
// are never written and start empty after loading.
//
// A World has no lock. Its owner (the game server, or the client's mirror) serialises every
// access, and readers read inside the owner's read callback. Every map of entities is ordered, so
// passes over it run in ascending ID order and the simulation repeats exactly.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <cstdint>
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
#include "internal/domain/ability/ability.h"
#include "internal/domain/building/building.h"
#include "internal/domain/combat/attack_state.h"
#include "internal/domain/command/command.h"
#include "internal/domain/fog/fog.h"
#include "internal/domain/pathfinding/grid.h"
#include "internal/domain/production/producer.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/state/state.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/upgrade/upgrade.h"
#include "internal/domain/world/caches.h"

namespace corv::world {

// A world point, written as [x, y].
using Vec2 = std::array<double, 2>;

// End-of-match figures of one player.
struct PlayerStats {
  int UnitsTrained = 0;     // finished by production
  int UnitsLost = 0;        // own units removed after death
  int StructuresBuilt = 0;  // construction sites placed by workers
  int StructuresLost = 0;   // own structures destroyed (sold ones do not count)
  int Gathered = 0;         // delivered by workers and paid out by extractors
  int PeakArmy = 0;         // largest army counted

  friend bool operator==(const PlayerStats&, const PlayerStats&) = default;
};

// A disc of terrain no ground unit may enter.
struct Blocker {
  double X = 0;
  double Y = 0;
  double R = 0;

  friend bool operator==(const Blocker&, const Blocker&) = default;
};

// A high-ground outline of the map.
struct Plateau {
  std::vector<Vec2> Outline;  // a polygon

  // Even-odd rule over the outline's edges; an empty outline holds nothing.
  bool Contains(double x, double y) const;

  friend bool operator==(const Plateau&, const Plateau&) = default;
};

// An upgrade being researched in one building.
struct ResearchJob {
  upgrade::UpgradeType Type = upgrade::UpgradeType::BarbedSilk;
  int OwnerID = 0;
  double Elapsed = 0;  // seconds
  double Total = 0;

  friend bool operator==(const ResearchJob&, const ResearchJob&) = default;
};

// One ability cast during the current step, for the clients' effects.
struct AbilityCast {
  ability::AbilityType Type = ability::AbilityType::Venom;
  double X = 0;  // the cast point
  double Y = 0;
  double Radius = 0;
  int OwnerID = 0;

  friend bool operator==(const AbilityCast&, const AbilityCast&) = default;
};

enum class CreepKind : int {
  Silk = 0,
  Tissue = 1,
};

// One disc of silk or tissue.
struct Creep {
  double X = 0;
  double Y = 0;
  double R = 0;
  int Owner = 0;
  CreepKind Kind = CreepKind::Silk;
};

// The web platform of a Web Trap, lifting its owner's ground units onto high ground.
struct Platform {
  double X = 0;
  double Y = 0;
  double R = 0;
  int Owner = 0;
};

// A disc inside which Vavuzoviv structures work.
struct PowerField {
  double X = 0;
  double Y = 0;
  double R = 0;
  int Owner = 0;
};

// A woven silk strand.
struct Strand {
  double X = 0;
  double Y = 0;
  int Owner = 0;
  double Left = 0;  // seconds

  friend bool operator==(const Strand&, const Strand&) = default;
};

// A Spin Canopy web.
struct Canopy {
  double X = 0;
  double Y = 0;
  double R = 0;
  int Owner = 0;
  double Left = 0;  // seconds

  friend bool operator==(const Canopy&, const Canopy&) = default;
};

// The creep under one point as one player sees it: its own and its enemies' silk and tissue.
struct CreepFlags {
  bool OwnSilk = false;
  bool OwnTissue = false;
  bool EnemySilk = false;
  bool EnemyTissue = false;

  friend bool operator==(const CreepFlags&, const CreepFlags&) = default;
};

// A cached ascending list of IDs.
struct idOrder {
  std::shared_ptr<const std::vector<uint64_t>> ids;
  bool valid = false;
};

// Who last hit a unit, and for how long that is remembered.
struct lastHit {
  uint64_t attacker = 0;
  double left = 0;
};

// A detector's disc.
struct detector {
  double x = 0;
  double y = 0;
  double radius = 0;
};

// A half-open range of grid cells: columns [C0, C1), rows [R0, R1).
struct CellRange {
  int C0 = 0;
  int C1 = 0;
  int R0 = 0;
  int R1 = 0;

  friend bool operator==(const CellRange&, const CellRange&) = default;
};

// Fog and visibility: the key of one cached answer of eyesOn (which viewer, which target, which rule).
struct sightKey {
  int viewer = 0;
  uint64_t target = 0;
  char kind = 0;  // 'h' high ground, 's' silk, 'c' canopy

  friend bool operator==(const sightKey&, const sightKey&) = default;
};
struct sightKeyHash {
  size_t operator()(const sightKey& k) const noexcept {
    return std::hash<uint64_t>()(k.target * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(static_cast<uint32_t>(k.viewer)) << 8) ^
                                 static_cast<uint8_t>(k.kind));
  }
};

// An ID list handed out by sortedUnitIDs and sortedBuildingIDs: it stays as it was when taken,
// whatever is spawned or removed while the holder walks it.
using IDList = std::shared_ptr<const std::vector<uint64_t>>;

// Largest world side, in world units, that a loaded world may have.
inline constexpr int kMaxWorldSide = 32768;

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

  // ---- caches and per-step scratch, never written ----
  std::set<uint64_t> standing;  // units alive when the current step began
  std::map<uint64_t, double> extractorAccum;
  bool ticking = false;
  idOrder unitOrder;
  idOrder buildingOrder;
  std::map<uint64_t, Vec2> autoAnchors;
  std::map<uint64_t, lastHit> lastHits;
  std::map<int, std::vector<detector>> detectors;
  uint32_t detectorTick = 0;
  std::map<uint64_t, double> blockedSince;
  std::map<uint64_t, std::vector<ability::Effect>> effects;
  std::map<int, std::vector<fog::Sighted>> fogSources;
  std::map<int, std::vector<Vec2>> oxygen;
  uint32_t oxygenTick = 0;
  bool oxygenOK = false;
  std::map<uint64_t, uint32_t> pathRetry;
  std::map<uint64_t, double> regenAccum;
  std::vector<world::Creep> creep;
  std::vector<std::vector<int32_t>> creepCells;
  std::vector<int32_t> creepUsed;
  int creepCols = 0;
  int creepRows = 0;
  std::set<uint64_t> sold;
  std::vector<Platform> platforms;
  std::vector<PowerField> power;
  std::map<uint64_t, double> dissolveAccum;
  std::optional<targetIndex> targets;                          // made on first query
  std::optional<std::unordered_map<uint64_t, route>> routes;   // made on first use
  std::optional<flowCache> flowFields;                         // made on the first path request
  uint32_t flowTick = 0;      // step at which the path request counts were last reset
  uint64_t flowVersion = 0;   // grid version the cached fields describe
  std::vector<std::vector<double>> spareFlowCosts;  // released field costs, reused last first
  std::optional<separator> separation;                         // made on first use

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

  // ---- players and read-outs ----

  // Players[p], made zeroed when missing.
  resource::PlayerResources& EnsurePlayer(int p);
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

  // ---- orders ----

  // Replaces the unit's order and drops its queue. A worker sent from gathering to building
  // remembers its node in ResumeNode; any other change forgets it.
  void SetCommand(uint64_t id, const command::Command& c);
  // Appends to the unit's queue (at most 16 wait; more are dropped), or makes c the current
  // order when it has none.
  void QueueCommand(uint64_t id, const command::Command& c);

  // ---- terrain ----

  void SetBlockers(std::vector<Blocker> list);
  void SetPlateaus(std::vector<Plateau> list);
  // Whether a point lies on the map's high ground.
  bool HighGround(double x, double y) const;

  // Rebuilds what a world does not save: a fresh grid with blockers, plateaus and alive buildings
  // stamped, an unexplored fog, and the maps every rule expects to exist.
  void Restore();

  // ---- the simulation step ----

  // Advances the world by one step of dt seconds of game time and returns what changed.
  state::StatePayload Tick(double dt);

  // ---- abilities, timed effects and auras ----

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
  // Replaces every unit's timed effects (a mirror takes the effects of a received view).
  void RestoreEffects(std::map<uint64_t, std::vector<ability::Effect>> m);
  // Lays the on-hit effect of u's type on t after a direct hit; structures carry no effects.
  void applyOnHit(const unit::Unit& u, const unit::CombatTarget& t);
  // Lays effect k on unit id, or refreshes the one it carries: the larger power and the longer
  // time win independently, and the carried venom fraction is kept.
  void applyEffect(uint64_t id, ability::AbilityType k, double remaining, double power, double accrued);
  bool castAbility(unit::Unit& u, uint64_t targetID, double x, double y, const ability::Active& a);
  // Calls fn on every alive unit owned by owner (allies) or by anyone else (!allies) whose centre
  // lies within r of (x, y), in ascending ID order; whether fn was called at all.
  bool applyInRadius(int owner, bool allies, const std::function<void(unit::Unit&)>& fn, double x, double y,
                     double r);
  // One aura pulse around u: heals wounded own units, hurts other players' units; structures and u
  // itself are left alone. Whether anyone was healed or hurt.
  bool emitPulse(unit::Unit& u, int heal, int damage, double radius);
  // Casts are ordered between steps, so a step keeps those made since the previous step ended
  // (the clients draw them from the step's view) and drops the ones that step already showed.
  void renewCasts();
  size_t castsShown = 0;  // casts in the list when the previous step ended
  // An indirect hit of n by u on t (splash, chain, aura pulse), with experience for a kill.
  void strikeCrediting(unit::Unit& u, int n, unit::CombatTarget& t);

  // ---- building placement ----

  // Whether the ground takes a structure of type t with its top-left corner at (x, y): inside the
  // world, on free cells, and for an extractor over an untapped biomass deposit. None when it
  // does, else ErrBlocked or ErrNoDeposit. The same for every player.
  std::optional<base::Error> CanPlace(building::BuildingType t, double x, double y);
  // CanPlace, then the faction rules for player p: Rivuziva structures on p's own silk, Vavuzoviv
  // structures inside p's power. The ground's error wins.
  std::optional<base::Error> CanPlaceFor(int p, building::BuildingType t, double x, double y);
  // The deposit of kind under (x, y) that no extractor taps, or nullptr.
  resource::Node* untappedDeposit(resource::ResourceType kind, double x, double y);

  // ---- production, research and selling ----
  // The player operations change nothing when they fail.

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
  // What selling building id returns now: (energy, biomass); (0, 0) for a missing or dead one.
  std::pair<int, int> SellValue(uint64_t id) const;
  // Sells p's building id: refunds its value, its queue and its research; it is removed at the end
  // of the step without counting as lost.
  bool SellBuilding(int p, uint64_t id);

  // Raises p's level of k and re-derives the stats of every alive unit of p.
  void grantUpgrade(int p, upgrade::UpgradeType k);
  // What a worker takes from a node in one harvest: 2, or 3 with its race's harvest upgrade.
  int harvestPerCycle(const unit::Unit& u) const;
  // p's building id when it exists, is alive and belongs to p.
  building::Building* ownedBuilding(int p, uint64_t id);

  // ---- carrying out orders ----

  // Ends unit id's build order and sends it back to the node it left, or to the nearest one of
  // that kind, unless it has orders waiting.
  void endBuild(uint64_t id, unit::Unit& u);
  // Steps a builder off the site it has just placed, to the nearest side that stays in the world.
  void moveBuilderOutside(unit::Unit& u, const building::Building& b);
  // Strikes t when the unit's weapon is ready and it may fire, recording the attack.
  void fireAt(unit::Unit& u, unit::CombatTarget& t, bool& destroyed);
  void runAttack(unit::Unit& u, double dt);
  void runGather(unit::Unit& u, double dt);
  void runBuild(unit::Unit& u, double dt);
  void runAttackMove(unit::Unit& u, double dt);
  void runPatrol(unit::Unit& u, double dt);

  // ---- targeting, strikes and sight, as the orders use them ----

  unit::CombatTarget* nearestEnemyInSight(unit::Unit& u);
  unit::CombatTarget* nearestEnemyWithin(unit::Unit& u, double r);
  unit::CombatTarget* nearestEnemyInAttackRange(unit::Unit& u);
  // Walks u toward t, or hits it when in reach and ready.
  void engageOrAttack(unit::Unit& u, uint64_t id, unit::CombatTarget& t, double dt);
  // One hit of u on t; true when t was destroyed or swallowed.
  bool strike(unit::Unit& u, unit::CombatTarget& t);
  // Seconds until u may hit again.
  double attackCooldown(const unit::Unit& u) const;
  // Whether player p may see and target t.
  bool VisibleTo(int p, const unit::CombatTarget& t) const;

  // ---- internals shared by the rules ----

  // Ascending IDs of every unit (building), dead ones included. During a step the list is cached
  // until a spawn or removal; callers must not change it.
  IDList sortedUnitIDs();
  IDList sortedBuildingIDs();
  void invalidateUnitOrder() { unitOrder.valid = false; }
  void invalidateBuildingOrder() { buildingOrder.valid = false; }

  void stampFootprint(const building::Building& b, bool blocked);
  void stampBlockers();
  void stampPlateaus();
  // The closest node of type t with something left, measured from the unit's top-left corner to
  // the node's centre, within maxDist; the higher ID wins a tie.
  resource::Node* nearestNode(const unit::Unit& u, resource::ResourceType t, double maxDist);
  // Re-derives a unit's stats from its type, its owner's upgrade levels and its rank.
  void applyUpgradesTo(unit::Unit& u);
  // Rebuilds the silk and tissue discs, platforms and power fields, growing structures' radii by
  // dt seconds.
  void spreadCreep(double dt);

  // Step phases and their helpers.
  void markStanding();
  std::unordered_map<uint64_t, Vec2> positions() const;
  void tickStructures(double dt);
  void produce(building::Building& b, double dt);
  void mineExtractor(building::Building& b, double dt);
  void executeOrders(double dt);
  state::StatePayload collectPayload();
  void removeDeadUnits();
  void removeDestroyedBuildings();
  void updateExposed();
  void tallyArmies();
  void checkVictory();
  void ageCanopies(double dt);
  void startQueuedOrders();
  PlayerStats& stat(int p);

  // Rules of other parts of the game, called by the step in their place. Those not in the game yet
  // do nothing.
  void tickEffects(double dt);
  void tickCooldowns(double dt);
  void updateSpeeds();
  std::map<uint64_t, Vec2> braceStarts();
  void tickResearch(double dt);
  void regenerate(double dt);
  void knitTissue(double dt);
  void dissolve(double dt);
  void pulseAuras(double dt);
  void fireDefenses();
  void autoAcquire(double dt);
  void executeOrder(uint64_t id, double dt);
  void resolveDeathBlasts();
  void burst(unit::Unit& u);
  void salvage(unit::Unit& u);
  void updateBraces(const std::map<uint64_t, Vec2>& snapshot, double dt);
  void weave(double dt);
  void digest(double dt);
  void updateFog();
  bool Powered(const building::Building& b) const;
  Vec2 spawnPoint(const building::Building& b, unit::UnitType t) const;
  void applyRally(const building::Building& b, unit::Unit& u);
  resource::Node* depositAt(resource::ResourceType kind, double x, double y);

  // ---- the spatial index ----

  // The index of the current step, built at its first use in the step.
  targetIndex& targetsIndex();

  // ---- straight lines and path requests ----

  // Whether the segment crosses only cells for which solid(column, row) is false. A segment
  // through a cell corner needs both cells beside the corner free.
  template <typename Test>
  bool lineOpen(const Test& solid, double x0, double y0, double x1, double y1) const;
  // lineOpen against every building, blocker and the outside of the grid.
  bool openLine(double x0, double y0, double x1, double y1) const;
  // Whether the segment crosses a building's cell.
  bool anyStructure(double x0, double y0, double x1, double y1) const;
  // The footprint cells of the first alive building whose box holds the point; empty when none.
  CellRange footprintAt(double x, double y) const;
  // The cells a ground unit moving from (x0, y0) toward (x1, y1) may not cross.
  std::function<bool(int, int)> solidFor(double x0, double y0, double x1, double y1) const;
  // Cells from the cell of (x0, y0) to the cell of (x1, y1); empty when there is no way.
  std::vector<pathfinding::Point> pathTo(double x0, double y0, double x1, double y1);

  // ---- movement ----

  struct Advance {
    command::Command order;
    bool done = false;
    bool going = true;
  };
  // One step of a move, attack-move or patrol order.
  Advance advanceOrder(unit::Unit& u, const command::Command& order, double dt);
  // One step toward the top-left position (x, y); true when the unit arrived on a straight line.
  bool stepToward(unit::Unit& u, double x, double y, double dt);
  // Whether a comrade stands so close that u may stop short of its target.
  bool crowded(const unit::Unit& u);
  // No new path search for the unit for the next 20 steps.
  void backOff(uint64_t id);
  // Pushes overlapping ground units apart.
  void separateUnits();
  void relax(separator& s);
  // Puts ground units that ended the step on blocked terrain back where they may stand.
  void keepOffTerrain(const std::unordered_map<uint64_t, Vec2>& start);

  // ---- 16-bit wire IDs: orders, payloads and combat events carry IDs cut to their low 16 bits ----

  // The next entity ID. Past 65,535 the counter skips every ID whose low 16 bits are 0 (the wire's
  // "none") or those of an entity still in the world, so a 16-bit ID never names two entities.
  uint64_t takeID();
  // For each wire ID, the unit, building or node whose ID has those low 16 bits; 0 for a wire ID
  // of 0, one that names no entity, or one that names several (only a world loaded with clashing
  // IDs has those).
  std::vector<uint64_t> ResolveWireIDs(std::span<const uint16_t> wire) const;

  // ---- fog of war, high ground and visibility ----
  // The readers are const for every caller; the per-step caches they fill are guarded by lazyMu,
  // so two readers of one world never fill them at the same time.

  // Whether t stands high: not flying, and on a high-ground cell or on its own owner's platform.
  bool Elevated(const unit::CombatTarget& t) const;
  // t flies or stands high: it sees onto high ground.
  bool seesUp(const unit::CombatTarget& t) const;
  // The map has heights and t stands low.
  bool seesLow(const unit::CombatTarget& t) const;
  // The map has plateaus or there are platforms.
  bool hasHeights() const;
  // Whether u's hit on t goes uphill: on a map with heights, a ground attacker below an elevated
  // target. Uphill is the same test for the renderer.
  bool uphill(const unit::Unit& u, const unit::CombatTarget& t) const;
  bool Uphill(const unit::Unit& u, const unit::CombatTarget& t) const;
  // Whether one of viewer's units or buildings near t (searched 200 around t's centre) passes
  // filter (when given) and has t's centre within reach of its own centre. Cached per step under
  // (viewer, t, kind).
  bool eyesOn(int viewer, const unit::CombatTarget& t, char kind,
              const std::function<double(const unit::CombatTarget&)>& reach,
              const std::function<bool(const unit::CombatTarget&)>& filter) const;
  // t stands high and none of p's flying or elevated units or buildings has it in sight.
  bool hiddenUpCliff(int p, const unit::CombatTarget& t) const;
  // t is shrouded on its own silk, p does not detect it and none of p's own is within 110.
  bool hiddenUnderSilk(int p, const unit::CombatTarget& t) const;
  // Whether some detector of p has t's centre within its radius.
  bool detected(int p, const unit::CombatTarget& t) const;
  // p's detectors of the current step: detecting units, then complete detecting buildings, each in
  // ascending ID order. Valid until the next step.
  std::span<const detector> detectorsFor(int p) const;

  mutable std::unordered_map<sightKey, bool, sightKeyHash> sightCache;  // answers of eyesOn
  mutable uint32_t sightTick = 0;     // the step the cached answers belong to
  mutable bool sightOK = false;       // whether sightCache belongs to sightTick
  mutable bool detectorsOK = false;   // whether detectors were built for detectorTick

  // ---- faction terrain: silk, tissue, power, platforms, strands, canopies, memory, oxygen ----

  // Files this step's discs into the 128-unit buckets that creepAt reads.
  void bucketCreep();
  // The creep under (x, y) for owner; nothing at all when no disc is laid.
  CreepFlags creepAt(int owner, double x, double y) const;
  // creepAt of the unit's owner at its centre; nothing for a flying unit.
  CreepFlags creepUnderUnit(const unit::Unit& u) const;
  // Copies of this step's discs and power fields, which a renderer may keep after the lock.
  std::vector<world::Creep> Creep() const;
  std::vector<PowerField> PowerFields() const;
  // Rebuilds discs, platforms and power fields without growth (a client mirror after a view).
  void SettleFields();
  // Whether (x, y) lies in one of owner's power fields.
  bool poweredAt(int owner, double x, double y) const;
  // A Rivuziva ground unit or a Web Trap standing on one of its owner's platforms.
  bool onPlatform(const unit::CombatTarget& t) const;
  // A Rivuziva ground unit resting unrevealed on its own silk.
  bool Shrouded(const unit::Unit& u) const;
  // The first of owner's canopies whose disc holds (x, y), or nullptr.
  const Canopy* canopyOver(int owner, double x, double y) const;
  // Whether a ground unit under its own canopy is hidden from player p.
  bool hiddenUnderCanopy(int p, const unit::CombatTarget& t) const;
  // A flyer caught under another player's canopy.
  bool tangled(const unit::Unit& u) const;
  // Kills of type t by owner's Rirudi Viruzezo units.
  int Remembered(int owner, unit::UnitType t) const;
  // The damage share those kills are worth: 0.03 a kill, at most 0.3, whatever owner's faction.
  double RememberedBonus(int owner, unit::UnitType t) const;
  // RememberedBonus for a Rirudi Viruzezo attacker u; 0 for the other factions.
  double memoryBonus(const unit::Unit& u, unit::UnitType t) const;
  // Counts one more kill of type t for owner.
  void remember(int owner, unit::UnitType t);
  // Hit points per second the faction rules give a unit: oxygen from a nearby Erythrocyte, its own
  // tissue under it, and recovery once out of combat.
  double oxygenRate(const unit::Unit& u);
  double creepRegen(const unit::Unit& u) const;
  double recoveryRate(const unit::Unit& u) const;
  // Alive, hurt and recovering out of combat.
  bool Recovering(const unit::Unit& u) const;

  // ---- targeting, attacks, damage and death ----

  // Guards every cache that a read of the world may fill on first use (the target index among
  // them): readers share the owner's lock, so two of them may query at the same time.
  mutable std::mutex lazyMu;
  // The target index for a reader holding the owner's shared lock; built under lazyMu when the
  // current step has not built it yet.
  const targetIndex& targetsIndex() const;

  // Enemy searches of idle units and of armed structures.
  unit::CombatTarget* nearestEnemyNearAnchor(unit::Unit& u, double ax, double ay);
  unit::CombatTarget* attackerToAnswer(unit::Unit& u, double ax, double ay);
  unit::CombatTarget* nearestEnemyOfStructure(const building::Building& b, const building::BuildingStats& s);
  // Remembers for two seconds who last hit unit t.
  void noteHit(const unit::Unit& attacker, const unit::CombatTarget& t);
  void ageHits(double dt);
  // Whether unit id exists and is alive or was alive when the step began.
  bool actsThisTick(uint64_t id) const;
  // The weapon timer of entity id, made ready when missing.
  combat::AttackState& weapon(uint64_t id);

  // Splash or death blast of amount around (x, y), hurting every owner alike but skip and u.
  void blast(unit::Unit& u, int amount, uint64_t skip, double radius, double x, double y);
  void chainArc(unit::Unit& u, unit::CombatTarget& t);
  void drain(unit::Unit& u, int dealt);
  bool engulf(unit::Unit& u, unit::CombatTarget& t, int before);
  void onKill(unit::Unit& u, unit::CombatTarget& t);
  void replicate(unit::Unit& u, const unit::CombatTarget& t);
  void earn(unit::Unit& u, const unit::CombatTarget& t);
};

// Fog and visibility: the sight radius of a unit, or of a building scaled by its progress while
// under construction; 0 for anything else.
double sightOf(const unit::CombatTarget& t);

// How near its target a unit in a crowd counts as arrived.
double ArrivalSlack(const unit::Unit& u);
// Slot distance of a group order: room for the widest unit that is not a worker.
double FormationSpacing(const std::vector<const unit::Unit*>& units);
// The gap between t and a body of width w centred at (x, y); 0 when they touch or overlap.
double edgeDistance(const unit::CombatTarget& t, double x, double y, double w);
// The free cell nearest to (column, row) within maxRing rings, never the cell itself.
std::optional<pathfinding::Point> nearestOpenCell(const pathfinding::Grid& g, int column, int row, int maxRing);

template <typename Test>
bool World::lineOpen(const Test& solid, double x0, double y0, double x1, double y1) const {
  constexpr double kC = pathfinding::kCellSize;
  auto cellOf = [](double v) {
    const double f = std::floor(v / kC);
    if (!(f > -(1 << 30))) return -(1 << 30);
    if (f > (1 << 30)) return 1 << 30;
    return static_cast<int>(f);
  };
  int cx = cellOf(x0), cy = cellOf(y0);
  const int ex = cellOf(x1), ey = cellOf(y1);
  const double dx = x1 - x0, dy = y1 - y0;
  const int sx = dx < 0 ? -1 : 1;
  const int sy = dy < 0 ? -1 : 1;
  double tMaxX = INFINITY, tDeltaX = INFINITY, tMaxY = INFINITY, tDeltaY = INFINITY;
  if (dx != 0) {
    tMaxX = (kC * cx + (sx == 1 ? kC : 0) - x0) / dx;
    tDeltaX = kC / std::abs(dx);
  }
  if (dy != 0) {
    tMaxY = (kC * cy + (sy == 1 ? kC : 0) - y0) / dy;
    tDeltaY = kC / std::abs(dy);
  }
  for (;;) {
    if (solid(cx, cy)) return false;
    if (cx == ex && cy == ey) return true;
    if (tMaxX < tMaxY) {
      cx += sx;
      tMaxX += tDeltaX;
    } else if (tMaxY < tMaxX) {
      cy += sy;
      tMaxY += tDeltaY;
    } else {
      // Through a corner: both cells beside it must be free.
      if (solid(cx + sx, cy) || solid(cx, cy + sy)) return false;
      cx += sx;
      cy += sy;
      tMaxX += tDeltaX;
      tMaxY += tDeltaY;
    }
    if (tMaxX > 1 && tMaxY > 1 && !(cx == ex && cy == ey)) {
      // Rounding carried the walk off the segment's cells: only the end cell is left to decide.
      return !solid(ex, ey);
    }
  }
}

// The refusals of building placement, compared by identity.
extern const base::Error ErrBlocked;    // "site is blocked"
extern const base::Error ErrNoDeposit;  // "extractor must be built on an untapped deposit"
extern const base::Error ErrNoSilk;     // "rivuziva must build on their own silk"
extern const base::Error ErrNoPower;    // "vavuzoviv must build inside a power field"

// Whether a structure of type t must stand on its owner's silk: every Rivuziva structure but the
// Egg Sac and the Silk Extractor.
bool needsSilk(building::BuildingType t);

// Faction rules of structures and unit types.
// Vavuzoviv structures that stop working outside power: all but the Foundry, the Battery Bank and
// the Drill Rig.
bool needsPower(building::BuildingType t);
// The Foundry and the Battery Bank, which raise power fields.
bool powerSource(building::BuildingType t);
// Spinnerettes and Goliaths weave silk strands where they stand.
bool Weaves(unit::UnitType t);
// The CTRL-ALT-DELETE and the Selfwright fire only when braced.
bool MustBrace(unit::UnitType t);
// The Phagocyte, the Macrophage and the Erythrocyte swallow prey.
bool Eats(unit::UnitType t);
// Vavuzoviv ground fighters that brace when they stand still.
bool braces(const unit::Unit& u);
// Whether u may shoot now: braced, or of a type that need not brace.
bool canFire(const unit::Unit& u);
// The brace bonus alone: Range × 1.2, Armor + 2.
void applyBrace(unit::Unit& u);
// Braces or unbraces u, adding or taking off the bonus.
void setBraced(unit::Unit& u, bool on);
// What a Vavuzoviv unit of type t refunds when it dies: (energy, biomass); (0, 0) for the others.
std::pair<int, int> SalvageOf(unit::UnitType t);

// An empty world of w × h world units, with its grid, fog and bookkeeping maps made.
std::unique_ptr<World> NewSized(int w, int h);
// A 2000 × 2000 empty world: a client mirror's or a new editor map's start.
std::unique_ptr<World> New();

// The grid cells whose centres lie strictly inside a box, or the one under its centre when none
// does.
CellRange footprintCells(double x, double y, double w, double h);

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
