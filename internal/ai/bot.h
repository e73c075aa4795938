// The computer opponent: one Bot plays one player slot of a match. It reads the world directly and
// changes it only through the world's own operations (orders through SetCommand, training through
// QueueUnit, research through StartResearch, abilities through UseAbility), never through command
// frames.
//
// A bot runs on the game server's loop task, from the server's per-tick hook, under the server's
// lock: after the tick's buffered orders, before the world's step. The bots of a match tick in
// player-ID order (BotSet). Nothing of a bot is saved; a loaded match gets fresh bots.
//
// Every decision walks entities in ascending ID order. The per-pass cache holds ID lists, not
// pointers: a record is looked up by ID whenever it is read, so a scan that runs while the world
// grows (an ability that spawns units) never touches a record that moved.
//
// The lower-case fields and helpers are the bot's working state and its managers' steps; they are
// public so that the managers' tests can set a scene up and read the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/random.h"
#include "internal/ai/difficulty.h"
#include "internal/domain/building/building.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"

namespace corv::ai {

// One difficulty row.
struct skill {
  int interval = 0;        // game ticks between two decision passes
  int targetWorkers = 0;   // workers wanted per complete headquarters
  int maxHQs = 0;          // most headquarters built, the first included
  int maxBarracks = 0;     // ceiling of the wanted number of barracks
  int pushCeiling = 0;     // ceiling of the attack threshold
  int bankPerRax = 0;      // energy per extra wanted barracks
  bool rush = false;       // the rush opening is allowed
  bool raid = false;       // the early worker raid is allowed
  bool research = false;   // upgrades are researched
  bool focusFire = false;  // focus fire runs every pass

  friend bool operator==(const skill&, const skill&) = default;
};

// The row a difficulty plays.
skill skillFor(Difficulty d);

// The opening, drawn once per bot.
enum opening : int {
  OpeningStandard = 0,
  OpeningRush = 1,    // a second barracks early and an attack with 4 units before tick 6000
  OpeningGreedy = 2,  // the second headquarters at 11 workers, an attack threshold 4 higher
};

bool isBarracks(building::BuildingType t);
bool isExtractor(building::BuildingType t);

// The ID-ordered cache of one pass: every unit, building and node ID of the world's maps, dead
// ones included, ascending.
struct passOrder {
  int pass = 0;
  std::vector<uint64_t> units;
  std::vector<uint64_t> buildings;
  std::vector<uint64_t> nodes;
  // The rectangles of the alive buildings and of the sites own workers are sent to build on, for
  // the clearance test of the ring search.
  struct rect {
    double x, y, w, h;
  };
  std::vector<rect> standing;
  // The centres of the own headquarters and of every extractor (any owner's), alive, in ID order:
  // taken on first use in the pass, for the distance to the own headquarters and the tapped test.
  // Buildings neither come, go nor move while a pass runs.
  struct centre {
    double x, y;
  };
  std::vector<centre> hqs;
  std::vector<centre> extractors;
  bool landmarksOK = false;
  // Per node of `nodes`, filled on the economy's first use in the pass: whether an extractor taps
  // it, and its distance to the nearest own headquarters.
  struct nodeFacts {
    bool tapped;
    double toHQ;
  };
  std::vector<nodeFacts> facts;
  // The enemy units the bot's player sees, in ID order, with their centres: filled on first use
  // in a pass and kept while the world stands still. A cast may reveal a unit, so every ability
  // the world accepts drops the list (`seenEpoch`).
  struct seenUnit {
    const unit::Unit* u;
    double cx, cy;
  };
  std::vector<seenUnit> seen;
  bool seenOK = false;
  uint32_t seenTick = 0;
  // `seen` bucketed by centre on a square grid of reachGrid::kCell, so that focus fire looks only
  // at the enemies that could be in a unit's reach. Built from `seen` on first use and dropped
  // with it. Each cell holds indices into `seen`, ascending, so ID order is kept.
  struct reachGrid {
    static constexpr double kCell = 128;
    bool ok = false;
    int cols = 0;
    int rows = 0;
    std::vector<std::vector<uint32_t>> cells;
    double maxHalfWidth = 0;  // of the bucketed enemies
    double maxDrawn = 0;      // their largest drawn width
    std::vector<uint32_t> scratch;
  };
  reachGrid reach;
};

// Ascending IDs of the world's maps.
std::vector<uint64_t> sortedUnitIDs(const world::World& w);
std::vector<uint64_t> sortedBuildingIDs(const world::World& w);
std::vector<uint64_t> sortedNodeIDs(const world::World& w);
// Whether owner has an alive headquarters.
bool hasAnyHQ(const world::World& w, int owner);

// sqrt(dx² + dy²): the one distance every rule measures with.
double dist(double x1, double y1, double x2, double y2);

// The least distance from (x, y) to one of the centres; the largest double when there are none.
double nearestOf(const std::vector<passOrder::centre>& centres, double x, double y);
// Whether an extractor centred on one of the points lies nearer than 60 to the node at (x, y).
bool tappedBy(const std::vector<passOrder::centre>& extractors, double x, double y);

// The ring search's candidates for a structure w × h around a headquarters centred on (cx, cy) in
// a world worldW × worldH: the top-left corners of rings 1 to 12 in the order they are tried.
std::vector<std::pair<double, double>> ringCandidates(double cx, double cy, int worldW, int worldH, double w,
                                                      double h);

class Bot {
 public:
  int PlayerID = 0;
  world::World* World = nullptr;  // the match's world; not owned
  int TickCounter = 0;
  int UpdateInterval = 0;
  int pass = 0;
  passOrder order;
  int TargetWorkers = 0;
  int ArmyThreshold = 5;
  unit::Race Race = unit::Race::Rivuziva;
  ai::Difficulty Difficulty = DifficultyMedium;
  ai::skill skill;
  std::map<unit::UnitType, int> queued;  // combat units queued at barracks; never decreased
  double enemyAir = 0;
  bool attacking = false;
  uint32_t defendUntil = 0;
  uint32_t defendAgainAt = 0;
  double defendX = 0;
  double defendY = 0;
  resource::PlayerResources budget;
  int issued = 0;
  base::Random rng = base::Random::Bot(0);
  ai::opening opening = OpeningStandard;
  double pushScale = 0;
  double forward = 0;
  uint32_t scoutAt = 0;
  uint64_t scoutID = 0;
  bool scouted = false;
  int raidSize = 0;
  std::optional<std::set<uint64_t>> raiders;
  uint32_t raidStarted = 0;
  bool raidDone = false;
  std::optional<std::set<uint64_t>> retreating;

