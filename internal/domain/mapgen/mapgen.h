// Built-in maps and match set-up: a map name and a seed make a Map; a Map, the same seed and the
// players' factions make the world of a new match, with every player's starting base.
//
// The online client rebuilds the match server's map from its name and seed, and view packets
// carry no terrain and only node amounts, so for one name and seed both sides must get the same
// blockers, node positions and node IDs. All randomness comes from the map stream of
// base/random.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/building/building.h"
#include "internal/domain/resource/resource.h"
#include "internal/domain/unit/unit.h"
#include "internal/domain/world/world.h"

namespace corv::mapgen {

using world::Vec2;

// A map's catalogue entry.
struct Info {
  std::string Name;
  int Players = 0;  // player slots: 2 or 4

  friend bool operator==(const Info&, const Info&) = default;
};

// A resource deposit; it becomes a resource node when the map is applied.
struct Deposit {
  resource::ResourceType Type = resource::ResourceType::Energy;
  double X = 0;  // centre
  double Y = 0;
  int Amount = 0;

  friend bool operator==(const Deposit&, const Deposit&) = default;
};

// A gap between the ends of two walls.
struct Choke {
  double X = 0;  // centre of the gap
  double Y = 0;
  double Width = 0;
  bool Seals = false;  // the way out of the main base's plateau
  int Slot = 0;        // the player slot whose side holds it

  friend bool operator==(const Choke&, const Choke&) = default;
};

// A built map. Every list is grouped by player slot, slot 0 first.
struct Map {
  mapgen::Info Info;
  int W = 0;  // world units
  int H = 0;
  std::vector<Vec2> Starts;     // one per slot: the centre of the slot's headquarters
  std::vector<Vec2> BaseSites;  // per slot: its start point, then its other sites
  std::vector<Deposit> Deposits;
  std::vector<world::Blocker> Blockers;
  std::vector<Choke> Chokes;
  std::vector<world::Plateau> Plateaus;  // one per slot

  // Puts the map's terrain, base sites and deposits into an empty world. The deposits become
  // nodes with consecutive IDs after the world's NextID, in Deposits order.
  void Apply(world::World& w) const;

  friend bool operator==(const Map&, const Map&) = default;
};

// The map of that name built from seed. The names are compared exactly; any other name builds
// Capillary Crossing. Only the wall and clump blockers depend on the seed.
Map Build(std::string_view name, int64_t seed);

// The seven selectable maps in menu order.
std::vector<Info> Catalogue();

// The default map for n players.
std::string ForPlayers(int n);

// The world of a new match on m: terrain, nodes (IDs 1 to the number of deposits) and, for each
// slot with both a race and a start point, its starting base. The seed is the one that built m
// and becomes the world's terrain seed.
std::unique_ptr<world::World> NewMatch(const Map& m, int64_t seed, std::span<const unit::Race> races);

// Gives slot `player` of faction `race` its starting base centred on (x, y): 200 energy and 100
// biomass (set, not added), a finished headquarters and five workers sent to the nearest energy.
void SeedStart(world::World& w, int player, unit::Race race, double x, double y);

// A faction's headquarters and worker, as building::RolesFor and unit::WorkerOf give them: any value
// but the first two factions gives the third's.
building::BuildingType HQFor(unit::Race race);
unit::UnitType WorkerFor(unit::Race race);

// The energy node with resources left whose centre is nearest to (x, y), the lower ID on a tie;
// null when there is none.
const resource::Node* nearestEnergy(const world::World& w, double x, double y);

}  // namespace corv::mapgen