  // Counts one game tick; runs a pass when the counter reaches a multiple of UpdateInterval.
  void Tick();
  // One decision pass.
  void RunOnce();

  // ---- the pass's steps ----
  void inferRace();
  void scout();
  void useAbilities();
  void manageEconomy();
  void manageBuild();
  void manageResearch();
  void manageProduction();
  void manageMilitary();
  void focusFire(const std::vector<uint64_t>& units);

  // ---- shared scans, over the pass's cache in ascending ID order ----
  void refreshOrder();
  const unit::Unit* unitByID(uint64_t id) const;
  const building::Building* buildingByID(uint64_t id) const;
  const resource::Node* nodeByID(uint64_t id) const;
  bool own(const unit::Unit& u) const { return u.Alive && u.OwnerID == PlayerID; }
  bool own(const building::Building& b) const { return b.Alive && b.OwnerID == PlayerID; }
  bool enemy(const unit::Unit& u) const { return u.Alive && u.OwnerID != PlayerID; }
  bool enemy(const building::Building& b) const { return b.Alive && b.OwnerID != PlayerID; }
  // The unit's current order, or null when it has none.
  const command::Command* orderOf(uint64_t id) const;
  std::vector<uint64_t> ownedWorkers();
  std::vector<uint64_t> ownedCombatUnits();
  const building::Building* findOwnHQ();
  int completeHQs();
  std::vector<building::BuildingType> activeBuildingTypes();
  // The least distance from (x, y) to an own headquarters' centre, complete or not; the largest
  // double without one.
  double distanceToOwnHQ(double x, double y);
  // Makes the pass's headquarters and extractor centres current (passOrder::hqs, extractors).
  void refreshLandmarks();
  resource::PlayerResources* resources() const;

  // ---- build manager ----
  int count(building::BuildingType t);
  int complete(building::BuildingType t);
  bool pending(building::BuildingType t);
  bool hasWorkerBuilding(building::BuildingType t);
  int buildersFor(building::BuildingType t);
  bool passFull() const { return issued >= 3; }
  int wantedBarracks(int energy);
  bool tryBuild(building::BuildingType t, const building::Building& hq);
  const unit::Unit* idleWorker();
  std::optional<std::pair<double, double>> findBuildSpot(building::BuildingType t,
                                                         const building::Building& hq);
  std::optional<std::pair<double, double>> extractorSite(building::BuildingType t,
                                                         resource::ResourceType nodeType, double w, double h);
  std::optional<std::pair<double, double>> expansionSite(building::BuildingType t,
                                                         const building::Building& hq, double w, double h);
  bool spotIsClear(double x, double y, double w, double h);
  bool nearResources(double x, double y);
  bool enemyNear(double x, double y, double r);

  // ---- economy and research ----
  using gathererCounts = std::map<uint64_t, int>;
  bool rebalance(const std::vector<uint64_t>& workers, gathererCounts& counts,
                 const resource::PlayerResources& res);
  const resource::Node* bestNode(const unit::Unit& worker, const gathererCounts& counts, bool wantBiomass);
  // Whether an alive extractor of any owner has its centre nearer than 60 to the node.
  bool tapped(const resource::Node& n);
  const resource::Node* nearestNode(double x, double y);

  // ---- production ----
  void observeEnemy();
  std::vector<unit::UnitType> rankCombatTypes();
  bool capitalsWanted();
  std::optional<unit::UnitType> supportWanted();

  // ---- the army ----
  struct threat {
    int value;
    double x, y;
  };
  int armyValue(const std::vector<uint64_t>& units) const;
  std::optional<std::pair<double, double>> defending(const std::vector<uint64_t>& army);
  std::optional<threat> baseUnderAttack();
  bool committed(const std::vector<uint64_t>& army);
  int pushThreshold();
  void gatherArmy(const std::vector<uint64_t>& army, const building::Building& hq);
  std::pair<double, double> stagingPoint(const building::Building& hq);
  std::optional<std::pair<double, double>> enemyTargetCenter();
  std::optional<std::pair<double, double>> nearestEnemyStructure(
      const std::function<bool(building::BuildingType)>& filter);
  const unit::Unit* anyEnemy();
  void issueGroupAttackMove(const std::vector<uint64_t>& units,
                            const std::function<bool(const unit::Unit&)>& filter, double x, double y);

  // ---- raid, retreat, focus fire, scouting and abilities ----
  std::vector<uint64_t> manageRaid(std::vector<uint64_t> army);
  std::optional<std::pair<double, double>> enemyWorkerLine();
  std::optional<std::pair<double, double>> enemyMain();
  std::vector<uint64_t> manageRetreat(std::vector<uint64_t> army);
  // Focus fire's choice for u among the enemies the bot's player sees (visibleEnemies) that u can
  // hit and has in reach: armed non-workers first, then the fewest hit points, then the lowest ID.
  // None when no such enemy is there.
  const unit::Unit* weakestInReach(const unit::Unit& u);
  // The visible enemies of the pass (see passOrder::seen).
  const std::vector<passOrder::seenUnit>& visibleEnemies();
  // Casts through the world; an accepted cast drops the list of visible enemies.
  bool cast(uint64_t unitID, uint64_t targetID, double x, double y);
  const building::Building* damagedStructureNear(double x, double y, double r);
  int woundedNear(double x, double y, double r);
  const unit::Unit* nearestEnemyWithin(double x, double y, double r);

  // Issues the order through the world.
  void give(uint64_t id, const command::Command& c);
};

// How much of the biomass gatherers' share the stockpile asks for.
double biomassShare(const resource::PlayerResources& res);

// The process-wide unit-quality table: each combat type's mean share of supply-equal duels, made
// once from the matchup model and only read afterwards.
const std::map<unit::UnitType, double>& unitQuality();
// A unit type's energy plus biomass price.
int unitValue(unit::UnitType t);

// A ready bot for playerID in w: the row of d, its five seeded draws. Touches nothing in the world.
Bot NewBotAt(int playerID, world::World& w, Difficulty d);

// The bots of one match, ticked in ascending player ID.
class BotSet {
 public:
  BotSet() = default;
  // A bot with difficulty d for each of the given players.
  BotSet(world::World& w, std::vector<int> playerIDs, Difficulty d);
  // One bot for every player from 1 to players − 1, slot 0 being the human player.
  static BotSet ForMatch(world::World& w, int players, Difficulty d);

  // Ticks every bot once.
  void Tick();
  std::vector<Bot>& Bots() { return bots_; }
  const std::vector<Bot>& Bots() const { return bots_; }

 private:
  std::vector<Bot> bots_;
};

}  // namespace corv::ai
